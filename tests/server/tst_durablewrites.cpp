// Every file TarvikMac keeps (devices.json, authorized_keys, the settings,
// the autostart entry) under the ways a disk lets a write down: full, read
// only, a FIFO where the file belongs, a file too large to be ours. After
// each, every file holds what it held, byte for byte, no temporary copy
// stays, and the user is told why.
#include "core/AuthorizedKeys.h"
#include "core/PairedDevices.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "pairing/PairingListener.h"
#include "platform/AutostartEntry.h"
#include "server/ServerManager.h"
#include "support/PhoneKeys.h"
#include "support/TestSupport.h"
#include "ui/onboarding/SetupTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The file name also forms the end of Disk::autostart(), so the entry that is written and the path
// that is compared cannot drift apart.
const DesktopEntry kEntry{QStringLiteral("tarvikmac-test.desktop"), QStringLiteral("TarvikMac"),
                          QStringLiteral("test"), QStringLiteral("tarvikmac")};

// The system's own texts for ENOSPC and EROFS, which the messages about keys and devices are
// expected to pass on.
const char* const kFull = "No space left on device";
const char* const kReadOnly = "Read-only file system";

bool isRoot() {
    return ::geteuid() == 0;
}

// The folder every file of the row lives in, on a small tmpfs of its own
// when the row needs one.
struct Disk {
    // Every path below is derived from this one, so mounting a file system here puts all four
    // files under the same condition at once.
    QString root;
    // Set only after a mount has succeeded. The destructor relies on it, so that a row without a
    // mount, or one whose mount failed, does not call umount.
    bool mounted = false;
    ~Disk() {
        if (mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), root});
    }
    QString home() const { return root + QStringLiteral("/home"); }
    QString keyFile() const { return home() + QStringLiteral("/.ssh/authorized_keys"); }
    QString support() const { return root + QStringLiteral("/support"); }
    QString records() const { return support() + QStringLiteral("/devices.json"); }
    QString configHome() const { return root + QStringLiteral("/config"); }
    QString settings() const { return configHome() + QStringLiteral("/TarvikMac/TarvikMac.ini"); }
    // Desktop entries for autostart live in the autostart folder under XDG_CONFIG_HOME, which the
    // test points at configHome().
    QString autostart() const {
        return configHome() + QStringLiteral("/autostart/") + kEntry.fileName;
    }
    QStringList files() const { return {keyFile(), records(), settings(), autostart()}; }
};

// Fills the file system at `folder` until a write of one page fails.
void fill(const QString& folder) {
    // Pages are written until one does not fit whole. The file is left in place after closing,
    // since removing it would free the space again; the test deletes it once the action has run.
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray page(4096, 'f');
    while (::write(fd, page.constData(), size_t(page.size())) == page.size()) {
    }
    ::close(fd);
}

// lstat neither opens the path nor follows a link, so the question cannot block on a FIFO and a
// link to one does not count.
bool isFifo(const QString& path) {
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Everything in the folders of our files: no temporary copy may stay.
QStringList listing(const Disk& disk) {
    QStringList names;
    for (const QString& folder : {disk.home() + QStringLiteral("/.ssh"), disk.support(),
                                  disk.configHome() + QStringLiteral("/TarvikMac"),
                                  disk.configHome() + QStringLiteral("/autostart")}) {
        // QDir::System is needed to see FIFOs, which QDir::Files alone leaves out, and
        // QDir::Hidden to see names with a leading dot, a usual form for temporary copies.
        for (const QString& name :
             QDir(folder).entryList(QDir::Files | QDir::System | QDir::Hidden))
            names << name;
    }
    // Sorted over all folders, so that two listings are equal whenever the names are, in whatever
    // order the folders gave them.
    names.sort();
    return names;
}
} // namespace

class TestDurableWrites : public QObject {
    Q_OBJECT
private slots:
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void largeKeyFileIsReadWhole();
};

void TestDurableWrites::failedWriteChangesNothing_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("told");
    // Names the row after both parts, for example "disk full: pairing", so a failure shows at once
    // which condition and which action it was.
    const auto row = [](const char* condition, const char* action, const char* told) {
        QTest::addRow("%s: %s", condition, action)
            << QString::fromLatin1(condition) << QString::fromLatin1(action)
            << QString::fromUtf8(told);
    };
    const char* full = kFull;
    row("disk full", "pairing", full);
    // The phone gets just the status; the reason goes to the console. The rows for settings and
    // autostart likewise expect a general sentence instead of the system's text.
    row("disk full", "a phone's pairing", "HTTP/1.1 500 Internal Server Error");
    row("disk full", "rename", full);
    row("disk full", "removal", full);
    row("disk full", "settings", "Settings could not be saved");
    row("disk full", "autostart", "could not be written");
    const char* readOnly = kReadOnly;
    row("read-only", "pairing", readOnly);
    row("read-only", "a phone's pairing", "HTTP/1.1 500 Internal Server Error");
    row("read-only", "rename", readOnly);
    row("read-only", "removal", readOnly);
    row("read-only", "settings", "Settings could not be saved");
    row("read-only", "autostart", "could not be written");
    // A FIFO or an oversized file spoils one file only, so these conditions are paired just with
    // actions that have to deal with that file.
    row("FIFO as authorized_keys", "pairing", "not a regular file");
    row("FIFO as authorized_keys", "removal", "not a regular file");
    row("FIFO as the settings", "settings", "not a regular file");
    row("authorized_keys too large", "pairing", "too large");
    row("authorized_keys too large", "removal", "too large");
}

