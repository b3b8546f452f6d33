#include "platform/ProcessEnding.h"

#include "platform/Processes.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Where no pidfd can be had: how often the process is looked for.
constexpr int kPollIntervalMs = 20;

int openPidfd(qint32 pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    return -1;
#endif
}
} // namespace

ProcessEnding::ProcessEnding(qint32 pid, Timing timing, QObject* parent)
    : QObject(parent)
    , m_pid(pid)
    , m_timing(timing) {
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    m_poll.setInterval(kPollIntervalMs);
}

ProcessEnding::~ProcessEnding() {
    if (m_pidfd >= 0)
        ::close(m_pidfd);
}

void ProcessEnding::start() {
    if (m_finished || m_deadline.isActive() || m_poll.isActive() || m_exitNotifier)
        return;
    // Opened before the signal: the id cannot be handed on while it is held.
    m_pidfd = m_pid > 0 ? openPidfd(m_pid) : -1;
    if (m_pidfd >= 0) {
        m_exitNotifier = new QSocketNotifier(qintptr(m_pidfd), QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &ProcessEnding::finish);
    } else {
        connect(&m_poll, &QTimer::timeout, this, &ProcessEnding::check);
        m_poll.start();
    }
    connect(&m_deadline, &QTimer::timeout, this, &ProcessEnding::graceOver);
    Processes::sendSignal(m_pid, SIGTERM);
    m_deadline.start(m_timing.graceMs);
    // One already gone says so at once, from the event loop as always.
    if (!Processes::exists(m_pid))
        QMetaObject::invokeMethod(this, &ProcessEnding::finish, Qt::QueuedConnection);
}

void ProcessEnding::processEnded() {
    finish();
}

void ProcessEnding::check() {
    if (!Processes::exists(m_pid))
        finish();
}

void ProcessEnding::graceOver() {
    if (m_finished)
        return;
    if (m_killed) {
        finish(); // SIGKILL's wait is over too
        return;
    }
    if (!Processes::exists(m_pid))
        return finish();
    emit killing();
    m_killed = true;
    Processes::sendSignal(m_pid, SIGKILL);
    if (m_timing.afterKillMs <= 0)
        return finish();
    m_deadline.start(m_timing.afterKillMs);
}

void ProcessEnding::finish() {
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_poll.stop();
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    emit finished(m_killed);
}
