// The device list: records written at pairing, keys of ours that no record
// knows, removal and renaming, and a record file that cannot be read.
#include "core/CoreTexts.h"
#include "core/DeviceList.h"
#include "core/DeviceRecords.h"
#include "core/PairedDevices.h"
#include "support/PhoneKeys.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// Permission bits without the file type. A missing file gives 0, so it cannot pass for one with
// mode 0600.
mode_t modeOf(const QString& path) {
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The key must be a valid public key line, as the result of keyIdentity() is used without a check.
QString fingerprintOf(const QString& key) {
    return keyIdentity(key.toUtf8())->fingerprint;
}

// The same bytes a pairing appends: blank line, dated comment, key, line break. Entries can be
// joined with + into a whole key file, and taking one out must leave the others as they are.
QByteArray ourEntry(const QString& key, const char* date) {
    return QByteArray("\n# Tarvik Terminal - Added on ") + date + "\n" + key.toUtf8() + "\n";
}

// A home and a support folder for one test. The folders are made but neither the key file nor the
// record file is, so each test writes what it needs.
struct DeviceWorld {
    // world is declared last but, as a member, is ready before this body runs.
    DeviceWorld() {
        QDir().mkpath(world.home() + QStringLiteral("/.ssh"));
        QDir().mkpath(world.config().supportDir);
    }
    QString keyFile() const { return world.home() + QStringLiteral("/.ssh/authorized_keys"); }
    QString recordFile() const {
        return world.config().supportDir + QStringLiteral("/devices.json");
    }
    TestWorld world;
};
} // namespace

// Lets the matching table hold the outcome as a column of its own type.
Q_DECLARE_METATYPE(DeviceMatch::Outcome)

class TestPairedDevices : public QObject {
    Q_OBJECT
private slots:
    void fingerprintOfAKnownKey();
    void recordsRoundTrip();
    void recordsRejectWhatIsNotOurs_data();
    void recordsRejectWhatIsNotOurs();
    void recordFileProblems_data();
    void recordFileProblems();
    void listsRecordedAndUnknownKeys();
    void matching_data();
    void matching();
    void findReadsWhatTheListShows();
    void removeTakesTheKeyAndTheRecord();
    void renameChangesOnlyTheRecord();
    void unreadableRecordFileIsKeptNotOverwritten();
    void startFinishesWhatACrashLeft();
};

void TestPairedDevices::fingerprintOfAKnownKey() {
    // ssh-keygen -l -E sha256 printed this for the key above.
    QCOMPARE(fingerprintOf(kWorkKey), kWorkPrint);
}

void TestPairedDevices::recordsRoundTrip() {
    // The second name holds quotes, angle brackets and a letter outside ASCII, so the JSON
    // escaping and the UTF-8 have to survive both ways.
    const QList<DeviceRecord> records = {
        {QStringLiteral("Work iPhone"), QStringLiteral("ssh-ed25519"), kWorkPrint,
         QDateTime(QDate(2026, 3, 7), QTime(9, 30), QTimeZone::utc())},
        {QStringLiteral("\"Quoted\" <name> & ü"), QStringLiteral("ssh-rsa"),
         QStringLiteral("SHA256:x"), QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc())},
    };
    const DecodedRecords decoded = decodeDeviceRecords(encodeDeviceRecords(records));
    // The kind is compared first, so a decoding that failed names its reason instead of just
    // showing a shorter list.
    QCOMPARE(decoded.problem.kind, RecordsProblem::Kind::none);
    QCOMPARE(decoded.records, records);
}

void TestPairedDevices::recordsRejectWhatIsNotOurs_data() {
    QTest::addColumn<QByteArray>("json");
    // A part of the user's text, not all of it; the kind column is compared exactly.
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("kind");
    using Kind = RecordsProblem::Kind;
    QTest::newRow("truncated") << QByteArray("{\"version\":1,\"devices\":[{\"na")
                               << QStringLiteral("not JSON") << int(Kind::notJson);
    // Valid JSON, but the top level is an array, so there is no object that could hold the list.
    QTest::newRow("a list") << QByteArray("[]") << QStringLiteral("no \"devices\" list")
                            << int(Kind::noDevices);
    // The list itself is well formed and empty, so it is the version number alone that gets this
    // refused.
    QTest::newRow("newer version") << QByteArray("{\"version\":9,\"devices\":[]}")
                                   << QStringLiteral("newer TarvikMac") << int(Kind::tooNew);
    // The fingerprint ties a record to its key; a name by itself could not be matched with
    // anything in the key file.
    QTest::newRow("no fingerprint")
        << QByteArray("{\"version\":1,\"devices\":[{\"name\":\"x\"}]}")
        << QStringLiteral("without a fingerprint") << int(Kind::noFingerprint);
}

