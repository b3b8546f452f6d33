// Pushes etserver-like output through the supervisor's capture path (pipe,
// chunk decoding, log append and the 10,000-character window) and prints
// the throughput and the longest stall of the main thread.
#include "platform/Console.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

namespace {

struct Run {
    double seconds = 0;
    qint64 longestStallMs = 0;
    qsizetype finalLogSize = 0;
};

Run capture(qint64 bytes) {
    const TestWorld world; // its own folders and ports; autostart off

    qputenv("FAKE_ETSERVER_FLOOD_BYTES", QByteArray::number(bytes));
    qputenv("FAKE_ETSERVER_EXIT_AFTER_MS", "0");
    qputenv("FAKE_ETSERVER_SKIP_LISTEN", "1");

    ServerManager manager(world.config());
    Run run;
    // A 1 ms heartbeat: the longest gap between beats is the worst stall.
    QElapsedTimer beat;
    QTimer heartbeat;
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { run.longestStallMs = std::max(run.longestStallMs, beat.restart()); });
    QElapsedTimer clock;
    QObject::connect(&manager, &ServerManager::isRunningChanged, [&] {
        if (!manager.isRunning()) {
            run.seconds = double(clock.nsecsElapsed()) / 1e9;
            QCoreApplication::quit();
        }
    });
    clock.start();
    beat.start();
    heartbeat.start();
    manager.startServer();
    QCoreApplication::exec();
    run.finalLogSize = manager.logs().size();
    return run;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Console::setSink([](const QString&) {}); // measure the capture, not the terminal
    std::printf("%-10s %12s %14s %16s %12s\n", "output", "seconds", "MB/s", "longest stall",
                "log chars");
    for (const qint64 megabytes : {5, 50}) {
        const Run run = capture(megabytes * 1000 * 1000);
        std::printf("%7lld MB %12.3f %14.1f %13lld ms %12lld\n", static_cast<long long>(megabytes),
                    run.seconds, double(megabytes) / run.seconds,
                    static_cast<long long>(run.longestStallMs),
                    static_cast<long long>(run.finalLogSize));
    }
    return 0;
}
