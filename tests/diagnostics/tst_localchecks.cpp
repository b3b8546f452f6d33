/*
 * Tests the local diagnostics and the status values they return. The file checks run on temporary
 * homes built with chosen modes, and the Tailscale lookup runs with PATH reduced to a temporary
 * folder, so neither depends on the machine's own setup. The network and server checks are handed
 * their facts as arguments and need no real connection or process. The last table fixes when two
 * statuses count as equal, which the QCOMPARE calls on whole statuses rely on.
 */
#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/LocalChecks.h"
#include "platform/TailscaleDetection.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

Q_DECLARE_METATYPE(DiagnosticStatus)

namespace {

// What a temporary home holds in ~/.ssh.
enum class SshEntry { none, regularFile, directory, linkToDirectory };

// Filled by position in fileChecks(). The defaults describe a home without ~/.ssh.
struct HomeLayout {
    SshEntry ssh = SshEntry::none;
    mode_t directoryMode = 0700;
    bool hasKeys = false;
    mode_t keysMode = 0600;
};

// Builds the layout and returns false if a step fails. The key file is created before the folder
// gets its final mode, as that mode might forbid adding entries.
bool build(const QString& home, const HomeLayout& layout) {
    const QString ssh = home + QStringLiteral("/.ssh");
    switch (layout.ssh) {
    case SshEntry::none:
        // Without a folder there is no place for keys, so the other settings are ignored.
        return true;
    case SshEntry::regularFile: {
        QFile file(ssh);
        // Opening for writing creates the empty file. The row's modes are not applied to it.
        return file.open(QIODevice::WriteOnly);
    }
    case SshEntry::directory:
        if (!QDir().mkpath(ssh))
            return false;
        break;
    case SshEntry::linkToDirectory: {
        const QString target = home + QStringLiteral("/real-ssh");
        if (!QDir().mkpath(target) || !QFile::link(target, ssh))
            return false;
        break;
    }
    }
    // The file stays empty; the checks are expected to pass it on its mode alone.
    if (layout.hasKeys) {
        QFile keys(ssh + QStringLiteral("/authorized_keys"));
        if (!keys.open(QIODevice::WriteOnly))
            return false;
        keys.close();
        // Sets the exact mode, since the one given at creation depends on the umask.
        if (::chmod(QFile::encodeName(keys.fileName()).constData(), layout.keysMode) != 0)
            return false;
    }
    // chmod() follows links, so for a linked ~/.ssh the mode lands on real-ssh.
    return ::chmod(QFile::encodeName(ssh).constData(), layout.directoryMode) == 0;
}

} // namespace

class TestLocalChecks : public QObject {
    Q_OBJECT

private slots:
    void fileChecks_data() {
        // The enum and the modes travel as int, which needs no metatype of their own; fileChecks()
        // casts them back.
        QTest::addColumn<int>("ssh");
        QTest::addColumn<int>("directoryMode");
        QTest::addColumn<bool>("hasKeys");
        QTest::addColumn<int>("keysMode");
        QTest::addColumn<DiagnosticStatus>("directoryStatus");
        QTest::addColumn<DiagnosticStatus>("keysStatus");

        // Carries neither a finding nor a mode, which is enough because fileChecks() compares only
        // kind and message.
        const auto fixable = [](const QString& text) { return DiagnosticStatus::fixable(text); };
        const DiagnosticStatus passed = DiagnosticStatus::passed();
        const DiagnosticStatus noDirectory = fixable(DiagnosticTexts::sshDirectoryMissing());
        const DiagnosticStatus noKeys = fixable(DiagnosticTexts::authorizedKeysMissing());
        const int none = int(SshEntry::none);
        const int file = int(SshEntry::regularFile);
        const int dir = int(SshEntry::directory);
        const int link = int(SshEntry::linkToDirectory);

        // Both checks give the same message here: with no folder, the keys check reports the
        // folder, not the file.
        QTest::newRow("no ~/.ssh") << none << 0700 << false << 0600 << noDirectory << noDirectory;
        // The directory test looks for a folder; the keys test only for
        // something at the path.
        QTest::newRow("regular file at ~/.ssh")
            << file << 0600 << false << 0600 << noDirectory << noKeys;
        QTest::newRow("700, no keys") << dir << 0700 << false << 0600 << passed << noKeys;
        QTest::newRow("755, keys 600")
            << dir << 0755 << true << 0600
            << fixable(QStringLiteral("~/.ssh has incorrect permissions (755 instead of 700)"))
            << passed;
        QTest::newRow("700, keys 644")
            << dir << 0700 << true << 0644 << passed
            << fixable(QStringLiteral(
                   "authorized_keys has incorrect permissions (644 instead of 600)"));
        QTest::newRow("empty keys 600 pass") << dir << 0700 << true << 0600 << passed << passed;
        // Modes are printed in plain octal without padding, so 0040 reads "40". The mode must
        // match exactly: 0711 fails although the owner's bits are right.
        QTest::newRow("modes without leading zero")
            << dir << 0711 << true << 0040
            << fixable(QStringLiteral("~/.ssh has incorrect permissions (711 instead of 700)"))
            << fixable(
                   QStringLiteral("authorized_keys has incorrect permissions (40 instead of 600)"));
        // 02700 is 0700 plus the setgid bit. A check that masked with 0777 would let it pass.
        QTest::newRow("special bits count")
            << dir << 02700 << true << 0600
            << fixable(QStringLiteral("~/.ssh has incorrect permissions (2700 instead of 700)"))
            << passed;
        // A linked folder is judged by its target, not the link's 777.
        QTest::newRow("link to a 700 folder") << link << 0700 << true << 0600 << passed << passed;
    }

