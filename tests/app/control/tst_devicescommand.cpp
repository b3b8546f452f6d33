// `tarvikmac devices`, run as a user runs it: through a running headless
// instance and, with none running, on the files directly. Every case checks
// the exit status a script sees and the bytes left in authorized_keys.
#include "app/HeadlessInstance.h"

#include "app/CommandLine.h"
#include "core/KeyFingerprint.h"
#include "core/PairedDevices.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <sys/stat.h>

namespace {
const QByteArray kHand = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHandWrittenKeyOfTheUser me@laptop\n";
const QByteArray kWork =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILpX90VzMG59HNAyCn89TIlgu9j/S3X5NAVjSagGu7tX work";
const QByteArray kHome =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIIK1Fn41YCW0JE3ItDUC1BNv2igEs8npUq1JiG67GtHT home";
const QByteArray kOld =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIC0wt8mY5S6QRfFB5pSDq47V1HxkUhbBi8zbkm0th5AL old";
const QString kWorkPrint = QStringLiteral("SHA256:c/S8E0agL1xcpo09mCqrBF5Yxa/9O06Ab29HHx2J7b8");

QByteArray entry(const QByteArray& key, const char* date) {
    return QByteArray("\n# Tarvik Terminal - Added on ") + date + "\n" + key + "\n";
}

const QByteArray kWorkEntry = entry(kWork, "2026-03-07");
const QByteArray kBefore =
    kHand + kWorkEntry + entry(kHome, "2026-04-01") + entry(kOld, "2025-11-02");
// The entry goes with the blank line our append put before it: what the
// file held before that pairing.
const QByteArray kWithoutWork = kHand + entry(kHome, "2026-04-01") + entry(kOld, "2025-11-02");

// Two phones named alike, one named uniquely, one key of ours from before
// records were kept.
void prepare(const TestWorld& world) {
    const QString ssh = world.home() + QStringLiteral("/.ssh");
    QDir().mkpath(ssh);
    writeFile(ssh + QStringLiteral("/authorized_keys"), kBefore);
    AppConfig config = world.config();
    config.supportDir = world.path() + QStringLiteral("/data/TarvikMac");
    PairedDevices devices(config);
    const QDateTime when(QDate(2026, 3, 7), QTime(12, 0), QTimeZone::utc());
    devices.recordPairing(QStringLiteral("Work iPhone"), QString::fromLatin1(kWork), when);
    devices.recordPairing(QStringLiteral("iPhone"), QString::fromLatin1(kHome), when);
    devices.recordPairing(QStringLiteral("iPhone"), QString::fromLatin1(kOld), when);
}
} // namespace

class DevicesCommandTest : public QObject {
    Q_OBJECT
private slots:
    void command_data();
    void command();
    void listThatIsNotWholeFails();
    void asksOnATerminal_data();
    void asksOnATerminal();
    void namesAreShownAsTextAndNeverMistaken_data();
    void namesAreShownAsTextAndNeverMistaken();
};

void DevicesCommandTest::command_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("shown"); // in stdout or stderr
    QTest::addColumn<QByteArray>("after");
    const auto remove = [](const QString& what, bool yes = true) {
        QStringList arguments = {QStringLiteral("devices"), QStringLiteral("remove"), what};
        if (yes)
            arguments << QStringLiteral("--yes");
        return arguments;
    };
    for (const bool running : {true, false}) {
        const QByteArray where = running ? "running: " : "not running: ";
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(where + name) << running;
        };
        row("list") << QStringList{QStringLiteral("devices")} << 0 << kWorkPrint << kBefore;
        row("remove by name") << remove(QStringLiteral("work iphone")) << 0
                              << QStringLiteral("Removed Work iPhone.") << kWithoutWork;
        row("remove by fingerprint")
            << remove(kWorkPrint) << 0 << QStringLiteral("Removed Work iPhone.") << kWithoutWork;
        row("a name two phones share") << remove(QStringLiteral("iPhone")) << 3
                                       << QStringLiteral("More than one device") << kBefore;
        row("no such device") << remove(QStringLiteral("Nokia")) << 1
                              << QStringLiteral("No paired device") << kBefore;
        row("no terminal to ask on, no --yes") << remove(QStringLiteral("Work iPhone"), false) << 4
                                               << QStringLiteral("--yes") << kBefore;
    }
    const auto usage = [](const char* name, const QStringList& arguments) {
        // One line on what was wrong, then where to look.
        QTest::newRow(name) << false << arguments << 2 << usagePointer() << kBefore;
    };
    usage("remove without a device", {QStringLiteral("devices"), QStringLiteral("remove")});
    usage("unknown devices command",
          {QStringLiteral("devices"), QStringLiteral("forget"), QStringLiteral("x")});
    usage("--yes without remove", {QStringLiteral("devices"), QStringLiteral("--yes")});
}

