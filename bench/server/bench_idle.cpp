// How often `tarvikmac --headless` wakes up when nothing happens: the
// server (the stand-in etserver) running, the listener up, no client. Counts
// the context switches of every thread of the program over the idle time,
// beside those of the stand-in etserver as the floor of a process that
// only waits, and prints wake-ups per second and resident memory.
//
//   bench_idle [idle seconds, default 60] [program, default this build's]
#include "common/WakeUps.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <map>

namespace {
qint64 fieldKiB(const QString& file, const QByteArray& field) {
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 childOf(qint64 pid) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    return children.readAll().simplified().split(' ').value(0).toLongLong();
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TARVIK_EXECUTABLE);

    const TestWorld world;
    world.setAutoStart(true);
    QProcess tarvik;
    tarvik.setProcessEnvironment(world.headlessEnvironment());
    tarvik.setStandardOutputFile(QProcess::nullDevice());
    tarvik.setStandardErrorFile(QProcess::nullDevice());
    tarvik.start(program, {QStringLiteral("--headless")});
    if (!tarvik.waitForStarted() || !waitForTcpPort(world.config().pairingPort, 10'000)) {
        std::fprintf(stderr, "tarvikmac did not come up\n");
        return 1;
    }
    QThread::msleep(3000); // start-up settles
    const qint64 pid = tarvik.processId();
    const qint64 server = childOf(pid);
    const auto before = contextSwitches(pid);
    const auto serverBefore = contextSwitches(server);
    QThread::sleep(idleSeconds);
    const long long wakeUps = wakeUpsBetween(before, contextSwitches(pid));
    const long long serverWakeUps = wakeUpsBetween(serverBefore, contextSwitches(server));
    std::printf("idle %d s, server running, no client:\n", idleSeconds);
    std::printf("  tarvikmac --headless: %lld wake-ups, %.3f per second\n", wakeUps,
                double(wakeUps) / idleSeconds);
    std::printf("  stand-in etserver (a process that only waits): %lld wake-ups, %.3f per "
                "second\n",
                serverWakeUps, double(serverWakeUps) / idleSeconds);
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    std::printf(
        "  tarvikmac VmRSS %lld KiB, private dirty %lld KiB\n",
        static_cast<long long>(fieldKiB(proc + QStringLiteral("status"), "VmRSS")),
        static_cast<long long>(fieldKiB(proc + QStringLiteral("smaps_rollup"), "Private_Dirty")));
    tarvik.terminate();
    tarvik.waitForFinished(5000);
    return 0;
}
