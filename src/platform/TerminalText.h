#pragma once

#include <QString>
#include <QStringView>

// Text from outside (etserver's output, the log) as a terminal may be
// given it: every control character but the line feed and the tab written
// as \xHH (a carriage return as \r), so colours, title sequences and carriage returns show as text
// instead of acting. U+2028/U+2029 as \u2028/\u2029.
QString escapeForTerminal(QStringView text);
