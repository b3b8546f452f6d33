#include "diagnostics/DiagnosticTexts.h"
#include "platform/OsRelease.h"
#include "ui/onboarding/SetupCheck.h"
#include "ui/onboarding/SetupPrompts.h"
#include "ui/onboarding/SetupTexts.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString kInfo =
    QStringLiteral("Debian GNU/Linux 12 (bookworm), TarvikMac 1.2.3\nHost: studio");
} // namespace

class TestSetupPrompts : public QObject {
    Q_OBJECT
private slots:
    void factBlock_data();
    void factBlock();
    void liveFactBlockNamesThisBuild();
    void osReleaseName_data();
    void osReleaseName();
    void fixedPrompts_data();
    void fixedPrompts();
    void portInUse();
    void serverCrash_data();
    void serverCrash();
    void crashLogTailCountsCharacters();
    void preview_data();
    void preview();
    void serverRowOfARunningServerNoSessionReaches_data();
    void serverRowOfARunningServerNoSessionReaches();
};

void TestSetupPrompts::factBlock_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"Debian GNU/Linux 12 (bookworm)"_s << u"0.1.0"_s << u"studio"_s
                           << u"Debian GNU/Linux 12 (bookworm), TarvikMac 0.1.0\nHost: studio"_s;
    QTest::newRow("no version")
        << u"Debian GNU/Linux 12 (bookworm)"_s << u""_s << u"studio"_s
        << u"Debian GNU/Linux 12 (bookworm), TarvikMac unknown\nHost: studio"_s;
    QTest::newRow("dotted host") << u"Fedora Linux 40"_s << u"2.0"_s << u"Studio-Mac.local"_s
                                 << u"Fedora Linux 40, TarvikMac 2.0\nHost: Studio-Mac"_s;
}

void TestSetupPrompts::factBlock() {
    QFETCH(QString, system);
    QFETCH(QString, version);
    QFETCH(QString, host);
    QFETCH(QString, expected);
    QCOMPARE(systemInfoFrom(system, version, host), expected);
}

void TestSetupPrompts::liveFactBlockNamesThisBuild() {
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    const QString info = systemInfo();
    QVERIFY(
        info.startsWith(operatingSystemPrettyName() + QStringLiteral(", TarvikMac 9.8.7\nHost: ")));
    QCOMPARE(info.count(u'\n'), 1);
    QCoreApplication::setApplicationVersion(QString());
    QVERIFY(systemInfo().contains(QStringLiteral(", TarvikMac unknown\nHost: ")));
}

void TestSetupPrompts::osReleaseName_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("debian")
        << u"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"_s
        << u"Debian GNU/Linux 12 (bookworm)"_s;
    QTest::newRow("unquoted") << u"NAME=Arch\nPRETTY_NAME=Arch Linux\n"_s << u"Arch Linux"_s;
    QTest::newRow("single quotes") << u"PRETTY_NAME='Void Linux'\n"_s << u"Void Linux"_s;
    QTest::newRow("escapes") << u"PRETTY_NAME=\"A \\\"quoted\\\" \\$name\"\n"_s
                             << u"A \"quoted\" $name"_s;
    QTest::newRow("missing") << u"NAME=Thing\nID=thing\n"_s << u""_s;
}

void TestSetupPrompts::osReleaseName() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(prettyNameFromOsRelease(text), expected);
}

void TestSetupPrompts::fixedPrompts_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("expected");
    QTest::newRow("remote login")
        << remoteLoginPrompt(kInfo)
        << QString(QStringLiteral("TarvikMac setup issue: Remote Login is disabled.\n\n") + kInfo +
                   QStringLiteral("\n\nI tried to connect to port 22 locally and it was refused, "
                                  "which means the SSH daemon isn't running.\n\nHelp me install "
                                  "the OpenSSH server (openssh-server) and enable the ssh service "
                                  "on this computer so I can connect from my iPhone."));
    QTest::newRow("missing folder")
        << missingDirectoryPrompt(kInfo)
        << QString(QStringLiteral("TarvikMac setup issue: ~/.ssh directory doesn't exist.\n\n") +
                   kInfo +
                   QStringLiteral("\n\nThe ~/.ssh directory is missing. Help me create it with "
                                  "the correct permissions (700)."));
    QTest::newRow("mode 755")
        << wrongPermissionsPrompt(kInfo, 0755)
        << QString(QStringLiteral("TarvikMac setup issue: ~/.ssh directory has wrong "
                                  "permissions.\n\n") +
                   kInfo +
                   QStringLiteral("\n\nCurrent permissions: 755\nExpected: 700\n\nHelp me fix the "
                                  "permissions on my ~/.ssh directory."));
    QTest::newRow("mode 777 (511)") << wrongPermissionsPrompt(kInfo, 511).section(u'\n', 5, 5)
                                    << QStringLiteral("Current permissions: 777");
    QTest::newRow("no network")
        << noNetworkPrompt(kInfo)
        << QString(QStringLiteral("TarvikMac setup issue: No network connection detected.\n\n") +
                   kInfo +
                   QStringLiteral("\n\nI couldn't find a usable network interface (WiFi or "
                                  "Ethernet). The only IP available is 127.0.0.1.\n\nHelp me "
                                  "troubleshoot why this computer doesn't have a network "
                                  "connection."));
}

