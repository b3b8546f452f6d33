// Where the control socket lives when the shared folder under /tmp is
// taken.
#include "app/SingleInstance.h"
#include "app/control/ControlEndpoint.h"
#include "app/control/ControlServer.h"
#include "app/control/ControlTexts.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
mode_t modeOf(const QString& path) {
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}
} // namespace

class ControlFolderTest : public QObject {
    Q_OBJECT
private slots:
    void fallbackFolder_data();
    void fallbackFolder();
    void squattedTmpFolderFallsBackToTheCache();
    void socketRefused_data();
    void socketRefused();
};

void ControlFolderTest::fallbackFolder_data() {
    QTest::addColumn<QString>("xdgCacheHome");
    QTest::addColumn<QString>("directory");
    QTest::newRow("unset") << QString() << QStringLiteral("/home/a/.cache/tarvikmac/run");
    // The trailing slash must not be doubled: "/c/" gives "/c/tarvikmac/run", not
    // "/c//tarvikmac/run".
    QTest::newRow("set") << QStringLiteral("/c/") << QStringLiteral("/c/tarvikmac/run");
    QTest::newRow("relative is ignored")
        << QStringLiteral("c") << QStringLiteral("/home/a/.cache/tarvikmac/run");
}

void ControlFolderTest::fallbackFolder() {
    QFETCH(QString, xdgCacheHome);
    QFETCH(QString, directory);
    const ControlEndpoint endpoint =
        fallbackControlEndpoint(xdgCacheHome, QStringLiteral("/home/a"));
    QCOMPARE(endpoint.directory, directory);
    QCOMPARE(endpoint.socketPath, directory + QStringLiteral("/control.socket"));
    QCOMPARE(endpoint.lockPath, directory + QStringLiteral("/instance.lock"));
}

// Without XDG_RUNTIME_DIR, in a mount namespace whose /tmp is a fresh tmpfs
// where another user has taken the program's folder: the program runs with
// its server and its control socket under the cache, and the commands find
// it there.
void ControlFolderTest::squattedTmpFolderFallsBackToTheCache() {
    if (::geteuid() != 0)
        QSKIP("needs root for a mount namespace and a folder of another user");
    // The world outside /tmp, which the program's namespace replaces.
    const ScopedEnv tmpdir("TMPDIR", "/var/tmp");
    TestWorld world;
    QVERIFY(world.isValid());
    QProcessEnvironment environment = world.headlessEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.remove(QStringLiteral("TARVIKMAC_RUNTIME_DIR"));
    const QString squatted = QStringLiteral("/tmp/tarvikmac-%1").arg(::getuid());
    const QString fallback =
        environment.value(QStringLiteral("XDG_CACHE_HOME")) + QStringLiteral("/tarvikmac/run");
    // The namespace's fresh /tmp hides a build tree that lies under /tmp:
    // the program and the stand-in run from copies in the world.
    const QString executable = world.path() + QStringLiteral("/tarvikmac");
    QVERIFY(QFile::copy(QStringLiteral(TARVIK_EXECUTABLE), executable));
    QVERIFY(QFile::remove(world.etserver()));
    QVERIFY(QFile::copy(QStringLiteral(TARVIK_FAKE_ETSERVER), world.etserver()));

    QProcess program;
    const auto ended = qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(10000))
                program.kill();
            program.waitForFinished(2000);
        }
    });
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral("unshare"),
                  {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                   QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs tarvik-test /tmp && mkdir -m 0700 %1 && "
                                  "chown 65534:65534 %1 && exec '%2' --headless")
                       .arg(squatted, executable)});
    QVERIFY(program.waitForStarted());
    const QString said = ControlTexts::controlFolderFallback(
        squatted + QStringLiteral(" belongs to user id 65534"), fallback);
    QString output;
    QTRY_VERIFY_WITH_TIMEOUT(
        (output += QString::fromUtf8(program.readAll()), output.contains(said)), 15000);
    QCOMPARE(modeOf(fallback), mode_t(0700));

    // A command run in the same namespace resolves the same folder. Entering
    // a mount namespace puts a process at that namespace's root: --root and
    // --wd keep the program's own, as in a chroot the namespace's is not.
    const auto command = [&](const QString& name) {
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral("nsenter"),
                  {QStringLiteral("--target"), QString::number(program.processId()),
                   QStringLiteral("--mount"), QStringLiteral("--root"), QStringLiteral("--wd"),
                   executable, name});
        run.waitForFinished(20000);
        return run.exitCode();
    };
    QCOMPARE(command(QStringLiteral("status")), 0);
    QCOMPARE(command(QStringLiteral("start")), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(world.headlessPidFile()), 10000);
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(command(QStringLiteral("quit")), 0);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitCode(), 0);
}

