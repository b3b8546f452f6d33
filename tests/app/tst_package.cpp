#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

// The Debian package made from this build: every file where Linux looks
// for it, the dependencies found from the linked libraries, and an
// executable that runs from where the package puts it.
class PackageTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void listsEveryFileWhereItBelongs();
    void declaresItsDependencies();
    void installedFilesWork();
    void aptWouldInstallIt();

private:
    // Standard output of a run that succeeded; nothing for one that failed.
    std::optional<QString> run(const QString& program, const QStringList& arguments,
                               int timeoutMs = 60000);

    QTemporaryDir m_dir;
    QString m_package;
};

std::optional<QString> PackageTest::run(const QString& program, const QStringList& arguments,
                                        int timeoutMs) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning().noquote() << program << arguments.join(u' ')
                             << "failed:" << process.readAllStandardError();
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

void PackageTest::initTestCase() {
    // The package carries Eternal Terminal's server: no package without it.
    SKIP_WITHOUT_REAL_ETSERVER();
    for (const char* tool : {"cpack", "dpkg-deb", "dpkg", "dpkg-shlibdeps"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("needs %1 (cmake, dpkg, dpkg-dev)").arg(QLatin1String(tool))));
    }
    QVERIFY(m_dir.isValid());
    // Packaged as a user whose umask lets the group write (Debian 13's
    // default): the package's modes must not depend on it.
    const mode_t umaskBefore = ::umask(002);
    // Into a folder of our own: the build folder's package area stays untouched.
    const std::optional<QString> output =
        run(QStringLiteral("cpack"),
            {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), m_dir.path(),
             QStringLiteral("--config"), QStringLiteral(TARVIK_BUILD_DIR "/CPackConfig.cmake")},
            240000);
    ::umask(umaskBefore);
    QVERIFY2(output, "cpack failed");
    const QString architecture =
        run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")})
            .value_or(QString())
            .trimmed();
    m_package = m_dir.path() + QStringLiteral("/tarvikmac_%1_%2.deb")
                                   .arg(QLatin1String(TARVIK_PROJECT_VERSION), architecture);
    QVERIFY2(QFile::exists(m_package), qPrintable(*output));
}

void PackageTest::listsEveryFileWhereItBelongs() {
    QStringList files;
    QStringList badFolders;
    for (const QString& line :
         run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_package})
             .value_or(QString())
             .split(u'\n', Qt::SkipEmptyParts)) {
        // "-rwxr-xr-x root/root 123 2026-01-01 00:00 ./usr/bin/tarvikmac"
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (line.startsWith(u'd')) {
            if (fields.first() != QLatin1String("drwxr-xr-x"))
                badFolders += fields.first() + u' ' + fields.last();
            continue;
        }
        files += fields.first() + u' ' + fields.last();
    }
    QCOMPARE(badFolders, QStringList());
    files.sort();
    const QStringList expected = {
        QStringLiteral("-rw-r--r-- ./usr/lib/systemd/user/tarvikmac.service"),
        QStringLiteral("-rw-r--r-- ./usr/share/applications/tarvikmac.desktop"),
        QStringLiteral("-rw-r--r-- ./usr/share/doc/tarvikmac/LICENSE.EternalTerminal"),
        QStringLiteral("-rw-r--r-- ./usr/share/doc/tarvikmac/changelog.gz"),
        QStringLiteral("-rw-r--r-- ./usr/share/doc/tarvikmac/copyright"),
        QStringLiteral("-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/tarvikmac.svg"),
        QStringLiteral("-rw-r--r-- ./usr/share/man/man1/tarvikmac.1.gz"),
        QStringLiteral("-rw-r--r-- ./usr/share/metainfo/invalid.tarvikmac.TarvikMac.metainfo.xml"),
        QStringLiteral("-rwxr-xr-x ./usr/bin/tarvikmac"),
        QStringLiteral("-rwxr-xr-x ./usr/libexec/tarvikmac/etserver_dist/etserver"),
        QStringLiteral("-rwxr-xr-x ./usr/libexec/tarvikmac/etserver_dist/etterminal"),
        QStringLiteral("-rwxr-xr-x ./usr/libexec/tarvikmac/tarvikmac-desktop"),
    };
    QCOMPARE(files, expected);
}

void PackageTest::declaresItsDependencies() {
    const QString field = run(QStringLiteral("dpkg-deb"),
                              {QStringLiteral("--field"), m_package, QStringLiteral("Package"),
                               QStringLiteral("Architecture"), QStringLiteral("Depends")})
                              .value_or(QString());
    QVERIFY(field.contains(QLatin1String("Package: tarvikmac\n")));
    // The program's libraries, then etserver's and etterminal's.
    for (const char* library :
         {"libqt6core6", "libqt6quick6", "libqt6widgets6", "libavahi-client3", "libc6",
          "libprotobuf32", "libsodium23", "libssl3", "libunwind8", "zlib1g", "libutempter0"})
        QVERIFY2(field.contains(QLatin1String(library)), qPrintable(field));
    // Sockets are the C library's: Qt's network library is not needed.
    QVERIFY2(!field.contains(QLatin1String("libqt6network6")), qPrintable(field));
    // Loaded at run time by the windows' imports, so no library scan finds
    // them.
    for (const char* module :
         {"qml6-module-qtqml,", "qml6-module-qtqml-workerscript", "qml6-module-qtquick,",
          "qml6-module-qtquick-controls", "qml6-module-qtquick-layouts",
          "qml6-module-qtquick-templates", "qml6-module-qtquick-window"})
        QVERIFY2(field.contains(QLatin1String(module)), qPrintable(field));
    // The icons are SVG: drawn by plugins that Debian 13 ships apart.
    QVERIFY2(field.contains(QLatin1String("qt6-svg-plugins | libqt6svg6 (<< 6.7.2-5~)")),
             qPrintable(field));
    // Nothing from the build machine's tests or tools.
    QVERIFY(!field.contains(QLatin1String("qt6test")));
}

