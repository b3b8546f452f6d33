// The AvahiPoll adapter on its own: watches on a socket pair and timeouts,
// including the updates and frees Avahi makes from inside its callbacks.

#include "platform/AvahiQtPoll.h"

#include <QElapsedTimer>
#include <QTest>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>

namespace {

struct WatchProbe {
    std::function<void(AvahiWatch*, AvahiWatchEvent)> onEvent;
    QList<int> events;
};

void watchCallback(AvahiWatch* watch, int, AvahiWatchEvent event, void* userdata) {
    auto* probe = static_cast<WatchProbe*>(userdata);
    probe->events.append(event);
    if (probe->onEvent)
        probe->onEvent(watch, event);
}

struct TimeoutProbe {
    std::function<void(AvahiTimeout*)> onFire;
    int fired = 0;
};

void timeoutCallback(AvahiTimeout* timeout, void* userdata) {
    auto* probe = static_cast<TimeoutProbe*>(userdata);
    ++probe->fired;
    if (probe->onFire)
        probe->onFire(timeout);
}

struct timeval inMilliseconds(int ms) {
    struct timeval now = {};
    gettimeofday(&now, nullptr);
    long long micros = now.tv_usec + ms * 1000LL;
    now.tv_sec += static_cast<time_t>(micros / 1000000);
    now.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    return now;
}

// A connected pair of local stream sockets, closed on destruction.
struct SocketPair {
    int ours = -1;
    int peer = -1;
    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0) {
            ours = fds[0];
            peer = fds[1];
        }
    }
    ~SocketPair() {
        closePeer();
        if (ours >= 0)
            ::close(ours);
    }
    void send() const { QCOMPARE_EQ(::write(peer, "x", 1), 1); }
    void closePeer() {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
    }
};

// Lets the event loop run for a while so that any further events arrive.
void settle(int ms = 100) {
    QTest::qWait(ms);
}

} // namespace

class TestAvahiQtPoll : public QObject {
    Q_OBJECT
private slots:
    void watchReportsWhatHappened_data();
    void watchReportsWhatHappened();
    void watchEventsAreReadableOnlyInsideTheCallback();
    void updateInsideCallbackSwitchesDirection();
    void freeInsideOwnCallbackStopsIt();
    void freeOfAnotherWatchInsideCallback();
    void timeoutFiresOnceNotEarly();
    void disabledTimeoutWaitsForUpdate();
    void timeoutRearmedAndFreedInsideCallback();
    void leftoversAreReleasedWithThePoll();
};

void TestAvahiQtPoll::watchReportsWhatHappened_data() {
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("mustInclude");
    QTest::addColumn<int>("mustExclude");
    QTest::newRow("data arrives") << int(AVAHI_WATCH_IN) << "send" << int(AVAHI_WATCH_IN)
                                  << int(AVAHI_WATCH_OUT);
    QTest::newRow("room to write")
        << int(AVAHI_WATCH_OUT) << "" << int(AVAHI_WATCH_OUT) << int(AVAHI_WATCH_IN);
    QTest::newRow("peer hangs up")
        << int(AVAHI_WATCH_IN) << "close" << int(AVAHI_WATCH_HUP) << int(AVAHI_WATCH_OUT);
}

void TestAvahiQtPoll::watchReportsWhatHappened() {
    QFETCH(int, wanted);
    QFETCH(QString, action);
    QFETCH(int, mustInclude);
    QFETCH(int, mustExclude);

    AvahiQtPoll poll;
    SocketPair pair;
    QVERIFY(pair.ours >= 0);
    WatchProbe probe;
    // Stop listening after the first event, as a consumer of a level-triggered
    // poll would, so one event is exactly one callback.
    probe.onEvent = [&](AvahiWatch* watch, AvahiWatchEvent) {
        poll.poll()->watch_update(watch, AvahiWatchEvent{});
    };
    AvahiWatch* watch = poll.poll()->watch_new(
        poll.poll(), pair.ours, static_cast<AvahiWatchEvent>(wanted), &watchCallback, &probe);
    QVERIFY(watch);
    settle(20);
    if (action == u"send") {
        QCOMPARE(probe.events.size(), 0); // nothing before the data
        pair.send();
    } else if (action == u"close") {
        pair.closePeer();
    }
    QTRY_COMPARE(probe.events.size(), 1);
    settle();
    QCOMPARE(probe.events.size(), 1);
    QVERIFY2((probe.events[0] & mustInclude) == mustInclude,
             qPrintable(QString::number(probe.events[0])));
    QCOMPARE(probe.events[0] & mustExclude, 0);
    poll.poll()->watch_free(watch);
    QCOMPARE(poll.liveWatchCount(), 0);
}

