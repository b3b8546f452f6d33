#include "platform/InstanceLock.h"
#include "platform/PrivateDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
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
    void lockHasOneHolder();
};

namespace {
mode_t modeOf(const QString& path) {
    struct stat info = {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}
} // namespace

void RuntimeFolderTest::createsAPrivateFolder() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a/b/tarvikmac");
    QCOMPARE(ensurePrivateDirectory(path), std::nullopt);
    QCOMPARE(modeOf(path), mode_t(0700));
    // A second start finds it as it was left.
    QCOMPARE(ensurePrivateDirectory(path), std::nullopt);
}

void RuntimeFolderTest::acceptsOrRefusesWhatIsThere_data() {
    using Kind = PrivateDirectoryProblem::Kind;
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("problem"); // -1: accepted
    QTest::addColumn<uint>("problemMode");
    QTest::newRow("own folder 0700") << QStringLiteral("dir") << 0700 << -1 << 0u;
    QTest::newRow("own folder others may read") << QStringLiteral("dir") << 0755 << -1 << 0u;
    QTest::newRow("group may write")
        << QStringLiteral("dir") << 0770 << int(Kind::writableByOthers) << 0770u;
    QTest::newRow("anyone may write")
        << QStringLiteral("dir") << 01777 << int(Kind::writableByOthers) << 01777u;
    QTest::newRow("symbolic link")
        << QStringLiteral("link") << 0700 << int(Kind::symbolicLink) << 0u;
    QTest::newRow("plain file") << QStringLiteral("file") << 0600 << int(Kind::notFolder) << 0u;
}

void RuntimeFolderTest::acceptsOrRefusesWhatIsThere() {
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(int, problem);
    QFETCH(uint, problemMode);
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

    const std::optional<PrivateDirectoryProblem> result = ensurePrivateDirectory(path);
    if (problem < 0)
        QCOMPARE(result, std::nullopt);
    else
        QCOMPARE(result, (PrivateDirectoryProblem{PrivateDirectoryProblem::Kind(problem), path, 0,
                                                  0, problemMode}));
}

void RuntimeFolderTest::refusesAnotherUsersFolder() {
    if (::geteuid() != 0)
        QSKIP("needs root to give a folder to another user");
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/run");
    QVERIFY(QDir().mkdir(path));
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    QCOMPARE(ensurePrivateDirectory(path),
             (PrivateDirectoryProblem{PrivateDirectoryProblem::Kind::otherOwner, path, 0, 65534}));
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
        QCOMPARE(second.error(), 0); // held, not broken
        QVERIFY(!second.isLocked());
    }
    // Released with its holder; the file stays for the next one.
    InstanceLock next(path);
    QVERIFY(next.tryLock());

    InstanceLock nowhere(dir.path() + QStringLiteral("/missing/instance.lock"));
    QVERIFY(!nowhere.tryLock());
    QCOMPARE(nowhere.error(), ENOENT);
}

QTEST_GUILESS_MAIN(RuntimeFolderTest)
#include "tst_runtimefolder.moc"
