#include "ui/SymbolIcons.h"
#include "ui/onboarding/ApplicationIcon.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QTest>

#include <cstdlib>

namespace {
// Counts the pixels that show something, and whether all of them have `rgb`.
struct Coverage {
    int painted = 0;
    bool allOf = true;
};

Coverage coverage(const QImage& image, QRgb rgb = 0) {
    Coverage result;
    const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            const QColor pixel = plain.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++result.painted;
            // Edge pixels lose a little to premultiplied alpha.
            const QColor wanted(rgb);
            if (rgb && (std::abs(pixel.red() - wanted.red()) > 3 ||
                        std::abs(pixel.green() - wanted.green()) > 3 ||
                        std::abs(pixel.blue() - wanted.blue()) > 3))
                result.allOf = false;
        }
    }
    return result;
}
} // namespace

// Every symbol the windows and the tray name renders on a machine without
// any icon theme, from the SVGs in the program.
class SymbolIconsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everySymbolRenders_data();
    void everySymbolRenders();
    void unknownSymbolIsEmpty();
    void providerReadsSizeAndTint();
    void programIconRenders();
};

void SymbolIconsTest::initTestCase() {
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(QStringLiteral("no-such-theme"));
}

void SymbolIconsTest::everySymbolRenders_data() {
    QTest::addColumn<QString>("symbol");
    for (const char* name :
         {"terminal.fill", "questionmark.circle", "iphone.gen3", "gear", "doc.text"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void SymbolIconsTest::everySymbolRenders() {
    QFETCH(QString, symbol);
    const QImage image = symbolImage(symbol, QSize(24, 24));
    QCOMPARE(image.size(), QSize(24, 24));
    QVERIFY(coverage(image).painted > 20);

    const QImage tinted = symbolImage(symbol, QSize(24, 24), QColor(0x12, 0x80, 0xee));
    const Coverage tint = coverage(tinted, qRgb(0x12, 0x80, 0xee));
    QVERIFY(tint.painted > 20);
    QVERIFY(tint.allOf);

    QVERIFY(!symbolIcon(symbol).isNull());
    const QIcon tray = traySymbolIcon(symbol, Qt::black, Qt::white);
    QVERIFY(!tray.isNull());
    QVERIFY(coverage(tray.pixmap(22, 22).toImage()).painted > 20);
}

void SymbolIconsTest::unknownSymbolIsEmpty() {
    QVERIFY(symbolImage(QStringLiteral("no.such.symbol"), QSize(16, 16)).isNull());
    QVERIFY(symbolIcon(QStringLiteral("no.such.symbol")).isNull());
}

void SymbolIconsTest::providerReadsSizeAndTint() {
    SymbolImageProvider provider;
    QSize size;
    const QImage image =
        provider.requestImage(QStringLiteral("gear?color=ff0000"), &size, QSize(32, -1));
    QCOMPARE(size, QSize(32, 32));
    const Coverage red = coverage(image, qRgb(255, 0, 0));
    QVERIFY(red.painted > 20);
    QVERIFY(red.allOf);
    // No size asked: the 16-point symbol size.
    QCOMPARE(provider.requestImage(QStringLiteral("doc.text"), &size, QSize()).size(),
             QSize(16, 16));
}

// The program's own icon is drawn by Qt's SVG icon engine and image
// plugins, which Debian 13 ships apart from the SVG library: without them
// the windows' and the task bar's icon is blank.
void SymbolIconsTest::programIconRenders() {
    const QIcon icon = programIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(coverage(icon.pixmap(64, 64).toImage()).painted > 1000);

    QImageReader reader(QStringLiteral(":/qt/qml/TarvikMac/Ui/icons/tarvikmac.svg"));
    reader.setScaledSize(QSize(64, 64));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QVERIFY(coverage(image).painted > 1000);
}

QTEST_MAIN(SymbolIconsTest)
#include "tst_symbolicons.moc"