void TestPairedDevices::recordsRejectWhatIsNotOurs() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QFETCH(int, kind);
    const DecodedRecords decoded = decodeDeviceRecords(json);
    QCOMPARE(int(decoded.problem.kind), kind);
    const QString said = CoreTexts::recordsProblem(decoded.problem);
    QVERIFY2(said.contains(error), qPrintable(said));
    // A file with a problem gives no records at all, not the ones before the bad spot.
    QVERIFY(decoded.records.isEmpty());
}

void TestPairedDevices::listsRecordedAndUnknownKeys() {
    DeviceWorld w;
    // A hand-written key, the work key once and the old key twice with two dates. The home key is
    // left out on purpose, as it gets a record below.
    QVERIFY(writeFile(w.keyFile(), "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHandWritten me\n" +
                                       ourEntry(kOldKey, "2025-11-02") +
                                       ourEntry(kWorkKey, "2026-03-07") +
                                       ourEntry(kOldKey, "2025-12-01")));
    PairedDevices devices(w.world.config());
    // Writes the record and leaves the key file alone. Noon UTC is the same day in zones from
    // UTC-12 to UTC+11, so the expected date does not hang on the zone of the machine.
    devices.recordPairing(QStringLiteral("Work iPhone"), kWorkKey,
                          QDateTime(QDate(2026, 3, 7), QTime(12, 0), QTimeZone::utc()));
    devices.recordPairing(QStringLiteral("Home iPhone"), kHomeKey,
                          QDateTime(QDate(2026, 4, 1), QTime(12, 0), QTimeZone::utc()));
    // The records are for their owner's eyes: no permission for group or others.
    QCOMPARE(modeOf(w.recordFile()), mode_t(0600));

    const QList<DeviceEntry> entries = devices.entries();
    // Two records and one key without a record. The hand-written key is not listed, and the old
    // key counts once. Records come first, in the order they were made, then keys no record knows.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0], (DeviceEntry{QStringLiteral("Work iPhone"), QStringLiteral("ssh-ed25519"),
                                      kWorkPrint, QStringLiteral("2026-03-07"), true, true}));
    // Recorded, but its key is no longer in the file.
    QCOMPARE(entries[1].name, QStringLiteral("Home iPhone"));
    // A record whose key is missing stays in the list, so the user can see it and remove it.
    QVERIFY(!entries[1].isAuthorized);
    // Ours, from before records were kept: once, with its first date.
    QCOMPARE(entries[2],
             (DeviceEntry{QString(), QStringLiteral("ssh-ed25519"), fingerprintOf(kOldKey),
                          QStringLiteral("2025-11-02"), false, true}));
    QCOMPARE(deviceDisplayName(entries[2]), QStringLiteral("added by TarvikMac"));
    QCOMPARE(removeQuestion(entries[0]),
             QStringLiteral("Remove Work iPhone? It will no longer be able to connect."));
    // No key is left to lose access, so the question speaks of the list and not of connecting.
    QCOMPARE(removeQuestion(entries[1]),
             QStringLiteral("Remove Home iPhone from the list? Its key is no longer in "
                            "authorized_keys."));
    // With no name to show, the question gives the whole fingerprint, so the user can tell one
    // such key from another.
    QCOMPARE(removeQuestion(entries[2]),
             QStringLiteral("Remove the key %1 (added by TarvikMac)? It will no longer be able "
                            "to connect.")
                 .arg(fingerprintOf(kOldKey)));
    QVERIFY(devices.problem().isEmpty());
}

