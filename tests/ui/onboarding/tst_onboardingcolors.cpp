#include "ui/onboarding/OnboardingColors.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

double channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// The contrast ratio of the accessibility guidelines, 1 to 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

class TestOnboardingColors : public QObject {
    Q_OBJECT
private slots:
    void scheme_data();
    void scheme();
    void pairingsReadWell_data();
    void pairingsReadWell();
    void unknownNameIsInvalid();
};

void TestOnboardingColors::scheme_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light palette") << QColor(0xef, 0xef, 0xef) << false;
    QTest::newRow("dark palette") << QColor(0x2d, 0x2d, 0x2d) << true;
    QTest::newRow("mid grey") << QColor(0x80, 0x80, 0x80) << false;
}

void TestOnboardingColors::scheme() {
    QFETCH(QColor, window);
    QFETCH(bool, dark);
    QCOMPARE(OnboardingColors::schemeFor(window) == OnboardingColors::Scheme::dark, dark);
}

void TestOnboardingColors::pairingsReadWell_data() {
    QTest::addColumn<QString>("foreground");
    QTest::addColumn<QString>("background");
    QTest::addColumn<double>("minimum");
    // Text at 4.5:1; marks and the large code digits at 3:1.
    const QList<std::tuple<const char*, const char*, double>> pairs = {
        {"Background", "Text", 4.5},    {"Text", "Card", 4.5},
        {"Text", "Background", 4.5},    {"TextSecondary", "Background", 4.5},
        {"TextSecondary", "Card", 4.5}, {"AccentColor", "Background", 4.5},
        {"AccentColor", "Card", 4.5},   {"orange", "Background", 4.5},
        {"green", "Background", 3.0},   {"red", "Background", 3.0},
        {"yellow", "Card", 3.0},        {"purple", "Card", 3.0},
    };
    for (const auto& [fore, back, minimum] : pairs) {
        for (const char* scheme : {"light", "dark"}) {
            QTest::addRow("%s on %s, %s", fore, back, scheme)
                << QString::fromLatin1(fore) + u'/' + QString::fromLatin1(scheme)
                << QString::fromLatin1(back) << minimum;
        }
    }
}

void TestOnboardingColors::pairingsReadWell() {
    QFETCH(QString, foreground);
    QFETCH(QString, background);
    QFETCH(double, minimum);
    const auto scheme = foreground.endsWith(u"/dark") ? OnboardingColors::Scheme::dark
                                                      : OnboardingColors::Scheme::light;
    const QColor fore = OnboardingColors::named(foreground.section(u'/', 0, 0), scheme);
    const QColor back = OnboardingColors::named(background, scheme);
    QVERIFY(fore.isValid() && back.isValid());
    const double ratio = contrast(fore, back);
    QVERIFY2(ratio >= minimum, qPrintable(QString::number(ratio)));
}

void TestOnboardingColors::unknownNameIsInvalid() {
    QVERIFY(!OnboardingColors::named(u"Nope"_s, OnboardingColors::Scheme::light).isValid());
}

QTEST_GUILESS_MAIN(TestOnboardingColors)
#include "tst_onboardingcolors.moc"
