#pragma once

#include <avahi-common/watch.h>

#include <QObject>

#include <memory>
#include <vector>

// Avahi's event-loop abstraction served by Qt: file descriptor watches on
// QSocketNotifier and timeouts on QTimer, so every Avahi callback runs on the
// thread that owns this object. Avahi may update or free a watch or timeout
// from inside its own callback; such frees are deferred until the callback
// has returned. Destroy every Avahi object that uses poll() before this.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    // The table to hand to avahi_client_new().
    const AvahiPoll* poll() const { return &m_api; }

    // Watches and timeouts created and not yet freed (for leak checks).
    int liveWatchCount() const;
    int liveTimeoutCount() const;

private:
    friend struct AvahiWatch;
    friend struct AvahiTimeout;

    static AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                                AvahiWatchCallback callback, void* userdata);
    static void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events);
    static AvahiWatchEvent watchGetEvents(AvahiWatch* watch);
    static void watchFree(AvahiWatch* watch);
    static AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv,
                                    AvahiTimeoutCallback callback, void* userdata);
    static void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv);
    static void timeoutFree(AvahiTimeout* timeout);

    static void setEvents(AvahiWatch* watch, AvahiWatchEvent events);
    void dispatch(AvahiWatch* watch);
    void dispatch(AvahiTimeout* timeout);
    void release(AvahiWatch* watch);
    void release(AvahiTimeout* timeout);

    // Parent of every notifier and timer, destroyed last: objects retired
    // from inside their own signal are deleted later, but never after us.
    QObject m_context;
    AvahiPoll m_api{};
    std::vector<std::unique_ptr<AvahiWatch>> m_watches;
    std::vector<std::unique_ptr<AvahiTimeout>> m_timeouts;
};
