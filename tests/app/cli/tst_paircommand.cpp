/*
 * Runs the real pair command as a child process and checks both ends of a pairing: what the
 * command prints and exits with, and what the instance logs and stores. A test builds a TestWorld,
 * starts a HeadlessInstance on it, launches the command and waits for the six-digit code on its
 * output. That code then goes back over HTTP to the pairing port, through curl or a raw socket.
 * The order matters: settings and environment come before the start, and the code must be read
 * before it can be posted. Tests share nothing but the path to curl.
 */
#include "app/HeadlessInstance.h"

#include "app/control/ControlTexts.h"
#include "core/CoreTexts.h"
#include "pairing/PairingTexts.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <cerrno>
#include <csignal>

// `tarvikmac pair` against a headless instance, with curl as the phone.
class PairCommandTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots, and a skip in it skips them all, including the one
    // that talks through its own socket.
    void initTestCase();
    void pairsAPhone();
    // Qt Test pairs a _data slot with its test by name and runs the test once for each row.
    void endingThePairCommandEndsPairingMode_data();
    void endingThePairCommandEndsPairingMode();
    void aNewerPairCommandTakesOver();
    void hostileDeviceNameReachesNoTerminal();
    void refusedWhenNoPhoneCouldReachIt_data();
    void refusedWhenNoPhoneCouldReachIt();

private:
    QString m_curl;
};

