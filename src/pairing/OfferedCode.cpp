#include "pairing/OfferedCode.h"

namespace {
const QString kTokenMarker = QStringLiteral("token=");

bool endsValue(QChar c) {
    return c == u' ' || c == u'&' || c == u'\r' || c == u'\n';
}
} // namespace

QString offeredPairingCode(const QString& firstLine) {
    const qsizetype marker = firstLine.indexOf(kTokenMarker);
    if (marker < 0)
        return {};
    const qsizetype start = marker + kTokenMarker.size();
    qsizetype end = start;
    while (end < firstLine.size() && !endsValue(firstLine[end]))
        ++end;
    return firstLine.sliced(start, end - start);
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
