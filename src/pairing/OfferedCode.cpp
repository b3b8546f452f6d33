#include "pairing/OfferedCode.h"

namespace {
constexpr QStringView kTokenMarker = u"token=";

bool endsValue(QChar c) {
    return c == u' ' || c == u'&' || c == u'\r' || c == u'\n';
}
} // namespace

std::optional<TokenValueSpan> findTokenValue(QStringView text, qsizetype from) {
    const qsizetype marker = text.indexOf(kTokenMarker, from);
    if (marker < 0)
        return std::nullopt;
    const qsizetype start = marker + kTokenMarker.size();
    qsizetype end = start;
    while (end < text.size() && !endsValue(text[end]))
        ++end;
    return TokenValueSpan{start, end};
}

QString offeredPairingCode(const QString& firstLine) {
    const std::optional<TokenValueSpan> value = findTokenValue(firstLine);
    if (!value)
        return {};
    return firstLine.sliced(value->start, value->end - value->start);
}

bool offeredCodeMatches(const QString& offered, const QString& code) {
    if (code.isEmpty())
        return false;
    // Every character of the code is compared, whatever matched before.
    char16_t difference = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t given = i < offered.size() ? offered[i].unicode() : 0;
        difference |= char16_t(given ^ code[i].unicode());
    }
    return offered.size() >= code.size() && difference == 0;
}
