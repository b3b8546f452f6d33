#pragma once

#include <QString>

#include <optional>

// The XDG autostart entry that starts this program at login: a .desktop
// file in $XDG_CONFIG_HOME/autostart/ (~/.config/autostart/ when unset).
namespace AutostartEntry {

// The folder the desktop reads autostart entries from.
QString directory();
// The entry's full path in that folder.
QString path();

// The Exec value for `program`: quoted and escaped as desktop entries
// require when it holds spaces or other reserved characters. Nothing for
// a path with control characters: no escaping keeps one on its line.
std::optional<QString> execValue(const QString& program);
// How the entry names the program: the installed desktop entry's own
// command when that command is the executable that runs now, otherwise
// this executable's absolute path (a build folder). Nothing when that path
// cannot be written in an entry.
std::optional<QString> programCommand(const QString& runningExecutable);
// The whole file for that command.
QString text(const QString& command);

enum class Outcome { done, unsafePath, fileSystemRefused };
// Why an update failed, for a warning.
QString outcomeText(Outcome outcome);

// Writes or removes the entry so it exists exactly when `enabled`.
Outcome apply(bool enabled, const QString& runningExecutable);

} // namespace AutostartEntry
