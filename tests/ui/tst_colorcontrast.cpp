#include "ui/ColorContrast.h"

#include <QTest>

// The panel's and settings window's coloured texts on the backgrounds they
// stand on, in the light palette (Fusion's) and the program's dark one.
class TestColorContrast : public QObject {
    Q_OBJECT
private slots:
    void ratio_data();
    void ratio();
    void readable_data();
    void readable();
};

void TestColorContrast::ratio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("expected");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("same colour") << QColor("#308cc6") << QColor("#308cc6") << 1.0;
    QTest::newRow("Fusion's highlight on white") << QColor("#308cc6") << QColor(Qt::white) << 3.69;
    QTest::newRow("either order") << QColor(Qt::white) << QColor("#308cc6") << 3.69;
}

void TestColorContrast::ratio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, expected);
    QVERIFY2(qAbs(contrastRatio(a, b) - expected) < 0.01,
             qPrintable(QString::number(contrastRatio(a, b))));
}

void TestColorContrast::readable_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("box");
    QTest::addColumn<bool>("kept");
    const QColor lightWindow("#efefef"), lightBase("#ffffff");
    const QColor darkWindow("#2d2d2d"), darkBase("#1f1f1f");
    QTest::newRow("light: link") << QColor("#308cc6") << lightWindow << lightBase << false;
    QTest::newRow("light: orange") << QColor("#ff9500") << lightWindow << lightBase << false;
    QTest::newRow("light: red") << QColor("#ff3b30") << lightWindow << lightBase << false;
    QTest::newRow("light: text kept") << QColor("#000000") << lightWindow << lightBase << true;
    QTest::newRow("light: faint text") << QColor(0, 0, 0, 60) << lightWindow << lightBase << false;
    QTest::newRow("dark: link") << QColor("#2f7fe0") << darkWindow << darkBase << false;
    QTest::newRow("dark: orange kept") << QColor("#ff9f0a") << darkWindow << darkBase << true;
    QTest::newRow("dark: red") << QColor("#ff453a") << darkWindow << darkBase << false;
}

void TestColorContrast::readable() {
    QFETCH(QColor, text);
    QFETCH(QColor, window);
    QFETCH(QColor, box);
    QFETCH(bool, kept);
    const QColor shown = readableOn(readableOn(text, window), box);
    QCOMPARE(shown == text, kept);
    for (const QColor& background : {window, box}) {
        const QColor seen =
            QColor::fromRgbF(static_cast<float>(shown.redF() * shown.alphaF() +
                                                background.redF() * (1 - shown.alphaF())),
                             static_cast<float>(shown.greenF() * shown.alphaF() +
                                                background.greenF() * (1 - shown.alphaF())),
                             static_cast<float>(shown.blueF() * shown.alphaF() +
                                                background.blueF() * (1 - shown.alphaF())));
        QVERIFY2(contrastRatio(seen, background) >= 4.5,
                 qPrintable(shown.name() + QStringLiteral(" on ") + background.name() +
                            QStringLiteral(": ") +
                            QString::number(contrastRatio(seen, background))));
    }
    // No further than it has to: the hue stays recognisable.
    if (!kept)
        QVERIFY(contrastRatio(readableOn(text, window), window) < 4.7);
}

QTEST_GUILESS_MAIN(TestColorContrast)
#include "tst_colorcontrast.moc"
