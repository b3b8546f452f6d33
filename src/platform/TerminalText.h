#pragma once

#include <QString>
#include <QStringView>

// Text from outside (etserver's output, the log) as a terminal may be
// given it: every control character but the line feed and the tab written
// as \xHH (a carriage return as \r), so colours, title sequences and carriage returns show as text
// instead of acting. U+2028/U+2029 and the bidirectional controls
// (U+202A-U+202E, U+2066-U+2069), which would reorder the line around
// them, as \uXXXX.
QString escapeForTerminal(QStringView text);

// Only the bidirectional controls written as \uXXXX: for a line that goes
// to a log rather than a terminal, which still shows it to a person.
QString escapeBidiControls(QStringView text);