void TestSetupPrompts::fixedPrompts() {
    QFETCH(QString, prompt);
    QFETCH(QString, expected);
    QCOMPARE(prompt, expected);
}

void TestSetupPrompts::portInUse() {
    const QString head = QStringLiteral("TarvikMac setup issue: Port 2022 is already in use.\n\n") +
                         kInfo +
                         QStringLiteral("\n\nThe Tarvik server (etserver) couldn't start because "
                                        "port 2022 is occupied.");
    const QString tail = QStringLiteral("\n\nHelp me either free up port 2022 or configure "
                                        "TarvikMac to use a different port.");
    QCOMPARE(portInUsePrompt(kInfo, 2022), head + tail);
    QCOMPARE(portInUsePrompt(kInfo, 2022, QStringLiteral("etserver (pid 41)")),
             head + QStringLiteral("\n\nProcess using the port:\netserver (pid 41)") + tail);
}

void TestSetupPrompts::serverCrash_data() {
    QTest::addColumn<std::optional<QString>>("logs");
    QTest::addColumn<QString>("section");
    QTest::newRow("absent") << std::optional<QString>() << QString();
    QTest::newRow("empty") << std::optional<QString>(QString()) << QString();
    QTest::newRow("short") << std::optional<QString>(QStringLiteral("[etserver] boom\n"))
                           << QStringLiteral("\n\nLast log output:\n```\n[etserver] boom\n\n```");
    const QString head(1500, u'a');
    const QString last(500, u'z');
    QTest::newRow("2000 characters")
        << std::optional<QString>(head + last)
        << QString(QStringLiteral("\n\nLast log output:\n```\n") + last + QStringLiteral("\n```"));
}

void TestSetupPrompts::serverCrash() {
    QFETCH(std::optional<QString>, logs);
    QFETCH(QString, section);
    QCOMPARE(
        serverCrashPrompt(kInfo, -1, logs),
        QStringLiteral("TarvikMac setup issue: The server crashed unexpectedly.\n\n") + kInfo +
            QStringLiteral("\n\netserver exited with code -1.") + section +
            QStringLiteral("\n\nHelp me figure out why the server crashed and how to fix it."));
}

void TestSetupPrompts::crashLogTailCountsCharacters() {
    // Flags of two code points each: a cut by code units would split one.
    QString flags;
    for (int i = 0; i < 600; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString prompt = serverCrashPrompt(kInfo, 3, flags);
    const qsizetype start = prompt.indexOf(QStringLiteral("```\n")) + 4;
    const QString inside =
        prompt.mid(start, prompt.indexOf(QStringLiteral("\n```"), start) - start);
    QCOMPARE(inside.size(), 500 * 4);
    QVERIFY(prompt.contains(QStringLiteral("exited with code 3.")));
}

void TestSetupPrompts::preview_data() {
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("expected");
    QTest::newRow("three lines") << u"one\n\nthree"_s << u"one\n\nthree"_s;
    QTest::newRow("four lines") << u"one\n\nthree\nfour"_s << u"one\n\nthree\n..."_s;
    QTest::newRow("one line") << u"only"_s << u"only"_s;
    QTest::newRow("a real prompt") << noNetworkPrompt(kInfo)
                                   << QString(QStringLiteral("TarvikMac setup issue: No network "
                                                             "connection detected.\n\n") +
                                              kInfo.section(u'\n', 0, 0) + QStringLiteral("\n..."));
}

void TestSetupPrompts::preview() {
    QFETCH(QString, prompt);
    QFETCH(QString, expected);
    QCOMPARE(promptPreview(prompt), expected);
}

void TestSetupPrompts::serverRowOfARunningServerNoSessionReaches_data() {
    QTest::addColumn<QString>("problem");
    QTest::newRow("no etterminal") << DiagnosticTexts::etterminalNotOnLoginPath(
        u"/usr/local/bin:/usr/bin:/bin"_s, u"/opt/t/etterminal"_s);
    QTest::newRow("another server's socket") << DiagnosticTexts::fifoOtherServer(u"/tmp/et.fifo"_s);
}

// The row says that no session can start, and why, not that the server
// crashed: it runs.
void TestSetupPrompts::serverRowOfARunningServerNoSessionReaches() {
    QFETCH(QString, problem);
    SetupFacts facts;
    facts.info = kInfo;
    const CheckState row =
        setupStateFor(CheckId::server, DiagnosticStatus::fixable(problem), facts);
    QCOMPARE(row, CheckState::failed(SetupTexts::noSessionCanStart(),
                                     sessionProblemPrompt(kInfo, problem), problem));
    QVERIFY(row.prompt.contains(problem));
    QVERIFY(!row.prompt.contains(u"crashed"_s));
    // A server that does not run is still one that could not start.
    QCOMPARE(setupStateFor(CheckId::server,
                           DiagnosticStatus::fixable(DiagnosticTexts::serverNotRunning()), facts)
                 .message,
             SetupTexts::serverCouldNotStart());
}

QTEST_GUILESS_MAIN(TestSetupPrompts)
#include "tst_setupprompts.moc"
