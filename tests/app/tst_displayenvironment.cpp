#include "app/DisplayEnvironment.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

namespace {
QProcessEnvironment environmentOf(const QStringList& pairs) {
    QProcessEnvironment environment;
    for (const QString& pair : pairs)
        environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    return environment;
}
} // namespace

// Which display a plain start would use, and whether it is really there.
class DisplayEnvironmentTest : public QObject {
    Q_OBJECT
private slots:
    void sockets_data();
    void sockets();
    void reachableOnlyWhenSomethingListens();
};

void DisplayEnvironmentTest::sockets_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("named");
    QTest::addColumn<QStringList>("sockets");

    const QStringList x0{QStringLiteral("@/tmp/.X11-unix/X0"), QStringLiteral("/tmp/.X11-unix/X0")};
    QTest::newRow("nothing") << QStringList() << false << QStringList();
    QTest::newRow(":0") << QStringList{QStringLiteral("DISPLAY=:0")} << true << x0;
    QTest::newRow(":0.1, screen") << QStringList{QStringLiteral("DISPLAY=:0.1")} << true << x0;
    QTest::newRow("unix:0") << QStringList{QStringLiteral("DISPLAY=unix:0")} << true << x0;
    QTest::newRow("ssh forwarding: not checked")
        << QStringList{QStringLiteral("DISPLAY=localhost:10.0")} << true << QStringList();
    QTest::newRow("wayland name") << QStringList{QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                                                 QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000")}
                                  << true
                                  << QStringList{QStringLiteral("/run/user/1000/wayland-0")};
    QTest::newRow("wayland path") << QStringList{QStringLiteral("WAYLAND_DISPLAY=/tmp/w/wl")}
                                  << true << QStringList{QStringLiteral("/tmp/w/wl")};
    QTest::newRow("both") << QStringList{QStringLiteral("WAYLAND_DISPLAY=/tmp/w/wl"),
                                         QStringLiteral("DISPLAY=:0")}
                          << true << QStringList{QStringLiteral("/tmp/w/wl")} + x0;
    QTest::newRow("xcb platform: X only")
        << QStringList{QStringLiteral("WAYLAND_DISPLAY=/tmp/w/wl"), QStringLiteral("DISPLAY=:0"),
                       QStringLiteral("QT_QPA_PLATFORM=xcb")}
        << true << x0;
    QTest::newRow("offscreen platform needs no display")
        << QStringList{QStringLiteral("DISPLAY=:0"), QStringLiteral("QT_QPA_PLATFORM=offscreen")}
        << true << QStringList();
}

void DisplayEnvironmentTest::sockets() {
    QFETCH(QStringList, environment);
    QFETCH(bool, named);
    QFETCH(QStringList, sockets);
    const QProcessEnvironment env = environmentOf(environment);
    QCOMPARE(hasDisplay(env), named);
    QCOMPARE(displaySockets(env), sockets);
}

void DisplayEnvironmentTest::reachableOnlyWhenSomethingListens() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/wayland-test");
    const QProcessEnvironment env = environmentOf(
        {QStringLiteral("WAYLAND_DISPLAY=") + path, QStringLiteral("QT_QPA_PLATFORM=wayland")});
    QVERIFY(!displayReachable(env));
    QLocalServer server;
    QVERIFY(server.listen(path));
    QVERIFY(displayReachable(env));
    server.close();
    QVERIFY(!displayReachable(env));
    // Nothing local to check: taken as there.
    QVERIFY(displayReachable(environmentOf({QStringLiteral("DISPLAY=otherhost:0")})));
}

QTEST_GUILESS_MAIN(DisplayEnvironmentTest)
#include "tst_displayenvironment.moc"