void TestAvahiQtPoll::watchEventsAreReadableOnlyInsideTheCallback() {
    AvahiQtPoll poll;
    SocketPair pair;
    WatchProbe probe;
    int seenInside = -1;
    probe.onEvent = [&](AvahiWatch* watch, AvahiWatchEvent) {
        seenInside = poll.poll()->watch_get_events(watch);
        char byte;
        QCOMPARE_EQ(::read(pair.ours, &byte, 1), 1);
    };
    AvahiWatch* watch =
        poll.poll()->watch_new(poll.poll(), pair.ours, AVAHI_WATCH_IN, &watchCallback, &probe);
    pair.send();
    QTRY_COMPARE(probe.events.size(), 1);
    QCOMPARE(seenInside, int(AVAHI_WATCH_IN));
    QCOMPARE(int(poll.poll()->watch_get_events(watch)), 0);
    // Drained: no further callback although the watch is still on.
    settle();
    QCOMPARE(probe.events.size(), 1);
    poll.poll()->watch_free(watch);
}

void TestAvahiQtPoll::updateInsideCallbackSwitchesDirection() {
    AvahiQtPoll poll;
    SocketPair pair;
    WatchProbe probe;
    probe.onEvent = [&](AvahiWatch* watch, AvahiWatchEvent event) {
        if (event & AVAHI_WATCH_IN) {
            char byte;
            QCOMPARE_EQ(::read(pair.ours, &byte, 1), 1);
            poll.poll()->watch_update(watch, AVAHI_WATCH_OUT);
        } else {
            poll.poll()->watch_free(watch);
        }
    };
    poll.poll()->watch_new(poll.poll(), pair.ours, AVAHI_WATCH_IN, &watchCallback, &probe);
    pair.send();
    QTRY_COMPARE(probe.events.size(), 2);
    QCOMPARE(probe.events[0], int(AVAHI_WATCH_IN));
    QCOMPARE(probe.events[1], int(AVAHI_WATCH_OUT));
    QCOMPARE(poll.liveWatchCount(), 0);
    settle();
    QCOMPARE(probe.events.size(), 2);
}

void TestAvahiQtPoll::freeInsideOwnCallbackStopsIt() {
    AvahiQtPoll poll;
    SocketPair pair;
    WatchProbe probe;
    probe.onEvent = [&](AvahiWatch* watch, AvahiWatchEvent) {
        poll.poll()->watch_free(watch);
        // Avahi may still look at a watch it is freeing within the same call.
        QCOMPARE(int(poll.poll()->watch_get_events(watch)), int(AVAHI_WATCH_IN));
    };
    poll.poll()->watch_new(poll.poll(), pair.ours, AVAHI_WATCH_IN, &watchCallback, &probe);
    pair.send(); // left unread: the fd stays readable
    QTRY_COMPARE(probe.events.size(), 1);
    settle();
    QCOMPARE(probe.events.size(), 1);
    QCOMPARE(poll.liveWatchCount(), 0);
}