void TestPairedDevices::matching_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<DeviceMatch::Outcome>("outcome");
    QTest::addColumn<int>("matches");
    using O = DeviceMatch::Outcome;
    QTest::newRow("name") << QStringLiteral("Work iPhone") << O::found << 1;
    // Case is ignored for names, which is also why "iPhone" and "iphone" count as a shared name
    // below.
    QTest::newRow("name in other case") << QStringLiteral("work IPHONE") << O::found << 1;
    QTest::newRow("fingerprint") << QStringLiteral("SHA256:bbb") << O::found << 1;
    QTest::newRow("fingerprint without prefix") << QStringLiteral("bbb") << O::found << 1;
    QTest::newRow("a name two phones share") << QStringLiteral("iPhone") << O::ambiguous << 2;
    // A name has to match as a whole; a part of it finds nothing, so a short query cannot remove
    // the wrong phone.
    QTest::newRow("part of a name") << QStringLiteral("Work") << O::notFound << 0;
    // Entry four has an empty name. A blank query must not be taken for it.
    QTest::newRow("empty") << QStringLiteral(" ") << O::notFound << 0;
    QTest::newRow("unknown entries have no name")
        << QStringLiteral("added by TarvikMac") << O::notFound << 0;
    // A phone that calls itself by another device's fingerprint.
    QTest::newRow("a name that is another's fingerprint")
        << QStringLiteral("SHA256:aaa") << O::ambiguous << 2;
    // Finds the first entry by its digest. The fifth is named "SHA256:aaa" in full, which is not
    // "aaa", so one match is left.
    QTest::newRow("that fingerprint written without its prefix")
        << QStringLiteral("aaa") << O::found << 1;
    // Name and fingerprint both match, but they belong to one entry, which is counted once.
    QTest::newRow("a name that is its own fingerprint")
        << QStringLiteral("SHA256:eee") << O::found << 1;
}

void TestPairedDevices::matching() {
    QFETCH(QString, query);
    QFETCH(DeviceMatch::Outcome, outcome);
    QFETCH(int, matches);
    // The order is name, type, fingerprint, date, isRecorded, isAuthorized; type and date are left
    // empty, as the expected matches rest on names and fingerprints. The fifth entry carries the
    // first one's fingerprint as its name.
    const QList<DeviceEntry> entries = {
        {QStringLiteral("Work iPhone"), {}, QStringLiteral("SHA256:aaa"), {}, true, true},
        {QStringLiteral("iPhone"), {}, QStringLiteral("SHA256:bbb"), {}, true, true},
        {QStringLiteral("iphone"), {}, QStringLiteral("SHA256:ccc"), {}, true, true},
        {QString(), {}, QStringLiteral("SHA256:ddd"), {}, false, true},
        {QStringLiteral("SHA256:aaa"), {}, QStringLiteral("SHA256:fff"), {}, true, true},
        {QStringLiteral("SHA256:eee"), {}, QStringLiteral("SHA256:eee"), {}, true, true},
    };
    const DeviceMatch match = matchDevice(entries, query);
    QCOMPARE(match.outcome, outcome);
    QCOMPARE(match.matches.size(), matches);
    // Set when a name equals the fingerprint of another entry. "SHA256:eee" names itself, so it
    // does not count.
    QCOMPARE(match.nameIsAFingerprint, query == u"SHA256:aaa");
}

