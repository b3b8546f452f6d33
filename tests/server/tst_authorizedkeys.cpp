// Key installation over temporary homes: the entry, the modes of what is
// created and kept, repeated keys, and failures that leave the file whole.
#include "core/AuthorizedKeys.h"
#include "core/CoreTexts.h"
#include "core/PairingSession.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kKey = QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIDt3Cq0vFk phone");
const QDate kDate(2026, 3, 7);
// The blank line in front and the newline at the end belong to the entry. The tests below compare
// whole files with sums of this value, so a byte too many or too few fails them.
const QByteArray kEntry = "\n# Tarvik Terminal - Added on 2026-03-07\n" + kKey.toUtf8() + "\n";

// Gives 0 when the path cannot be examined, which equals none of the modes expected here, so a
// missing file fails the comparison. The mask drops the file type but keeps the setuid, setgid and
// sticky bits: a folder with mode 01700 would not pass as 0700.
mode_t modeOf(const QString& path) {
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// The mode is set after the content is written, for two reasons: a file can be made read-only
// (0400) and still be filled first, and the process's umask has no say in the final mode.
bool writeFileWithMode(const QString& path, const QByteArray& content, mode_t mode) {
    return writeFile(path, content) && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool isRoot() {
    return ::geteuid() == 0;
}
} // namespace

// Qt Test runs the private slots one by one, and each builds a TestWorld of its own, so no test
// sees the keys another one has installed.
class TestAuthorizedKeys : public QObject {
    Q_OBJECT
private slots:
    void entryText();
    void createsFolderAndFile();
    void endsAnUnterminatedLastLine();
    void keepsExistingModes();
    void sameKeyTwiceGivesTwoEntries();
    void keyAlreadyPresentIsInstalledOnce();
    void failureLeavesTheFileWhole_data();
    void failureLeavesTheFileWhole();
    void fullDiskLeavesTheFileWhole();
    void supervisorSuccessPath();
    void supervisorFailurePath();
};

// The second date pins the padding of the year: 987 must come out as 0987, so that the date always
// has the form yyyy-MM-dd.
void TestAuthorizedKeys::entryText() {
    QCOMPARE(authorizedKeysEntry(kKey, kDate), kEntry);
    QCOMPARE(authorizedKeysEntry(QStringLiteral("k"), QDate(987, 12, 31)),
             QByteArray("\n# Tarvik Terminal - Added on 0987-12-31\nk\n"));
}

void TestAuthorizedKeys::createsFolderAndFile() {
    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    // With an empty umask nothing is taken away from the modes asked for, so 0700 and 0600 below
    // must come from the code under test. The mask belongs to the whole process and is put back
    // before the first check, because a failing QVERIFY returns from the function at once.
    const mode_t oldMask = ::umask(0);
    const std::optional<KeyFileError> error = appendAuthorizedKey(world.home(), kKey, kDate);
    ::umask(oldMask);
    // In these tests an empty optional means success. The conditional keeps the message from
    // reaching into the optional when it holds no error.
    QVERIFY2(!error, error ? qPrintable(error->description) : "");
    QCOMPARE(modeOf(ssh), mode_t(0700));
    QCOMPARE(modeOf(ssh + QStringLiteral("/authorized_keys")), mode_t(0600));
    const QByteArray content = readAll(ssh + QStringLiteral("/authorized_keys"));
    QCOMPARE(content, kEntry);
    QVERIFY(content.startsWith("\n#"));

    // A home whose parents are missing too.
    const QString deep = world.path() + QStringLiteral("/a/b/home");
    QVERIFY(!appendAuthorizedKey(deep, kKey, kDate));
    QCOMPARE(modeOf(deep + QStringLiteral("/.ssh")), mode_t(0700));
}

void TestAuthorizedKeys::endsAnUnterminatedLastLine() {
    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    const QString file = ssh + QStringLiteral("/authorized_keys");
    QVERIFY(writeFileWithMode(file, "ssh-rsa OLDKEY laptop", 0600));
    QVERIFY(!appendAuthorizedKey(world.home(), kKey, kDate));
    // The old line had no newline, so the one that opens the entry ends it and no blank line
    // appears. Without that newline the comment would be glued to the old key; the next check
    // therefore looks for the comment as a line of its own.
    QCOMPARE(readAll(file), "ssh-rsa OLDKEY laptop" + kEntry);
    QCOMPARE(readAll(file).split('\n').value(1),
             QByteArray("# Tarvik Terminal - Added on 2026-03-07"));
}

void TestAuthorizedKeys::keepsExistingModes() {
    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    // The mode mkpath gives depends on the umask, so it is set outright. Both 0755 here and 0644
    // on the file are wider than what is used for new ones, which shows that existing modes are
    // not tightened.
    QVERIFY(::chmod(QFile::encodeName(ssh).constData(), 0755) == 0);
    const QString file = ssh + QStringLiteral("/authorized_keys");
    QVERIFY(writeFileWithMode(file, "ssh-rsa OLD\n", 0644));
    QVERIFY(!appendAuthorizedKey(world.home(), kKey, kDate));
    QCOMPARE(modeOf(ssh), mode_t(0755));
    QCOMPARE(modeOf(file), mode_t(0644));
    QCOMPARE(readAll(file), "ssh-rsa OLD\n" + kEntry);
}

// appendAuthorizedKey does not look for the key in the file, so two calls give two full entries.
// Looking first is the task of installAuthorizedKeyOnce, tested next.
void TestAuthorizedKeys::sameKeyTwiceGivesTwoEntries() {
    TestWorld world;
    QVERIFY(!appendAuthorizedKey(world.home(), kKey, kDate));
    QVERIFY(!appendAuthorizedKey(world.home(), kKey, kDate));
    QCOMPARE(readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")), kEntry + kEntry);
}

void TestAuthorizedKeys::keyAlreadyPresentIsInstalledOnce() {
    TestWorld world;
    using O = KeyInstall::Outcome;
    // A phone that asks again (its answer was lost) gets no second entry.
    const QString key = QStringLiteral(
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILpX90VzMG59HNAyCn89TIlgu9j/S3X5NAVjSagGu7tX work");
    // The first call reports added and the second alreadyPresent. The outcome alone would not
    // prove that nothing was written, so the file is compared with a single entry too.
    QCOMPARE(installAuthorizedKeyOnce(world.home(), key, kDate).outcome, O::added);
    QCOMPARE(installAuthorizedKeyOnce(world.home(), key, kDate).outcome, O::alreadyPresent);
    QCOMPARE(readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")),
             authorizedKeysEntry(key, kDate));
}

// The fixture names are matched as text in the test. "read-only" has no branch of its own and is
// handled by the final else, so a misspelt name would be run as that case.
void TestAuthorizedKeys::failureLeavesTheFileWhole_data() {
    QTest::addColumn<QString>("fixture");
    QTest::newRow("directory at the file's path") << QStringLiteral("directory");
    QTest::newRow("file at the folder's path") << QStringLiteral("file-as-folder");
    QTest::newRow("file on a full device") << QStringLiteral("dev-full");
    QTest::newRow("read-only file") << QStringLiteral("read-only");
    // Neither may hang the program: no one ever reads what is written.
    QTest::newRow("a FIFO at the file's path") << QStringLiteral("fifo");
    QTest::newRow("a FIFO with a reader at the file's path") << QStringLiteral("fifo-read");
}

void TestAuthorizedKeys::failureLeavesTheFileWhole() {
    QFETCH(QString, fixture);
    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    const QString file = ssh + QStringLiteral("/authorized_keys");
    const QByteArray earlier = "ssh-rsa EARLIER laptop\n";
    // The file whose bytes must survive. It is authorized_keys itself unless the fixture puts
    // something else in the way: then it is a file inside the directory, or the plain file that
    // takes the place of .ssh.
    QString watched = file;
    if (fixture == QLatin1String("directory")) {
        QVERIFY(QDir().mkpath(file));
        watched = file + QStringLiteral("/keep");
        QVERIFY(writeFileWithMode(watched, earlier, 0600));
    } else if (fixture == QLatin1String("file-as-folder")) {
        watched = ssh;
        QVERIFY(writeFileWithMode(ssh, earlier, 0600));
    } else if (fixture == QLatin1String("dev-full")) {
        QVERIFY(QDir().mkpath(ssh));
        // The link lets the file be opened like any other, while each write to /dev/full fails
        // with ENOSPC. This reaches the failing write without root or a mount.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), file));
    } else if (fixture.startsWith(QLatin1String("fifo"))) {
        QVERIFY(QDir().mkpath(ssh));
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    } else {
        if (isRoot())
            QSKIP("file modes do not stop root");
        QVERIFY(QDir().mkpath(ssh));
        QVERIFY(writeFileWithMode(file, earlier, 0400));
    }
    // Opening a FIFO for reading with O_NONBLOCK returns at once even without a writer. While this
    // end is open, a writer's non-blocking open succeeds where it would otherwise fail with ENXIO,
    // so the refusal cannot rest on a failed open and has to come from the file's type.
    const int reader = fixture == QLatin1String("fifo-read")
                           ? ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK)
                           : -1;
    const std::optional<KeyFileError> error = appendAuthorizedKey(world.home(), kKey, kDate);
    // Closed before the checks, since a failing check returns and would leave the descriptor open
    // for the rows that follow.
    if (reader >= 0)
        ::close(reader);
    QVERIFY(error);
    QVERIFY(!error->description.isEmpty());
    QVERIFY(!error->localizedDescription.isEmpty());
    // The bytes are compared only where reading comes to an end. Reading a FIFO could wait for a
    // writer, and /dev/full yields zero bytes without end, so the FIFO is checked for its type and
    // /dev/full not at all.
    if (fixture.startsWith(QLatin1String("fifo"))) {
        QVERIFY2(error->description.contains(QStringLiteral("not a regular file")),
                 qPrintable(error->description));
        QVERIFY(QFileInfo(file).exists() && !QFileInfo(file).isFile());
    } else if (fixture != QLatin1String("dev-full")) {
        QCOMPARE(readAll(watched), earlier);
    }
}

void TestAuthorizedKeys::fullDiskLeavesTheFileWhole() {
    if (!isRoot())
        QSKIP("mounting a small tmpfs needs root");
    TestWorld world;
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QVERIFY(QDir().mkpath(ssh));
    if (QProcess::execute(QStringLiteral("mount"),
                          {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                           QStringLiteral("size=64k,mode=0700"), QStringLiteral("tarvik-test"),
                           ssh}) != 0)
        QSKIP("this machine does not allow mounting a tmpfs");
    // The guard runs on each way out, including a failed check. It is declared after world and so
    // runs before world is destroyed, which takes the mount away first. The lazy unmount (-l)
    // works even if a file there is still open.
    const auto unmount = qScopeGuard([&] {
        const QStringList arguments = {QStringLiteral("-l"), ssh};
        QProcess::execute(QStringLiteral("umount"), arguments);
    });

    // A file of exactly one page: the entry needs a page the disk lacks.
    const QString file = ssh + QStringLiteral("/authorized_keys");
    QByteArray earlier = "ssh-rsa EARLIER laptop\n# ";
    // The head is 25 bytes long, so 4096 - 25 - 1 = 4070 fill characters and the newline make
    // exactly 4096 bytes. The filler belongs to a comment line, so the file remains a valid key
    // file.
    earlier += QByteArray(4096 - earlier.size() - 1, 'x') + '\n';
    QVERIFY(writeFileWithMode(file, earlier, 0600));
    QFile filler(ssh + QStringLiteral("/filler"));
    // Unbuffered, each write goes straight to the kernel and its result tells whether the page
    // found room. With a buffer QFile could report success for bytes still in memory. The loop
    // ends at the first short or failed write, and the file stays in place to keep the disk full.
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray page(4096, 'f');
    while (filler.write(page) == page.size()) {
    }
    filler.close();

    const std::optional<KeyFileError> error = appendAuthorizedKey(world.home(), kKey, kDate);
    QVERIFY(error);
    QVERIFY2(error->description.contains(QStringLiteral("No space left on device")),
             qPrintable(error->description));
    // A write that stops halfway must leave no trace: neither the start of the new entry nor a
    // shortened old file.
    QCOMPARE(readAll(file), earlier);
}

void TestAuthorizedKeys::supervisorSuccessPath() {
    TestWorld world;
    ConsoleCapture console;
    ServerManager manager(world.config());
    manager.pairingSession()->startPairing();
    QVERIFY(manager.pairingSession()->installAuthorizedKey(kKey));
    QVERIFY(console.contains(CoreTexts::consoleKeyAdded()));
    QVERIFY(manager.logs().endsWith(CoreTexts::logKeyAdded()));
    QVERIFY(!manager.pairingSession()->isPairing());
    const QByteArray content = readAll(world.home() + QStringLiteral("/.ssh/authorized_keys"));
    // installAuthorizedKey takes no date, so the entry carries today's instead of kDate.
    QCOMPARE(content, authorizedKeysEntry(kKey, QDate::currentDate()));
}

void TestAuthorizedKeys::supervisorFailurePath() {
    TestWorld world;
    ConsoleCapture console;
    // A directory where the file belongs makes the write fail for root as well, unlike file modes,
    // and gives the known system text "Is a directory" to look for.
    QVERIFY(QDir().mkpath(world.home() + QStringLiteral("/.ssh/authorized_keys")));
    ServerManager manager(world.config());
    manager.pairingSession()->startPairing();
    // Taken after startPairing, so that cutting off this length leaves just what the failed
    // installation logged. One newline, and that at the end, means exactly one line.
    const QString logsBefore = manager.logs();
    QVERIFY(!manager.pairingSession()->installAuthorizedKey(kKey));
    const QStringList lines = console.lines();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Failed to save key: ")) &&
               line.contains(QStringLiteral("Is a directory"));
    }));
    const QString added = manager.logs().mid(logsBefore.size());
    QVERIFY2(added.startsWith(QStringLiteral("[TarvikMac] Pairing failed: ")), qPrintable(added));
    QVERIFY(added.endsWith(u'\n'));
    QCOMPARE(added.count(u'\n'), 1);
    // A success ends the pairing, as the test above shows, but a failure leaves it open and the
    // phone can try again.
    QVERIFY(manager.pairingSession()->isPairing()); // nothing else changes
    QVERIFY(!console.contains(CoreTexts::consoleKeyAdded()));
}

QTEST_GUILESS_MAIN(TestAuthorizedKeys)
#include "tst_authorizedkeys.moc"
