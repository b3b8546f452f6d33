/*
 * Checks lastCharacters, which keeps the last 10000 user-perceived characters of a text, and
 * ServerOutputDecoder, which turns raw reads of server output into prefixed log lines. The cut is
 * measured in grapheme clusters, so the tests count those and not UTF-16 units. The decoder holds
 * back the bytes of an unfinished character for its next call. The tests of that therefore feed
 * one decoder twice in order, while each table row starts with a new one.
 */
#include "server/LogBuffer.h"

#include <QTest>
#include <QTextBoundaryFinder>

namespace {
// Counts the boundaries after the start; at the end toNextBoundary returns -1, which stops the
// loop. "e" with a combining accent has one boundary, at 2, and counts as 1. An empty text gives
// 0.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString repeated(const QString& unit, qsizetype times) {
    QString text;
    for (qsizetype i = 0; i < times; ++i)
        text += unit;
    return text;
}
} // namespace

class LogBufferTest : public QObject {
    Q_OBJECT
private slots:
    void cut_data();
    void cut();
    void cutKeepsWholeClustersAtTheEdge();
    void chunkLines_data();
    void chunkLines();
    void characterSplitAcrossChunks();
    void brokenCarryDoesNotSpoilTheNextChunk();
};

void LogBufferTest::cut_data() {
    QTest::addColumn<QString>("unit"); // one user-perceived character
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<qsizetype>("expectedCount");

    const QString ascii = QStringLiteral("a");
    const QString crlf = QStringLiteral("\r\n");         // one cluster of two units
    const QString twoByte = QStringLiteral("\u00e9");    // é, precomposed
    const QString combined = QStringLiteral("e\u0301");  // e + combining acute
    const QString astral = QStringLiteral("\U0001F600"); // surrogate pair
    // Three surrogate pairs and two joiners: eight UTF-16 units that must count as one character.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    for (const auto& [name, unit] :
         {std::pair{"ascii", ascii}, std::pair{"crlf", crlf}, std::pair{"two-byte", twoByte},
          std::pair{"combining", combined}, std::pair{"astral", astral},
          std::pair{"zwj family", family}}) {
        // Each kind of character is tried at the limit, one above it, far above it and one below
        // it, where nothing may be cut.
        QTest::addRow("%s at 10000", name) << unit << qsizetype(10000) << qsizetype(10000);
        QTest::addRow("%s at 10001", name) << unit << qsizetype(10001) << qsizetype(10000);
        QTest::addRow("%s at 25000", name) << unit << qsizetype(25000) << qsizetype(10000);
        QTest::addRow("%s at 9999", name) << unit << qsizetype(9999) << qsizetype(9999);
    }
}

void LogBufferTest::cut() {
    QFETCH(QString, unit);
    QFETCH(qsizetype, count);
    QFETCH(qsizetype, expectedCount);

    // A marker first shows which end is kept.
    const QString text = QStringLiteral("X") + repeated(unit, count - 1);
    const QString kept = lastCharacters(text);
    QCOMPARE(graphemeCount(kept), expectedCount);
    // What is kept must be an unchanged tail of the text.
    QVERIFY(text.endsWith(kept));
    QCOMPARE(kept.startsWith(u'X'), count <= 10000);
}

void LogBufferTest::cutKeepsWholeClustersAtTheEdge() {
    // The cut falls where a combining mark must stay with its base letter.
    const QString text = QStringLiteral("abc") + repeated(QStringLiteral("e\u0301"), 10000);
    const QString kept = lastCharacters(text);
    // The 10000 kept characters have two units each. Counting units would have kept 5000 of them,
    // and a, b and c must be gone.
    QCOMPARE(kept.size(), 20000);
    QVERIFY(kept.startsWith(u'e'));
}

void LogBufferTest::chunkLines_data() {
    QTest::addColumn<QByteArray>("chunk");
    QTest::addColumn<QString>("line"); // null: no line

    QTest::newRow("one line") << QByteArray("Listening\n")
                              << QStringLiteral("[etserver] Listening");
    QTest::newRow("trimmed both ends")
        << QByteArray(" \t hello \r\n") << QStringLiteral("[etserver] hello");
    // A lone line break still gives a line, made of the bare prefix with its space, unlike an
    // empty read, which gives none.
    QTest::newRow("only a line break") << QByteArray("\n") << QStringLiteral("[etserver] ");
    // The prefix goes on once per read, not once per line; the inner break is kept and just the
    // outer one is trimmed.
    QTest::newRow("two lines: one prefix")
        << QByteArray("a\nb\n") << QStringLiteral("[etserver] a\nb");
    // Text without a line break is passed on at once and not held until the line is complete.
    QTest::newRow("part of a line")
        << QByteArray("partial") << QStringLiteral("[etserver] partial");
    QTest::newRow("UTF-8 text") << QByteArray("caf\xc3\xa9 \xe2\x86\x92 ok\n")
                                << QStringLiteral("[etserver] caf\u00e9 \u2192 ok");
    // FF and FE do not occur in UTF-8. The whole read is dropped, the readable word included.
    QTest::newRow("not UTF-8: dropped") << QByteArray("\xff\xfe broken\n") << QString();
    // C3 opens a two-byte character, but 28 is a plain bracket. That is an error and not an
    // unfinished character, so nothing is carried over.
    QTest::newRow("bad continuation: dropped") << QByteArray("x\xc3\x28y\n") << QString();
    QTest::newRow("empty read") << QByteArray() << QString();
}

void LogBufferTest::chunkLines() {
    QFETCH(QByteArray, chunk);
    QFETCH(QString, line);
    ServerOutputDecoder decoder;
    const std::optional<QString> result = decoder.lineFor(chunk);
    // A null string stands for "no line", which is not the same as an empty one.
    if (line.isNull())
        QVERIFY(!result);
    else
        QCOMPARE(result, std::optional<QString>(line));
}

void LogBufferTest::characterSplitAcrossChunks() {
    ServerOutputDecoder decoder;
    // "→" is E2 86 92; the read boundary falls inside it.
    QCOMPARE(decoder.lineFor(QByteArray("left \xe2\x86")),
             std::optional(QStringLiteral("[etserver] left")));
    // The two bytes held back are put in front of 92 and complete the arrow. The first line shows
    // no trace of them, and the space before them was trimmed.
    QCOMPARE(decoder.lineFor(QByteArray("\x92 right\n")),
             std::optional(QStringLiteral("[etserver] \u2192 right")));
}

void LogBufferTest::brokenCarryDoesNotSpoilTheNextChunk() {
    ServerOutputDecoder decoder;
    // E2 opens a three-byte character, so it is held back and the text before it is logged.
    QCOMPARE(decoder.lineFor(QByteArray("one \xe2")),
             std::optional(QStringLiteral("[etserver] one")));
    // The carried lead byte never gets its continuation: the next chunk on
    // its own is still fine.
    QCOMPARE(decoder.lineFor(QByteArray("two\n")), std::optional(QStringLiteral("[etserver] two")));
}

// Runs without an application object: these tests use neither an event loop nor processes.
QTEST_APPLESS_MAIN(LogBufferTest)
#include "tst_logbuffer.moc"
