#include "pairing/NetworkText.h"

#include <QList>
#include <QTextBoundaryFinder>

namespace {
bool isCombiningMark(char32_t u) {
    switch (QChar::category(u)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// `text` cut to at most `limit` code points, backing off to the start of
// the character (grapheme cluster) the cut would split, when there is one.
QString cutAtCharacter(const QString& text, qsizetype limit) {
    qsizetype end = 0;
    for (qsizetype points = 0; end < text.size() && points < limit; ++points)
        end += QChar::isHighSurrogate(text[end].unicode()) && end + 1 < text.size() ? 2 : 1;
    if (end == text.size())
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(end);
    if (!graphemes.isAtBoundary()) {
        const qsizetype previous = graphemes.toPreviousBoundary();
        if (previous > 0)
            end = previous;
    }
    return text.left(end);
}
} // namespace

QString escapeControlCharacters(QStringView text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\') {
            shown += QStringLiteral("\\\\");
        } else if (c == u'\n') {
            shown += QStringLiteral("\\n");
        } else if (c == u'\r') {
            shown += QStringLiteral("\\r");
        } else if (c == u'\t') {
            shown += QStringLiteral("\\t");
        } else if (isControlCharacter(c)) {
            shown += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QChar(u'0'));
        } else if (isUnicodeLineBreak(c)) {
            shown += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QChar(u'0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

QString removeControlCharacters(QStringView text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (!isControlCharacter(c))
            kept += c;
    }
    return kept;
}

QString cleanDeviceName(QStringView name) {
    QString kept;
    kept.reserve(name.size());
    int marks = 0;
    for (const uint u : name.toUcs4()) {
        if ((u < 0x10000 &&
             (isControlCharacter(QChar(char16_t(u))) || isUnicodeLineBreak(QChar(char16_t(u))))) ||
            isBidiControl(u))
            continue;
        if (isCombiningMark(u)) {
            if (++marks > kMaxCombiningMarks)
                continue;
        } else {
            marks = 0;
        }
        kept += QStringView(QChar::fromUcs4(u));
    }
    const QString whole = kept.trimmed();
    if (cutAtCharacter(whole, kDeviceNameMaxLength) == whole)
        return whole;
    // A cut name says so: the ellipsis takes the last place.
    return cutAtCharacter(whole, kDeviceNameMaxLength - 1).trimmed() + QChar(0x2026);
}