void DevicesCommandTest::command() {
    QFETCH(bool, running);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, shown);
    QFETCH(QByteArray, after);

    TestWorld world;
    prepare(world);
    HeadlessInstance instance(world);
    if (running)
        QVERIFY2(instance.start(), qPrintable(instance.output()));
    const CommandResult result = instance.run(arguments);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2((result.out + result.err).contains(shown), qPrintable(result.out + result.err));
    QCOMPARE(readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")), after);
    if (arguments == QStringList{QStringLiteral("devices")}) {
        const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(QStringLiteral("Work iPhone ")));
        QVERIFY(lines[0].endsWith(QStringLiteral("can connect")));
    }
    if (running) {
        // The running program's own list follows what was removed.
        const CommandResult list = instance.run({QStringLiteral("devices")});
        QCOMPARE(list.out.contains(kWorkPrint), after == kBefore);
    }
}

// A script must not take a list for whole when a file it comes from could
// not be read (here a FIFO where authorized_keys belongs).
void DevicesCommandTest::listThatIsNotWholeFails() {
    TestWorld world;
    prepare(world);
    const QString keyFile = world.home() + QStringLiteral("/.ssh/authorized_keys");
    QVERIFY(QFile::remove(keyFile));
    QVERIFY(::mkfifo(QFile::encodeName(keyFile).constData(), 0600) == 0);
    HeadlessInstance instance(world);
    const CommandResult result = instance.run({QStringLiteral("devices")});
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("not a regular file")), qPrintable(result.err));
}

void DevicesCommandTest::asksOnATerminal_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("yes") << QByteArray("y\n") << 0 << kWithoutWork;
    QTest::newRow("no") << QByteArray("n\n") << 4 << kBefore;
    QTest::newRow("just Return") << QByteArray("\n") << 4 << kBefore;
}

void DevicesCommandTest::asksOnATerminal() {
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, after);
    const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
    if (script.isEmpty())
        QSKIP("script (util-linux) gives the command a terminal; it is not installed");
    TestWorld world;
    prepare(world);
    // script runs the command on a pseudo-terminal of its own.
    QProcess process;
    process.setProcessEnvironment(world.headlessEnvironment());
    process.start(script, {QStringLiteral("-qec"),
                           QStringLiteral("%1 devices remove 'Work iPhone'; exit $?")
                               .arg(QStringLiteral(TARVIK_EXECUTABLE)),
                           QStringLiteral("/dev/null")});
    QVERIFY(process.waitForStarted());
    QByteArray shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown += process.readAllStandardOutput()).contains("[y/N]") ||
                                 process.state() != QProcess::Running,
                             10'000);
    QVERIFY(shown.contains("Remove Work iPhone? It will no longer be able to connect. [y/N]"));
    process.write(answer);
    QVERIFY(process.waitForFinished(10'000));
    QCOMPARE(process.exitCode(), exitCode);
    QCOMPARE(readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")), after);
}

void DevicesCommandTest::namesAreShownAsTextAndNeverMistaken_data() {
    QTest::addColumn<bool>("running");
    QTest::newRow("running") << true;
    QTest::newRow("not running") << false;
}

// A record file edited by hand (or a phone that named itself so): a name
// with a bidirectional override and an escape sequence, and a name that is
// another device's fingerprint.
void DevicesCommandTest::namesAreShownAsTextAndNeverMistaken() {
    QFETCH(bool, running);
    TestWorld world;
    prepare(world);
    AppConfig config = world.config();
    config.supportDir = world.path() + QStringLiteral("/data/TarvikMac");
    PairedDevices devices(config);
    const QDateTime when(QDate(2026, 3, 7), QTime(12, 0), QTimeZone::utc());
    devices.recordPairing(QStringLiteral("Evil\u202e\x1b[2Jenohp"), QString::fromLatin1(kHome),
                          when);
    devices.recordPairing(kWorkPrint, QString::fromLatin1(kOld), when);
    HeadlessInstance instance(world);
    if (running)
        QVERIFY2(instance.start(), qPrintable(instance.output()));

    const CommandResult list = instance.run({QStringLiteral("devices")});
    QCOMPARE(list.exitCode, 0);
    QVERIFY2(list.out.contains(QStringLiteral("Evil[2Jenohp ")), qPrintable(list.out));
    QVERIFY(!list.out.contains(QChar(0x202e)));
    QVERIFY(!list.out.contains(QChar(0x1b)));

    // The fingerprint as the list shows it is also the other phone's name:
    // nothing is removed on a guess.
    const QStringList remove = {QStringLiteral("devices"), QStringLiteral("remove")};
    const CommandResult both =
        instance.run(remove + QStringList{kWorkPrint, QStringLiteral("--yes")});
    QCOMPARE(both.exitCode, 3);
    QVERIFY2(
        both.err.contains(QStringLiteral("is one device's name and another device's fingerprint")),
        qPrintable(both.err));
    QCOMPARE(readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")), kBefore);
    // Written the other way, it names Work iPhone alone.
    const CommandResult one = instance.run(
        remove + QStringList{kWorkPrint.mid(int(qstrlen("SHA256:"))), QStringLiteral("--yes")});
    QCOMPARE(one.exitCode, 0);
    QVERIFY2(one.out.contains(QStringLiteral("Removed Work iPhone.")), qPrintable(one.out));
    QCOMPARE(readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")), kWithoutWork);
}

QTEST_GUILESS_MAIN(DevicesCommandTest)
#include "tst_devicescommand.moc"
