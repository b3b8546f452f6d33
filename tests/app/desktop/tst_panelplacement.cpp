#include "app/desktop/PanelPlacement.h"

#include <QTest>

class PanelPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
};

void PanelPlacementTest::placement_data() {
    QTest::addColumn<QRect>("icon");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("expected");

    const QRect screen(0, 0, 1280, 800);
    const QRect belowTopPanel(0, 28, 1280, 772);
    // The panel is 280 × 300 throughout.
    QTest::newRow("icon in a top panel: below it, centred")
        << QRect(600, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(471, 30);
    QTest::newRow("icon at the top right: kept inside on the right")
        << QRect(1250, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(1000, 30);
    QTest::newRow("icon at the top left: kept inside on the left")
        << QRect(2, 2, 24, 24) << QPoint() << belowTopPanel << QPoint(0, 30);
    QTest::newRow("icon in a bottom panel: above it")
        << QRect(1200, 774, 24, 24) << QPoint() << QRect(0, 0, 1280, 772) << QPoint(1000, 470);
    QTest::newRow("no icon geometry: at the pointer")
        << QRect() << QPoint(300, 40) << screen << QPoint(300, 45);
    QTest::newRow("no icon geometry, pointer low: above it")
        << QRect() << QPoint(300, 700) << screen << QPoint(300, 396);
    QTest::newRow("pointer at the right edge: inside")
        << QRect() << QPoint(1279, 10) << screen << QPoint(1000, 15);
    QTest::newRow("second screen to the right")
        << QRect(2500, 2, 24, 24) << QPoint() << QRect(1280, 28, 1280, 1000) << QPoint(2280, 30);
    QTest::newRow("area smaller than the panel: top-left corner inside")
        << QRect(10, 2, 24, 24) << QPoint() << QRect(0, 28, 200, 200) << QPoint(0, 28);
}

void PanelPlacementTest::placement() {
    QFETCH(QRect, icon);
    QFETCH(QPoint, pointer);
    QFETCH(QRect, available);
    QFETCH(QPoint, expected);
    QCOMPARE(panelPosition(icon, pointer, QSize(280, 300), available), expected);
}

QTEST_APPLESS_MAIN(PanelPlacementTest)
#include "tst_panelplacement.moc"
