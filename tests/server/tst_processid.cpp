#include "server/ProcessId.h"

#include <QTest>

class ProcessIdTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

void ProcessIdTest::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected"); // 0: no process id

    QTest::newRow("plain") << QStringLiteral("4242") << 4242;
    QTest::newRow("line break") << QStringLiteral("4242\n") << 4242;
    QTest::newRow("white space around") << QStringLiteral(" \t4242 \r\n") << 4242;
    QTest::newRow("plus sign") << QStringLiteral("+17") << 17;
    QTest::newRow("leading zeros") << QStringLiteral("000123") << 123;
    QTest::newRow("largest") << QStringLiteral("2147483647") << 2147483647;
    QTest::newRow("overflow") << QStringLiteral("2147483648") << 0;
    QTest::newRow("far overflow") << QStringLiteral("99999999999999999999999") << 0;
    QTest::newRow("zero: process group") << QStringLiteral("0") << 0;
    QTest::newRow("negative: every process") << QStringLiteral("-1") << 0;
    QTest::newRow("negative group") << QStringLiteral("-4242") << 0;
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("only white space") << QStringLiteral(" \n ") << 0;
    QTest::newRow("sign alone") << QStringLiteral("+") << 0;
    QTest::newRow("letters") << QStringLiteral("abc") << 0;
    QTest::newRow("digits then letters") << QStringLiteral("12ab") << 0;
    QTest::newRow("inner space") << QStringLiteral("12 34") << 0;
    QTest::newRow("two lines") << QStringLiteral("12\n34") << 0;
    QTest::newRow("double sign") << QStringLiteral("--12") << 0;
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << 0;
    QTest::newRow("fullwidth digits") << QStringLiteral("\uFF11\uFF12") << 0;
}

void ProcessIdTest::parse() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    const std::optional<qint32> pid = parseProcessId(text);
    if (expected == 0)
        QVERIFY2(!pid, qPrintable(QString::number(pid.value_or(0))));
    else
        QCOMPARE(pid, std::optional<qint32>(expected));
}

QTEST_APPLESS_MAIN(ProcessIdTest)
#include "tst_processid.moc"