void TestAvahiQtPoll::freeOfAnotherWatchInsideCallback() {
    AvahiQtPoll poll;
    SocketPair pair;
    WatchProbe first;
    WatchProbe second;
    AvahiWatch* watches[2] = {};
    // Whichever fires first frees both; the other must then never fire.
    auto freeBoth = [&](AvahiWatch*, AvahiWatchEvent) {
        for (AvahiWatch*& watch : watches) {
            if (watch)
                poll.poll()->watch_free(watch);
            watch = nullptr;
        }
    };
    first.onEvent = freeBoth;
    second.onEvent = freeBoth;
    watches[0] =
        poll.poll()->watch_new(poll.poll(), pair.ours, AVAHI_WATCH_IN, &watchCallback, &first);
    watches[1] =
        poll.poll()->watch_new(poll.poll(), pair.ours, AVAHI_WATCH_IN, &watchCallback, &second);
    pair.send();
    QTRY_COMPARE(first.events.size() + second.events.size(), 1);
    settle();
    QCOMPARE(first.events.size() + second.events.size(), 1);
    QCOMPARE(poll.liveWatchCount(), 0);
}

void TestAvahiQtPoll::timeoutFiresOnceNotEarly() {
    AvahiQtPoll poll;
    TimeoutProbe probe;
    QElapsedTimer clock;
    qint64 firedAfter = -1;
    probe.onFire = [&](AvahiTimeout*) { firedAfter = clock.elapsed(); };
    clock.start();
    const struct timeval when = inMilliseconds(60);
    AvahiTimeout* timeout = poll.poll()->timeout_new(poll.poll(), &when, &timeoutCallback, &probe);
    QTRY_COMPARE(probe.fired, 1);
    QVERIFY2(firedAfter >= 55, qPrintable(QString::number(firedAfter)));
    settle(150);
    QCOMPARE(probe.fired, 1);
    poll.poll()->timeout_free(timeout);
    QCOMPARE(poll.liveTimeoutCount(), 0);
}

void TestAvahiQtPoll::disabledTimeoutWaitsForUpdate() {
    AvahiQtPoll poll;
    TimeoutProbe probe;
    AvahiTimeout* timeout =
        poll.poll()->timeout_new(poll.poll(), nullptr, &timeoutCallback, &probe);
    settle();
    QCOMPARE(probe.fired, 0);
    // A time already past fires at once; disabling again before the loop
    // runs cancels it.
    const struct timeval past = inMilliseconds(-1000);
    poll.poll()->timeout_update(timeout, &past);
    poll.poll()->timeout_update(timeout, nullptr);
    settle();
    QCOMPARE(probe.fired, 0);
    poll.poll()->timeout_update(timeout, &past);
    QTRY_COMPARE(probe.fired, 1);
    poll.poll()->timeout_free(timeout);
}

void TestAvahiQtPoll::timeoutRearmedAndFreedInsideCallback() {
    AvahiQtPoll poll;
    TimeoutProbe probe;
    probe.onFire = [&](AvahiTimeout* timeout) {
        if (probe.fired < 3) {
            const struct timeval next = inMilliseconds(10);
            poll.poll()->timeout_update(timeout, &next);
        } else {
            poll.poll()->timeout_free(timeout);
        }
    };
    const struct timeval when = inMilliseconds(10);
    poll.poll()->timeout_new(poll.poll(), &when, &timeoutCallback, &probe);
    QTRY_COMPARE(probe.fired, 3);
    QCOMPARE(poll.liveTimeoutCount(), 0);
    settle();
    QCOMPARE(probe.fired, 3);
}

void TestAvahiQtPoll::leftoversAreReleasedWithThePoll() {
    SocketPair pair;
    WatchProbe watchProbe;
    TimeoutProbe timeoutProbe;
    {
        AvahiQtPoll poll;
        const struct timeval when = inMilliseconds(0);
        poll.poll()->watch_new(poll.poll(), pair.ours, AVAHI_WATCH_IN, &watchCallback, &watchProbe);
        poll.poll()->timeout_new(poll.poll(), &when, &timeoutCallback, &timeoutProbe);
        pair.send();
        QCOMPARE(poll.liveWatchCount(), 1);
        QCOMPARE(poll.liveTimeoutCount(), 1);
    }
    // Nothing fires for a poll that is gone (the sanitizer build checks the rest).
    settle();
    QCOMPARE(watchProbe.events.size(), 0);
    QCOMPARE(timeoutProbe.fired, 0);
}

QTEST_GUILESS_MAIN(TestAvahiQtPoll)
#include "tst_avahiqtpoll.moc"
