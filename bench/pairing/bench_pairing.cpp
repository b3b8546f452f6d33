// Status requests over loopback against `tarvikmac --headless`, beside nginx
// serving a file of the same size, both driven by bench_loadgen processes
// (several at once, as one generator caps nginx well below its rate): one
// client alone, one client while a crowd of idle connections is held
// (reopening any that are closed), then several numbers of concurrent
// clients split over the generators; each round measures both, and the
// table gives min and median over the rounds. Then system calls per answer
// under strace, and the resident memory of tarvikmac idle, at its peak and
// 10 s after the load. Prints its figures; never fails on a number.
//
// The program's SSH probe meets what a user's machine has: a listening
// OpenSSH sshd (as root, where one can run), else a plain listener that
// accepts and closes; `--probe refused` points it at a closed port instead.
// The probes it made per answer are counted from the network namespace's
// TCP passive opens, exact when the benchmark has a namespace of its own.
//
//   bench_pairing [--seconds N] [--rounds 3] [--crowds 1000,4000]
//                 [--levels 1,50,200,1000] [--generators 4]
//                 [--probe sshd|listener|refused] [--no-strace]
//                 [--no-settle] [--program PATH]
//
// --program measures another build of tarvikmac (an earlier one, say).
// BENCH_TARVIK_LOG=FILE keeps the program's console.
#include "common/Series.h"

#include "platform/DescriptorLimit.h"
#include "support/TestSshd.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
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

void readFigures(const QByteArray& output, Figures& f) {
    const QList<QByteArray> words = output.simplified().split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) {
        const QByteArray& key = words[i];
        const QByteArray& value = words[i + 1];
        if (key == "ok")
            f.ok += value.toLongLong();
        else if (key == "failed")
            f.failed += value.toLongLong();
        else if (key == "seconds")
            f.seconds = std::max(f.seconds, value.toDouble());
        else if (key == "held")
            f.held += value.toInt();
        else if (key == "reopened")
            f.reopened += value.toLongLong();
    }
}