// A command that removes one phone looks it up by digest instead of
// listing every key: it must find exactly what the whole list would.
void TestPairedDevices::findReadsWhatTheListShows() {
    DeviceWorld w;
    // All three keys are there at first. The home key is taken out further down, after its record
    // has been made.
    QVERIFY(writeFile(w.keyFile(), ourEntry(kWorkKey, "2026-03-07") +
                                       ourEntry(kHomeKey, "2026-04-01") +
                                       ourEntry(kOldKey, "2025-11-02")));
    PairedDevices devices(w.world.config());
    const QDateTime when = QDateTime::currentDateTimeUtc();
    devices.recordPairing(QStringLiteral("Work iPhone"), kWorkKey, when);
    devices.recordPairing(QStringLiteral("iPhone"), kHomeKey, when);
    // A phone whose key went by hand, named as another's fingerprint.
    QVERIFY(
        writeFile(w.keyFile(), ourEntry(kWorkKey, "2026-03-07") + ourEntry(kOldKey, "2025-11-02")));
    QCOMPARE(devices.rename(fingerprintOf(kHomeKey), fingerprintOf(kOldKey)).kind,
             PairedDevices::Outcome::Kind::done);
    // The key file was written behind this object's back, so it is read again before its list
    // serves as the yardstick.
    devices.refresh();
    const QList<DeviceEntry> all = devices.entries();
    // The work phone, the home phone that has a record but no key, and the old key that has no
    // record.
    QCOMPARE(all.size(), 3);
    const QString old = fingerprintOf(kOldKey);
    // sliced(7) cuts off "SHA256:", which is seven characters. The old fingerprint in full fits
    // two entries, one by its key and one by its name. "iPhone" was the home phone's name until
    // the rename and must find nothing now.
    for (const QString& query :
         {QStringLiteral("Work iPhone"), QStringLiteral("work IPHONE"), fingerprintOf(kWorkKey),
          fingerprintOf(kWorkKey).sliced(7), old, old.sliced(7), fingerprintOf(kHomeKey),
          QStringLiteral("added by TarvikMac"), QStringLiteral("SHA256:none"), QStringLiteral(" "),
          QStringLiteral("iPhone")}) {
        // A new reader for each query, so nothing read for an earlier one can help or spoil the
        // next.
        PairedDevices reader(w.world.config(), PairedDevices::Reading::onRequest);
        const DeviceMatch found = reader.find(query);
        const DeviceMatch expected = matchDevice(all, query);
        QCOMPARE(found.outcome, expected.outcome);
        // The entries themselves are compared, so name, date and both flags have to agree with the
        // full list, not just the number of matches.
        QCOMPARE(found.matches, expected.matches);
        QCOMPARE(found.nameIsAFingerprint, expected.nameIsAFingerprint);
        QVERIFY(reader.problem().isEmpty());
    }
}

void TestPairedDevices::removeTakesTheKeyAndTheRecord() {
    DeviceWorld w;
    // A line no pairing wrote; it has to come through the removals unchanged.
    const QByteArray hand = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHandWritten me\n";
    QVERIFY(writeFile(w.keyFile(),
                      hand + ourEntry(kWorkKey, "2026-03-07") + ourEntry(kHomeKey, "2026-04-01")));
    PairedDevices devices(w.world.config());
    devices.recordPairing(QStringLiteral("Work iPhone"), kWorkKey, QDateTime::currentDateTimeUtc());
    // Connected after the pairing, so the one line counted below is that of the removal.
    QSignalSpy logged(&devices, &PairedDevices::logLine);

    const DeviceRemoval removal = devices.remove(kWorkPrint);
    // Compares the whole result, in the order kind, name, fingerprint, error, kept elsewhere. The
    // name has to be read before the record is dropped, or there would be none to tell.
    QCOMPARE(
        removal,
        (DeviceRemoval{
            DeviceRemoval::Kind::removed, QStringLiteral("Work iPhone"), kWorkPrint, {}, false}));
    QCOMPARE(removal.message(), QStringLiteral("Removed Work iPhone."));
    QVERIFY(removal.notice().isEmpty());
    QCOMPARE(readAll(w.keyFile()), hand + ourEntry(kHomeKey, "2026-04-01"));
    QCOMPARE(devices.entries().size(), 1);
    // The home key has an entry in the file but no record, so it is listed by its fingerprint.
    QCOMPARE(devices.entries().first().fingerprint, fingerprintOf(kHomeKey));
    QCOMPARE(logged.size(), 1);
    // The list could hide a record that is still on disk, so the file itself is searched for the
    // fingerprint.
    QVERIFY(!readAll(w.recordFile()).contains(kWorkPrint.toUtf8()));

    // A copy of the key on a line of the user's own still logs in: said so.
    QVERIFY(writeFile(w.keyFile(), kHomeKey.toUtf8() + "\n" + ourEntry(kHomeKey, "2026-04-01")));
    // What the Devices tab shows for it.
    const DeviceRemoval kept = devices.removeDevice(fingerprintOf(kHomeKey));
    // Still counted as removed, since our entry is gone; keptElsewhere and the notice carry the
    // rest of the news.
    QCOMPARE(kept.kind, DeviceRemoval::Kind::removed);
    QVERIFY(kept.keptElsewhere);
    QVERIFY(kept.notice().contains(QStringLiteral("can still connect")));
    // Just the user's own line is left, although it holds the very key that was removed.
    QCOMPARE(readAll(w.keyFile()), kHomeKey.toUtf8() + "\n");
    // Puts a known content in place, without the work key, for the removal that finds nothing.
    QVERIFY(writeFile(w.keyFile(), hand + "\n" + ourEntry(kHomeKey, "2026-04-01")));

    // Gone already: nothing to do, nothing written.
    const DeviceRemoval gone = devices.remove(kWorkPrint);
    QCOMPARE(gone.kind, DeviceRemoval::Kind::notFound);
    QCOMPARE(gone.notice(), QStringLiteral("No paired device has %1.").arg(kWorkPrint));
    // The other entry and the extra blank line are untouched, so notFound did not rewrite the
    // file.
    QCOMPARE(readAll(w.keyFile()), hand + "\n" + ourEntry(kHomeKey, "2026-04-01"));
}

