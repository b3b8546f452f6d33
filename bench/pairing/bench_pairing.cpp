// Status requests over loopback against `tarvikmac --headless`, beside nginx
// serving a file of the same size, at several numbers of concurrent
// clients; and the resident memory of tarvikmac idle and under that load.
// Prints its figures; never fails on a number.
//
//   bench_pairing [--seconds N] [--levels 1,50,200]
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

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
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
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    double seconds = 5;
    QList<int> levels = {1, 50, 200};
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toDouble();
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
    tarvik.setStandardOutputFile(QProcess::nullDevice());
    tarvik.setStandardErrorFile(QProcess::nullDevice());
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
    std::printf("tarvikmac --headless VmRSS idle: %lld KiB\n\n", static_cast<long long>(idleKiB));
    std::printf("%-10s %7s %9s %9s %10s %8s %8s\n", "target", "clients", "p50 ms", "p99 ms",
                "req/s", "ok", "failed");

    qint64 peakKiB = idleKiB;
    for (const int clients : levels) {
        LoadRun load(pairingPort, clients, seconds, sample.size());
        const Figures f =
            load.run([&] { peakKiB = std::max(peakKiB, residentKiB(tarvik.processId())); });
        printFigures("tarvikmac", clients, f);
        if (haveNginx) {
            LoadRun reference(nginxPort, clients, seconds, nginxSample.size());
            printFigures("nginx", clients, reference.run([] {}));
        }
    }
    std::printf("\ntarvikmac --headless VmRSS peak under load: %lld KiB; after load: %lld KiB\n",
                static_cast<long long>(peakKiB),
                static_cast<long long>(residentKiB(tarvik.processId())));
    std::printf("(tarvikmac answers at most 64 connections in progress; further ones are closed "
                "at once and count as failed)\n");

    tarvik.terminate();
    tarvik.waitForFinished(5000);
    nginx.terminate();
    nginx.waitForFinished(3000);
    return 0;
}
