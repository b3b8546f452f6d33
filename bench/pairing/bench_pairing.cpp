// Status requests over loopback against `tarvikmac --headless`, beside nginx
// serving a file of the same size: first while one peer holds a crowd of
// idle connections from the same address (reopening any that are closed),
// then at several numbers of concurrent clients; and the resident memory
// of tarvikmac idle, under that load and at its peak. Prints its figures;
// never fails on a number.
//
//   bench_pairing [--seconds N] [--levels 1,50,200,1000] [--crowd 1000]
//
// BENCH_TARVIK_LOG=FILE keeps the program's console; BENCH_DEBUG=1 prints
// the first failed answer of each run.
#include "platform/DescriptorLimit.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {
const QByteArray kRequest = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// A figure of /proc/PID/status in KiB: "VmRSS" now, "VmHWM" at its peak.
qint64 statusKiB(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

qint64 residentKiB(qint64 pid) {
    return statusKiB(pid, "VmRSS");
}

// One request on a fresh connection: the listener answers and closes.
QByteArray fetchOnce(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(3000))
        return {};
    socket.write(kRequest);
    QByteArray answer;
    while (socket.waitForReadyRead(5000))
        answer += socket.readAll();
    return answer + socket.readAll();
}

struct Figures {
    qint64 ok = 0;
    qint64 failed = 0;
    double seconds = 0;
    std::vector<double> latenciesMs;
};

// `clients` sockets on this thread's event loop, each sending one request
// per connection, again and again, for `seconds`.
class LoadRun : public QObject {
public:
    LoadRun(quint16 port, int clients, double seconds, qsizetype expectedBytes)
        : m_port(port)
        , m_clients(clients)
        , m_durationMs(qint64(seconds * 1000))
        , m_expected(expectedBytes) {}

    Figures run(const std::function<void()>& sample) {
        QEventLoop loop;
        m_loop = &loop;
        m_clock.start();
        m_active = m_clients;
        for (int i = 0; i < m_clients; ++i)
            startOne();
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, &loop, sample);
        sampler.start(50);
        loop.exec();
        m_figures.seconds = double(m_clock.elapsed()) / 1000.0;
        return m_figures;
    }

private:
    void nextOrStop() {
        if (m_clock.elapsed() < m_durationMs)
            startOne();
        else if (--m_active == 0)
            m_loop->quit();
    }

    void startOne() {
        auto* socket = new QTcpSocket(this);
        auto begun = std::make_shared<QElapsedTimer>();
        auto received = std::make_shared<QByteArray>();
        begun->start();
        QObject::connect(socket, &QTcpSocket::connected, socket,
                         [socket] { socket->write(kRequest); });
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [socket, received] { *received += socket->readAll(); });
        auto done = [this, socket, begun, received] {
            if (socket->property("done").toBool())
                return;
            socket->setProperty("done", true);
            *received += socket->readAll();
            if (received->size() == m_expected && received->startsWith("HTTP/1.1 200 OK")) {
                ++m_figures.ok;
                m_figures.latenciesMs.push_back(double(begun->nsecsElapsed()) / 1e6);
            } else {
                if (m_figures.failed == 0 && qEnvironmentVariableIsSet("BENCH_DEBUG"))
                    std::fprintf(stderr, "first failure: %s; %d bytes: %s\n",
                                 qPrintable(socket->errorString()), int(received->size()),
                                 received->left(200).constData());
                ++m_figures.failed;
            }
            socket->deleteLater();
            QTimer::singleShot(0, this, [this] { nextOrStop(); });
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, done);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket,
                         [socket, done](QAbstractSocket::SocketError error) {
                             if (error != QAbstractSocket::RemoteHostClosedError ||
                                 socket->state() == QAbstractSocket::UnconnectedState)
                                 done();
                         });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    int m_clients;
    qint64 m_durationMs;
    qsizetype m_expected;
    int m_active = 0;
    QElapsedTimer m_clock;
    QEventLoop* m_loop = nullptr;
    Figures m_figures;
};

