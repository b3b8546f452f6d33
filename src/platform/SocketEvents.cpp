#include "platform/SocketEvents.h"

#include "platform/Console.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <sys/epoll.h>
#include <unistd.h>

namespace {
// Events taken from the kernel per pass; more wait for the next one.
constexpr int kBatchSize = 64;
} // namespace

SocketEvents::SocketEvents(QObject* parent)
    : QObject(parent)
    , m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
    if (m_epoll < 0)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_epoll), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SocketEvents::dispatch);
}

SocketEvents::~SocketEvents() {
    delete m_notifier; // lets go of the descriptor before it is closed
    if (m_epoll >= 0)
        ::close(m_epoll);
}

std::shared_ptr<SocketEvents> SocketEvents::forThisThread() {
    thread_local std::weak_ptr<SocketEvents> current;
    std::shared_ptr<SocketEvents> events = current.lock();
    if (!events) {
        events = std::make_shared<SocketEvents>();
        current = events;
    }
    return events;
}

std::uint64_t SocketEvents::watch(int fd, std::uint32_t events, Handler* handler) {
    if (m_epoll < 0)
        return 0;
    const std::uint64_t key = m_nextKey++;
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
        return 0;
    m_handlers.emplace(key, handler);
    return key;
}

bool SocketEvents::change(std::uint64_t key, int fd, std::uint32_t events) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    return m_epoll >= 0 && ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0;
}

void SocketEvents::forget(std::uint64_t key) {
    m_handlers.erase(key);
}

void SocketEvents::unwatch(std::uint64_t key, int fd) {
    if (m_handlers.erase(key) > 0 && m_epoll >= 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void SocketEvents::dispatch() {
    std::array<epoll_event, kBatchSize> events;
    int count;
    do {
        count = ::epoll_wait(m_epoll, events.data(), kBatchSize, 0);
    } while (count < 0 && errno == EINTR);
    // Every console line of the pass goes out in one write.
    const Console::Batch batch;
    m_isDispatching = true;
    for (int i = 0; i < count; ++i) {
        // Looked up for each event: an earlier handler may have ended a
        // later one's connection.
        const auto found = m_handlers.find(events[size_t(i)].data.u64);
        if (found != m_handlers.end())
            found->second->socketReady(events[size_t(i)].events);
    }
    m_isDispatching = false;
    for (auto& [context, work] : std::exchange(m_afterBatch, {})) {
        if (context)
            work();
    }
}

void SocketEvents::whenBatchEnds(QObject* context, std::function<void()> work) {
    if (m_isDispatching)
        m_afterBatch.emplace_back(context, std::move(work));
    else
        work();
}
