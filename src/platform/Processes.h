#pragma once

#include <QtGlobal>

// Signalling processes by id, as the clean-up paths need it.
namespace Processes {

// True when signal 0 reaches a live process. A zombie (dead, not yet
// reaped by its parent) counts as gone: it can no longer serve anything.
bool exists(qint32 pid);
// True when the process runs the executable "etserver" for this user: a
// stale pid file may name a process id that something else now has.
bool isOwnEtserver(qint32 pid);
// Sends `signal` and ignores every error (no such process, not ours).
void sendSignal(qint32 pid, int signal);
void pauseMs(int milliseconds);

} // namespace Processes
