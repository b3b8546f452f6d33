#pragma once

#include <QString>

// The XDG autostart entry that starts this program at login: a .desktop
// file in $XDG_CONFIG_HOME/autostart/ (~/.config/autostart/ when unset).
namespace AutostartEntry {

// The folder the desktop reads autostart entries from.
QString directory();
// The entry's full path in that folder.
QString path();

// The Exec value for `program`: quoted and escaped as desktop entries
// require when it holds spaces or other reserved characters.
QString execValue(const QString& program);
// How the entry names the program: the installed desktop entry's own
// command when that command is the executable that runs now, otherwise
// this executable's absolute path (a build folder).
QString programCommand(const QString& runningExecutable);
// The whole file for that command.
QString text(const QString& command);

// Writes or removes the entry so it exists exactly when `enabled`; false
// when the file system refused.
bool apply(bool enabled, const QString& runningExecutable);

} // namespace AutostartEntry
