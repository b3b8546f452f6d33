// Our processes editing authorized_keys and devices.json at once, another
// program appending to authorized_keys meanwhile, and our edits killed at
// any moment: a few hundred rounds each, in seconds. No removed key stays,
// no foreign line is lost, and after a start the records and the keys
// agree.
#include "core/AuthorizedKeys.h"
#include "core/DeviceRecords.h"
#include "core/KeyFingerprint.h"
#include "core/OurKeyEntries.h"
#include "core/PairedDevices.h"
#include "support/PhoneKeys.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>
#include <QTimeZone>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

QString fingerprintOf(const QString& key) {
    // The key must parse, because the result is dereferenced unchecked.
    return keyIdentity(key.toUtf8())->fingerprint;
}

DeviceRecord recordOf(const QString& name, const QString& key) {
    // The stage is left at its default, and afterStart() reports any record whose stage is not
    // complete.
    return {name, QStringLiteral("ssh-ed25519"), fingerprintOf(key),
            QDateTime(QDate(2026, 3, 7), QTime(12, 0), QTimeZone::utc())};
}

// The two files under test and their starting state. Parent and children build PairedDevices from
// this same config, so they all edit the same pair.
struct Files {
    AppConfig config;
    QString keyFile() const { return authorizedKeysPath(config.homeDir); }
    QString recordFile() const { return config.supportDir + QStringLiteral("/devices.json"); }
    // The hand-written key, then our entries for `keys`, with their records.
    void reset(const QStringList& keys) const {
        QByteArray content = kHandKey;
        QList<DeviceRecord> records;
        for (const QString& key : keys) {
            content += authorizedKeysEntry(key, QDate(2026, 3, 7));
            // The name is everything from the third space-separated field on: "type blob Home
            // iPhone" gives "Home iPhone", spaces kept.
            records << recordOf(key.section(u' ', 2), key);
        }
        writeFile(keyFile(), content);
        writeFile(recordFile(), encodeDeviceRecords(records));
    }
};

// Makes the directories that reset() then writes into.
Files prepare(const TestWorld& world) {
    QDir().mkpath(world.home() + QStringLiteral("/.ssh"));
    QDir().mkpath(world.config().supportDir);
    return Files{world.config()};
}

// Runs `work` in a child process; its pid.
template <typename Work> pid_t forkRunning(Work&& work) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it never returns into the test loop, runs no destructor
    // of the copied TestWorld and flushes no output buffer inherited from the parent.
    if (pid == 0)
        ::_exit(work());
    return pid;
}

// Waits for the child and reaps it. A normal exit gives its own code; death by a signal gives 128
// plus the signal, so SIGKILL (9) reads as 137; -1 means the wait itself failed.
int exitStatusOf(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What a start finds: the records and the keys of ours, settled.
struct Agreement {
    QStringList recordedAndIn; // fingerprints
    QString problem;           // empty when they agree
};
constexpr int kTries = 200;

// Runs `work` in a child kTries times, each killed at a random moment of
// the time it takes whole, and `check`s what a start then finds.
template <typename Reset, typename Work, typename Check>
void killAnywhere(Reset reset, Work work, Check check) {
    reset();
    QElapsedTimer timer;
    timer.start();
    // One run left to finish. It proves that `work` succeeds undisturbed, and its duration, fork
    // and wait included, sets the range for the kills.
    QCOMPARE(exitStatusOf(forkRunning(work)), 0);
    // In microseconds, at least 200: a run of 3 ms gives 3000, so each kill comes after a delay of
    // 0 to 2999. The floor keeps the range from shrinking to nothing on a very quick run.
    const qint64 spanUs = std::max<qint64>(timer.nsecsElapsed() / 1000, 200);
    // A failed QVERIFY inside `check` returns from that lambda alone, so the loop has to ask
    // whether the test has failed.
    for (int attempt = 0; attempt < kTries && !QTest::currentTestFailed(); ++attempt) {
        reset();
        const pid_t child = forkRunning(work);
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(spanUs)));
        ::kill(child, SIGKILL);
        // The status is ignored, since the child may have finished before the kill. The wait still
        // matters: once it returns the child is gone and can write nothing while `check` reads.
        exitStatusOf(child);
        check(attempt);
    }
}

