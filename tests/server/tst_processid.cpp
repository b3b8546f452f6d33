#include "server/ProcessId.h"

#include <QTest>

class ProcessIdTest : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void processList_data();
    void processList();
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

void ProcessIdTest::processList_data() {
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<qint32>>("expected");

    QTest::newRow("none") << QByteArray() << QList<qint32>{};
    QTest::newRow("in order") << QByteArray("300\n12\n4000\n") << QList<qint32>{300, 12, 4000};
    QTest::newRow("padding and blank lines")
        << QByteArray("  7\t\n\n\t 8 \n") << QList<qint32>{7, 8};
    QTest::newRow("junk lines skipped")
        << QByteArray("9\npgrep: oops\n0\n10") << QList<qint32>{9, 10};
    QTest::newRow("not UTF-8") << QByteArray("11\n\xff\xfe\n12\n") << QList<qint32>{};
}

void ProcessIdTest::processList() {
    QFETCH(QByteArray, output);
    QFETCH(QList<qint32>, expected);
    QCOMPARE(parseProcessList(output), expected);
}

QTEST_APPLESS_MAIN(ProcessIdTest)
#include "tst_processid.moc"
