#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

// The pairing code drawn large for a terminal: five rows of `glyph` cells,
// each digit ten columns wide with two columns between digits. A character
// that is not a digit is drawn as an empty cell of the same width, so the
// rows always stay aligned.
QStringList renderBigDigits(const QString& code, QChar glyph);

// Rows, columns between digits and columns per digit of that drawing.
inline constexpr int kBigDigitRows = 5;
inline constexpr int kBigDigitWidth = 10;
inline constexpr int kBigDigitGap = 2;