    void fileChecks() {
        QFETCH(int, ssh);
        QFETCH(int, directoryMode);
        QFETCH(bool, hasKeys);
        QFETCH(int, keysMode);
        QFETCH(DiagnosticStatus, directoryStatus);
        QFETCH(DiagnosticStatus, keysStatus);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(
            build(home.path(), {SshEntry(ssh), mode_t(directoryMode), hasKeys, mode_t(keysMode)}));
        // Both checks run on the same home, so each row also shows that a fault in one item does
        // not spill into the other's result.
        const DiagnosticStatus directory = checkSSHDirectory(home.path());
        const DiagnosticStatus keys = checkAuthorizedKeys(home.path());
        QCOMPARE(directory.kind, directoryStatus.kind);
        QCOMPARE(directory.message, directoryStatus.message);
        QCOMPARE(keys.kind, keysStatus.kind);
        QCOMPARE(keys.message, keysStatus.message);
    }

    void networkAndTailscaleStatus() {
        QCOMPARE(networkStatusFor(QStringLiteral("127.0.0.1")),
                 DiagnosticStatus::failed(QStringLiteral("No network connection detected")));
        QCOMPARE(networkStatusFor(QStringLiteral("192.168.1.20")), DiagnosticStatus::passed());
        QCOMPARE(networkStatusFor(QStringLiteral("100.101.102.103")), DiagnosticStatus::passed());

        // The first argument decides: when it is true the status passes even though the second is
        // false. The second only chooses between the two failure messages.
        QCOMPARE(tailscaleStatusFor(true, false), DiagnosticStatus::passed());
        QCOMPARE(tailscaleStatusFor(false, true), DiagnosticStatus::failed(QStringLiteral(
                                                      "Tailscale is installed but not connected")));
        QCOMPARE(
            tailscaleStatusFor(false, false),
            DiagnosticStatus::failed(QStringLiteral("Install Tailscale to connect from anywhere")));
    }

