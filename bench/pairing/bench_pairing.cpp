// Status requests over loopback against `tarvikmac --headless`, beside nginx
// serving a file of the same size, both driven by bench_loadgen (a process
// of its own): one client alone, one client while a crowd of idle
// connections is held (reopening any that are closed), then several
// numbers of concurrent clients; each round measures both, and the table
// gives min and median over the rounds. Then system calls per answer under
// strace, and the resident memory of tarvikmac idle, at its peak and 10 s
// after the load. Prints its figures; never fails on a number.
//
//   bench_pairing [--seconds N] [--rounds 3] [--crowds 1000,4000]
//                 [--levels 1,50,200,1000] [--no-strace] [--no-settle]
//                 [--program PATH]
//
// --program measures another build of tarvikmac (an earlier one, say).
// BENCH_TARVIK_LOG=FILE keeps the program's console.
#include "platform/DescriptorLimit.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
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

// Memory of the process's own that it has written: what would be given back.
qint64 privateDirtyKiB(qint64 pid) {
    QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : rollup.readAll().split('\n')) {
        if (line.startsWith("Private_Dirty:"))
            return line.mid(14).trimmed().split(' ').value(0).toLongLong();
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

// One run of the load generator, in its own process.
struct Figures {
    long long ok = 0;
    long long failed = 0;
    double seconds = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
    int held = 0;
    long long reopened = 0;
    double perSecond() const { return seconds > 0 ? double(ok) / seconds : 0; }
};

Figures generate(quint16 port, int clients, double seconds, qsizetype expectedBytes,
                 int crowd = 0) {
    QProcess generator;
    generator.start(QStringLiteral(BENCH_LOADGEN),
                    {QString::number(port), QString::number(clients), QString::number(seconds),
                     QString::number(expectedBytes), QString::number(crowd)});
    generator.waitForFinished(int(seconds * 1000) + 60'000);
    const QList<QByteArray> words = generator.readAllStandardOutput().simplified().split(' ');
    Figures f;
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) {
        const QByteArray& key = words[i];
        const QByteArray& value = words[i + 1];
        if (key == "ok")
            f.ok = value.toLongLong();
        else if (key == "failed")
            f.failed = value.toLongLong();
        else if (key == "seconds")
            f.seconds = value.toDouble();
        else if (key == "p50")
            f.p50 = value.toDouble();
        else if (key == "p99")
            f.p99 = value.toDouble();
        else if (key == "max")
            f.max = value.toDouble();
        else if (key == "held")
            f.held = value.toInt();
        else if (key == "reopened")
            f.reopened = value.toLongLong();
    }
    return f;
}

// Every round's value of one figure, for min and median.
struct Series {
    std::vector<double> values;
    double min() const {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
    double median() const {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// A figure of ours beside the same figure of the peer.
struct Pair {
    Series ours;
    Series peer;
};

// System calls of `pid` and its threads while `work` runs, from strace -c.
long long countSyscalls(qint64 pid, const std::function<void()>& work) {
    QTemporaryFile output;
    output.open();
    QProcess strace;
    strace.start(QStringLiteral("strace"),
                 {QStringLiteral("-c"), QStringLiteral("-f"), QStringLiteral("-o"),
                  output.fileName(), QStringLiteral("-p"), QString::number(pid)});
    if (!strace.waitForStarted(3000))
        return -1;
    QThread::msleep(500); // attached
    work();
    QThread::msleep(200);
    ::kill(pid_t(strace.processId()), SIGINT);
    strace.waitForFinished(5000);
    for (const QByteArray& line : output.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields.last() == "total")
            return fields[3].toLongLong();
    }
    return -1;
}

// The worker that answers for an nginx master.
qint64 childOf(qint64 pid) {
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> pids = children.readAll().simplified().split(' ');
    return pids.isEmpty() ? -1 : pids.first().toLongLong();
}

void printPair(const char* name, const Pair& pair, const char* unit) {
    const double ratio = pair.peer.median() > 0 ? pair.ours.median() / pair.peer.median() : 0;
    std::printf("%-34s %10.3f %10.3f %10.3f %10.3f %7.2fx  %s\n", name, pair.ours.min(),
                pair.ours.median(), pair.peer.min(), pair.peer.median(), ratio, unit);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // A crowd of a thousand, the clients and their servers need room.
    const long descriptors = raiseOpenFileLimit();
    double seconds = 3;
    int rounds = 3;
    QList<int> crowds = {1000, 4000};
    QList<int> levels = {1, 50, 200, 1000};
    bool countCalls = true;
    bool settle = true;
    QString program = QStringLiteral(TARVIK_EXECUTABLE);
    const QStringList args = app.arguments();
    const auto listOf = [](const QString& text) {
        QList<int> values;
        for (const QString& value : text.split(u',', Qt::SkipEmptyParts))
            if (value.toInt() > 0)
                values.append(value.toInt());
        return values;
    };
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        if (args[i] == QLatin1String("--seconds"))
            seconds = next.toDouble();
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, next.toInt());
        if (args[i] == QLatin1String("--crowds"))
            crowds = listOf(next);
        if (args[i] == QLatin1String("--levels"))
            levels = listOf(next);
        if (args[i] == QLatin1String("--no-strace"))
            countCalls = false;
        if (args[i] == QLatin1String("--program"))
            program = next;
        if (args[i] == QLatin1String("--no-settle"))
            settle = false;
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
    tarvik.start(program, {QStringLiteral("--headless")});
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
        file.write(
            QStringLiteral("daemon off;\nworker_processes 1;\npid %1/nginx/nginx.pid;\n"
                           "error_log %1/nginx/logs/error.log;\n"
                           "worker_rlimit_nofile 20000;\nevents { worker_connections 10000; }\n"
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
    const qint64 tarvikPid = tarvik.processId();
    // Sampled from a thread of our own: the generators run while we wait.
    std::atomic<bool> sampling{true};
    std::thread peakWatch([&] {
        while (sampling) {
            peakKiB = std::max(peakKiB, residentKiB(tarvikPid));
            QThread::msleep(50);
        }
    });

    // Each round measures every figure of ours and then the peer's, so a
    // busy moment of the machine spoils both or neither.
    Pair alone;
    std::map<int, Pair> crowded;
    std::map<int, Pair> crowdedP99;
    std::map<int, Pair> loadP50;
    std::map<int, Pair> loadP99;
    std::map<int, Pair> loadRate;
    long long failures = 0;
    long long peerFailures = 0;
    std::map<int, int> heldMin;
    const auto measure = [&](Pair& pair, bool ours, const Figures& f, double value) {
        (ours ? pair.ours : pair.peer).values.push_back(value);
        (ours ? failures : peerFailures) += f.failed;
    };
    for (int round = 1; round <= rounds; ++round) {
        for (const bool ours : {true, false}) {
            if (!ours && !haveNginx)
                continue;
            const quint16 port = ours ? pairingPort : nginxPort;
            const qsizetype expected = ours ? sample.size() : nginxSample.size();
            const Figures single = generate(port, 1, seconds, expected);
            measure(alone, ours, single, single.p50);
            for (const int crowd : crowds) {
                const Figures f = generate(port, 1, seconds, expected, crowd);
                measure(crowded[crowd], ours, f, f.p50);
                measure(crowdedP99[crowd], ours, f, f.p99);
                if (ours)
                    heldMin[crowd] =
                        heldMin.count(crowd) ? std::min(heldMin[crowd], f.held) : f.held;
            }
            for (const int clients : levels) {
                const Figures f = generate(port, clients, seconds, expected);
                measure(loadP50[clients], ours, f, f.p50);
                measure(loadP99[clients], ours, f, f.p99);
                measure(loadRate[clients], ours, f, f.perSecond());
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round, rounds);
    }
    sampling = false;
    peakWatch.join();
    const qint64 afterLoadKiB = residentKiB(tarvik.processId());

    std::printf("%d rounds of %.1f s each; min and median over the rounds\n", rounds, seconds);
    std::printf("%-34s %10s %10s %10s %10s %8s\n", "figure", "ours min", "ours med", "nginx min",
                "nginx med", "ratio");
    printPair("status alone, p50", alone, "ms");
    for (const int crowd : crowds) {
        printPair(qPrintable(QStringLiteral("status, %1 idle held, p50").arg(crowd)),
                  crowded[crowd], "ms");
        printPair(qPrintable(QStringLiteral("status, %1 idle held, p99").arg(crowd)),
                  crowdedP99[crowd], "ms");
    }
    for (const int clients : levels) {
        printPair(qPrintable(QStringLiteral("%1 clients, p50").arg(clients)), loadP50[clients],
                  "ms");
        printPair(qPrintable(QStringLiteral("%1 clients, p99").arg(clients)), loadP99[clients],
                  "ms");
        printPair(qPrintable(QStringLiteral("%1 clients, answers/s").arg(clients)),
                  loadRate[clients], "1/s");
    }
    std::printf("failed answers: ours %lld, nginx %lld\n", failures, peerFailures);
    for (const int crowd : crowds)
        std::printf(
            "crowd ratio, %d held: our p50 with the crowd / our p50 alone = %.2fx "
            "(fewest held by us in a round: %d)\n",
            crowd, alone.ours.median() > 0 ? crowded[crowd].ours.median() / alone.ours.median() : 0,
            heldMin[crowd]);

    if (countCalls) {
        // Sequential requests from one client under strace: calls per answer.
        const auto perAnswer = [&](qint64 pid, quint16 port, qsizetype expected) {
            Figures f;
            const long long calls = countSyscalls(pid, [&] { f = generate(port, 1, 2, expected); });
            return calls < 0 || f.ok == 0 ? -1.0 : double(calls) / double(f.ok);
        };
        const double ours = perAnswer(tarvik.processId(), pairingPort, sample.size());
        const double peer =
            haveNginx ? perAnswer(childOf(nginx.processId()), nginxPort, nginxSample.size()) : -1;
        std::printf("system calls per status answer (strace -c -f, one client): ours %.1f, "
                    "nginx %.1f, ratio %.2fx\n",
                    ours, peer, peer > 0 ? ours / peer : 0);
    }
    if (settle)
        QThread::msleep(10'000);
    std::printf("\ntarvikmac --headless VmRSS idle %lld KiB; peak under load %lld KiB; right after "
                "load %lld KiB; %s %lld KiB; VmHWM %lld KiB\n",
                static_cast<long long>(idleKiB), static_cast<long long>(peakKiB),
                static_cast<long long>(afterLoadKiB), settle ? "10 s after" : "now",
                static_cast<long long>(residentKiB(tarvik.processId())),
                static_cast<long long>(statusKiB(tarvik.processId(), "VmHWM")));
    std::printf("tarvikmac private dirty then: %lld KiB\n",
                static_cast<long long>(privateDirtyKiB(tarvik.processId())));

    tarvik.terminate();
    tarvik.waitForFinished(5000);
    nginx.terminate();
    nginx.waitForFinished(3000);
    return 0;
}