void PackageTest::installedFilesWork() {
    const QString root = m_dir.path() + QStringLiteral("/root");
    QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_package, root}));

    QFile unit(root + QStringLiteral("/usr/lib/systemd/user/tarvikmac.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    const QStringList unitLines = QString::fromUtf8(unit.readAll()).split(u'\n');
    QVERIFY(unitLines.contains(QStringLiteral("ExecStart=/usr/bin/tarvikmac --headless")));
    QVERIFY(unitLines.contains(QStringLiteral("KillMode=mixed")));
    QVERIFY(unitLines.contains(QStringLiteral("WantedBy=default.target")));

    QFile entry(root + QStringLiteral("/usr/share/applications/tarvikmac.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList entryLines = QString::fromUtf8(entry.readAll()).split(u'\n');
    QCOMPARE(entryLines.first(), QStringLiteral("[Desktop Entry]"));
    for (const char* line :
         {"Type=Application", "Name=TarvikMac", "Exec=tarvikmac", "Icon=tarvikmac"})
        QVERIFY2(entryLines.contains(QLatin1String(line)), line);

    QFile icon(root + QStringLiteral("/usr/share/icons/hicolor/scalable/apps/tarvikmac.svg"));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    QVERIFY(icon.readAll().contains("<svg"));

    // Shipped without its debug information.
    if (!QStandardPaths::findExecutable(QStringLiteral("file")).isEmpty()) {
        const QString kind =
            run(QStringLiteral("file"), {root + QStringLiteral("/usr/bin/tarvikmac")})
                .value_or(QString());
        QVERIFY2(kind.contains(QLatin1String(", stripped")), qPrintable(kind));
    }

    // The packaged executables run with the system's libraries alone; the
    // command itself needs no GUI library.
    for (const char* executable :
         {"/usr/bin/tarvikmac", "/usr/libexec/tarvikmac/tarvikmac-desktop"})
        QCOMPARE(run(root + QLatin1String(executable), {QStringLiteral("--version")}),
                 std::optional(QStringLiteral("tarvikmac " TARVIK_PROJECT_VERSION "\n")));
    const QString linked = run(QStringLiteral("ldd"), {root + QStringLiteral("/usr/bin/tarvikmac")})
                               .value_or(QString());
    QVERIFY2(linked.contains(QLatin1String("libQt6Core")), qPrintable(linked));
    for (const char* gui : {"libQt6Gui", "libQt6Quick", "libQt6Widgets", "libQt6Qml"})
        QVERIFY2(!linked.contains(QLatin1String(gui)), qPrintable(linked));
    const std::optional<QString> etVersion =
        run(root + QStringLiteral("/usr/libexec/tarvikmac/etserver_dist/etserver"),
            {QStringLiteral("--version")});
    QVERIFY(etVersion);
    QVERIFY2(etVersion->startsWith(QLatin1String("et version ")), qPrintable(*etVersion));

    // etterminal reaches the PATH through an alternative that the package's
    // own scripts add and remove.
    const QString control = m_dir.path() + QStringLiteral("/control");
    QVERIFY(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), m_package, control}));
    QFile postinst(control + QStringLiteral("/postinst"));
    QVERIFY(postinst.open(QIODevice::ReadOnly));
    const QByteArray script = postinst.readAll();
    QVERIFY(script.contains("target=/usr/libexec/tarvikmac/etserver_dist/etterminal\n"));
    QVERIFY(script.contains("update-alternatives --install /usr/bin/etterminal etterminal"));
    QFile prerm(control + QStringLiteral("/prerm"));
    QVERIFY(prerm.open(QIODevice::ReadOnly));
    QVERIFY(prerm.readAll().contains("update-alternatives --remove etterminal"));
    // Another package that owned /usr/bin/etterminal and goes: its file
    // trigger runs postinst again, which mends the link.
    QVERIFY(script.contains("configure | triggered)"));
    QFile triggers(control + QStringLiteral("/triggers"));
    QVERIFY(triggers.open(QIODevice::ReadOnly));
    QVERIFY(triggers.readAll().contains("\ninterest-noawait /usr/bin/etterminal\n"));
}

void PackageTest::aptWouldInstallIt() {
    if (QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty())
        QSKIP("needs apt-get");
    // Resolves every Depends against this Debian's packages; changes nothing.
    const std::optional<QString> plan =
        run(QStringLiteral("apt-get"),
            {QStringLiteral("install"), QStringLiteral("--simulate"), QStringLiteral("-q"),
             QStringLiteral("--no-install-recommends"), m_package});
    QVERIFY(plan);
    QVERIFY2(plan->contains(QLatin1String("Inst tarvikmac ")), qPrintable(*plan));
}

QTEST_GUILESS_MAIN(PackageTest)
#include "tst_package.moc"
