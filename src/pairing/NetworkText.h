#pragma once

#include <QString>
#include <QStringView>

// Text that came from the network, made safe for a console line, the log
// and the user's terminal: no line feed may start a forged line and no
// escape sequence may reach a terminal.

// True for C0 controls, DEL and C1 controls.
bool isControlCharacter(QChar c);

// Control characters written as \n, \r, \t or \xHH, and a backslash as \\,
// so what is shown is unambiguous and stays on one line.
QString escapeControlCharacters(QStringView text);

// The text with every control character left out.
QString removeControlCharacters(QStringView text);
