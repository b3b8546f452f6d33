#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <functional>
#include <optional>

// Signalling processes by id, as the clean-up paths need it.
namespace Processes {

// True when signal 0 reaches a live process. A zombie (dead, not yet
// reaped by its parent) counts as gone: it can no longer serve anything.
bool exists(qint32 pid);
// True when the process is live, this user's and runs an executable named
// `name` (as ownProcessesNamed() reads it): a stale pid file may name a
// process id that something else now has.
bool isOwnProcessNamed(qint32 pid, const QByteArray& name);
// The live processes of this user whose executable name (as the kernel
// keeps it, at most 15 bytes) is `name`, in ascending id order; this
// process left out. Read from /proc: no helper program is started.
QList<qint32> ownProcessesNamed(const QByteArray& name);
// A process's arguments from /proc, argv[0] first; nothing when it cannot
// be read (gone, or another user's and hidden).
std::optional<QList<QByteArray>> commandLine(qint32 pid);
// Sends `signal` and ignores every error (no such process, not ours).
void sendSignal(qint32 pid, int signal);
void pauseMs(int milliseconds);

// Waits up to `timeoutMs` for a process to end; true once it has.
using ExitWait = std::function<bool(int timeoutMs)>;

// How one process is made to end.
struct Termination {
    // How long SIGTERM is given before SIGKILL follows.
    int graceMs = 0;
    // How long to wait once SIGKILL is sent (0: not at all).
    int afterKillMs = 0;
    // Called just before SIGKILL, to say why it comes.
    std::function<void()> beforeKill;
    // The wait; empty means polling exists(). A parent passes its own
    // wait, which also reaps the child.
    ExitWait waitForExit;
};

// The one SIGTERM, wait, SIGKILL step, waiting on the caller's thread: for
// an exit handler, when no event loop runs any more (ProcessEnding is the
// event loop's form). Returns true when SIGKILL was needed.
bool terminate(qint32 pid, const Termination& how);

} // namespace Processes