    void tailscaleIsFoundOnThePath() {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        // PATH now holds one empty folder, so a client installed on the machine cannot be found.
        ScopedEnv path("PATH", QFile::encodeName(bin.path()));
        QVERIFY(!isTailscaleOnPath());

        QFile tool(bin.path() + QStringLiteral("/tailscale"));
        // QFile creates files without execute permission, which gives the state tested next.
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n");
        tool.close();
        // Not executable yet: not an installed client.
        QVERIFY(!isTailscaleOnPath());
        // Only the permissions change between the two lookups, so the execute bit alone turns the
        // answer around.
        QVERIFY(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
        QVERIFY(isTailscaleOnPath());
    }

    // isTailscaleInstalled() remembers its answer. Code that expects a change to be noticed must
    // call forgetTailscaleInstalled() first.
    void tailscaleAnswerIsKeptUntilForgotten() {
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        ScopedEnv path("PATH", QFile::encodeName(bin.path()));
        // An earlier call in this process may have left an answer, so the test starts by dropping
        // it.
        forgetTailscaleInstalled();
        QVERIFY(!isTailscaleInstalled());

        QFile tool(bin.path() + QStringLiteral("/tailscale"));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        // An empty executable file is enough for the lookup.
        tool.close();
        QVERIFY(tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QVERIFY(!isTailscaleInstalled()); // the kept answer
        forgetTailscaleInstalled();
        QVERIFY(isTailscaleInstalled());
        QVERIFY(tool.remove());
        // Forgetting works in both directions: a remembered yes has to be dropped just like a
        // remembered no.
        forgetTailscaleInstalled();
        QVERIFY(!isTailscaleInstalled());
    }

    void missingServerManager() {
        // An empty optional stands for having no server manager at all, which is reported
        // differently from a stopped server.
        QCOMPARE(checkServerRunning(std::nullopt),
                 DiagnosticStatus::fixable(QStringLiteral("Server manager not available")));
    }

    // What the server row found, which decides whether a start is offered:
    // only a server that is there can be started.
    void serverStates_data() {
        using Finding = DiagnosticStatus::Finding;
        using Kind = DiagnosticStatus::Kind;
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("installed");
        // Kind and Finding are compared as int, so neither enum has to be known to Qt's metatype
        // system.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("finding");
        const QString stopped = DiagnosticTexts::serverNotRunning();
        QTest::newRow("runs") << true << QString() << true << int(Kind::passed) << QString()
                              << int(Finding::none);
        // The problem becomes the message, but the finding stays none: the server already runs, so
        // starting it would be no remedy.
        QTest::newRow("runs, serves nobody")
            << true << QStringLiteral("port taken") << true << int(Kind::fixable)
            << QStringLiteral("port taken") << int(Finding::none);
        QTest::newRow("stopped, installed") << false << QString() << true << int(Kind::fixable)
                                            << stopped << int(Finding::serverStopped);
        QTest::newRow("stopped, not installed") << false << QString() << false << int(Kind::fixable)
                                                << stopped << int(Finding::serverNotInstalled);
        // Once the server is stopped the problem text is dropped for the general message, and
        // `installed` alone picks the finding.
        QTest::newRow("stopped after a failed start, not installed")
            << false << QStringLiteral("no etserver") << false << int(Kind::fixable) << stopped
            << int(Finding::serverNotInstalled);
    }

    void serverStates() {
        QFETCH(bool, running);
        QFETCH(QString, problem);
        QFETCH(bool, installed);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(int, finding);
        // Takes the three facts directly, so no server has to be running or installed for the
        // test.
        const DiagnosticStatus status = checkServerRunning(running, problem, installed);
        QCOMPARE(int(status.kind), kind);
        QCOMPARE(status.message, message);
        QCOMPARE(int(status.finding), finding);
    }

    // Equality decides whether two statuses are the same to their user, so each row pairs two
    // values with the expected answer.
    void statusEquality_data() {
        using S = DiagnosticStatus;
        using Kind = DiagnosticStatus::Kind;
        QTest::addColumn<DiagnosticStatus>("a");
        QTest::addColumn<DiagnosticStatus>("b");
        QTest::addColumn<bool>("equal");
        // Only failed and fixable carry a message; elsewhere it is ignored.
        QTest::newRow("passed, stray message")
            << S{Kind::passed, QStringLiteral("stale"), {}} << S::passed() << true;
        QTest::newRow("checking, stray message")
            << S{Kind::checking, QStringLiteral("x"), {}} << S::checking() << true;
        QTest::newRow("failed, same message")
            << S::failed(QStringLiteral("a")) << S::failed(QStringLiteral("a")) << true;
        QTest::newRow("failed, other message")
            << S::failed(QStringLiteral("a")) << S::failed(QStringLiteral("b")) << false;
        QTest::newRow("fixable, other message")
            << S::fixable(QStringLiteral("a")) << S::fixable(QStringLiteral("b")) << false;
        // Equal texts do not make equal statuses: the kind has to match as well.
        QTest::newRow("failed vs fixable")
            << S::failed(QStringLiteral("a")) << S::fixable(QStringLiteral("a")) << false;
        QTest::newRow("pending vs checking") << S::pending() << S::checking() << false;
    }

    void statusEquality() {
        QFETCH(DiagnosticStatus, a);
        QFETCH(DiagnosticStatus, b);
        QFETCH(bool, equal);
        // Compared both ways round, since an operator that looked at the message of only one side
        // could give different answers.
        QCOMPARE(a == b, equal);
        QCOMPARE(b == a, equal);
    }
};

QTEST_GUILESS_MAIN(TestLocalChecks)
#include "tst_localchecks.moc"
