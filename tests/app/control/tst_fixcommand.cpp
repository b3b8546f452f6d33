// `tarvikmac fix`, run as a user runs it: through a running headless
// instance (whose server start is the one used) and, with none running, on
// the files directly. Every case checks the exit status, the modes left
// and every byte of authorized_keys.
#include "app/HeadlessInstance.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>

namespace {
// A comment line and a key, so that any rewriting of the file, and not just a lost key, shows in
// the comparison.
const QByteArray kKeys = "# mine\nssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHandWritten me@laptop\n";

// The states of ~/.ssh a row can begin with; prepare() turns them into files and modes.
enum class Start { wrongModes, missing, fine, linkedFolder };

QString sshOf(const TestWorld& world) {
    return world.home() + QStringLiteral("/.ssh");
}

// Returns false when a step of the setup failed. Callers must check it, or a row would test
// another state than the one it names.
bool prepare(const TestWorld& world, Start start) {
    const QString ssh = sshOf(world);
    // Clears whatever the world already has under this name, be it a folder, a file or a link, so
    // that each state starts from nothing.
    QDir(ssh).removeRecursively();
    QFile::remove(ssh);
    switch (start) {
    case Start::missing:
        return true;
    // The target gets its mode by chmod because the result of mkpath depends on the umask, and the
    // expected message names 755.
    case Start::linkedFolder: {
        const QString elsewhere = world.home() + QStringLiteral("/elsewhere");
        return QDir().mkpath(elsewhere) &&
               ::chmod(QFile::encodeName(elsewhere).constData(), 0755) == 0 &&
               QFile::link(elsewhere, ssh);
    }
    case Start::wrongModes:
    case Start::fine:
        break;
    }
    // The two remaining states have the same content and differ in modes only: 700 and 600 when
    // fine, 777 and 644 when not.
    const bool fine = start == Start::fine;
    const QString keys = ssh + QStringLiteral("/authorized_keys");
    return QDir().mkpath(ssh) && writeFile(keys, kKeys) &&
           ::chmod(QFile::encodeName(ssh).constData(), fine ? 0700 : 0777) == 0 &&
           ::chmod(QFile::encodeName(keys).constData(), fine ? 0600 : 0644) == 0;
}

// stat follows links, so for a linked ~/.ssh this is the mode of the target. The mask drops the
// file type and keeps the permission and special bits: 040700 becomes 0700. -1 means the path
// could not be examined.
int modeOf(const QString& path) {
    struct stat info = {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
} // namespace

class FixCommandTest : public QObject {
    Q_OBJECT
private slots:
    void command_data();
    void command();
    void startsTheRunningProgramsServer();
    void asksOnATerminal_data();
    void asksOnATerminal();
};

void FixCommandTest::command_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("shown"); // in stdout or stderr
    // ~/.ssh's and authorized_keys' modes after (-1: not there).
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<int>("keysMode");

    const QStringList yes = {QStringLiteral("fix"), QStringLiteral("--yes")};
    // Nothing listens on the world's SSH port: the administrator's commands.
    const QString sudo = QStringLiteral("  sudo apt install openssh-server");
    for (const bool running : {true, false}) {
        const QByteArray where = running ? "running: " : "not running: ";
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(where + name) << running;
        };
        // Lists what is announced before the work as well as what is reported after it, each with
        // the old mode. The sudo line must be there too, since fixing the modes does not install a
        // server.
        row("777 and 644, --yes")
            << Start::wrongModes << yes << 0
            << QStringList{QStringLiteral("  - Set ~/.ssh to mode 700 (now 777)"),
                           QStringLiteral("Fixed: ~/.ssh set to mode 700 (was 777)"),
                           QStringLiteral(
                               "Fixed: ~/.ssh/authorized_keys set to mode 600 (was 644)"),
                           sudo}
            << 0700 << 0600;
        row("nothing there, --yes")
            << Start::missing << yes << 0
            << QStringList{QStringLiteral("Fixed: ~/.ssh created with mode 700"),
                           QStringLiteral(
                               "Fixed: ~/.ssh/authorized_keys created, empty, with mode 600")}
            << 0700 << 0600;
        // What is left for the administrator does not count as a failure: the exit code is 0 when
        // the command has done its own part.
        row("all fine but the administrator's")
            << Start::fine << yes << 0
            << QStringList{QStringLiteral("For the rest, run these in a terminal:"), sudo} << 0700
            << 0600;
        // Changing modes through a link would alter a folder that lies elsewhere. The target must
        // keep 755, no key file may appear in it, and the exit code tells a script that something
        // was not fixed.
        row("a linked folder: refused")
            << Start::linkedFolder << yes << 1
            << QStringList{QStringLiteral("Not fixed: Set ~/.ssh to mode 700 (now 755): ~/.ssh is "
                                          "a symbolic link")}
            << 0755 << -1;
        // Code 4 and unchanged modes, as nobody agreed. The commands for the administrator are
        // printed all the same.
        row("no terminal to ask on, no --yes")
            << Start::wrongModes << QStringList{QStringLiteral("fix")} << 4
            << QStringList{QStringLiteral("add --yes"), sudo} << 0777 << 0644;
    }
    // The command does not start a server by itself when no instance runs; it tells the user to
    // start TarvikMac.
    QTest::newRow("not running: the server needs TarvikMac")
        << false << Start::fine << yes << 0 << QStringList{QStringLiteral("  tarvikmac --headless")}
        << 0700 << 0600;
}

