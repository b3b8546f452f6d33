// What a start costs: `tarvikmac --version`, a control command (`status`,
// against a running program) and `tarvikmac --headless` from start to an
// accepting pairing listener, each beside a QtCore + QtNetwork floor
// program (bench_floor) doing the same in the same round; then the
// resident memory and the shared libraries of the idle headless program
// beside the floor's. Min and median over the rounds.
//
//   bench_startup [rounds, default 3] [program, default this build's]
#include "common/Series.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kRunsPerRound = 20;

bool tcpPortAccepts(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

// The median of `kRunsPerRound` runs of `program` to its exit, in ms.
double timeToExit(const QString& program, const QStringList& arguments,
                  const QProcessEnvironment& env) {
    std::vector<double> times;
    for (int i = 0; i < kRunsPerRound; ++i) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(program, arguments);
        process.waitForFinished(10'000);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// From start to a TCP port that accepts, in ms; the process is left running.
double timeToListen(QProcess& process, const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& env, quint16 port) {
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    while (clock.elapsed() < 10'000 && !tcpPortAccepts(port))
        QThread::usleep(200);
    return double(clock.nsecsElapsed()) / 1e6;
}

// The shared libraries a process has mapped: what every start pays to load.
double sharedLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libraries.insert(line.mid(slash));
    }
    return double(libraries.size());
}

void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

void print(const char* name, const Series& ours, const Series& floor, const char* unit) {
    std::printf("%-32s %9.2f %9.2f %9.2f %9.2f %7.2fx %s\n", name, ours.min(), ours.median(),
                floor.min(), floor.median(), ours.median() / floor.median(), unit);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TARVIK_EXECUTABLE);
    const QString floor = QStringLiteral(BENCH_FLOOR);

    Series version, floorVersion, command, listen, floorListen, memory, floorMemory, libraries,
        floorLibraries;
    for (int round = 0; round < rounds; ++round) {
        const TestWorld world;
        world.setAutoStart(true);
        const QProcessEnvironment env = world.headlessEnvironment();
        version.values.push_back(timeToExit(program, {QStringLiteral("--version")}, env));
        floorVersion.values.push_back(timeToExit(floor, {QStringLiteral("--version")}, env));

        QProcess headless;
        listen.values.push_back(timeToListen(headless, program, {QStringLiteral("--headless")}, env,
                                             world.config().pairingPort));
        const quint16 floorPort = freeTcpPort();
        QProcess floorProcess;
        floorListen.values.push_back(
            timeToListen(floorProcess, floor,
                         {QStringLiteral("--listen"), QString::number(floorPort)}, env, floorPort));
        // A control command against the program just started.
        command.values.push_back(timeToExit(program, {QStringLiteral("status")}, env));
        QThread::msleep(2000); // idle
        memory.values.push_back(double(residentKiBOf(headless.processId())) / 1024.0);
        floorMemory.values.push_back(double(residentKiBOf(floorProcess.processId())) / 1024.0);
        libraries.values.push_back(sharedLibraries(headless.processId()));
        floorLibraries.values.push_back(sharedLibraries(floorProcess.processId()));
        stop(headless);
        stop(floorProcess);
    }
    std::printf("%d rounds (median of %d runs each for the commands); min and median\n", rounds,
                kRunsPerRound);
    std::printf("%-32s %9s %9s %9s %9s %8s\n", "figure", "ours min", "ours med", "floor min",
                "floor med", "ratio");
    print("--version", version, floorVersion, "ms");
    print("status (control command)", command, floorVersion, "ms");
    print("--headless start to listener", listen, floorListen, "ms");
    print("--headless VmRSS idle", memory, floorMemory, "MiB");
    print("--headless shared libraries", libraries, floorLibraries, "mapped");
    return 0;
}