// `size` idle connections from one address that send nothing and connect
// again as soon as the server closes one: a peer holding the room.
class IdleCrowd : public QObject {
public:
    IdleCrowd(quint16 port, int size)
        : m_port(port) {
        for (int i = 0; i < size; ++i) {
            auto* socket = new QTcpSocket(this);
            QObject::connect(socket, &QTcpSocket::connected, this, [this] { ++m_connected; });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --m_connected;
                ++m_closedByServer;
                QTimer::singleShot(0, socket, [this, socket] { open(socket); });
            });
            open(socket);
        }
    }
    // Waits, running the event loop, until all are connected or time is up.
    bool waitConnected(int size, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (m_connected < size && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return m_connected >= size;
    }
    int connected() const { return m_connected; }
    qint64 closedByServer() const { return m_closedByServer; }

private:
    void open(QTcpSocket* socket) {
        socket->abort();
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    int m_connected = 0;
    qint64 m_closedByServer = 0;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

void printFigures(const char* target, int clients, const Figures& f) {
    std::printf("%-10s %7d %9.2f %9.2f %10.0f %8lld %8lld\n", target, clients,
                percentile(f.latenciesMs, 0.5), percentile(f.latenciesMs, 0.99),
                double(f.ok) / f.seconds, static_cast<long long>(f.ok),
                static_cast<long long>(f.failed));
}

// While `crowdSize` idle connections are held: one status request after
// another, each on a fresh connection, for `seconds`.
void runCrowd(const char* target, quint16 port, int crowdSize, double seconds,
              qsizetype expectedBytes, const std::function<void()>& sample) {
    IdleCrowd crowd(port, crowdSize);
    const bool full = crowd.waitConnected(crowdSize, 10'000);
    LoadRun phone(port, 1, seconds, expectedBytes);
    const Figures f = phone.run(sample);
    std::printf("%-10s %7d %9.2f %9.2f %9.2f %8lld %8lld %9d %9lld%s\n", target, crowdSize,
                percentile(f.latenciesMs, 0.5), percentile(f.latenciesMs, 0.99),
                percentile(f.latenciesMs, 1.0), static_cast<long long>(f.ok),
                static_cast<long long>(f.failed), crowd.connected(),
                static_cast<long long>(crowd.closedByServer()),
                full ? "" : "  (crowd not all connected)");
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A crowd of a thousand, the clients and their servers need room.
    const long descriptors = raiseOpenFileLimit();
    double seconds = 5;
    int crowdSize = 1000;
    QList<int> levels = {1, 50, 200, 1000};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toDouble();
        if (args[i] == QLatin1String("--crowd"))
            crowdSize = args[i + 1].toInt();
        if (args[i] == QLatin1String("--levels")) {
            levels.clear();
            for (const QString& level : args[i + 1].split(u','))
                levels.append(level.toInt());
        }
    }

    // Its own folders, ports and stand-in etserver, which the program starts.
    const TestWorld world;
    world.setAutoStart(true);
    const QString root = world.path();
    for (const char* sub : {"nginx/logs", "www"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    const quint16 pairingPort = world.config().pairingPort;

    QProcess tarvik;
    tarvik.setProcessEnvironment(world.headlessEnvironment());
    const QString tarvikLog = qEnvironmentVariable("BENCH_TARVIK_LOG", QProcess::nullDevice());
    tarvik.setStandardOutputFile(tarvikLog);
    tarvik.setStandardErrorFile(tarvikLog, QIODevice::Append);
    tarvik.start(QStringLiteral(TARVIK_EXECUTABLE), {QStringLiteral("--headless")});
    if (!tarvik.waitForStarted() || !waitForTcpPort(pairingPort, 10'000)) {
        std::fprintf(stderr, "tarvikmac did not come up on port %u\n", pairingPort);
        return 1;
    }
    const QByteArray sample = fetchOnce(pairingPort);
    const qsizetype headerEnd = sample.indexOf("\r\n\r\n");
    if (!sample.startsWith("HTTP/1.1 200 OK") || headerEnd < 0) {
        std::fprintf(stderr, "unexpected status answer: %s\n", sample.constData());
        return 1;
    }
    const QByteArray json = sample.mid(headerEnd + 4);

    // nginx serves the same bytes as a static file.
    const quint16 nginxPort = freeTcpPort();
    {
        QFile file(root + QStringLiteral("/www/status"));
        file.open(QIODevice::WriteOnly);
        file.write(json);
        // nginx's worker runs as an unprivileged user when we are root.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ExeGroup | QFile::ExeOther);
        QFile::setPermissions(root + QStringLiteral("/www"), QFile::ReadOwner | QFile::WriteOwner |
                                                                 QFile::ExeOwner | QFile::ExeGroup |
                                                                 QFile::ExeOther);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                            QFile::ReadOther);
    }
    const QString conf = root + QStringLiteral("/nginx/nginx.conf");
    {
        QFile file(conf);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("daemon off;\nworker_processes 1;\npid %1/nginx/nginx.pid;\n"
                                  "error_log %1/nginx/logs/error.log;\n"
                                  "events { worker_connections 4096; }\n"
                                  "http { access_log off; keepalive_timeout 0;\n"
                                  "  client_body_temp_path %1/nginx/body;\n"
                                  "  proxy_temp_path %1/nginx/proxy;\n"
                                  "  fastcgi_temp_path %1/nginx/fastcgi;\n"
                                  "  uwsgi_temp_path %1/nginx/uwsgi;\n"
                                  "  scgi_temp_path %1/nginx/scgi;\n"
                                  "  server { listen 127.0.0.1:%2; root %1/www;\n"
                                  "    location = /status { default_type application/json; } } }\n")
                       .arg(root)
                       .arg(nginxPort)
                       .toUtf8());
    }
    QProcess nginx;
    nginx.setProcessChannelMode(QProcess::MergedChannels);
    nginx.start(QStringLiteral("/usr/sbin/nginx"),
                {QStringLiteral("-p"), root + QStringLiteral("/nginx"), QStringLiteral("-e"),
                 root + QStringLiteral("/nginx/logs/error.log"), QStringLiteral("-c"), conf});
    const bool haveNginx = nginx.waitForStarted() && waitForTcpPort(nginxPort, 5000);
    const QByteArray nginxSample = haveNginx ? fetchOnce(nginxPort) : QByteArray();
    if (!haveNginx)
        std::fprintf(stderr, "nginx did not start: %s\n", nginx.readAll().constData());

    QThread::msleep(1000);
    const qint64 idleKiB = residentKiB(tarvik.processId());
    std::printf("status JSON: %lld bytes; tarvikmac answer %lld bytes, nginx answer %lld bytes\n",
                static_cast<long long>(json.size()), static_cast<long long>(sample.size()),
                static_cast<long long>(nginxSample.size()));
    std::printf("open-file limit of this benchmark: %ld\n", descriptors);
    std::printf("tarvikmac --headless VmRSS idle: %lld KiB\n\n", static_cast<long long>(idleKiB));

    qint64 peakKiB = idleKiB;
    const auto sampleTarvik = [&] { peakKiB = std::max(peakKiB, residentKiB(tarvik.processId())); };
    if (crowdSize > 0) {
        std::printf("One status request after another while a crowd of idle connections is "
                    "held:\n");
        std::printf("%-10s %7s %9s %9s %9s %8s %8s %9s %9s\n", "target", "crowd", "p50 ms",
                    "p99 ms", "max ms", "ok", "failed", "held", "reopened");
        runCrowd("tarvikmac", pairingPort, crowdSize, seconds, sample.size(), sampleTarvik);
        const qint64 crowdPeakKiB = peakKiB;
        if (haveNginx)
            runCrowd("nginx", nginxPort, crowdSize, seconds, nginxSample.size(), [] {});
        std::printf("tarvikmac VmRSS peak with the crowd: %lld KiB\n\n",
                    static_cast<long long>(crowdPeakKiB));
        QThread::msleep(500);
    }

    std::printf("Concurrent clients, each asking for the status again and again:\n");
    std::printf("%-10s %7s %9s %9s %10s %8s %8s\n", "target", "clients", "p50 ms", "p99 ms",
                "req/s", "ok", "failed");
    QList<QPair<double, double>> p99s;
    for (const int clients : levels) {
        LoadRun load(pairingPort, clients, seconds, sample.size());
        const Figures f = load.run(sampleTarvik);
        printFigures("tarvikmac", clients, f);
        double nginxP99 = 0;
        if (haveNginx) {
            LoadRun reference(nginxPort, clients, seconds, nginxSample.size());
            const Figures n = reference.run([] {});
            printFigures("nginx", clients, n);
            nginxP99 = percentile(n.latenciesMs, 0.99);
        }
        p99s.append({percentile(f.latenciesMs, 0.99), nginxP99});
    }
    if (haveNginx) {
        std::printf("\np99 tarvikmac / nginx:");
        for (qsizetype i = 0; i < levels.size(); ++i)
            std::printf("  %d clients %.2fx", levels[i],
                        p99s[i].second > 0 ? p99s[i].first / p99s[i].second : 0.0);
        std::printf("\n");
    }
    std::printf("\ntarvikmac --headless VmRSS peak sampled under load: %lld KiB; after load: %lld "
                "KiB; VmHWM (peak of the whole run): %lld KiB\n",
                static_cast<long long>(peakKiB),
                static_cast<long long>(residentKiB(tarvik.processId())),
                static_cast<long long>(statusKiB(tarvik.processId(), "VmHWM")));

    tarvik.terminate();
    tarvik.waitForFinished(5000);
    nginx.terminate();
    nginx.waitForFinished(3000);
    return 0;
}
