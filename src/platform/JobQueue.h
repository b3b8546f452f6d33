#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Runs jobs that may wait (for a lock another process holds, a file that
// keeps changing) off the caller's thread, one at a time and in the order
// given, and hands each one's result back on the receiver's thread. The
// thread comes from the global pool only while jobs wait, so nothing waits
// for it to end: a queue that goes drops the jobs not yet started and the
// result of the one under way, which still ends on its own.
class JobQueue {
public:
    explicit JobQueue(QObject* receiver);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // What a job hands back: run on the receiver's thread.
    using Delivery = std::function<void()>;
    // `job` runs on the worker after the jobs before it; its delivery
    // then on the receiver's thread, from its event loop.
    void post(std::function<Delivery()> job);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};