// Runs the recovery in this process, then reads both files from disk rather than asking `devices`,
// so what is judged is what was really stored. A later problem overwrites an earlier one, so only
// the last one found is reported.
Agreement afterStart(const Files& files) {
    PairedDevices devices(files.config);
    devices.recoverAtStart();
    const QByteArray content = readAll(files.keyFile());
    Agreement agreement;
    if (!content.startsWith(kHandKey))
        agreement.problem = QStringLiteral("the hand-written key is gone");
    QStringList keys;
    for (const OurKeyEntry& entry : ourKeyEntries(content))
        keys << entry.identity.fingerprint;
    const DecodedRecords decoded = decodeDeviceRecords(readAll(files.recordFile()));
    QStringList recorded;
    for (const DeviceRecord& record : decoded.records) {
        recorded << record.fingerprint;
        if (record.stage != DeviceRecord::Stage::complete)
            agreement.problem = QStringLiteral("a record is still under way");
    }
    keys.sort();
    recorded.sort();
    // Drops repeats from `keys` while counting them. `recorded` keeps its repeats, so a doubled
    // record shows up below as a mismatch: keys A against records A,A.
    if (keys.removeDuplicates() != 0)
        agreement.problem = QStringLiteral("a key stands twice");
    if (keys != recorded)
        agreement.problem =
            QStringLiteral("keys %1, records %2").arg(keys.join(u','), recorded.join(u','));
    // The one file expected is authorized_keys itself, so a test must put nothing else beside it.
    if (QDir(QFileInfo(files.keyFile()).path()).entryList(QDir::Files).size() != 1)
        agreement.problem = QStringLiteral("a temporary copy stayed");
    agreement.recordedAndIn = keys;
    return agreement;
}
} // namespace

// Two tests let edits overlap and check every round; the other two go through killAnywhere() and
// accept either outcome of a cut edit, as long as afterStart() finds keys and records in
// agreement.
class TestConcurrentEdits : public QObject {
    Q_OBJECT
private slots:
    void twoRemovalsAtOnce();
    void appenderDuringRemovals();
    void killedPairing();
    void killedRemoval();
};

// Guards against the lost update: if both children read the file with two keys and each wrote it
// back without its own, the later write would bring the other's key back.
void TestConcurrentEdits::twoRemovalsAtOnce() {
    TestWorld world;
    const Files files = prepare(world);
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        files.reset({kWorkKey, kHomeKey});
        pid_t children[2];
        int i = 0;
        for (const QString& key : {kWorkKey, kHomeKey}) {
            // Both children are started before either is waited for, so the removals can overlap.
            // Each builds its own PairedDevices after the fork and shares nothing with the other
            // but the files.
            children[i++] = forkRunning([&] {
                PairedDevices devices(files.config);
                return devices.remove(fingerprintOf(key)).kind == DeviceRemoval::Kind::removed ? 0
                                                                                               : 1;
            });
        }
        QCOMPARE(exitStatusOf(children[0]), 0);
        QCOMPARE(exitStatusOf(children[1]), 0);
        // Both said "Removed": neither key may still log in.
        QVERIFY2(readAll(files.keyFile()) == kHandKey, qPrintable(QString::number(round)));
        QVERIFY2(decodeDeviceRecords(readAll(files.recordFile())).records.isEmpty(),
                 qPrintable(QString::number(round)));
    }
}

