#pragma once

#include <QString>

// What a desktop shows for a program's entry. `fileName` ("x.desktop") is
// the same in the autostart folder and among the installed applications.
struct DesktopEntry {
    QString fileName;
    QString name;
    QString comment;
    QString icon;
};

// The XDG autostart entry that starts a program at login: a .desktop file
// in $XDG_CONFIG_HOME/autostart/ (~/.config/autostart/ when unset).
namespace AutostartEntry {

// The folder the desktop reads autostart entries from.
QString directory();
// The entry's full path in that folder.
QString path(const DesktopEntry& entry);

// The Exec value for `program`: quoted and escaped as desktop entries
// require when it holds spaces or other reserved characters.
QString execValue(const QString& program);
// How the entry names the program: the installed desktop entry's own
// command when that command is the executable that runs now, otherwise
// this executable's absolute path (a build folder).
QString programCommand(const DesktopEntry& entry, const QString& runningExecutable);
// The whole file for that command.
QString text(const DesktopEntry& entry, const QString& command);

// Writes or removes the entry so it exists exactly when `enabled`; false
// when the file system refused.
bool apply(const DesktopEntry& entry, bool enabled, const QString& runningExecutable);

} // namespace AutostartEntry
