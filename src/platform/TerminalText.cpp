#include "platform/TerminalText.h"

#include "platform/CharacterClasses.h"

namespace {
QString escapedCodePoint(char16_t u) {
    return QStringLiteral("\\u%1").arg(int(u), 4, 16, QChar(u'0'));
}
} // namespace

QString escapeForTerminal(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\t') {
            shown += c;
        } else if (u == u'\r') {
            shown += QStringLiteral("\\r");
        } else if (isControlCharacter(c)) {
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QChar(u'0'));
        } else if (isUnicodeLineBreak(c) || isBidiControl(u)) {
            shown += escapedCodePoint(u);
        } else {
            shown += c;
        }
    }
    return shown;
}

QString escapeBidiControls(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (isBidiControl(c.unicode()))
            shown += escapedCodePoint(c.unicode());
        else
            shown += c;
    }
    return shown;
}
