#include "platform/TerminalText.h"

namespace {
bool isBidiControl(char16_t u) {
    return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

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
        } else if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) {
            shown += QStringLiteral("\\x%1").arg(int(u), 2, 16, QChar(u'0'));
        } else if (u == 0x2028 || u == 0x2029 || isBidiControl(u)) {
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
