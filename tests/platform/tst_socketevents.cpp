// The epoll set behind one notifier and the console's gathered writes:
// what the pairing listener's crowd handling and its one write per answer
// rest on.
#include "platform/Console.h"
#include "platform/SocketEvents.h"

#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A socket pair whose first end is readable once something is written.
struct Pair {
    int fds[2] = {-1, -1};
    Pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds); }
    ~Pair() {
        for (const int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void poke() const { QCOMPARE(::write(fds[1], "x", 1), ssize_t(1)); }
};

class Recorder final : public SocketEvents::Handler {
public:
    virtual ~Recorder() = default;
    std::function<void()> onReady;
    int calls = 0;
    void socketReady(std::uint32_t) override {
        ++calls;
        if (onReady)
            onReady();
    }
};
} // namespace

class SocketEventsTest : public QObject {
    Q_OBJECT
private slots:
    void deliversToEachHandler();
    void handlerForgottenMidBatchGetsNothing();
    void pausedDescriptorIsQuiet();
    void oneSetPerThreadWhileHeld();
    void batchWritesItsLinesInOrderWhenTheOutermostEnds();
};

void SocketEventsTest::deliversToEachHandler() {
    SocketEvents events;
    QVERIFY(events.isValid());
    Pair first, second;
    Recorder a, b;
    QVERIFY(events.watch(first.fds[0], EPOLLIN, &a) != 0);
    QVERIFY(events.watch(second.fds[0], EPOLLIN, &b) != 0);
    QTest::qWait(50);
    QCOMPARE(a.calls + b.calls, 0); // idle sockets cost no call
    second.poke();
    QTRY_VERIFY(b.calls > 0);
    QCOMPARE(a.calls, 0);
}

void SocketEventsTest::handlerForgottenMidBatchGetsNothing() {
    // Both are ready in the same pass; whichever comes first ends the
    // other, which must not be called afterwards (it may be gone).
    SocketEvents events;
    Pair first, second;
    Recorder a, b;
    std::uint64_t keyA = events.watch(first.fds[0], EPOLLIN, &a);
    std::uint64_t keyB = events.watch(second.fds[0], EPOLLIN, &b);
    a.onReady = [&] {
        events.unwatch(keyB, second.fds[0]);
        events.unwatch(keyA, first.fds[0]);
    };
    b.onReady = [&] {
        events.unwatch(keyA, first.fds[0]);
        events.unwatch(keyB, second.fds[0]);
    };
    first.poke();
    second.poke();
    QTRY_COMPARE(a.calls + b.calls, 1);
    QTest::qWait(50);
    QCOMPARE(a.calls + b.calls, 1);
    QCOMPARE(events.watched(), 0);
}

void SocketEventsTest::pausedDescriptorIsQuiet() {
    SocketEvents events;
    Pair pair;
    Recorder recorder;
    const std::uint64_t key = events.watch(pair.fds[0], EPOLLIN, &recorder);
    QVERIFY(events.change(key, pair.fds[0], 0));
    pair.poke();
    QTest::qWait(50);
    QCOMPARE(recorder.calls, 0);
    // Level-triggered: what waited is reported once watched again.
    QVERIFY(events.change(key, pair.fds[0], EPOLLIN));
    QTRY_VERIFY(recorder.calls > 0);
}

void SocketEventsTest::oneSetPerThreadWhileHeld() {
    std::shared_ptr<SocketEvents> first = SocketEvents::forThisThread();
    std::shared_ptr<SocketEvents> second = SocketEvents::forThisThread();
    QCOMPARE(first.get(), second.get());
    const std::weak_ptr<SocketEvents> watcher = first;
    first.reset();
    second.reset();
    QVERIFY(watcher.expired()); // nobody holds it: its descriptor is closed
}

void SocketEventsTest::batchWritesItsLinesInOrderWhenTheOutermostEnds() {
    int pipeFds[2];
    QCOMPARE(::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    const auto pending = [&] {
        char buffer[256];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    };
    QByteArray inside, afterInner, afterOuter;
    {
        const Console::Batch outer;
        Console::writeLine(QStringLiteral("first"));
        {
            const Console::Batch inner;
            Console::writeLine(QStringLiteral("second"));
        }
        afterInner = pending();
        Console::writeLine(QStringLiteral("third"));
        inside = pending();
    }
    afterOuter = pending();
    Console::writeLine(QStringLiteral("alone"));
    const QByteArray alone = pending();
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    QCOMPARE(afterInner, QByteArray());
    QCOMPARE(inside, QByteArray());
    QCOMPARE(afterOuter, QByteArray("first\nsecond\nthird\n"));
    QCOMPARE(alone, QByteArray("alone\n"));
}

QTEST_GUILESS_MAIN(SocketEventsTest)
#include "tst_socketevents.moc"
