#include "server/PairingToken.h"

#include <QSet>
#include <QTest>

#include <limits>

class PairingTokenTest : public QObject {
    Q_OBJECT
private slots:
    void alwaysSixDigits();
    void rejectsTheBiasedTop();
    void digitsAreEvenlySpread();
};

void PairingTokenTest::alwaysSixDigits() {
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString token = generatePairingToken();
        QCOMPARE(token.size(), 6);
        for (const QChar c : token)
            QVERIFY(c >= u'0' && c <= u'9');
        seen.insert(token);
    }
    QVERIFY(seen.size() > 1990); // a fresh code each time, barring rare repeats
}

void PairingTokenTest::rejectsTheBiasedTop() {
    // 4294967290..4294967295 would favour the digits 0..5: they are drawn again.
    const quint32 top = std::numeric_limits<quint32>::max();
    QList<quint32> draws{top, top - 5, 7, top - 1, 10, 23, 34, 45, 56};
    const QString token = generatePairingToken([&draws] { return draws.takeFirst(); });
    QCOMPARE(token, QStringLiteral("703456"));
    QVERIFY(draws.isEmpty());
    QList<quint32> leadingZeros{0, 10, 20, 30, 40, 9};
    QCOMPARE(generatePairingToken([&leadingZeros] { return leadingZeros.takeFirst(); }),
             QStringLiteral("000009"));
}

void PairingTokenTest::digitsAreEvenlySpread() {
    int counts[10] = {};
    const int tokens = 20000;
    for (int i = 0; i < tokens; ++i) {
        for (const QChar c : generatePairingToken())
            ++counts[c.digitValue()];
    }
    // 12,000 expected per digit; six standard deviations is about 630.
    for (const int count : counts)
        QVERIFY2(qAbs(count - tokens * 6 / 10) < 700, qPrintable(QString::number(count)));
}

QTEST_APPLESS_MAIN(PairingTokenTest)
#include "tst_pairingtoken.moc"