namespace {
// Sent whole as the request body and later searched for in authorized_keys, so the trailing
// comment word must survive as well.
const QString kKey = QStringLiteral(
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMjJysvMzc7P0NHS09TV1tfY2drb3N3e3+Dh4uPk5ebn phone");

// The anchors demand that the line be the six digits and nothing else: "123456" matches, while the
// expiry line or a code inside a sentence does not.
bool isCodeLine(const QString& line) {
    static const QRegularExpression code(QStringLiteral("^[0-9]{6}$"));
    return code.match(line).hasMatch();
}

struct CurlResult {
    int exitCode = -1;
    QString body;
};
} // namespace

void PairCommandTest::initTestCase() {
    m_curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (m_curl.isEmpty())
        QSKIP("needs curl to play the phone");
}

namespace {
// The phone's pairing request, to loopback only.
CurlResult postKey(const QString& curl, quint16 port, const QString& code, const QString& device) {
    // curl runs without its fail option, so a refusal by the listener still ends with exit code 0.
    // Callers have to compare the body to tell a pairing from a refusal.
    QProcess process;
    process.start(curl,
                  {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                   QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                   QStringLiteral("X-Device-Name: ") + device, QStringLiteral("--data-binary"),
                   kKey, QStringLiteral("http://127.0.0.1:%1/pair?token=%2").arg(port).arg(code)});
    // Longer than curl's own 10 second limit, so that curl gives up first and its exit code is
    // there to read.
    process.waitForFinished(15000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}
} // namespace

void PairCommandTest::pairsAPhone() {
    TestWorld world;
    // The pair command is refused while the server is stopped, so the server has to run from the
    // start.
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    std::unique_ptr<QProcess> pair = instance.launch({QStringLiteral("pair")});
    QString seen;
    const QString code = waitForLine(*pair, seen, 10000, isCodeLine);
    QVERIFY2(!code.isEmpty(), qPrintable(seen));
    // Waiting for this line also brings the rest of the screen into seen, which is taken apart
    // below. A timeout returns another value and fails the comparison.
    QVERIFY(waitForLine(*pair, seen, 5000, [](const QString& line) {
                return line == ControlTexts::expiresIn(QStringLiteral("5:00"));
            }) == ControlTexts::expiresIn(QStringLiteral("5:00")));
    const QStringList lines = seen.split(u'\n');
    QCOMPARE(lines.first(), ControlTexts::pairingHeading());
    QCOMPARE(lines.count(code), 1); // once plainly
    QVERIFY(lines
                .filter(QRegularExpression(QStringLiteral("^Address: \\S+ \\(pairing port %1\\)$")
                                               .arg(world.config().pairingPort)))
                .size() == 1);
    // The big digits: five rows of block glyphs between the heading and the code.
    const qsizetype codeRow = lines.indexOf(code);
    // Row 0 is the heading, so with the code in row 8, mid(1, 7) takes rows 1 to 7. Of those, just
    // the rows holding a full block count, which leaves out blank or plain lines.
    QCOMPARE(lines.mid(1, codeRow - 1).filter(QChar(0x2588)).size(), 5);

    const CurlResult phone =
        postKey(m_curl, world.config().pairingPort, code, QStringLiteral("Test Phone"));
    QCOMPARE(phone.exitCode, 0);
    QCOMPARE(phone.body, QStringLiteral("Paired Successfully"));

    QVERIFY(pair->waitForFinished(10000));
    QCOMPARE(pair->exitStatus(), QProcess::NormalExit);
    QCOMPARE(pair->exitCode(), 0);
    // waitForLine has already taken the earlier output from the process, so only the remainder is
    // read here and joined to it.
    seen += QString::fromUtf8(pair->readAllStandardOutput());
    QVERIFY(seen.endsWith(ControlTexts::pairedWith(QStringLiteral("Test Phone")) + u'\n'));

    QFile keys(world.home() + QStringLiteral("/.ssh/authorized_keys"));
    QVERIFY(keys.open(QIODevice::ReadOnly));
    QVERIFY(keys.readAll().contains(kKey.toUtf8()));

    // The terminal is the only place the code was shown.
    const QString logs = instance.run({QStringLiteral("logs")}).out;
    // Shows that the log did record this pairing, so the missing code below is not merely due to
    // an empty log.
    QVERIFY(logs.contains(CoreTexts::logPairedWith(QStringLiteral("Test Phone"))));
    QVERIFY(!logs.contains(code));
    QVERIFY(!instance.output().contains(code));

    // The listener went with the pairing; the next pair command brings it
    // back, and a second phone pairs without a restart.
    std::unique_ptr<QProcess> second = instance.launch({QStringLiteral("pair")});
    QString secondSeen;
    const QString secondCode = waitForLine(*second, secondSeen, 10000, isCodeLine);
    QVERIFY2(!secondCode.isEmpty(), qPrintable(secondSeen));
    const CurlResult otherPhone =
        postKey(m_curl, world.config().pairingPort, secondCode, QStringLiteral("Other Phone"));
    QCOMPARE(otherPhone.body, QStringLiteral("Paired Successfully"));
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
    QVERIFY(QString::fromUtf8(second->readAllStandardOutput())
                .endsWith(ControlTexts::pairedWith(QStringLiteral("Other Phone")) + u'\n'));
    // The same key from a second pairing is one entry.
    QCOMPARE(readAll(world.home() + QStringLiteral("/.ssh/authorized_keys")).count(kKey.toUtf8()),
             1);
    // With its usual lines, once for the start and once for the second pairing.
    QCOMPARE(instance.output().count(PairingTexts::started(world.config().pairingPort)), 2);
}

void PairCommandTest::endingThePairCommandEndsPairingMode_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Ctrl-C") << SIGINT << 130;
    QTest::newRow("terminal closed") << SIGHUP << 130;
    // SIGKILL cannot be caught, so there is no exit code or farewell to compare; -1 selects the
    // crash branch in the test.
    QTest::newRow("killed") << SIGKILL << -1;
}

void PairCommandTest::endingThePairCommandEndsPairingMode() {
    QFETCH(int, signalNumber);
    QFETCH(int, exitCode);
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    std::unique_ptr<QProcess> pair = instance.launch({QStringLiteral("pair")});
    QString seen;
    const QString code = waitForLine(*pair, seen, 10000, isCodeLine);
    QVERIFY(!code.isEmpty());
    // Pairing mode must be seen on first, or finding it off later would prove nothing.
    QVERIFY(instance.run({QStringLiteral("logs")}).out.contains(CoreTexts::logPairingEnabled()));

    ::kill(qint32(pair->processId()), signalNumber);
    QVERIFY(pair->waitForFinished(10000));
    if (exitCode >= 0) {
        QCOMPARE(pair->exitStatus(), QProcess::NormalExit);
        QCOMPARE(pair->exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(pair->readAllStandardError()),
                 ControlTexts::pairingCancelled() + u'\n');
    } else {
        QCOMPARE(pair->exitStatus(), QProcess::CrashExit);
    }
    // The instance may notice the lost command a little after the process is gone, so the log is
    // fetched again until its last entry is the disabling one.
    QTRY_VERIFY(
        instance.run({QStringLiteral("logs")}).out.endsWith(CoreTexts::logPairingDisabled()));
    // The code shown a moment ago no longer pairs.
    const CurlResult phone =
        postKey(m_curl, world.config().pairingPort, code, QStringLiteral("Late Phone"));
    // The body shows that the listener still answers after a cancelled pairing, and that it turns
    // down the old code itself.
    QCOMPARE(phone.body, QStringLiteral("Pairing mode not active"));
    QVERIFY(!QFile::exists(world.home() + QStringLiteral("/.ssh/authorized_keys")));
}

void PairCommandTest::aNewerPairCommandTakesOver() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());

    std::unique_ptr<QProcess> first = instance.launch({QStringLiteral("pair")});
    QString firstSeen;
    // The first command must have its code before the second is launched; otherwise either could
    // turn out to be the newer one.
    QVERIFY(!waitForLine(*first, firstSeen, 10000, isCodeLine).isEmpty());
    std::unique_ptr<QProcess> second = instance.launch({QStringLiteral("pair")});
    QString secondSeen;
    const QString code = waitForLine(*second, secondSeen, 10000, isCodeLine);
    QVERIFY(!code.isEmpty());

    // The first terminal's code is void now, and it says so.
    QVERIFY(first->waitForFinished(10000));
    QCOMPARE(first->exitCode(), 1);
    QCOMPARE(QString::fromUtf8(first->readAllStandardError()),
             ControlTexts::pairingCodeReplaced() + u'\n');

    QCOMPARE(postKey(m_curl, world.config().pairingPort, code, QStringLiteral("Phone")).body,
             QStringLiteral("Paired Successfully"));
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitCode(), 0);
}