void TestPairedDevices::renameChangesOnlyTheRecord() {
    DeviceWorld w;
    const QByteArray keys = ourEntry(kOldKey, "2025-11-02") + ourEntry(kWorkKey, "2026-03-07");
    QVERIFY(writeFile(w.keyFile(), keys));
    PairedDevices devices(w.world.config());
    // Just the work phone gets a record; the old key stays unknown until it is renamed.
    devices.recordPairing(QStringLiteral("Work iPhone"), kWorkKey, QDateTime::currentDateTimeUtc());

    // Outer spaces go and inner runs shrink to one: the new object below reads the name as "Old
    // work phone".
    QCOMPARE(devices.rename(kWorkPrint, QStringLiteral("  Old  work phone ")).kind,
             PairedDevices::Outcome::Kind::done);
    // An unknown key gets a record of its own, dated as its comment says.
    QCOMPARE(devices.rename(fingerprintOf(kOldKey), QStringLiteral("iPad")).kind,
             PairedDevices::Outcome::Kind::done);
    // After trimming nothing is left, so the rename is refused and the name set before it stays.
    QCOMPARE(devices.rename(kWorkPrint, QStringLiteral("   ")).kind,
             PairedDevices::Outcome::Kind::failed);
    // Nothing but what would reorder or act is no name either.
    QCOMPARE(devices.rename(kWorkPrint, QStringLiteral("\u202e\x1b\u2066")).kind,
             PairedDevices::Outcome::Kind::failed);
    // The same bytes as at the start, after two renames that worked and two that did not.
    QCOMPARE(readAll(w.keyFile()), keys);

    // A second object has to read the files, so what it shows was really saved and is not just the
    // first one's memory.
    PairedDevices again(w.world.config());
    QCOMPARE(again.entries().size(), 2);
    QCOMPARE(again.entries()[0].name, QStringLiteral("Old work phone"));
    // What pairing strips from a phone's name, Rename strips too.
    QCOMPARE(again.rename(kWorkPrint, QStringLiteral("enohp\u202e krow\x1b[2J\u2028\u2067")).kind,
             PairedDevices::Outcome::Kind::done);
    // The direction marks, the line separator and the escape byte are gone. The "[2J" behind the
    // escape stays, as without that byte it is ordinary text. The temporary object reads the file
    // anew.
    QCOMPARE(PairedDevices(w.world.config()).entries()[0].name, QStringLiteral("enohp krow[2J"));
    QCOMPARE(again.entries()[1].name, QStringLiteral("iPad"));
    // The date comes from the comment in the key file and not from the day of the rename, so an
    // old key does not look newly paired.
    QCOMPARE(again.entries()[1].pairedOn, QStringLiteral("2025-11-02"));
}

