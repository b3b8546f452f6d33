// Times one status report as the pairing listener makes it (all six checks,
// the report, its JSON) against a loopback listener on the probe port, next
// to a bare TCP connect to the same port, and prints median and p99.
#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/SshProbe.h"
#include "pairing/PairingDefaults.h"
#include "platform/NetworkInterfaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <vector>

namespace {

constexpr int kRuns = 1000;
constexpr int kWarmUp = 50;

// Accepts and drops every connection on its own thread, so neither side
// of the comparison pays for the accepting.
class ListenerThread {
public:
    ListenerThread() {
        std::promise<quint16> port;
        auto ready = port.get_future();
        m_thread.reset(QThread::create([&port] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
                while (QTcpSocket* socket = server.nextPendingConnection()) {
                    socket->abort();
                    socket->deleteLater();
                }
            });
            port.set_value(server.serverPort());
            QEventLoop().exec();
        }));
        m_thread->start();
        m_port = ready.get();
    }
    ~ListenerThread() {
        m_thread->quit();
        m_thread->wait();
    }
    quint16 port() const { return m_port; }

private:
    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
};

qint64 bareConnect(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QElapsedTimer clock;
    clock.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::close(fd);
    const qint64 elapsed = clock.nsecsElapsed();
    return result == 0 ? elapsed : -1;
}

// The same connect through QTcpSocket and the event loop, as the probe
// makes it.
qint64 eventLoopConnect(quint16 port) {
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    QEventLoop loop;
    bool connected = false;
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] {
        connected = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    loop.exec();
    socket.abort();
    const qint64 elapsed = clock.nsecsElapsed();
    return connected ? elapsed : -1;
}

// The two biggest parts of a report, for the breakdown.
qint64 probeAlone(quint16 port) {
    QElapsedTimer clock;
    clock.start();
    SshProbe probe(QStringLiteral("127.0.0.1"), port, 2000);
    QEventLoop loop;
    bool reachable = false;
    QObject::connect(&probe, &SshProbe::finished, &loop, [&](bool answer) {
        reachable = answer;
        loop.quit();
    });
    probe.start();
    loop.exec();
    const qint64 elapsed = clock.nsecsElapsed();
    return reachable ? elapsed : -1;
}

qint64 interfaceWalk() {
    QElapsedTimer clock;
    clock.start();
    const QList<InterfaceAddress> entries = listIPv4Interfaces();
    const qint64 elapsed = clock.nsecsElapsed();
    return entries.isEmpty() ? -1 : elapsed;
}

qint64 statusReport(const DiagnosticInputs& inputs, qsizetype* bytes) {
    QElapsedTimer clock;
    clock.start();
    DiagnosticEngine engine(inputs);
    QEventLoop loop;
    QObject::connect(&engine, &DiagnosticEngine::finished, &loop, &QEventLoop::quit);
    engine.runAllChecks();
    loop.exec();
    const QByteArray json = encodeStatusResponse(engine.buildStatusResponse(kPairingPort));
    const qint64 elapsed = clock.nsecsElapsed();
    *bytes = json.size();
    return engine.checks().first().status.kind == DiagnosticStatus::Kind::passed ? elapsed : -1;
}

struct Figures {
    double medianUs = 0;
    double p99Us = 0;
};

Figures summarise(std::vector<qint64> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        const size_t index = std::min(samples.size() - 1, size_t(q * double(samples.size())));
        return double(samples[index]) / 1000.0;
    };
    return {at(0.5), at(0.99)};
}

bool prepareHome(const QString& home) {
    const QString ssh = home + QStringLiteral("/.ssh");
    QFile keys(ssh + QStringLiteral("/authorized_keys"));
    return QDir().mkpath(ssh) && ::chmod(QFile::encodeName(ssh).constData(), 0700) == 0 &&
           keys.open(QIODevice::WriteOnly) &&
           ::chmod(QFile::encodeName(keys.fileName()).constData(), 0600) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid() || !prepareHome(home.path())) {
        std::fprintf(stderr, "cannot prepare a temporary home\n");
        return 1;
    }
    ListenerThread listener;
    DiagnosticInputs config;
    config.homeDir = home.path();
    config.sshProbePort = listener.port();

    qsizetype bytes = 0;
    const quint16 port = listener.port();
    struct Measure {
        const char* label;
        std::function<qint64()> run;
        std::vector<qint64> samples;
    };
    // The first is the yardstick; the last is the report itself.
    std::vector<Measure> measures = {
        {"bare TCP connect (blocking socket)", [port] { return bareConnect(port); }, {}},
        {"TCP connect via QTcpSocket + event loop", [port] { return eventLoopConnect(port); }, {}},
        {"SSH probe alone (one of the six checks)", [port] { return probeAlone(port); }, {}},
        {"interface walk (two per report)", [] { return interfaceWalk(); }, {}},
        {"runAllChecks + build + encode", [&] { return statusReport(config, &bytes); }, {}},
    };
    for (int i = 0; i < kWarmUp + kRuns; ++i) {
        // Interleaved, so all see the same machine state.
        for (Measure& measure : measures) {
            const qint64 elapsed = measure.run();
            if (elapsed < 0) {
                std::fprintf(stderr, "run %d: %s failed\n", i, measure.label);
                return 1;
            }
            if (i >= kWarmUp)
                measure.samples.push_back(elapsed);
        }
    }

    std::printf("status report benchmark, %d runs (after %d warm-up), report %lld bytes\n", kRuns,
                kWarmUp, static_cast<long long>(bytes));
    std::vector<Figures> figures;
    for (const Measure& measure : measures) {
        figures.push_back(summarise(measure.samples));
        std::printf("  %-44s median %8.1f us   p99 %8.1f us\n", measure.label,
                    figures.back().medianUs, figures.back().p99Us);
    }
    const Figures& bare = figures[0];
    const Figures& loop = figures[1];
    const Figures& report = figures.back();
    std::printf("  report / bare connect: median %.2fx, p99 %.2fx (aim < 3x)\n",
                report.medianUs / bare.medianUs, report.p99Us / bare.p99Us);
    std::printf("  report / QTcpSocket connect: median %.2fx, p99 %.2fx\n",
                report.medianUs / loop.medianUs, report.p99Us / loop.p99Us);
    return 0;
}
