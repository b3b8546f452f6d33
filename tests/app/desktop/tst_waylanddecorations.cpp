// Which buffers the program asks Qt for under Wayland: shared memory only
// where the compositor draws title bars itself, else Qt's own choice (and
// with it Qt's title bars).
#include "app/desktop/WaylandDecorations.h"

#include <QTest>

class WaylandDecorationsTest : public QObject {
    Q_OBJECT
private slots:
    void bufferIntegration_data();
    void bufferIntegration();
};

void WaylandDecorationsTest::bufferIntegration_data() {
    QTest::addColumn<QStringList>("globals");
    QTest::addColumn<QByteArray>("integration");
    const QStringList base{QStringLiteral("wl_compositor"), QStringLiteral("wl_shm"),
                           QStringLiteral("xdg_wm_base"), QStringLiteral("wl_seat")};
    QTest::newRow("GNOME, weston: no server-side title bars") << base << QByteArray();
    QTest::newRow("a compositor that decorates (xdg-decoration)")
        << (base + QStringList{QStringLiteral("zxdg_decoration_manager_v1")})
        << QByteArray("shared-memory-only");
    QTest::newRow("no compositor reached") << QStringList() << QByteArray();
}

void WaylandDecorationsTest::bufferIntegration() {
    QFETCH(QStringList, globals);
    QFETCH(QByteArray, integration);
    QCOMPARE(bufferIntegrationFor(globals), integration);
}

QTEST_APPLESS_MAIN(WaylandDecorationsTest)
#include "tst_waylanddecorations.moc"
