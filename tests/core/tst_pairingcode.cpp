/*
 * Checks that a pairing code is six decimal digits, varies between calls and favours no digit. Two
 * tests sample the generator's default random source, and the third scripts the 32-bit draws
 * through its callback so the exact code can be predicted.
 */
#include "core/PairingCode.h"

#include <QSet>
#include <QTest>

#include <limits>

class PairingCodeTest : public QObject {
    Q_OBJECT
private slots:
    void alwaysSixDigits();
    void rejectsTheBiasedTop();
    void digitsAreEvenlySpread();
};

void PairingCodeTest::alwaysSixDigits() {
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString code = generatePairingCode();
        QCOMPARE(code.size(), 6);
        for (const QChar c : code)
            QVERIFY(c >= u'0' && c <= u'9');
        seen.insert(code);
    }
    QVERIFY(seen.size() > 1990); // a fresh code each time, barring rare repeats
}

void PairingCodeTest::rejectsTheBiasedTop() {
    // 4294967290..4294967295 would favour the digits 0..5: they are drawn again.
    const quint32 top = std::numeric_limits<quint32>::max();
    // Three draws lie in the biased top and are skipped. The other six give their last digit: 7,
    // 10, 23, 34, 45 and 56 make 703456. The emptied list shows that nine draws were taken for six
    // digits.
    QList<quint32> draws{top, top - 5, 7, top - 1, 10, 23, 34, 45, 56};
    const QString code = generatePairingCode([&draws] { return draws.takeFirst(); });
    QCOMPARE(code, QStringLiteral("703456"));
    QVERIFY(draws.isEmpty());
    QList<quint32> leadingZeros{0, 10, 20, 30, 40, 9};
    QCOMPARE(generatePairingCode([&leadingZeros] { return leadingZeros.takeFirst(); }),
             QStringLiteral("000009"));
}

void PairingCodeTest::digitsAreEvenlySpread() {
    int counts[10] = {};
    const int codes = 20000;
    for (int i = 0; i < codes; ++i) {
        for (const QChar c : generatePairingCode())
            ++counts[c.digitValue()];
    }
    // 12,000 expected per digit; six standard deviations is about 630.
    for (const int count : counts)
        QVERIFY2(qAbs(count - codes * 6 / 10) < 700, qPrintable(QString::number(count)));
}

QTEST_APPLESS_MAIN(PairingCodeTest)
#include "tst_pairingcode.moc"