void TestPairedDevices::unreadableRecordFileIsKeptNotOverwritten() {
    DeviceWorld w;
    QVERIFY(writeFile(w.keyFile(), ourEntry(kWorkKey, "2026-03-07")));
    // Cut off in the middle of a string, as a write that stopped halfway would leave it.
    const QByteArray broken = "{\"version\":1,\"devices\":[{\"name\":\"Work";
    QVERIFY(writeFile(w.recordFile(), broken));

    // A bad record file does not stop the object from being made; problem() tells of it and the
    // list falls back on the key file.
    PairedDevices devices(w.world.config());
    QVERIFY(devices.problem().contains(QStringLiteral("devices.json cannot be read")));
    // The keys are still listed, as keys no record knows.
    QCOMPARE(devices.entries().size(), 1);
    QVERIFY(!devices.entries().first().isRecorded);
    // Renaming would write the file: refused while it cannot be read.
    QCOMPARE(devices.rename(kWorkPrint, QStringLiteral("x")).kind,
             PairedDevices::Outcome::Kind::failed);
    // The refused rename left the bad file byte for byte, so its names can still be rescued by
    // hand.
    QCOMPARE(readAll(w.recordFile()), broken);

    // A new pairing is recorded; the old file is kept under another name.
    QSignalSpy logged(&devices, &PairedDevices::logLine);
    devices.recordPairing(QStringLiteral("Home iPhone"), kHomeKey, QDateTime::currentDateTimeUtc());
    // Moving the old file away and writing the new one are told in one line.
    QCOMPARE(logged.size(), 1);
    // A pattern, because the end of the kept file's name is not fixed.
    const QStringList kept =
        QDir(w.world.config().supportDir).entryList({QStringLiteral("devices.json.unreadable-*")});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(w.world.config().supportDir + u'/' + kept.first()), broken);
    // The new file can be read, so the problem is over without the object being made again.
    QVERIFY(devices.problem().isEmpty());
    // The home phone from its new record, and the work key, which is still known from the key file
    // alone.
    QCOMPARE(devices.entries().size(), 2);
}

// A pairing killed after its record, one killed after its key, a removal
// killed after its record said so, and the copy a killed removal left.
void TestPairedDevices::startFinishesWhatACrashLeft() {
    DeviceWorld w;
    const QByteArray hand = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHandWritten me\n";
    // The work and old keys are in the file, the home key is not; together with the stages below
    // this decides what becomes of each record.
    QVERIFY(writeFile(w.keyFile(),
                      hand + ourEntry(kWorkKey, "2026-03-07") + ourEntry(kOldKey, "2025-11-02")));
    // The time is fixed, so a record built again for the check at the end equals the one read
    // back.
    const auto record = [](const char* name, const QString& key, DeviceRecord::Stage stage) {
        return DeviceRecord{QString::fromLatin1(name), QStringLiteral("ssh-ed25519"),
                            fingerprintOf(key),
                            QDateTime(QDate(2026, 3, 7), QTime(12, 0), QTimeZone::utc()), stage};
    };
    using S = DeviceRecord::Stage;
    // Stage and key file together give the outcome. Work is pairing with its key present, so it is
    // completed. Home is pairing without a key, so it is dropped. Old is removing with its key
    // still there, so the removal is carried through and key and record both go.
    QVERIFY(writeFile(w.recordFile(), encodeDeviceRecords({
                                          record("Work iPhone", kWorkKey, S::pairing),
                                          record("Home iPhone", kHomeKey, S::pairing),
                                          record("Old iPhone", kOldKey, S::removing),
                                      })));
    const QString ssh = QFileInfo(w.keyFile()).path();
    // Named as the copy a removal writes before it takes the key file's place. The backup next to
    // it has another ending and must be left alone.
    QVERIFY(writeFile(ssh + QStringLiteral("/authorized_keys.tarvikmac-Ab12Cd"), hand));
    QVERIFY(writeFile(ssh + QStringLiteral("/authorized_keys.backup"), hand));

    PairedDevices devices(w.world.config());
    // Before the start settles them: the unfinished pairing is not listed.
    QCOMPARE(devices.entries().size(), 2);
    QSignalSpy logged(&devices, &PairedDevices::logLine);
    // The repair is a call of its own, not part of making the object, so the list could be looked
    // at before it.
    devices.recoverAtStart();
    QCOMPARE(readAll(w.keyFile()), hand + ourEntry(kWorkKey, "2026-03-07"));
    // The stage is part of the comparison: the record has moved on from pairing to complete.
    QCOMPARE(decodeDeviceRecords(readAll(w.recordFile())).records,
             QList<DeviceRecord>{record("Work iPhone", kWorkKey, S::complete)});
    QStringList left = QDir(ssh).entryList(QDir::Files);
    // The expected list is in alphabetical order, so the result is put in that order too.
    left.sort();
    QCOMPARE(left, (QStringList{QStringLiteral("authorized_keys"),
                                QStringLiteral("authorized_keys.backup")}));
    // One line for the whole recovery, although three records and a leftover copy were settled.
    QCOMPARE(logged.size(), 1);
    QCOMPARE(devices.entries().size(), 1);
}