// The appender is a thread of this process that writes to the file directly, while the main thread
// does the removal.
void TestConcurrentEdits::appenderDuringRemovals() {
    TestWorld world;
    const Files files = prepare(world);
    constexpr int kRounds = 200;
    int appended = 0;
    for (int round = 0; round < kRounds; ++round) {
        files.reset({kWorkKey});
        std::atomic<bool> stop = false;
        std::atomic<bool> started = false;
        QList<QByteArray> lines;
        // As `echo line >> authorized_keys` does: open, one write, close.
        std::thread appender([&] {
            const QByteArray path = QFile::encodeName(files.keyFile());
            // The `n == 0` part guarantees one attempt even if `stop` is already set.
            for (int n = 0; !stop || n == 0; ++n) {
                const QByteArray line =
                    "# appended " + QByteArray::number(round) + '.' + QByteArray::number(n) + '\n';
                const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
                // Only a line written whole is recorded, so the check below asks for nothing that
                // never reached the file.
                if (fd >= 0 && ::write(fd, line.constData(), size_t(line.size())) == line.size())
                    lines << line;
                if (fd >= 0)
                    ::close(fd);
                started = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The removal waits for the first attempt to append; otherwise it could be over before the
        // thread had run at all.
        while (!started)
            std::this_thread::yield();
        PairedDevices devices(files.config);
        const DeviceRemoval outcome = devices.remove(fingerprintOf(kWorkKey));
        stop = true;
        // `lines` has no lock, so it may be read only after the join. The join also has to come
        // before the first QCOMPARE: a failure returns from the function, and destroying a thread
        // still joinable ends the program.
        appender.join();
        QCOMPARE(outcome.kind, DeviceRemoval::Kind::removed);
        const QByteArray content = readAll(files.keyFile());
        QVERIFY(!content.contains(kWorkKey.toUtf8()));
        // Exactly once means neither lost nor doubled. The closing newline keeps "3.1" from also
        // matching inside "3.11", and the leading text keeps it from matching inside "13.1".
        for (const QByteArray& line : std::as_const(lines))
            QVERIFY2(content.count(line) == 1, line.constData());
        appended += int(lines.size());
    }
    qInfo("%d lines appended during %d removals, none lost", appended, kRounds);
}

void TestConcurrentEdits::killedPairing() {
    TestWorld world;
    const Files files = prepare(world);
    int paired = 0;
    killAnywhere(
        [&] { files.reset({kWorkKey}); },
        [&] {
            PairedDevices devices(files.config);
            // Here a result that tests true is the failure, hence 1 for it; killAnywhere()
            // requires 0 from the uncut run.
            return devices.storePairing(QStringLiteral("Home iPhone"), kHomeKey,
                                        QDateTime::currentDateTimeUtc())
                       ? 1
                       : 0;
        },
        [&](int attempt) {
            const Agreement agreement = afterStart(files);
            QVERIFY2(agreement.problem.isEmpty(),
                     qPrintable(QStringLiteral("try %1: %2").arg(attempt).arg(agreement.problem)));
            // Either outcome is right for a killed pairing; this only counts how often the new key
            // was kept.
            paired += agreement.recordedAndIn.contains(fingerprintOf(kHomeKey)) ? 1 : 0;
        });
    qInfo("%d of %d killed pairings had happened, %d had not; all agree", paired, kTries,
          kTries - paired);
}

void TestConcurrentEdits::killedRemoval() {
    TestWorld world;
    const Files files = prepare(world);
    int removed = 0;
    const QStringList bothKeys = {kWorkKey, kHomeKey};
    killAnywhere(
        [&] { files.reset(bothKeys); },
        [&] {
            PairedDevices devices(files.config);
            return devices.remove(fingerprintOf(kWorkKey)).kind == DeviceRemoval::Kind::removed ? 0
                                                                                                : 1;
        },
        [&](int attempt) {
            const Agreement agreement = afterStart(files);
            QVERIFY2(agreement.problem.isEmpty(),
                     qPrintable(QStringLiteral("try %1: %2").arg(attempt).arg(agreement.problem)));
            // The key nobody asked to remove must survive every kill, whereas the work key may be
            // there or not.
            QVERIFY(agreement.recordedAndIn.contains(fingerprintOf(kHomeKey)));
            removed += agreement.recordedAndIn.contains(fingerprintOf(kWorkKey)) ? 0 : 1;
        });
    qInfo("%d of %d killed removals had happened, %d had not; all agree", removed, kTries,
          kTries - removed);
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestConcurrentEdits)
#include "tst_concurrentedits.moc"
