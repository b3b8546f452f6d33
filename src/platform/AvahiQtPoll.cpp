#include "platform/AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <climits>

// The poll adapter defines Avahi's opaque watch and timeout types.
struct AvahiWatch {
    AvahiQtPoll* owner = nullptr;
    int fd = -1;
    AvahiWatchEvent wanted{};
    // What the current dispatch saw; zero outside a callback.
    AvahiWatchEvent happened{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* reader = nullptr;
    QSocketNotifier* writer = nullptr;
    int dispatchDepth = 0;
    bool isFreed = false;

    ~AvahiWatch() {
        retire(reader);
        retire(writer);
    }

    // A notifier may be retired from inside its own activated signal, so it
    // is cut loose now and deleted once control is back in the event loop.
    static void retire(QSocketNotifier* notifier) {
        if (!notifier)
            return;
        QObject::disconnect(notifier, nullptr, nullptr, nullptr);
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
};

struct AvahiTimeout {
    AvahiQtPoll* owner = nullptr;
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
    int dispatchDepth = 0;
    bool isFreed = false;

    ~AvahiTimeout() {
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
        timer->stop();
        timer->deleteLater();
    }
};

namespace {

// Avahi gives absolute wall-clock times; QTimer wants a delay. Rounded up,
// so the callback never runs before the time Avahi asked for.
int millisecondsUntil(const struct timeval& when) {
    struct timeval now = {};
    gettimeofday(&now, nullptr);
    const long long micros = (static_cast<long long>(when.tv_sec) - now.tv_sec) * 1000000LL +
                             (static_cast<long long>(when.tv_usec) - now.tv_usec);
    if (micros <= 0)
        return 0;
    return static_cast<int>(std::min<long long>((micros + 999) / 1000, INT_MAX));
}

} // namespace

void AvahiQtPoll::setEvents(AvahiWatch* watch, AvahiWatchEvent events) {
    QObject* context = &watch->owner->m_context;
    watch->wanted = events;
    const bool wantsRead = (events & AVAHI_WATCH_IN) != 0;
    const bool wantsWrite = (events & AVAHI_WATCH_OUT) != 0;
    if (wantsRead && !watch->reader) {
        watch->reader = new QSocketNotifier(watch->fd, QSocketNotifier::Read, context);
        QObject::connect(watch->reader, &QSocketNotifier::activated, context,
                         [watch] { watch->owner->dispatch(watch); });
    }
    if (wantsWrite && !watch->writer) {
        watch->writer = new QSocketNotifier(watch->fd, QSocketNotifier::Write, context);
        QObject::connect(watch->writer, &QSocketNotifier::activated, context,
                         [watch] { watch->owner->dispatch(watch); });
    }
    if (watch->reader)
        watch->reader->setEnabled(wantsRead);
    if (watch->writer)
        watch->writer->setEnabled(wantsWrite);
}

AvahiQtPoll::AvahiQtPoll() {
    m_api.userdata = this;
    m_api.watch_new = &AvahiQtPoll::watchNew;
    m_api.watch_update = &AvahiQtPoll::watchUpdate;
    m_api.watch_get_events = &AvahiQtPoll::watchGetEvents;
    m_api.watch_free = &AvahiQtPoll::watchFree;
    m_api.timeout_new = &AvahiQtPoll::timeoutNew;
    m_api.timeout_update = &AvahiQtPoll::timeoutUpdate;
    m_api.timeout_free = &AvahiQtPoll::timeoutFree;
}

// Whatever Avahi left behind is released here; the notifiers and timers go
// with m_context.
AvahiQtPoll::~AvahiQtPoll() {
    m_timeouts.clear();
    m_watches.clear();
}

int AvahiQtPoll::liveWatchCount() const {
    return static_cast<int>(std::count_if(m_watches.begin(), m_watches.end(),
                                          [](const auto& watch) { return !watch->isFreed; }));
}

int AvahiQtPoll::liveTimeoutCount() const {
    return static_cast<int>(std::count_if(m_timeouts.begin(), m_timeouts.end(),
                                          [](const auto& timeout) { return !timeout->isFreed; }));
}

AvahiWatch* AvahiQtPoll::watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent events,
                                  AvahiWatchCallback callback, void* userdata) {
    auto* self = static_cast<AvahiQtPoll*>(api->userdata);
    auto watch = std::make_unique<AvahiWatch>();
    watch->owner = self;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    setEvents(watch.get(), events);
    self->m_watches.push_back(std::move(watch));
    return self->m_watches.back().get();
}

void AvahiQtPoll::watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    if (!watch->isFreed)
        setEvents(watch, events);
}

