// The words a user reads on this computer: it is "this computer", and the
// program lives in the system tray. Texts written for another platform slip
// back in when a text is copied from elsewhere, so every string literal in
// src/ (C++ and QML) is read and the few that must keep "Mac" are named here.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Literal {
    int line = 0;
    QString text;
};

enum class Language { cpp, qml };

// The escapes our texts use, so "\nMac" reads as a line that starts "Mac".
QString unescaped(QStringView raw) {
    QString text;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != u'\\' || i + 1 == raw.size()) {
            text += raw[i];
            continue;
        }
        const QChar next = raw[++i];
        text += next == u'n' ? u'\n' : next == u't' ? u'\t' : next;
    }
    return text;
}

// The string literals of one source file, comments left out; in C++,
// literals with only white space between them are one text, as the compiler
// joins them.
QList<Literal> stringLiterals(const QString& source, Language language) {
    QList<Literal> found;
    int line = 1;
    bool joinNext = false;
    qsizetype i = 0;
    const qsizetype size = source.size();
    const auto at = [&](qsizetype k) { return k < size ? source[k] : QChar(); };
    while (i < size) {
        const QChar c = source[i];
        if (c == u'\n') {
            ++line;
            ++i;
        } else if (c == u'/' && at(i + 1) == u'/') {
            while (i < size && source[i] != u'\n')
                ++i;
        } else if (c == u'/' && at(i + 1) == u'*') {
            i += 2;
            while (i < size && !(source[i] == u'*' && at(i + 1) == u'/'))
                line += source[i++] == u'\n' ? 1 : 0;
            i += 2;
        } else if (c == u'\'' && language == Language::cpp && i > 0 && source[i - 1].isDigit()) {
            ++i; // a digit separator: 15'000
        } else if (c == u'"' || c == u'\'') {
            const int startLine = line;
            qsizetype end = i + 1;
            while (end < size && source[end] != c) {
                if (source[end] == u'\\')
                    ++end;
                else if (source[end] == u'\n')
                    ++line;
                ++end;
            }
            const QString text = unescaped(QStringView(source).mid(i + 1, end - i - 1));
            i = end + 1;
            // A C++ character literal is no text.
            if (c == u'\'' && language == Language::cpp)
                continue;
            if (joinNext && !found.isEmpty())
                found.last().text += text;
            else
                found.append({startLine, text});
            joinNext = language == Language::cpp;
            continue;
        } else {
            if (!c.isSpace())
                joinNext = false;
            ++i;
        }
    }
    return found;
}

// "Mac" as a word ("TarvikMac" is the product and stays), and "menu bar".
bool speaksOfAnotherPlatform(const QString& text) {
    static const QRegularExpression words(uR"(\b(?:Macs?|macOS)\b|menu[ -]bar)"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression product(u"TarvikMac"_s);
    QString rest = text;
    rest.replace(product, QString());
    return words.match(rest).hasMatch();
}

struct Kept {
    QString file; // under src/
    QString text;
    const char* why;
};

// Texts that keep "Mac" on purpose.
const QList<Kept> kKept{
    {u"diagnostics/NetworkIdentity.cpp"_s, u"Mac"_s,
     "the host label when there is no host name: the phone receives it in the report and the "
     "service name"},
    {u"diagnostics/DiagnosticTexts.h"_s, u"Your Mac is accessible on the network"_s,
     "a check's description beside its name and id, shown nowhere"},
    {u"ui/onboarding/OnboardingTexts.qml"_s, u"Tap \"Add Mac\""_s,
     "the name of the button in Tarvik on the phone"},
};

bool isKept(const QString& file, const QString& text) {
    return std::any_of(kKept.cbegin(), kKept.cend(),
                       [&](const Kept& kept) { return kept.file == file && kept.text == text; });
}

QString sourceRoot() {
    return QStringLiteral(TARVIK_SOURCE_DIR);
}

// The literals of a file under src/.
QList<Literal> literalsOf(const QString& file) {
    QFile source(sourceRoot() + u'/' + file);
    if (!source.open(QIODevice::ReadOnly))
        return {};
    return stringLiterals(QString::fromUtf8(source.readAll()),
                          file.endsWith(u".qml") ? Language::qml : Language::cpp);
}

} // namespace

class TestUserTexts : public QObject {
    Q_OBJECT
private slots:
    void literals_data();
    void literals();
    void platformWords_data();
    void platformWords();
    void sourceTexts_data();
    void sourceTexts();
    void keptTextsStillThere();
};