// Where the control socket cannot be: the step and errno the control
// server gives, and the line a start prints for it, byte for byte.
void ControlFolderTest::socketRefused_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("step"); // -1: refused before the socket is looked at
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("said"); // "@" stands for the socket's path, "#" for the folder's
    using Step = FileStepError::Step;
    QTest::newRow("a path too long for a socket")
        << u"long"_s << int(Step::unaddressable) << ENAMETOOLONG
        << u"Cannot set up the control socket: @: the path is empty or too long for a socket"_s;
    QTest::newRow("a folder in the way")
        << u"folder"_s << int(Step::notSocket) << 0
        << u"Cannot set up the control socket: @ is in the way and is not a socket"_s;
    QTest::newRow("no folder for the socket")
        << u"no folder"_s << int(Step::create) << ENOENT
        << u"Cannot set up the control socket: @: No such file or directory"_s;
    QTest::newRow("a file where the socket's folder belongs")
        << u"under a file"_s << int(Step::inspect) << ENOTDIR
        << u"Cannot set up the control socket: @: Not a directory"_s;
    QTest::newRow("the folder is another user's")
        << u"other user"_s << -1 << 0
        << u"Cannot set up the control socket: # belongs to user id 65534"_s;
}

void ControlFolderTest::socketRefused() {
    QFETCH(QString, what);
    QFETCH(int, step);
    QFETCH(int, error);
    QFETCH(QString, said);
    QTemporaryDir root;
    ControlEndpoint endpoint;
    endpoint.directory = root.path() + u"/run %1"_s;
    endpoint.socketPath = endpoint.directory + u"/control.socket"_s;
    endpoint.lockPath = endpoint.directory + u"/instance.lock"_s;
    QVERIFY(
        QDir().mkdir(endpoint.directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (what == u"long"_s) {
        endpoint.socketPath = endpoint.directory + u'/' + QString(200, u'x');
    } else if (what == u"folder"_s) {
        QVERIFY(QDir().mkdir(endpoint.socketPath));
    } else if (what == u"no folder"_s) {
        endpoint.socketPath = endpoint.directory + u"/missing/control.socket"_s;
    } else if (what == u"under a file"_s) {
        QVERIFY(writeFile(endpoint.directory + u"/file"_s, "mine\n"));
        endpoint.socketPath = endpoint.directory + u"/file/control.socket"_s;
    } else if (what == u"other user"_s) {
        if (::geteuid() != 0)
            QSKIP("needs root for a folder of another user");
        QCOMPARE(::chown(QFile::encodeName(endpoint.directory).constData(), 65534, 65534), 0);
    }
    if (step >= 0) {
        ControlServer server;
        QCOMPARE(
            server.listen(endpoint.socketPath),
            std::optional(FileStepError{FileStepError::Step(step), endpoint.socketPath, error}));
    }
    InstanceClaimer claimer(endpoint, 1000);
    claimer.start();
    QTRY_VERIFY(claimer.isFinished());
    const InstanceClaim claim = claimer.takeClaim();
    QCOMPARE(claim.outcome, InstanceClaim::Outcome::failed);
    QCOMPARE(claim.message,
             QString(said).replace(u'@', endpoint.socketPath).replace(u'#', endpoint.directory));
    QVERIFY(!claim.server);
}

QTEST_GUILESS_MAIN(ControlFolderTest)
#include "tst_controlfolder.moc"
