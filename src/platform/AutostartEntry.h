#pragma once

#include "platform/FileStepError.h"

#include <QString>

#include <optional>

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
// require when it holds spaces or other reserved characters. Nothing for
// a path with control characters: no escaping keeps one on its line.
std::optional<QString> execValue(const QString& program);
// How the entry names the program: the installed desktop entry's own
// command when that command is the executable that runs now, otherwise
// this executable's absolute path (a build folder). Nothing when that path
// cannot be written in an entry.
std::optional<QString> programCommand(const DesktopEntry& entry, const QString& runningExecutable);
// The whole file for that command.
QString text(const DesktopEntry& entry, const QString& command);

struct Outcome {
    enum class Kind {
        done,
        unsafePath,        // the program's path holds control characters
        fileSystemRefused, // see `failure`
    };
    Kind kind = Kind::done;
    // fileSystemRefused: the step, on the entry or its folder.
    std::optional<FileStepError> failure;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Writes or removes the entry so it exists exactly when `enabled`.
Outcome apply(const DesktopEntry& entry, bool enabled, const QString& runningExecutable);

} // namespace AutostartEntry
