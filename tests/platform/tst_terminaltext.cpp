/*
 * Checks two ways of making outside text harmless by spelling characters out as visible backslash
 * escapes. Each row gives one text and the result expected of each function: escapeForTerminal
 * replaces control characters, Unicode line breaks and bidirectional controls, while
 * escapeBidiControls replaces the bidirectional controls alone. Several rows sit on the edges of a
 * character range, so a range one too wide or too narrow fails.
 */
#include "platform/TerminalText.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What outside text becomes on its way to a terminal or a log: nothing in
// it may act, and what is ordinary text stays as it was.
class TerminalTextTest : public QObject {
    Q_OBJECT
private slots:
    void escapes_data();
    void escapes();
};

void TerminalTextTest::escapes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("forTerminal");
    QTest::addColumn<QString>("forLog");
    QTest::newRow("plain") << u"etserver started, port 2022"_s << u"etserver started, port 2022"_s
                           << u"etserver started, port 2022"_s;
    QTest::newRow("line feed and tab kept") << u"a\n\tb"_s << u"a\n\tb"_s << u"a\n\tb"_s;
    // On a terminal the carriage return would let "over" overwrite "100%".
    QTest::newRow("carriage return") << u"100%\rover"_s << u"100%\\rover"_s << u"100%\rover"_s;
    QTest::newRow("colour sequence") << u"\x1b[31mred"_s << u"\\x1b[31mred"_s << u"\x1b[31mred"_s;
    // The _s literal keeps its full length, so the NUL inside does not cut the text short.
    QTest::newRow("NUL and DEL") << u"a\0b\x7f"_s << u"a\\x00b\\x7f"_s << u"a\0b\x7f"_s;
    QTest::newRow("C1 control sequence introducer")
        << u"\u009b2J"_s << u"\\x9b2J"_s << u"\u009b2J"_s;
    QTest::newRow("C1's last, and the first after it")
        << u"\u009f\u00a0"_s << u"\\x9f\u00a0"_s << u"\u009f\u00a0"_s;
    QTest::newRow("Unicode line breaks")
        << u"a\u2028b\u2029c"_s << u"a\\u2028b\\u2029c"_s << u"a\u2028b\u2029c"_s;
    // U+2029 lies just before the range and U+202F just after it; the terminal form escapes U+2029
    // only as a line break.
    QTest::newRow("embeddings and overrides, edges")
        << u"\u202a\u202e\u2029\u202f"_s << u"\\u202a\\u202e\\u2029\u202f"_s
        << u"\\u202a\\u202e\u2029\u202f"_s;
    QTest::newRow("isolates, edges")
        << u"\u2065\u2066\u2069\u206a"_s << u"\u2065\\u2066\\u2069\u206a"_s
        << u"\u2065\\u2066\\u2069\u206a"_s;
    QTest::newRow("a name reversed")
        << u"gnp.\u202eexe"_s << u"gnp.\\u202eexe"_s << u"gnp.\\u202eexe"_s;
}

void TerminalTextTest::escapes() {
    QFETCH(QString, text);
    QFETCH(QString, forTerminal);
    QFETCH(QString, forLog);
    QCOMPARE(escapeForTerminal(text), forTerminal);
    // The forLog column is the result of the bidirectional escape alone.
    QCOMPARE(escapeBidiControls(text), forLog);
}

QTEST_APPLESS_MAIN(TerminalTextTest)
#include "tst_terminaltext.moc"
