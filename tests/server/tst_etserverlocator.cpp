/*
 * Puts candidate executables into a temporary folder one at a time and checks after each which of
 * them locateEtserver picks. They are added from the lowest rank to the highest (PATH, beside the
 * program, installed bundle, build tree), so each new file has to displace the one before.
 * Removing execute rights then walks part of the way back down, and an explicit override comes
 * last. The steps share one config and one folder, so they depend on their order.
 */
#include "server/EtserverLocator.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// Creates missing parent folders first. The file needs no working content, since it is looked up
// and not run; the execute bit is set separately because writing a file does not give it one.
// Returns the path for use as the expected result.
QString makeExecutable(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, "#!/bin/sh\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}
} // namespace

class EtserverLocatorTest : public QObject {
    Q_OBJECT
private slots:
    void lookupOrder();
};

void EtserverLocatorTest::lookupOrder() {
    QTemporaryDir dir;
    const QString root = dir.path();
    AppConfig config;
    config.applicationDir = root + QStringLiteral("/app");
    config.bundleDir = root + QStringLiteral("/bundle");
    const QString pathDir = root + QStringLiteral("/path");
    // Replaces PATH for the length of the test, so that an etserver installed on this machine
    // cannot be found.
    ScopedEnv path("PATH", pathDir.toUtf8());

    // None of the three folders exists yet; that must give an empty result and not an error.
    QCOMPARE(locateEtserver(config), std::nullopt);

    const QString onPath = makeExecutable(pathDir + QStringLiteral("/etserver"));
    QCOMPARE(locateEtserver(config), std::optional(onPath));

    const QString beside = makeExecutable(config.applicationDir + QStringLiteral("/etserver"));
    QCOMPARE(locateEtserver(config), std::optional(beside));

    // The bundle wins over an etserver that merely sits beside us (an
    // installed /usr/bin/tarvikmac beside another package's etserver).
    const QString installed =
        makeExecutable(config.bundleDir + QStringLiteral("/etserver_dist/etserver"));
    QCOMPARE(locateEtserver(config), std::optional(installed));

    const QString inBuildTree =
        makeExecutable(config.applicationDir + QStringLiteral("/etserver_dist/etserver"));
    QCOMPARE(locateEtserver(config), std::optional(inBuildTree));

    // Not executable: skipped.
    QFile::setPermissions(inBuildTree, QFile::ReadOwner | QFile::WriteOwner);
    // Losing its execute bit takes a file out of the running though it still exists, and the
    // search goes on to the next rank.
    QCOMPARE(locateEtserver(config), std::optional(installed));
    QFile::setPermissions(installed, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(locateEtserver(config), std::optional(beside));

    // An explicit location wins, and a wrong one finds nothing.
    config.etserverOverride = onPath;
    // The PATH copy is the lowest in rank, so it can win over the one beside the program just
    // because it is named outright.
    QCOMPARE(locateEtserver(config), std::optional(onPath));
    // Usable files are still on PATH and beside the program, yet there is no falling back to them.
    config.etserverOverride = root + QStringLiteral("/none");
    QCOMPARE(locateEtserver(config), std::nullopt);
}

QTEST_GUILESS_MAIN(EtserverLocatorTest)
#include "tst_etserverlocator.moc"
