#include "platform/JobQueue.h"

#include <QMetaObject>
#include <QThreadPool>

#include <deque>
#include <mutex>
#include <utility>

struct JobQueue::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr; // null once the queue has gone
    std::deque<std::function<Delivery()>> jobs;
    bool isDraining = false;

    // The worker's loop: each job in turn until none is left.
    static void drain(const std::shared_ptr<Shared>& shared) {
        for (;;) {
            std::function<Delivery()> job;
            {
                const std::lock_guard lock(shared->mutex);
                if (shared->jobs.empty()) {
                    shared->isDraining = false;
                    return;
                }
                job = std::move(shared->jobs.front());
                shared->jobs.pop_front();
            }
            Delivery delivery = job();
            // Posted under the lock, so the receiver cannot go in between;
            // one that goes later takes its posted events with it.
            const std::lock_guard lock(shared->mutex);
            if (shared->receiver && delivery)
                QMetaObject::invokeMethod(shared->receiver, std::move(delivery),
                                          Qt::QueuedConnection);
        }
    }
};

JobQueue::JobQueue(QObject* receiver)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->receiver = receiver;
}

JobQueue::~JobQueue() {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->receiver = nullptr;
    m_shared->jobs.clear();
}

void JobQueue::post(std::function<Delivery()> job) {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->jobs.push_back(std::move(job));
    if (std::exchange(m_shared->isDraining, true))
        return;
    QThreadPool::globalInstance()->start([shared = m_shared] { Shared::drain(shared); });
}
