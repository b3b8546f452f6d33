#pragma once

#include <QString>

#include <functional>

// The program's console: diagnostic lines on standard output, one a line.
// On a terminal, control characters in a line (etserver's own output
// carries colours and title sequences) are written escaped. Tests install
// a sink to read what would have been printed.
namespace Console {

void writeLine(const QString& line);

using Sink = std::function<void(const QString&)>;
// Replaces the destination of writeLine; an empty sink restores stdout.
void setSink(Sink sink);

} // namespace Console