void TestDurableWrites::failedWriteChangesNothing() {
    QFETCH(QString, condition);
    QFETCH(QString, action);
    QFETCH(QString, told);
    TestWorld world;
    Disk disk{world.path() + QStringLiteral("/disk")};
    QVERIFY(QDir().mkpath(disk.root));
    // These two conditions act on a whole file system and so need one of their own. The others
    // change a single file and run without root.
    const bool onTmpfs = condition == u"disk full" || condition == u"read-only";
    if (onTmpfs) {
        if (!isRoot())
            QSKIP("a small tmpfs of the test's own needs root (the isolation wrapper gives it)");
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                   {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                    QStringLiteral("-o"), QStringLiteral("size=256k,mode=0700"),
                                    QStringLiteral("tarvik-test"), disk.root}),
                 0);
        // Reached only if the mount succeeded, because a failing QCOMPARE returns before it.
        disk.mounted = true;
    }
    AppConfig config = world.config();
    config.homeDir = disk.home();
    config.supportDir = disk.support();
    config.settingsFile = disk.settings();
    // Must be in place before the first AutostartEntry::apply, or the entry would land in the real
    // user's configuration folder.
    const ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(disk.configHome()));

    // What a user's files hold after a pairing and a change of settings.
    QVERIFY(QDir().mkpath(disk.home() + QStringLiteral("/.ssh")));
    // A key that was there before any pairing, so the comparison at the end covers a foreign line
    // as well as the program's own.
    QVERIFY(writeFile(disk.keyFile(), kHandKey));
    {
        // The objects of the setup live in this block only. They are gone before the disk is
        // spoiled, and each action below starts from fresh ones that have to read the files.
        PairedDevices devices(config);
        QVERIFY(!devices.storePairing(QStringLiteral("Work iPhone"), kWorkKey,
                                      QDateTime::currentDateTimeUtc()));
        Preferences preferences(config);
        preferences.setShowNotifications(false);
        QVERIFY(preferences.saveError().isEmpty());
        QCOMPARE(AutostartEntry::apply(kEntry, true, QCoreApplication::applicationFilePath()).kind,
                 AutostartEntry::Outcome::Kind::done);
    }
    if (condition == u"FIFO as authorized_keys") {
        // mkfifo fails with EEXIST if anything is at the path, so the regular file has to go
        // first.
        QVERIFY(QFile::remove(disk.keyFile()));
        QVERIFY(::mkfifo(QFile::encodeName(disk.keyFile()).constData(), 0600) == 0);
    } else if (condition == u"FIFO as the settings") {
        QVERIFY(QFile::remove(disk.settings()));
        QVERIFY(::mkfifo(QFile::encodeName(disk.settings()).constData(), 0600) == 0);
    } else if (condition == u"authorized_keys too large") {
        // Sparse: 65 MiB of nothing after the entries, no disk taken.
        QFile file(disk.keyFile());
        // ReadWrite keeps the content, where WriteOnly would empty the file. The resize to 65 *
        // 1024 * 1024 = 68157440 bytes then only adds zeros after the entries.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(65 * 1024 * 1024));
    }
    // A FIFO is left out, since reading it could block for ever; its type is checked at the end
    // instead. This snapshot is taken after the setup and before the disk is filled or made
    // read-only.
    QMap<QString, QByteArray> before;
    for (const QString& path : disk.files()) {
        if (!isFifo(path))
            before[path] = readAll(path);
    }
    const QStringList filesBefore = listing(disk);
    if (condition == u"disk full")
        fill(disk.root);
    if (condition == u"read-only")
        QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                   {QStringLiteral("-o"), QStringLiteral("remount,ro"), disk.root}),
                 0);

    QString message;
    if (action == u"a phone's pairing") {
        // What the phone is answered, and the console says why.
        ConsoleCapture console;
        ServerManager manager(config);
        manager.startServer();
        // The port is asked of the listener, so the listener has to exist before the phone can
        // connect.
        QTRY_VERIFY(manager.pairingSession()->listener());
        manager.pairingSession()->startPairing();
        message = QString::fromUtf8(pairFrom(manager.pairingSession()->listener()->boundPort(),
                                             manager.pairingSession()->pairingCode(),
                                             QStringLiteral("127.0.0.1"), "Home iPhone",
                                             kHomeKey.toUtf8()));
        QVERIFY(
            std::any_of(console.lines().cbegin(), console.lines().cend(), [&](const QString& line) {
                return line.startsWith(QStringLiteral("Failed to save key: ")) &&
                       line.contains(QLatin1String(condition == u"disk full" ? kFull : kReadOnly));
            }));
        QVERIFY(!manager.pairingSession()->hasPairedDevice());
        manager.stopServer();
        // The stop finishes later than the call, so it is awaited before the manager is destroyed
        // and the files are compared.
        QTRY_VERIFY(!manager.isStopping());
    } else if (action == u"pairing") {
        PairedDevices devices(config);
        const std::optional<KeyFileError> error = devices.storePairing(
            QStringLiteral("Home iPhone"), kHomeKey, QDateTime::currentDateTimeUtc());
        QVERIFY(error);
        message = error->description;
    } else if (action == u"rename") {
        PairedDevices devices(config);
        const PairedDevices::Outcome outcome =
            devices.rename(kWorkPrint, QStringLiteral("Old work phone"));
        QCOMPARE(outcome.kind, PairedDevices::Outcome::Kind::failed);
        message = outcome.message;
    } else if (action == u"removal") {
        PairedDevices devices(config);
        const DeviceRemoval removal = devices.remove(kWorkPrint);
        QCOMPARE(removal.kind, DeviceRemoval::Kind::failed);
        message = removal.message();
    } else if (action == u"settings") {
        Preferences preferences(config);
        // A change that has to be saved. The setter returns no result that is used here; the
        // failure is read from saveError() afterwards.
        preferences.setAutoStartServer(false);
        message = preferences.saveError();
    } else {
        // The added "x" makes the wanted entry differ from the one the setup wrote, so that there
        // is something to write. With the same path the file would already be right.
        const AutostartEntry::Outcome outcome =
            AutostartEntry::apply(kEntry, true, QCoreApplication::applicationFilePath() + u'x');
        QCOMPARE(outcome.kind, AutostartEntry::Outcome::Kind::fileSystemRefused);
        QVERIFY(outcome.failure);
        // The sentence shown to the user is the same for both conditions, so the error number is
        // what tells a full disk from a read-only one.
        QCOMPARE(outcome.failure->error, condition == u"disk full" ? ENOSPC : EROFS);
        message = SetupTexts::loginEntryProblem(outcome.kind);
    }
    QVERIFY2(message.contains(told), qPrintable(message));

    // Also proves that the filler was there: had it never been created, the removal would fail,
    // and so would the row.
    if (condition == u"disk full")
        QVERIFY(QFile::remove(disk.root + QStringLiteral("/filler")));
    // Compared with == inside QVERIFY2, so a failure prints the path concerned and not the bytes,
    // which can be 65 MiB.
    for (auto file = before.cbegin(); file != before.cend(); ++file)
        QVERIFY2(readAll(file.key()) == file.value(), qPrintable(file.key()));
    // A writer that puts a new file in place by renaming would silently replace the FIFO with a
    // regular file; it must still be a FIFO.
    if (condition.startsWith(u"FIFO"))
        QVERIFY(isFifo(condition.contains(u"settings") ? disk.settings() : disk.keyFile()));
    QCOMPARE(listing(disk), filesBefore);
}

