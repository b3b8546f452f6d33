/*
 * Calls the functions behind the command line's text directly and compares exact strings, so no
 * instance and no network are involved. Where a slot has a partner ending in _data, Qt Test runs
 * that partner first and then the slot once for every row, which keeps inputs and expectations in
 * the table and the comparison in one place. The two status tests share sampleReport(), one taking
 * it as it comes and the other spoiling its own copy. Nothing is kept between slots, so they can
 * run in any order.
 */
#include "app/CommandLine.h"
#include "app/cli/BigDigits.h"
#include "app/cli/StatusText.h"
#include "server/FormatTime.h"

#include <QTest>

// Makes the enum known to Qt's meta-type system, which addColumn<Subcommand> and QFETCH below use
// to store and fetch it. The macro has to stand at global scope, ahead of the first such use.
Q_DECLARE_METATYPE(Subcommand)

// What the command line shows and how it reads its arguments.
class CommandTextTest : public QObject {
    Q_OBJECT
private slots:
    void formatsCountdown_data();
    void formatsCountdown();
    void drawsDigits();
    void drawsEveryDigitDifferently();
    void keepsRowsAlignedForOddCharacters();
    void statusLines();
    void statusLinesForFailures();
    void readsArguments_data();
    void readsArguments();
    void refusesBadArguments_data();
    void refusesBadArguments();
    void helpListsEverything();
};

void CommandTextTest::formatsCountdown_data() {
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    // 300 seconds are 5 minutes and 0 seconds; the seconds part takes two digits while the minutes
    // part is not padded.
    QTest::newRow("start") << 300.0 << QStringLiteral("5:00");
    QTest::newRow("one minute") << 60.0 << QStringLiteral("1:00");
    QTest::newRow("last minute") << 59.0 << QStringLiteral("0:59");
    QTest::newRow("ten seconds") << 10.0 << QStringLiteral("0:10");
    QTest::newRow("nine seconds, padded") << 9.0 << QStringLiteral("0:09");
    QTest::newRow("zero") << 0.0 << QStringLiteral("0:00");
    // Rounding would turn 59.9 into 1:00; cutting the fraction keeps the shown time from exceeding
    // what is left.
    QTest::newRow("fraction cut toward zero") << 59.9 << QStringLiteral("0:59");
    // Minutes are not carried over into hours: 3723 = 62 * 60 + 3, hence 62:03 and not 1:02:03.
    QTest::newRow("over an hour") << 3723.0 << QStringLiteral("62:03");
}

void CommandTextTest::formatsCountdown() {
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(formatTime(seconds), text);
}

void CommandTextTest::drawsDigits() {
    const QStringList rows = renderBigDigits(QStringLiteral("10"), u'#');
    // Each row holds both cells and the gap between them, 22 characters in all. Trailing blanks
    // count, so a renderer that trimmed its rows would fail here.
    const QStringList expected = {
        QStringLiteral("    ##        ######  "), QStringLiteral("  ####      ##      ##"),
        QStringLiteral("    ##      ##      ##"), QStringLiteral("    ##      ##      ##"),
        QStringLiteral("  ######      ######  "),
    };
    QCOMPARE(rows, expected);
}

void CommandTextTest::drawsEveryDigitDifferently() {
    // A set drops duplicates: if two digits were drawn alike, ten insertions would leave nine
    // shapes and the last comparison would fail.
    QSet<QString> shapes;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const QStringList rows = renderBigDigits(QString(QLatin1Char(digit)), u'#');
        QCOMPARE(rows.size(), kBigDigitRows);
        for (const QString& row : rows)
            QCOMPARE(row.size(), kBigDigitWidth);
        // The five rows become one key, with a separator that is neither the block character nor a
        // blank, so the row borders stay part of the shape.
        shapes.insert(rows.join(u'|'));
    }
    QCOMPARE(shapes.size(), 10);
}

void CommandTextTest::keepsRowsAlignedForOddCharacters() {
    const QChar block(0x2588);
    // A full code, a code with a letter in it, and no code at all. The empty one must still give
    // the full number of rows, each of length zero.
    for (const QString& code : {QStringLiteral("012345"), QStringLiteral("12a4"), QString()}) {
        const QStringList rows = renderBigDigits(code, block);
        QCOMPARE(rows.size(), kBigDigitRows);
        // n cells have n - 1 gaps: six digits mean six widths and five gaps. The empty code needs
        // its own case, since the formula would give minus one gap for it.
        const qsizetype width =
            code.isEmpty() ? 0 : code.size() * kBigDigitWidth + (code.size() - 1) * kBigDigitGap;
        for (const QString& row : rows)
            QCOMPARE(row.size(), width);
    }
    // A character that is not a digit is a blank cell, not a wrong digit.
    const QStringList rows = renderBigDigits(QStringLiteral("a"), block);
    for (const QString& row : rows)
        QCOMPARE(row, QString(kBigDigitWidth, u' '));
}