// What sits where the record file belongs, as the step load() or save()
// names, on the record file's path, and the words the user reads for it.
void TestPairedDevices::recordFileProblems_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("said"); // "@" stands for the record file's path
    using Step = FileStepError::Step;
    QTest::newRow("a FIFO") << u"fifo"_s << int(Step::notRegular) << 0
                            << u"@ is not a regular file"_s;
    QTest::newRow("too large") << u"large"_s << int(Step::tooLarge) << 0
                               << u"@ is too large to be a device list"_s;
    QTest::newRow("not JSON") << u"broken"_s << int(Step::undecodable) << 0
                              << u"@ cannot be read: not JSON (unterminated object at byte 1)"_s;
    // Loading finds nothing to complain of here; the failure comes with the save, which cannot
    // make a folder below a regular file.
    QTest::newRow("a file where its folder belongs (saving)")
        << u"folder is a file"_s << int(Step::create) << ENOTDIR
        << u"Cannot write @: Not a directory"_s;
}

void TestPairedDevices::recordFileProblems() {
    QFETCH(QString, what);
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QString path = dir.path() + u"/devices.json"_s;
    if (what == u"fifo"_s) {
        // A plain open of a FIFO for reading waits until someone writes to it, so load() coming
        // back at all is part of what is tested.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (what == u"large"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 5 MiB by its length, which is over the limit for a device list; the content does not
        // come into it.
        QVERIFY(file.resize(5 * 1024 * 1024)); // sparse
    } else if (what == u"broken"_s) {
        QVERIFY(writeFile(path, "{"));
    } else if (what == u"folder is a file"_s) {
        QVERIFY(writeFile(path, "mine\n"));
        // The path now leads through a regular file, which the system answers with ENOTDIR.
        path += u"/devices.json"_s;
    }
    DeviceRecordFile file(path);
    // The list is empty in each case; what went wrong is told by problem() alone.
    QVERIFY(file.load().isEmpty());
    const FileStepError expected{FileStepError::Step(step), path, error};
    // The temporary folder gets a new name on each run, so the path can be put into the expected
    // words only here.
    const QString told = QString(said).replace(u'@', path);
    if (what == u"folder is a file"_s) {
        // No record file can be at this path, and that is taken as a list not yet written rather
        // than as a problem.
        QVERIFY(!file.problem());
        const DeviceRecordFile::SaveResult saved = file.save({});
        QCOMPARE(saved.failure, std::optional(expected));
        // Tells that the failure was in writing the new file and not in moving a bad one out of
        // the way.
        QVERIFY(!saved.movingAside);
        QCOMPARE(CoreTexts::deviceListNotSaved(saved), told);
        // The checks below are for a file that was there and could not be read.
        return;
    }
    QVERIFY(file.problem());
    QCOMPARE(file.problem()->failure, expected);
    QCOMPARE(CoreTexts::deviceListProblem(*file.problem()), told);
    // The next save keeps it under a name of its own first.
    const DeviceRecordFile::SaveResult saved = file.save({});
    // The save itself succeeds, even with a FIFO or an oversized file in the place, because that
    // is renamed first.
    QVERIFY(!saved.failure);
    QVERIFY(saved.keptBadFileAs.startsWith(path + u".unreadable-"_s));
}

QTEST_GUILESS_MAIN(TestPairedDevices)
#include "tst_paireddevices.moc"