void TestDurableWrites::largeKeyFileIsReadWhole() {
    // 9 MiB of other keys, then ours: listed, and removed with no byte of
    // the rest lost.
    TestWorld world;
    QVERIFY(QDir().mkpath(world.home() + QStringLiteral("/.ssh")));
    const QString keyFile = world.home() + QStringLiteral("/.ssh/authorized_keys");
    QByteArray others;
    // Whole entries are added until the size is reached, so the last one is not cut off and the
    // file exceeds 9 MiB by less than one entry. That is well below the 65 MiB refused as too
    // large above.
    while (others.size() < 9 * 1024 * 1024)
        others += kHandKey;
    QVERIFY(writeFile(keyFile, others));
    PairedDevices devices(world.config());
    QVERIFY(!devices.storePairing(QStringLiteral("Work iPhone"), kWorkKey,
                                  QDateTime::currentDateTimeUtc()));
    QVERIFY2(devices.problem().isEmpty(), qPrintable(devices.problem()));
    QCOMPARE(devices.entries().size(), 1);
    // Our key was appended after all the others, so it is found only if the file is read to its
    // end; a reader that stopped early would show the device as not authorized.
    QVERIFY(devices.entries().first().isAuthorized);
    QCOMPARE(devices.remove(kWorkPrint).kind, DeviceRemoval::Kind::removed);
    // The removal has to take away everything storePairing added, with the lines around the key,
    // so that the file is again exactly what it was before the pairing.
    QCOMPARE(readAll(keyFile), others);
}

QTEST_GUILESS_MAIN(TestDurableWrites)
#include "tst_durablewrites.moc"
