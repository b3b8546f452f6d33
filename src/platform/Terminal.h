#pragma once

#include <QString>

#include <optional>

// The command line's own output: plain text to standard output or standard
// error, written at once (a live countdown must show without a newline).
namespace Terminal {

// True when standard output is a terminal (not a pipe or a file).
bool isInteractive();
// True when standard input is a terminal, where a person can answer.
bool inputIsInteractive();
// One line typed on standard input, without its line break; nothing at
// the end of input.
std::optional<QString> readLine();
// True when the locale's character set is UTF-8, so block glyphs show.
bool usesUtf8();

void write(const QString& text);
// Text from outside (the log): escaped when standard output is a terminal,
// byte for byte into a pipe or a file.
void writeOutside(const QString& text);
void writeLine(const QString& line);
void writeError(const QString& line);

} // namespace Terminal
