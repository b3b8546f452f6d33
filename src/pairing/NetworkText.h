#pragma once

#include "platform/CharacterClasses.h"

#include <QString>
#include <QStringView>

// Text that came from the network, made safe for a console line, the log
// and the user's terminal: no line feed may start a forged line and no
// escape sequence may reach a terminal.

// Control characters written as \n, \r, \t or \xHH, U+2028/U+2029 as
// \u2028/\u2029, and a backslash as \\, so what is shown is unambiguous
// and stays on one line.
QString escapeControlCharacters(QStringView text);

// The text with every control character left out.
QString removeControlCharacters(QStringView text);

// The longest device name kept, in code points.
inline constexpr qsizetype kDeviceNameMaxLength = 64;
// Combining marks kept on one character; more only pile up over the text
// around it.
inline constexpr int kMaxCombiningMarks = 3;

// A phone's name as it is stored, logged and shown: without control
// characters, bidirectional controls (which would reorder the sentence
// around it), U+2028/U+2029, and combining marks beyond a few per
// character; trimmed, and cut at a character boundary to end in "…" within
// kDeviceNameMaxLength code points. May come out empty.
QString cleanDeviceName(QStringView name);
