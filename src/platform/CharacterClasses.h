#pragma once

#include <QChar>

// Characters that must not act when outside text is shown: the one test of
// each class that every escaper and every check shares.

// C0 controls, DEL and C1 controls.
inline bool isControlCharacter(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f);
}

// U+2028 and U+2029, which Qt and many viewers show as line breaks.
inline bool isUnicodeLineBreak(QChar c) {
    return c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// The bidirectional embeddings, overrides and isolates (U+202A-U+202E,
// U+2066-U+2069), which reorder the text around them.
constexpr bool isBidiControl(char32_t u) {
    return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}
