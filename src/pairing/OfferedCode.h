#pragma once

#include <QString>

// The pairing code a request offers. Only the first "token=" of the request
// line counts, so one request is one guess however many codes it carries.

// The value after the first "token=", up to the next space, "&" or line
// break; empty when the line has no "token=".
QString offeredPairingCode(const QString& firstLine);

// True when `offered` begins with `code` (the phone may send a longer
// value). Takes the same time whatever the code's digits are.
bool offeredCodeMatches(const QString& offered, const QString& code);