namespace {
// A report in which every check passes. The order of the entries matters to the callers, which
// address them by index: 0 is Remote Login, 3 the server, 4 the network and 5 Tailscale. The
// Tailscale address is left unset, which is what "not connected" in the expected lines stems from.
StatusResponse sampleReport() {
    StatusResponse report;
    report.ready = true;
    const QStringList ids = {QStringLiteral("ssh_daemon"), QStringLiteral("ssh_dir"),
                             QStringLiteral("auth_keys"),  QStringLiteral("etserver"),
                             QStringLiteral("network"),    QStringLiteral("tailscale")};
    const QStringList names = {QStringLiteral("Remote Login"),    QStringLiteral("SSH Directory"),
                               QStringLiteral("Authorized Keys"), QStringLiteral("Tarvik Server"),
                               QStringLiteral("Network"),         QStringLiteral("Tailscale")};
    for (qsizetype i = 0; i < ids.size(); ++i)
        report.diagnostics.append({ids[i], names[i], true, std::nullopt, false});
    report.hostname = QStringLiteral("studio");
    report.username = QStringLiteral("admin");
    report.ip = QStringLiteral("192.168.1.20");
    report.pairingPort = 8080;
    return report;
}
} // namespace

void CommandTextTest::statusLines() {
    // The ports line draws on both arguments: the server's port and state come from here, the
    // pairing port from the report.
    ServerInfo server;
    server.running = true;
    server.port = 2022;
    const QStringList expected = {
        QStringLiteral("[PASS] Remote Login"),
        QStringLiteral("[PASS] SSH Directory"),
        QStringLiteral("[PASS] Authorized Keys"),
        QStringLiteral("[PASS] Tarvik Server"),
        QStringLiteral("[PASS] Network"),
        QStringLiteral("[PASS] Tailscale"),
        QStringLiteral("Host:      studio"),
        QStringLiteral("User:      admin"),
        QStringLiteral("Address:   192.168.1.20"),
        QStringLiteral("Tailscale: not connected"),
        QStringLiteral("Ports:     server 2022 (running), pairing 8080"),
        QStringLiteral("Ready:     yes"),
    };
    QCOMPARE(formatStatusLines(sampleReport(), server), expected);
}

void CommandTextTest::statusLinesForFailures() {
    StatusResponse report = sampleReport();
    report.ready = false;
    report.diagnostics[0].passed = false;
    // The line feed tests continuation lines: the second part is expected on a line of its own,
    // indented by seven blanks, the width of "[FAIL] ".
    report.diagnostics[0].message = QStringLiteral("Remote Login is off.\nTurn it on.");
    report.diagnostics[3].passed = false;
    report.diagnostics[3].message = QStringLiteral("Tarvik server is not running");
    // The expected line below carries no hint of this flag: a fixable failure reads like any
    // other.
    report.diagnostics[3].canFix = true;
    report.diagnostics[4].passed = false; // no message: the mark alone
    report.diagnostics[5].passed = false;
    report.tailscaleIP = QStringLiteral("100.101.102.103");
    // running keeps its default, which the ports line has to show as stopped.
    ServerInfo server;
    server.port = 2022;
    const QStringList lines = formatStatusLines(report, server);
    QCOMPARE(
        lines.mid(0, 5),
        (QStringList{QStringLiteral("[FAIL] Remote Login: Remote Login is off."),
                     QStringLiteral("       Turn it on."), QStringLiteral("[PASS] SSH Directory"),
                     QStringLiteral("[PASS] Authorized Keys"),
                     QStringLiteral("[FAIL] Tarvik Server: Tarvik server is "
                                    "not running")}));
    QCOMPARE(lines[5], QStringLiteral("[FAIL] Network"));
    // Tailscale is optional: not a failure.
    QCOMPARE(lines[6], QStringLiteral("[ -- ] Tailscale (optional)"));
    QVERIFY(lines.contains(QStringLiteral("Tailscale: 100.101.102.103")));
    QVERIFY(lines.contains(QStringLiteral("Ports:     server 2022 (stopped), pairing 8080")));
    QCOMPARE(lines.last(), QStringLiteral("Ready:     no"));

    // Without etserver, what to do about it closes the list.
    server.etserverFound = false;
    server.startFailure = QStringLiteral("Reinstall it.");
    const QStringList missing = formatStatusLines(report, server);
    QCOMPARE(missing.mid(missing.size() - 3),
             (QStringList{QStringLiteral("Ready:     no"),
                          QStringLiteral("Error: etserver not found in bundle"),
                          QStringLiteral("Reinstall it.")}));
}

