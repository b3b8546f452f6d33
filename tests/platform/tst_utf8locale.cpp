/*
 * Checks the choice of a UTF-8 locale through two functions that need no locale installed, since
 * they work on names alone. candidatesFor turns a locale name into a list to try in order, and
 * isUtf8 tells whether a codeset name means UTF-8.
 */
#include "platform/Utf8Locale.h"

#include <QTest>

// Which UTF-8 locale stands in for a locale of another character set.
class Utf8LocaleTest : public QObject {
    Q_OBJECT
private slots:
    void candidates_data();
    void candidates();
    void utf8Names_data();
    void utf8Names();
};

void Utf8LocaleTest::candidates_data() {
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QByteArrayList>("expected");
    // Ends each list as the last resort, because the language's own UTF-8 locale may not be
    // installed.
    const QByteArray c = QByteArrayLiteral("C.UTF-8");
    QTest::newRow("C") << QByteArray("C") << QByteArrayList{c};
    QTest::newRow("POSIX") << QByteArray("POSIX") << QByteArrayList{c};
    QTest::newRow("a language in Latin-1")
        << QByteArray("de_DE.ISO-8859-1") << QByteArrayList{"de_DE.UTF-8", c};
    // The part after @ is dropped as well as the character set.
    QTest::newRow("a variant") << QByteArray("de_DE@euro") << QByteArrayList{"de_DE.UTF-8", c};
    QTest::newRow("both") << QByteArray("sr_RS.ISO-8859-5@latin")
                          << QByteArrayList{"sr_RS.UTF-8", c};
    QTest::newRow("no character set") << QByteArray("en_US") << QByteArrayList{"en_US.UTF-8", c};
}

void Utf8LocaleTest::candidates() {
    QFETCH(QByteArray, locale);
    QFETCH(QByteArrayList, expected);
    QCOMPARE(Utf8Locale::candidatesFor(locale), expected);
}

void Utf8LocaleTest::utf8Names_data() {
    QTest::addColumn<QByteArray>("codeset");
    QTest::addColumn<bool>("utf8");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << true;
    // Both spellings are in use, so case and hyphen must not matter.
    QTest::newRow("utf8") << QByteArray("utf8") << true;
    // The name glibc gives the codeset of the plain C locale.
    QTest::newRow("C's ASCII") << QByteArray("ANSI_X3.4-1968") << false;
    QTest::newRow("Latin-1") << QByteArray("ISO-8859-1") << false;
}

void Utf8LocaleTest::utf8Names() {
    QFETCH(QByteArray, codeset);
    QFETCH(bool, utf8);
    QCOMPARE(Utf8Locale::isUtf8(codeset), utf8);
}

QTEST_APPLESS_MAIN(Utf8LocaleTest)
#include "tst_utf8locale.moc"