double percentileOf(std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

// `clients` connections spread over up to `generators` processes, all
// started together; the percentiles are those of every answer of them all.
// A crowd is held by the first generator.
Figures generate(quint16 port, int clients, double seconds, qsizetype expectedBytes, int crowd = 0,
                 int generators = 1) {
    const int processes = std::max(1, std::min(generators, clients));
    std::vector<std::unique_ptr<QProcess>> running;
    std::vector<std::unique_ptr<QTemporaryFile>> latencyFiles;
    for (int i = 0; i < processes; ++i) {
        const int share = clients / processes + (i < clients % processes ? 1 : 0);
        auto file = std::make_unique<QTemporaryFile>();
        file->open();
        auto generator = std::make_unique<QProcess>();
        generator->start(QStringLiteral(BENCH_LOADGEN),
                         {QString::number(port), QString::number(share), QString::number(seconds),
                          QString::number(expectedBytes), QString::number(i == 0 ? crowd : 0),
                          file->fileName()});
        running.push_back(std::move(generator));
        latencyFiles.push_back(std::move(file));
    }
    Figures f;
    std::vector<double> latencies;
    for (int i = 0; i < processes; ++i) {
        running[size_t(i)]->waitForFinished(int(seconds * 1000) + 60'000);
        readFigures(running[size_t(i)]->readAllStandardOutput(), f);
        latencyFiles[size_t(i)]->seek(0);
        for (const QByteArray& line : latencyFiles[size_t(i)]->readAll().split('\n'))
            if (!line.isEmpty())
                latencies.push_back(line.toDouble());
    }
    std::sort(latencies.begin(), latencies.end());
    f.p50 = percentileOf(latencies, 0.5);
    f.p99 = percentileOf(latencies, 0.99);
    f.max = percentileOf(latencies, 1.0);
    return f;
}

// The median time of one TCP connect to `port` on loopback and its close:
// what a status answer adds to a static file's at the least (its probe).
double bareConnectMs(quint16 port, int times = 2000) {
    std::vector<double> values;
    for (int i = 0; i < times; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QElapsedTimer clock;
        clock.start();
        const bool connected =
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        ::close(fd);
        if (connected)
            values.push_back(ms);
        else
            QThread::msleep(1); // a full backlog: let it drain
    }
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// A TCP counter of this network namespace (every socket's) from the kernel's
// table `file` ("/proc/net/snmp" or "/proc/net/netstat"), whose lines come in
// pairs of names and values under `prefix` ("Tcp:", "TcpExt:").
long long tcpCounter(const QString& file, const QByteArray& prefix, const QByteArray& name) {
    QFile table(file);
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith(prefix) || !lines[i + 1].startsWith(prefix))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf(name);
        return at >= 0 && at < values.size() ? values[at].toLongLong() : -1;
    }
    return -1;
}

// TCP connections this network namespace has accepted so far (every
// listener's).
long long passiveOpens() {
    return tcpCounter(QStringLiteral("/proc/net/snmp"), "Tcp:", "PassiveOpens");
}

// Connection attempts a listener dropped so far because its accept queue was
// full: each costs its client a SYN resent a second later.
long long listenOverflows() {
    return tcpCounter(QStringLiteral("/proc/net/netstat"), "TcpExt:", "ListenOverflows");
}

// Whether this process is alone in its network namespace's loopback: then
// the passive opens are ours and the probe count exact.
bool ownNetworkNamespace() {
    return QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget() !=
           QFileInfo(QStringLiteral("/proc/1/ns/net")).symLinkTarget();
}

// A TCP listener on loopback that accepts every connection and closes it
// at once, counting them: a probe port that listens, where sshd cannot run.
class AcceptingListener {
public:
    AcceptingListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_fd, 4096) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0)
                    return; // shut down
                ++m_accepted;
                ::close(client);
            }
        });
    }
    ~AcceptingListener() {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    AcceptingListener(const AcceptingListener&) = delete;
    AcceptingListener& operator=(const AcceptingListener&) = delete;
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<long long> m_accepted{0};
    std::thread m_thread;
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
    // BENCH_STRACE_KEEP=FOLDER keeps every call as well as the counts, a
    // file for each process, to tell where the calls go.
    const QString keep = qEnvironmentVariable("BENCH_STRACE_KEEP");
    QProcess strace;
    strace.start(QStringLiteral("strace"),
                 {keep.isEmpty() ? QStringLiteral("-c") : QStringLiteral("-C"),
                  QStringLiteral("-f"), QStringLiteral("-o"), output.fileName(),
                  QStringLiteral("-p"), QString::number(pid)});
    if (!strace.waitForStarted(3000))
        return -1;
    QThread::msleep(500); // attached
    work();
    QThread::msleep(200);
    ::kill(pid_t(strace.processId()), SIGINT);
    strace.waitForFinished(5000);
    if (!keep.isEmpty())
        QFile::copy(output.fileName(), QStringLiteral("%1/strace-%2.txt").arg(keep).arg(pid));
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
    int generators = 4;
    QString probe = QStringLiteral("sshd");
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
        if (args[i] == QLatin1String("--generators"))
            generators = std::max(1, next.toInt());
        if (args[i] == QLatin1String("--probe"))
            probe = next;
    }

    // Its own folders, ports and stand-in etserver, which the program starts.
    TestWorld world;
    world.setAutoStart(true);
    const QString root = world.path();
    for (const char* sub : {"nginx/logs", "www", "sshd"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // A user's home as pairing leaves it: ~/.ssh and its authorized_keys,
    // with the modes the checks want, so the answer is the one they get.
    const QString sshFolder = world.home() + QStringLiteral("/.ssh");
    QDir().mkpath(sshFolder);
    QFile::setPermissions(sshFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile keys(sshFolder + QStringLiteral("/authorized_keys"));
    if (keys.open(QIODevice::WriteOnly | QIODevice::Append))
        keys.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    keys.close();
    const quint16 pairingPort = world.config().pairingPort;

    // What answers the program's SSH probe.
    TestSshd sshd;
    std::unique_ptr<AcceptingListener> listener;
    QString probeSays;
    if (probe == QLatin1String("sshd")) {
        const QString why = TestSshd::unavailableReason();
        if (why.isEmpty() &&
            sshd.start(root + QStringLiteral("/sshd"), world.home() + QStringLiteral("/.ssh/ak"))) {
            world.mutableConfig().sshProbePort = sshd.port();
            probeSays = QStringLiteral("a listening OpenSSH sshd on port %1").arg(sshd.port());
        } else {
            probe = QStringLiteral("listener");
            probeSays = QStringLiteral("no sshd (%1): ")
                            .arg(why.isEmpty() ? QStringLiteral("it did not start") : why);
        }
    }
    if (probe == QLatin1String("listener")) {
        listener = std::make_unique<AcceptingListener>();
        world.mutableConfig().sshProbePort = listener->port();
        probeSays +=
            QStringLiteral("a listener that accepts and closes, on port %1").arg(listener->port());
    } else if (probe == QLatin1String("refused")) {
        world.mutableConfig().sshProbePort = freeTcpPort();
        probeSays = QStringLiteral("a closed port: every probe refused (not a user's machine)");
    }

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
    std::printf("SSH probe port: %s\n", qPrintable(probeSays));
    std::printf("load: up to %d bench_loadgen processes at once, the clients split among them\n",
                generators);
    std::printf("probes per answer: from TCP passive opens, %s\n",
                ownNetworkNamespace() ? "this network namespace is the benchmark's own: exact"
                                      : "shared network namespace: other loopback traffic counts");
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
    Pair aloneP99;
    Pair aloneRate;
    Pair aloneOverflows;
    std::map<int, Pair> crowded;
    std::map<int, Pair> crowdedP99;
    std::map<int, Pair> loadP50;
    std::map<int, Pair> loadP99;
    std::map<int, Pair> loadRate;
    std::map<int, Series> probesPerAnswer;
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
            const long long overflowsBefore = listenOverflows();
            const Figures single = generate(port, 1, seconds, expected);
            if (overflowsBefore >= 0)
                (ours ? aloneOverflows.ours : aloneOverflows.peer)
                    .values.push_back(double(listenOverflows() - overflowsBefore));
            measure(alone, ours, single, single.p50);
            measure(aloneP99, ours, single, single.p99);
            measure(aloneRate, ours, single, single.perSecond());
            for (const int crowd : crowds) {
                const Figures f = generate(port, 1, seconds, expected, crowd);
                measure(crowded[crowd], ours, f, f.p50);
                measure(crowdedP99[crowd], ours, f, f.p99);
                if (ours)
                    heldMin[crowd] =
                        heldMin.count(crowd) ? std::min(heldMin[crowd], f.held) : f.held;
            }
            for (const int clients : levels) {
                const long long opensBefore = passiveOpens();
                const Figures f = generate(port, clients, seconds, expected, 0, generators);
                const long long opens = passiveOpens() - opensBefore;
                // Every answer was one accepted connection; the rest were probes.
                if (ours && opensBefore >= 0 && f.ok + f.failed > 0)
                    probesPerAnswer[clients].values.push_back(
                        double(std::max(0LL, opens - f.ok - f.failed)) / double(f.ok + f.failed));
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
    printPair("status alone, p99", aloneP99, "ms");
    printPair("status alone, answers/s", aloneRate, "1/s");
    // Each answer of ours probes the SSH port; where sshd's accept queue
    // overflows, that probe's connection waits a second for its SYN again.
    printPair("status alone, accept-queue drops", aloneOverflows,
              "per round (every listener's, this namespace)");
    {
        // The floor for one client: the static file's answer and one connect
        // of the probe, to a listener that accepts at once (the kernel does
        // the handshake, whoever listens).
        const AcceptingListener bare;
        const double connectMs = bareConnectMs(bare.port(), 500);
        const double floor = alone.peer.median() + connectMs;
        std::printf("%-34s %10s %10.3f %10s %10.3f %7.2fx  ms (nginx p50 %.3f + one bare "
                    "connect %.3f)\n",
                    "status alone, p50, against floor", "", alone.ours.median(), "", floor,
                    floor > 0 ? alone.ours.median() / floor : 0, alone.peer.median(), connectMs);
    }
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
    for (const int clients : levels)
        std::printf("%-34s %10.3f %10.3f\n",
                    qPrintable(QStringLiteral("%1 clients, SSH probes/answer").arg(clients)),
                    probesPerAnswer[clients].min(), probesPerAnswer[clients].median());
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