// The reader itself, on the shapes the sources use.
void TestUserTexts::literals_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("qml");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("comment") << u"// \"this Mac\"\nx(\"a\"); /* \"b\" */"_s << false
                             << QStringList{u"a"_s};
    QTest::newRow("joined") << u"QStringLiteral(\"why my \"\n    \"Mac fails\")"_s << false
                            << QStringList{u"why my Mac fails"_s};
    QTest::newRow("not joined across code")
        << u"f(\"a\", \"b\") + \"c\""_s << false << QStringList{u"a"_s, u"b"_s, u"c"_s};
    QTest::newRow("digit separators")
        << u"x = 1'000'000 + 15'000; f(\"a\");"_s << false << QStringList{u"a"_s};
    QTest::newRow("escapes") << u"\"Tap \\\"Add\\\"\\nNext\" '\"'"_s << false
                             << QStringList{u"Tap \"Add\"\nNext"_s};
    QTest::newRow("qml single quotes")
        << u"text: 'one' + \"two\""_s << true << QStringList{u"one"_s, u"two"_s};
}

void TestUserTexts::literals() {
    QFETCH(QString, source);
    QFETCH(bool, qml);
    QFETCH(QStringList, expected);
    QStringList texts;
    for (const Literal& literal : stringLiterals(source, qml ? Language::qml : Language::cpp))
        texts << literal.text;
    QCOMPARE(texts, expected);
}

void TestUserTexts::platformWords_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("flagged");
    QTest::newRow("this Mac") << u" is now connected to this Mac."_s << true;
    QTest::newRow("Mac at a line's start") << u"Almost\nMac doesn't"_s << true;
    QTest::newRow("label") << u"Mac"_s << true;
    QTest::newRow("Macs") << u"Macs and phones"_s << true;
    QTest::newRow("macOS") << u"Needs macOS"_s << true;
    QTest::newRow("menu bar") << u"Runs invisibly in the menu bar"_s << true;
    QTest::newRow("Menu Bar") << u"Menu Bar"_s << true;
    QTest::newRow("product") << u"Quit TarvikMac"_s << false;
    QTest::newRow("product beside Mac") << u"TarvikMac on this Mac"_s << true;
    QTest::newRow("this computer") << u"Checking this computer..."_s << false;
    QTest::newRow("tray") << u"Runs invisibly in the system tray"_s << false;
    QTest::newRow("icon name") << u"menubar.rectangle"_s << false;
    QTest::newRow("word inside") << u"machine, Macro"_s << false;
}

void TestUserTexts::platformWords() {
    QFETCH(QString, text);
    QFETCH(bool, flagged);
    QCOMPARE(speaksOfAnotherPlatform(text), flagged);
}

void TestUserTexts::sourceTexts_data() {
    QTest::addColumn<QString>("file");
    const QDir root(sourceRoot());
    QDirIterator it(sourceRoot(), {u"*.cpp"_s, u"*.h"_s, u"*.qml"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext())
        files << root.relativeFilePath(it.next());
    files.sort();
    QVERIFY2(files.contains(u"ui/onboarding/OnboardingTexts.qml"_s),
             qPrintable(u"the sources are not at "_s + sourceRoot()));
    for (const QString& file : std::as_const(files))
        QTest::newRow(qPrintable(file)) << file;
}

void TestUserTexts::sourceTexts() {
    QFETCH(QString, file);
    QStringList wrong;
    for (const Literal& literal : literalsOf(file)) {
        if (speaksOfAnotherPlatform(literal.text) && !isKept(file, literal.text))
            wrong << u"line %1: \"%2\""_s.arg(literal.line).arg(literal.text);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u"; ")));
}

// A kept text that has gone leaves no hole for a new one to slip through.
void TestUserTexts::keptTextsStillThere() {
    for (const Kept& kept : kKept) {
        const QList<Literal> literals = literalsOf(kept.file);
        const bool there =
            std::any_of(literals.cbegin(), literals.cend(),
                        [&](const Literal& literal) { return literal.text == kept.text; });
        QVERIFY2(there, qPrintable(u"\"%1\" (%2) is no longer in %3"_s.arg(
                            kept.text, QString::fromUtf8(kept.why), kept.file)));
    }
}

QTEST_GUILESS_MAIN(TestUserTexts)
#include "tst_usertexts.moc"