void PairCommandTest::hostileDeviceNameReachesNoTerminal() {
    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    std::unique_ptr<QProcess> pair = instance.launch({QStringLiteral("pair")});
    QString seen;
    const QString code = waitForLine(*pair, seen, 10000, isCodeLine);
    QVERIFY(!code.isEmpty());

    // Line feeds and escape sequences (title, clear screen) in the name.
    QTcpSocket phone;
    // A raw socket gives full control over the bytes of the header, line feed included.
    phone.connectToHost(QHostAddress::LocalHost, world.config().pairingPort);
    QVERIFY(phone.waitForConnected(5000));
    const QByteArray key = kKey.toUtf8();
    // The bare line feed sits inside the header value, which ends only at the CRLF. Content-Length
    // must match the key, as it tells where the body ends.
    phone.write("POST /pair?token=" + code.toUtf8() +
                " HTTP/1.1\r\nX-Device-Name: Evil\nPhone\x1b]0;owned\x07\x1b[2J\r\n"
                "Content-Length: " +
                QByteArray::number(key.size()) + "\r\n\r\n" + key);
    QByteArray answer;
    // Ends when the listener closes the connection, or after 5 seconds without data.
    while (phone.waitForReadyRead(5000))
        answer += phone.readAll();
    QVERIFY2(answer.endsWith("Paired Successfully"), answer.constData());

    QVERIFY(pair->waitForFinished(10000));
    QCOMPARE(pair->exitCode(), 0);
    // The name without its control characters: the line feed, both escapes and the bell are gone,
    // while the printable remains of the sequences, "]0;owned" and "[2J", stay as harmless text.
    const QString shown = QStringLiteral("EvilPhone]0;owned[2J");
    const QString out = seen + QString::fromUtf8(pair->readAllStandardOutput());
    QVERIFY2(out.endsWith(ControlTexts::pairedWith(shown) + u'\n'), qPrintable(out));
    const QString logs = instance.run({QStringLiteral("logs")}).out;
    QVERIFY(logs.contains(CoreTexts::logPairedWith(shown)));
    for (const QString& text : {out, logs, instance.output()}) {
        QVERIFY(!text.contains(QChar(0x1b)));
        QVERIFY(!text.contains(QChar(0x07)));
    }
    // The name did reach the instance's console, so the checks for control characters above had
    // something to look at.
    QVERIFY(instance.output().contains(QStringLiteral("Pairing Success! Device: ") + shown));
}

void PairCommandTest::refusedWhenNoPhoneCouldReachIt_data() {
    QTest::addColumn<bool>("serverRuns");
    QTest::addColumn<bool>("portTaken");
    QTest::newRow("server stopped") << false << false;
    QTest::newRow("pairing port taken") << true << true;
}

void PairCommandTest::refusedWhenNoPhoneCouldReachIt() {
    QFETCH(bool, serverRuns);
    QFETCH(bool, portTaken);
    TestWorld world;
    world.setAutoStart(serverRuns);
    QTcpServer squatter;
    // The port has to be taken before the instance starts, and squatter stays in scope so that it
    // remains taken until the test ends.
    if (portTaken)
        QVERIFY(squatter.listen(QHostAddress::LocalHost, world.config().pairingPort));
    HeadlessInstance instance(world);
    // A taken pairing port does not stop the instance from starting; it is the pair command that
    // gets refused.
    QVERIFY(instance.start());

    const CommandResult result = instance.run({QStringLiteral("pair")});
    QCOMPARE(result.exitCode, 1);
    // The listener's own reason, as a value, not read from a log.
    const QString why =
        portTaken ? ControlTexts::replyListenerDown(world.config().pairingPort, EADDRINUSE)
                  : ControlTexts::replyServerOff();
    QCOMPARE(result.err, ControlTexts::refusedBy(why) + u'\n');
    QCOMPARE(result.out, QString()); // no code shown that could not be used
    // The refusal comes before pairing mode is switched on, so no code is left waiting in the
    // instance.
    QVERIFY(!instance.run({QStringLiteral("logs")}).out.contains(CoreTexts::logPairingEnabled()));
}

// Gives the tests a QCoreApplication without a GUI, so they run without a display.
QTEST_GUILESS_MAIN(PairCommandTest)
#include "tst_paircommand.moc"