void CommandTextTest::readsArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Subcommand>("command");
    QTest::addColumn<bool>("headless");
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("follow");
    // The list mimics a real argument vector, so the program's name comes first and must not be
    // taken for a command.
    const QString exe = QStringLiteral("tarvikmac");
    QTest::newRow("nothing runs it")
        << QStringList{exe} << Subcommand::run << false << false << false;
    QTest::newRow("headless") << QStringList{exe, QStringLiteral("--headless")} << Subcommand::run
                              << true << false << false;
    QTest::newRow("status") << QStringList{exe, QStringLiteral("status")} << Subcommand::status
                            << false << false << false;
    QTest::newRow("status --json")
        << QStringList{exe, QStringLiteral("status"), QStringLiteral("--json")}
        << Subcommand::status << false << true << false;
    // Options may stand on either side of the command, so whether --json is allowed can be decided
    // only after the whole line has been read.
    QTest::newRow("--json before the command")
        << QStringList{exe, QStringLiteral("--json"), QStringLiteral("status")}
        << Subcommand::status << false << true << false;
    QTest::newRow("logs -f") << QStringList{exe, QStringLiteral("logs"), QStringLiteral("-f")}
                             << Subcommand::logs << false << false << true;
    QTest::newRow("logs --follow")
        << QStringList{exe, QStringLiteral("logs"), QStringLiteral("--follow")} << Subcommand::logs
        << false << false << true;
    QTest::newRow("pair") << QStringList{exe, QStringLiteral("pair")} << Subcommand::pair << false
                          << false << false;
    QTest::newRow("start") << QStringList{exe, QStringLiteral("start")} << Subcommand::start
                           << false << false << false;
    QTest::newRow("stop") << QStringList{exe, QStringLiteral("stop")} << Subcommand::stop << false
                          << false << false;
    QTest::newRow("quit") << QStringList{exe, QStringLiteral("quit")} << Subcommand::quit << false
                          << false << false;
}

void CommandTextTest::readsArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(Subcommand, command);
    QFETCH(bool, headless);
    QFETCH(bool, json);
    QFETCH(bool, follow);
    const Invocation invocation = parseInvocation(arguments);
    // Compared first, so that a row refused by mistake fails with the parser's own message instead
    // of a puzzling mismatch in one of the flags.
    QCOMPARE(invocation.error, QString());
    QCOMPARE(invocation.command, command);
    QCOMPARE(invocation.headless, headless);
    QCOMPARE(invocation.json, json);
    QCOMPARE(invocation.follow, follow);
}

void CommandTextTest::refusesBadArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    const QString exe = QStringLiteral("tarvikmac");
    QTest::newRow("unknown command") << QStringList{exe, QStringLiteral("reboot")};
    QTest::newRow("two commands") << QStringList{exe, QStringLiteral("status"),
                                                 QStringLiteral("logs")};
    QTest::newRow("unknown option") << QStringList{exe, QStringLiteral("--frobnicate")};
    // Without a command the parser settles on run, as the first row of the other table shows, and
    // --json does not go with that either.
    QTest::newRow("--json without status") << QStringList{exe, QStringLiteral("--json")};
    QTest::newRow("--json with logs")
        << QStringList{exe, QStringLiteral("logs"), QStringLiteral("--json")};
    QTest::newRow("-f with status")
        << QStringList{exe, QStringLiteral("status"), QStringLiteral("-f")};
    QTest::newRow("--headless with a command")
        << QStringList{exe, QStringLiteral("pair"), QStringLiteral("--headless")};
    // The option is given its path here, so the refusal can come only from the combination with a
    // command; the next row covers the missing path.
    QTest::newRow("--etserver with a command") << QStringList{
        exe, QStringLiteral("start"), QStringLiteral("--etserver"), QStringLiteral("/bin/true")};
    QTest::newRow("--etserver without its path") << QStringList{exe, QStringLiteral("--etserver")};
}

void CommandTextTest::refusesBadArguments() {
    QFETCH(QStringList, arguments);
    // Only the presence of an error counts here. The wording is compared where the real executable
    // is run with bad arguments.
    QVERIFY(!parseInvocation(arguments).error.isEmpty());
}

void CommandTextTest::helpListsEverything() {
    const QString help = usageText();
    // The word doubles as the failure message, so a failing run names the entry that the help
    // lacks.
    for (const char* word : {"status", "pair", "start", "stop", "logs", "quit", "--headless",
                             "--etserver", "--json", "-f, --follow", "--help", "--version"})
        QVERIFY2(help.contains(QLatin1String(word)), word);
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CommandTextTest)
#include "tst_commandtext.moc"
