#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class QSocketNotifier;

// Many sockets behind one descriptor: an epoll set that the event loop
// watches through a single notifier. The loop then polls one descriptor
// however many connections are held, so an idle crowd costs nothing on
// each pass. Events are level-triggered; a handler forgotten while a batch
// is being dispatched gets none of that batch's remaining events.
class SocketEvents : public QObject {
    Q_OBJECT
public:
    class Handler {
    public:
        // `events` are the epoll bits that fired (EPOLLIN, EPOLLOUT, ...).
        virtual void socketReady(std::uint32_t events) = 0;

    protected:
        ~Handler() = default;
    };

    explicit SocketEvents(QObject* parent = nullptr);
    ~SocketEvents() override;

    // The set of the calling thread, shared by everyone who holds it: one
    // made when none is held, gone when the last holder lets go.
    static std::shared_ptr<SocketEvents> forThisThread();

    bool isValid() const { return m_epoll >= 0; }
    // Watches `fd` for `events`; returns the key to change or forget it by,
    // 0 when the kernel refused.
    std::uint64_t watch(int fd, std::uint32_t events, Handler* handler);
    // What `fd` (watched under `key`) is watched for; 0 pauses it.
    bool change(std::uint64_t key, int fd, std::uint32_t events);
    // Stops delivering to the handler. The caller closes `fd` right after,
    // which takes it out of the set without another system call.
    void forget(std::uint64_t key);
    // Like forget(), for a descriptor that stays open.
    void unwatch(std::uint64_t key, int fd);

    qsizetype watched() const { return qsizetype(m_handlers.size()); }

    // Calls `work` once the batch being dispatched is over (at once outside
    // one), unless `context` is gone by then: for work that every event of
    // a pass can share, which then waits until the pass has been read.
    void whenBatchEnds(QObject* context, std::function<void()> work);

private:
    void dispatch();

    int m_epoll = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::unordered_map<std::uint64_t, Handler*> m_handlers;
    std::uint64_t m_nextKey = 1;
    bool m_isDispatching = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_afterBatch;
};
