#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The pairing code a request offers. Only the first "token=" of the request
// line counts, so one request is one guess however many codes it carries.

// Where a "token=" value lies in a text: from just after the marker up to
// the next space, "&" or line break (or the text's end).
struct TokenValueSpan {
    qsizetype start = 0;
    qsizetype end = 0;
};

// The first "token=" value at or after `from`; nothing when there is none.
std::optional<TokenValueSpan> findTokenValue(QStringView text, qsizetype from = 0);

// The value after the first "token=", up to the next space, "&" or line
// break; empty when the line has no "token=".
QString offeredPairingCode(const QString& firstLine);

// True when `offered` begins with `code` (the phone may send a longer
// value). Takes the same time whatever the code's digits are.
bool offeredCodeMatches(const QString& offered, const QString& code);