AvahiWatchEvent AvahiQtPoll::watchGetEvents(AvahiWatch* watch) {
    return watch->happened;
}

void AvahiQtPoll::watchFree(AvahiWatch* watch) {
    if (watch->isFreed)
        return;
    watch->isFreed = true;
    if (watch->reader)
        watch->reader->setEnabled(false);
    if (watch->writer)
        watch->writer->setEnabled(false);
    if (watch->dispatchDepth == 0)
        watch->owner->release(watch);
}

void AvahiQtPoll::dispatch(AvahiWatch* watch) {
    if (watch->isFreed)
        return;
    // The notifier says only "readable" or "writable"; ask the kernel what
    // exactly happened so Avahi sees hang-ups and errors too.
    struct pollfd probe = {};
    probe.fd = watch->fd;
    probe.events = static_cast<short>(watch->wanted & (AVAHI_WATCH_IN | AVAHI_WATCH_OUT));
    if (::poll(&probe, 1, 0) <= 0)
        return;
    const int happened = probe.revents & (watch->wanted | AVAHI_WATCH_ERR | AVAHI_WATCH_HUP);
    if (happened == 0)
        return;

    ++watch->dispatchDepth;
    watch->happened = static_cast<AvahiWatchEvent>(happened);
    watch->callback(watch, watch->fd, watch->happened, watch->userdata);
    watch->happened = AvahiWatchEvent{};
    --watch->dispatchDepth;
    if (watch->isFreed && watch->dispatchDepth == 0)
        release(watch);
}

AvahiTimeout* AvahiQtPoll::timeoutNew(const AvahiPoll* api, const struct timeval* tv,
                                      AvahiTimeoutCallback callback, void* userdata) {
    auto* self = static_cast<AvahiQtPoll*>(api->userdata);
    auto timeout = std::make_unique<AvahiTimeout>();
    timeout->owner = self;
    timeout->callback = callback;
    timeout->userdata = userdata;
    timeout->timer = new QTimer(&self->m_context);
    timeout->timer->setSingleShot(true);
    timeout->timer->setTimerType(Qt::PreciseTimer);
    AvahiTimeout* raw = timeout.get();
    QObject::connect(timeout->timer, &QTimer::timeout, &self->m_context,
                     [raw] { raw->owner->dispatch(raw); });
    self->m_timeouts.push_back(std::move(timeout));
    timeoutUpdate(raw, tv);
    return raw;
}

void AvahiQtPoll::timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) {
    if (timeout->isFreed)
        return;
    if (tv)
        timeout->timer->start(millisecondsUntil(*tv));
    else
        timeout->timer->stop();
}

void AvahiQtPoll::timeoutFree(AvahiTimeout* timeout) {
    if (timeout->isFreed)
        return;
    timeout->isFreed = true;
    timeout->timer->stop();
    if (timeout->dispatchDepth == 0)
        timeout->owner->release(timeout);
}

void AvahiQtPoll::dispatch(AvahiTimeout* timeout) {
    if (timeout->isFreed)
        return;
    // Avahi's contract: an expired timeout stays off until updated again,
    // which the single-shot timer already does.
    ++timeout->dispatchDepth;
    timeout->callback(timeout, timeout->userdata);
    --timeout->dispatchDepth;
    if (timeout->isFreed && timeout->dispatchDepth == 0)
        release(timeout);
}

void AvahiQtPoll::release(AvahiWatch* watch) {
    std::erase_if(m_watches, [watch](const auto& owned) { return owned.get() == watch; });
}

void AvahiQtPoll::release(AvahiTimeout* timeout) {
    std::erase_if(m_timeouts, [timeout](const auto& owned) { return owned.get() == timeout; });
}
