#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Whether an etserver command line (argv[0] first) hands `pidFile` to
// --pidfile: the mark of a server started for that support folder. Paths
// are compared cleaned ("a//b/./c" is "a/b/c"); a relative one never
// matches, since ours is always absolute. Given twice, the last one counts.
bool namesPidFile(const QList<QByteArray>& arguments, const QString& pidFile);

// Whether `pid` is an etserver of this user started with `pidFile`: what
// a pid file names may be the user's own server, or any process that has
// taken over a stale id.
bool isServerOfPidFile(qint32 pid, const QString& pidFile);

// The etserver processes of this user that were started with `pidFile`,
// in ascending id order. Servers of other support folders, and the user's
// own Eternal Terminal server, are never listed.
QList<qint32> findEtserverProcesses(const QString& pidFile);

// What a pid file holds: the id, or why it holds none.
struct PidFileContent {
    enum class Problem {
        none, // read and held an id, or missing
        notRegular,
        symbolicLink,
        unreadable, // error says why
        tooLong,
        notText,
        noProcessId,
    };
    std::optional<qint32> pid;
    Problem problem = Problem::none;
    int error = 0;        // errno, for unreadable
    bool missing = false; // nothing at the path
};
// Never blocks and never follows a link: only a regular file is read.
PidFileContent readPidFile(const QString& path);
