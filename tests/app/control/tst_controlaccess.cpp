/*
 * Runs the stop command as a second system user against an instance owned by root and expects a
 * refusal at two levels: first by the modes of the folder and socket, then, with those opened up,
 * by the instance's own look at who connected. It therefore needs root and setpriv and skips
 * without them. The server's pid is noted at the start, so the end can show that it survived both
 * attempts and that the owner may still stop it.
 */
#include "app/HeadlessInstance.h"

#include "app/control/ControlTexts.h"
#include "platform/Processes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Another user on the same machine must not reach this user's TarvikMac:
// the folder and socket modes keep them out, and should those be loosened
// the peer-credential check still refuses them.
class ControlAccessTest : public QObject {
    Q_OBJECT
private slots:
    void otherUserIsRefused();
};

namespace {
const char* const kOtherUser = "tarvik-test-other";

// A throwaway system user without home or login shell, removed again by
// the run that made it.
class ThrowawayUser {
public:
    ThrowawayUser() {
        // An account that is already there is used as it is. m_created then stays false, and the
        // destructor leaves the account alone.
        if (getpwnam(kOtherUser))
            return;
        QProcess useradd;
        useradd.start(QStringLiteral("useradd"),
                      {QStringLiteral("-r"), QStringLiteral("-M"), QStringLiteral("-s"),
                       QStringLiteral("/usr/sbin/nologin"), QLatin1String(kOtherUser)});
        useradd.waitForFinished(10000);
        m_created = useradd.exitStatus() == QProcess::NormalExit && useradd.exitCode() == 0;
    }
    ~ThrowawayUser() {
        if (!m_created)
            return;
        QProcess userdel;
        userdel.start(QStringLiteral("userdel"), {QLatin1String(kOtherUser)});
        userdel.waitForFinished(10000);
    }
    // A copy would carry m_created along, and both destructors would try to delete the one
    // account.
    Q_DISABLE_COPY_MOVE(ThrowawayUser)

    std::optional<passwd> entry() const {
        // getpwnam() returns static storage that a later call may overwrite. The copy keeps the
        // numeric ids, but its string pointers still point into that storage, so callers should
        // use only pw_uid and pw_gid.
        const passwd* found = getpwnam(kOtherUser);
        if (!found)
            return std::nullopt;
        return *found;
    }

private:
    bool m_created = false;
};

void allowAll(const QString& path, QFileDevice::Permissions extra) {
    // setPermissions() replaces the whole mode, so the owner's bits are given again along with the
    // extra ones.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | extra);
}
} // namespace

void ControlAccessTest::otherUserIsRefused() {
    if (::geteuid() != 0)
        QSKIP("needs root to create a second user and run a command as that user");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs setpriv (util-linux) to run a command as another user");
    // Declared before the world and the instance, so it is destroyed after them, when nothing that
    // uses the account is left.
    const ThrowawayUser throwaway;
    const std::optional<passwd> user = throwaway.entry();
    if (!user)
        QSKIP("could not create the throwaway user tarvik-test-other");

    TestWorld world;
    world.setAutoStart(true);
    HeadlessInstance instance(world);
    QVERIFY(instance.start());
    const qint32 server = instance.waitForEtserverPid();
    QVERIFY(server > 0);

    // A copy of the executable the other user may run, wherever the build
    // folder lives.
    const QString binDir = world.path() + QStringLiteral("/other-bin");
    QVERIFY(QDir().mkpath(binDir));
    const QString executable = binDir + QStringLiteral("/tarvikmac");
    QVERIFY(QFile::copy(QStringLiteral(TARVIK_EXECUTABLE), executable));
    const auto everyone = QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup;
    allowAll(executable, everyone);
    allowAll(binDir, everyone);
    // Execute without read lets the other user pass through the folder to the copy but not list
    // it. Each folder on the way needs that bit, or the command could not even be started.
    allowAll(world.path(), QFileDevice::ExeOther | QFileDevice::ExeGroup);

    const auto runAsOther = [&](const QString& command) {
        // The environment is built from nothing, so only the runtime folder named here leads the
        // command to the instance.
        QProcess process;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("HOME"), QStringLiteral("/"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("TARVIKMAC_RUNTIME_DIR"), instance.runtimeDir());
        process.setProcessEnvironment(env);
        // Dropping the supplementary groups matters: a group inherited from root could open files
        // that the new ids alone cannot. The -- ends setpriv's own options.
        process.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(user->pw_uid),
                                                  QStringLiteral("--regid=%1").arg(user->pw_gid),
                                                  QStringLiteral("--clear-groups"),
                                                  QStringLiteral("--"), executable, command});
        process.waitForFinished(20000);
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    };

    // As created: the private folder and the 0600 socket keep them out.
    auto [status, err] = runAsOther(QStringLiteral("stop"));
    QCOMPARE(status, 1);
    QVERIFY2(err.startsWith(ControlTexts::cannotReach(instance.socketPath(), {})), qPrintable(err));

    // Loosened by mistake: the kernel's word on who connected still counts.
    allowAll(instance.runtimeDir(), QFileDevice::ExeOther | QFileDevice::ExeGroup);
    // On Linux, connecting to a Unix socket needs write permission on its file as well as passage
    // through its folder, so both modes are loosened before the second attempt.
    allowAll(instance.socketPath(), QFileDevice::ReadOther | QFileDevice::WriteOther);
    std::tie(status, err) = runAsOther(QStringLiteral("stop"));
    QCOMPARE(status, 1);
    // This text arrives as a reply, so the connection was made this time and the refusal came from
    // the instance, naming the uid it saw.
    QCOMPARE(err, ControlTexts::refusedBy(ControlTexts::replyForeignUser(user->pw_uid)) + u'\n');
    QTRY_VERIFY(instance.output().contains(ControlTexts::consoleRefusedPeer(user->pw_uid)));

    // Nothing was done for them.
    QVERIFY(Processes::exists(server));
    // The counter-check: the same command works for the owner, so the refusals were about the user
    // and not about the command.
    const CommandResult own = instance.run({QStringLiteral("stop")});
    QCOMPARE(own.out, ControlTexts::serverStopped() + u'\n');
}

QTEST_GUILESS_MAIN(ControlAccessTest)
#include "tst_controlaccess.moc"
