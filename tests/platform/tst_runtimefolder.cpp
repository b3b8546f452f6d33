#include "app/ControlEndpoint.h"
#include "app/ControlTexts.h"
#include "platform/InstanceLock.h"
#include "platform/PrivateDirectory.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// The folder that holds the control socket and the lock that decides who
// owns it.
class RuntimeFolderTest : public QObject {
    Q_OBJECT
private slots:
    void createsAPrivateFolder();
    void acceptsOrRefusesWhatIsThere_data();
    void acceptsOrRefusesWhatIsThere();
    void refusesAnotherUsersFolder();
    void fallbackFolder_data();
    void fallbackFolder();
    void squattedTmpFolderFallsBackToTheCache();
    void lockHasOneHolder();
};

namespace {
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}
} // namespace

void RuntimeFolderTest::createsAPrivateFolder() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a/b/tarvikmac");
    QCOMPARE(ensurePrivateDirectory(path), QString());
    QCOMPARE(modeOf(path), mode_t(0700));
    // A second start finds it as it was left.
    QCOMPARE(ensurePrivateDirectory(path), QString());
}

void RuntimeFolderTest::acceptsOrRefusesWhatIsThere_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("problem"); // empty: accepted
    QTest::newRow("own folder 0700") << QStringLiteral("dir") << 0700 << QString();
    QTest::newRow("own folder others may read") << QStringLiteral("dir") << 0755 << QString();
    QTest::newRow("group may write") << QStringLiteral("dir") << 0770
                                     << QStringLiteral("may be written by other users (mode 0770)");
    QTest::newRow("anyone may write")
        << QStringLiteral("dir") << 01777
        << QStringLiteral("may be written by other users (mode 1777)");
    QTest::newRow("symbolic link")
        << QStringLiteral("link") << 0700 << QStringLiteral("is a symbolic link");
    QTest::newRow("plain file") << QStringLiteral("file") << 0600
                                << QStringLiteral("is not a folder");
}

void RuntimeFolderTest::acceptsOrRefusesWhatIsThere() {
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/run");
    const QString target = dir.path() + QStringLiteral("/elsewhere");
    if (kind == QLatin1String("dir")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("link")) {
        QVERIFY(QDir().mkdir(target));
        QVERIFY(QFile::link(target, path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (kind != QLatin1String("link"))
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);

    const QString result = ensurePrivateDirectory(path);
    if (problem.isEmpty())
        QCOMPARE(result, QString());
    else
        QCOMPARE(result, path + u' ' + problem);
}

void RuntimeFolderTest::refusesAnotherUsersFolder() {
    if (::geteuid() != 0)
        QSKIP("needs root to give a folder to another user");
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/run");
    QVERIFY(QDir().mkdir(path));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(ensurePrivateDirectory(path), path + QStringLiteral(" belongs to user id 65534"));
}

void RuntimeFolderTest::fallbackFolder_data() {
    QTest::addColumn<QString>("xdgCacheHome");
    QTest::addColumn<QString>("directory");
    QTest::newRow("unset") << QString() << QStringLiteral("/home/a/.cache/tarvikmac/run");
    QTest::newRow("set") << QStringLiteral("/c/") << QStringLiteral("/c/tarvikmac/run");
    QTest::newRow("relative is ignored")
        << QStringLiteral("c") << QStringLiteral("/home/a/.cache/tarvikmac/run");
}

void RuntimeFolderTest::fallbackFolder() {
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
void RuntimeFolderTest::squattedTmpFolderFallsBackToTheCache() {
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
    const QString executable = QStringLiteral(TARVIK_EXECUTABLE);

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

    // A command run in the same namespace resolves the same folder.
    const auto command = [&](const QString& name) {
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(QStringLiteral("nsenter"),
                  {QStringLiteral("--target"), QString::number(program.processId()),
                   QStringLiteral("--mount"), executable, name});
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

void RuntimeFolderTest::lockHasOneHolder() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/instance.lock");
    {
        InstanceLock first(path);
        QVERIFY(first.tryLock());
        QCOMPARE(first.holderPid(), std::optional(qint64(QCoreApplication::applicationPid())));
        QCOMPARE(modeOf(path), mode_t(0600));

        InstanceLock second(path);
        QVERIFY(!second.tryLock());
        QCOMPARE(second.error(), QString()); // held, not broken
        QVERIFY(!second.isLocked());
    }
    // Released with its holder; the file stays for the next one.
    InstanceLock next(path);
    QVERIFY(next.tryLock());

    InstanceLock nowhere(dir.path() + QStringLiteral("/missing/instance.lock"));
    QVERIFY(!nowhere.tryLock());
    QVERIFY(!nowhere.error().isEmpty());
}

QTEST_GUILESS_MAIN(RuntimeFolderTest)
#include "tst_runtimefolder.moc"