void FixCommandTest::command() {
    QFETCH(bool, running);
    QFETCH(Start, start);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, shown);
    QFETCH(int, folderMode);
    QFETCH(int, keysMode);

    TestWorld world;
    // Has to come before the instance starts, so that program and command meet the same state.
    QVERIFY(prepare(world, start));
    HeadlessInstance instance(world);
    if (running)
        QVERIFY2(instance.start(), qPrintable(instance.output()));
    const CommandResult result = instance.run(arguments);
    const QString all = result.out + result.err;
    QVERIFY(result.finished);
    // Prints the whole output on a mismatch, which says more than two differing numbers.
    QVERIFY2(result.exitCode == exitCode, qPrintable(all));
    for (const QString& text : shown)
        QVERIFY2(all.contains(text), qPrintable(all));
    const QString ssh = sshOf(world);
    const QString keys = ssh + QStringLiteral("/authorized_keys");
    QCOMPARE(modeOf(ssh), folderMode);
    QCOMPARE(modeOf(keys), keysMode);
    // Only modes may change: the content must be the same to the byte, whether or not the fix was
    // made.
    if (start == Start::wrongModes || start == Start::fine)
        QCOMPARE(readAll(keys), kKeys);
    // The mode check above has shown that the file exists, so empty here means created empty and
    // not missing.
    if (start == Start::missing)
        QCOMPARE(readAll(keys), QByteArray());
    if (start == Start::linkedFolder)
        QVERIFY(!QFile::exists(world.home() + QStringLiteral("/elsewhere/authorized_keys")));
    if (running) {
        // Done by the program, in its log.
        const CommandResult logs = instance.run({QStringLiteral("logs")});
        // The log must have a "Fixed:" line exactly when the command printed one. Looking at the
        // start of a line, or of the whole output, tells such reports from other text, and in
        // refused rows both sides are false.
        QCOMPARE(logs.out.contains(QStringLiteral("[TarvikMac] Fixed: ")),
                 all.contains(QStringLiteral("\nFixed: ")) || all.startsWith(u"Fixed: "));
    }
    // A second run finds nothing more it could do without a password.
    if (exitCode == 0) {
        // Only after a success, because the other rows leave their problem in place and would
        // report it again. Here nothing may be fixed twice.
        const CommandResult again = instance.run(arguments);
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(!again.out.contains(QStringLiteral("Fixed:")), qPrintable(again.out));
    }
}

void FixCommandTest::startsTheRunningProgramsServer() {
    TestWorld world;
    // Set before the start, so the instance comes up without its server and "fix" has something to
    // start. The pid of 0 below confirms it.
    world.setAutoStart(false);
    QVERIFY(prepare(world, Start::fine));
    HeadlessInstance instance(world);
    QVERIFY2(instance.start(), qPrintable(instance.output()));
    QCOMPARE(instance.etserverPid(), 0);
    const CommandResult result = instance.run({QStringLiteral("fix"), QStringLiteral("--yes")});
    QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
    // First the announced step, then the report that it was done. The newline in the first text
    // makes sure that nothing follows on that line.
    QVERIFY2(result.out.contains(QStringLiteral("  - Start the Eternal Terminal server\n")),
             qPrintable(result.out));
    QVERIFY2(result.out.contains(QStringLiteral("Fixed: the Eternal Terminal server started")),
             qPrintable(result.out));
    // The program's own server, under its supervision.
    QVERIFY(instance.waitForEtserverPid() > 0);
    // The same report must be in the program's log, which shows that the running instance did the
    // work and not the command.
    const CommandResult status = instance.run({QStringLiteral("logs")});
    QVERIFY(status.out.contains(
        QStringLiteral("[TarvikMac] Fixed: the Eternal Terminal server started")));
}

void FixCommandTest::asksOnATerminal_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("folderMode");
    // Only "y" leads to 700. The other answers leave 777, so the mode shows whether the fix was
    // made.
    QTest::newRow("yes") << QByteArray("y\n") << 0 << 0700;
    QTest::newRow("no") << QByteArray("n\n") << 4 << 0777;
    QTest::newRow("just Return") << QByteArray("\n") << 4 << 0777;
}

void FixCommandTest::asksOnATerminal() {
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(int, folderMode);
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script (util-linux) gives the command a terminal; it is not installed");
    TestWorld world;
    QVERIFY(prepare(world, Start::wrongModes));
    QProcess process;
    process.setProcessEnvironment(world.headlessEnvironment());
    // script gives the command a terminal, without which it would not ask, and passes its exit
    // status on.
    process.start(script, {QStringLiteral("-qec"),
                           QStringLiteral("%1 fix; exit $?").arg(QStringLiteral(TARVIK_EXECUTABLE)),
                           QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted());
    QByteArray shown;
    // Collects output until the question appears or the process ends. The answer must not be sent
    // before that.
    QTRY_VERIFY_WITH_TIMEOUT((shown += process.readAllStandardOutput()).contains("[y/N]") ||
                                 process.state() != QProcess::Running,
                             10'000);
    QVERIFY2(shown.contains("TarvikMac can fix these without a password:"), shown.constData());
    QVERIFY(shown.contains("Fix them now? [y/N] "));
    process.write(answer);
    QVERIFY(process.waitForFinished(10'000));
    // Added to what was read before the answer, as the commands for the administrator may come on
    // either side of the question.
    shown += process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(modeOf(sshOf(world)), folderMode);
    QCOMPARE(readAll(sshOf(world) + QStringLiteral("/authorized_keys")), kKeys);
    // Either way, the commands for the rest.
    QVERIFY2(shown.contains("sudo apt install openssh-server"), shown.constData());
}

QTEST_GUILESS_MAIN(FixCommandTest)
#include "tst_fixcommand.moc"
