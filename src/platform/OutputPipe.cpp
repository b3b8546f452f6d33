#include "platform/OutputPipe.h"

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace {
// Room for a busy child's output over many intervals (the kernel's limit
// for an unprivileged process is 1 MiB by default).
constexpr int kPipeBytes = 1 << 20;
} // namespace

OutputPipe::OutputPipe(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent)
    , m_interval(interval) {}

OutputPipe::~OutputPipe() {
    closeWriteEnd();
    closeReadEnd();
}

bool OutputPipe::open() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
    // The child's writes block, as they would on a terminal or a journal.
    ::fcntl(m_writeEnd, F_SETFL, ::fcntl(m_writeEnd, F_GETFL) & ~O_NONBLOCK);
    ::fcntl(m_writeEnd, F_SETPIPE_SZ, kPipeBytes); // a smaller pipe still works
    m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &OutputPipe::readable);
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(m_interval);
    connect(m_pause, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
    return true;
}

void OutputPipe::closeWriteEnd() {
    if (m_writeEnd >= 0)
        ::close(std::exchange(m_writeEnd, -1));
}

void OutputPipe::readable() {
    readNow();
    // What comes next waits for the interval's end, read together then.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_pause->start();
    }
}

void OutputPipe::readNow() {
    if (m_readEnd < 0)
        return;
    QByteArray bytes;
    std::array<char, 65536> buffer{};
    bool ended = false;
    for (;;) {
        const ssize_t n = ::read(m_readEnd, buffer.data(), buffer.size());
        if (n > 0) {
            bytes.append(buffer.data(), n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // 0: every writer is gone; any other error ends the pipe too.
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (ended)
        closeReadEnd();
    if (!bytes.isEmpty())
        emit received(bytes);
    if (ended)
        emit finished();
}

void OutputPipe::closeReadEnd() {
    delete m_notifier;
    m_notifier = nullptr;
    if (m_pause)
        m_pause->stop();
    if (m_readEnd >= 0)
        ::close(std::exchange(m_readEnd, -1));
}
