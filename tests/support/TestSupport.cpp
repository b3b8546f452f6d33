#include "support/TestSupport.h"

#include "core/Settings.h"
#include "platform/Console.h"
#include "platform/Processes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TestWorld::TestWorld() {
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("home"));
    root.mkpath(QStringLiteral("bin"));
    QFile::link(QStringLiteral(TARVIK_FAKE_ETSERVER), etserver());

    m_config = defaultConfig();
    m_config.serverPort = freeTcpPort();
    m_config.pairingPort = freeTcpPort();
    m_config.sshProbePort = freeTcpPort();
    m_config.homeDir = home();
    m_config.supportDir = m_dir.path() + QStringLiteral("/support");
    m_config.settingsFile = m_dir.path() + QStringLiteral("/settings.ini");
    m_config.runtimeDir = m_dir.path() + QStringLiteral("/run");
    m_config.etserverOverride = etserver();
    m_config.fifoPath = m_dir.path() + QStringLiteral("/et.fifo");
    // A login that finds an etterminal (the stand-in: the check only asks
    // whether the name is found).
    root.mkpath(QStringLiteral("login-bin"));
    m_config.loginPath = m_dir.path() + QStringLiteral("/login-bin");
    QFile::link(QStringLiteral(TARVIK_FAKE_ETSERVER),
                m_config.loginPath + QStringLiteral("/etterminal"));
    m_config.advertiseService = false;
    setAutoStart(false);
}

namespace {
std::pair<int, QString> runIp(const QStringList& arguments) {
    QProcess ip;
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), arguments);
    if (!ip.waitForFinished(10'000))
        return {-1, QStringLiteral("ip did not finish")};
    return {ip.exitStatus() == QProcess::NormalExit ? ip.exitCode() : -1,
            QString::fromUtf8(ip.readAll()).trimmed()};
}

QString probeNamespace() {
    const QString name = QStringLiteral("tarvik-probe-%1").arg(QCoreApplication::applicationPid());
    const auto [added, addOutput] = runIp({QStringLiteral("netns"), QStringLiteral("add"), name});
    if (added != 0)
        return QStringLiteral("cannot make a network namespace here: ") + addOutput;
    const auto [entered, enterOutput] =
        runIp({QStringLiteral("-n"), name, QStringLiteral("link"), QStringLiteral("show")});
    runIp({QStringLiteral("netns"), QStringLiteral("del"), name});
    if (entered != 0)
        return QStringLiteral("ip netns cannot enter a namespace here (a chroot whose / is no "
                              "mount point?): ") +
               enterOutput;
    return {};
}
} // namespace

QString namespaceProblem() {
    static const QString problem = probeNamespace();
    return problem;
}

bool TestWorld::useRealEtserver() const {
    const QString real = realEtProgram(QStringLiteral("etserver"));
    return !real.isEmpty() && QFile::remove(etserver()) && QFile::link(real, etserver());
}

QString realEtProgram(const QString& name) {
    const QFileInfo program(QStringLiteral(TARVIK_REAL_ET_DIR "/") + name);
    return program.isFile() && program.isExecutable() ? program.absoluteFilePath() : QString();
}

void TestWorld::setAutoStart(bool enabled) const {
    auto settings = openSettings(m_config);
    settings->setValue(SettingsKeys::autoStartServer(), enabled);
    settings->sync();
}

QProcessEnvironment TestWorld::headlessEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString root = path();
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/xdg-run"));
    environment.insert(QStringLiteral("TARVIKMAC_RUNTIME_DIR"), m_config.runtimeDir);
    environment.insert(QStringLiteral("TARVIKMAC_SETTINGS"), m_config.settingsFile);
    environment.insert(QStringLiteral("TARVIKMAC_ETSERVER"), etserver());
    environment.insert(QStringLiteral("TARVIKMAC_SERVER_PORT"),
                       QString::number(m_config.serverPort));
    environment.insert(QStringLiteral("TARVIKMAC_PAIRING_PORT"),
                       QString::number(m_config.pairingPort));
    environment.insert(QStringLiteral("TARVIKMAC_SSH_PORT"),
                       QString::number(m_config.sshProbePort));
    environment.insert(QStringLiteral("TARVIKMAC_NO_DNSSD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TARVIKMAC_ET_FIFO"), m_config.fifoPath);
    environment.insert(QStringLiteral("TARVIKMAC_LOGIN_PATH"), m_config.loginPath);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

QString TestWorld::headlessPidFile() const {
    // Its support folder is "TarvikMac" in the XDG_DATA_HOME set above.
    return path() + QStringLiteral("/data/TarvikMac/etserver.pid");
}

qint32 TestWorld::startStrayServer(const QStringList& environment) const {
    return startStrayServerWith(
        {QStringLiteral("--pidfile"), pidFile(), QStringLiteral("--logdir"), m_config.supportDir},
        environment);
}

qint32 TestWorld::startStrayServerWith(const QStringList& arguments,
                                       const QStringList& environment) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.setProgram(etserver());
    process.setArguments(QStringList{QStringLiteral("--port"), QString::number(freeTcpPort())} +
                         arguments);
    static int strays = 0;
    const QString output = m_dir.path() + QStringLiteral("/stray-%1.log").arg(++strays);
    process.setStandardOutputFile(output);
    QDir().mkpath(m_config.supportDir);
    qint64 pid = 0;
    if (!process.startDetached(&pid))
        return 0;
    // Ready once it says it listens: its switches are in force by then.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QFile log(output);
        if (log.open(QIODevice::ReadOnly) && log.readAll().contains("Listening on"))
            break;
        QThread::msleep(10);
    }
    return qint32(pid);
}

namespace {
// As etserver binds its port: every address, without SO_REUSEADDR, so a
// port that a closed connection still holds (TIME_WAIT, for a minute after
// a listener of another test answered on it) counts as taken, as it would
// for etserver.
bool bindsOnEveryAddress(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}
} // namespace

quint16 freeTcpPort() {
    // Below the kernel's range for outgoing connections, so no client of
    // a test running beside this one takes it between now and its use; a
    // random pick, so two tests rarely pick the same one.
    int ephemeralLow = 32768;
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly))
        ephemeralLow = range.readAll().simplified().split(' ').value(0).toInt();
    constexpr int kLowest = 10000;
    for (int attempt = 0; attempt < 200 && ephemeralLow > kLowest + 1000; ++attempt) {
        const auto port = quint16(QRandomGenerator::global()->bounded(kLowest, ephemeralLow));
        if (bindsOnEveryAddress(port))
            return port;
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

ConsoleCapture::ConsoleCapture() {
    Console::setSink([lines = m_lines](const QString& line) { lines->append(line); });
}

ConsoleCapture::~ConsoleCapture() {
    Console::setSink({});
}

ScopedEnv::ScopedEnv(const char* name, const QByteArray& value)
    : m_name(name)
    , m_old(qgetenv(name))
    , m_hadValue(qEnvironmentVariableIsSet(name)) {
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv() {
    if (m_hadValue)
        qputenv(m_name.constData(), m_old);
    else
        qunsetenv(m_name.constData());
}

bool waitForTcpPort(quint16 port, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        QTest::qWait(50);
    }
    return false;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool waitForProcessGone(qint32 pid, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (Processes::exists(pid)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

QList<InterfaceAddress> ipv4InterfacesViaGetifaddrs() {
    QList<InterfaceAddress> entries;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return entries;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                    sizeof text);
        const unsigned flags = entry->ifa_flags;
        entries.append({QString::fromLocal8Bit(entry->ifa_name), QString::fromLatin1(text),
                        (flags & IFF_UP) && (flags & IFF_RUNNING), bool(flags & IFF_LOOPBACK),
                        bool(flags & IFF_POINTOPOINT)});
    }
    ::freeifaddrs(list);
    return entries;
}

QList<DefaultRoute> defaultRoutesViaIp() {
    // "default via 192.0.2.1 dev eth0 proto dhcp metric 100", one a line.
    QList<DefaultRoute> routes;
    QProcess ip;
    ip.start(QStringLiteral("ip"),
             {QStringLiteral("-4"), QStringLiteral("route"), QStringLiteral("show"),
              QStringLiteral("default"), QStringLiteral("table"), QStringLiteral("main")});
    if (!ip.waitForFinished(10'000))
        return routes;
    for (const QByteArray& line : ip.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.value(0) != "default" || words.contains("unreachable"))
            continue;
        const qsizetype dev = words.indexOf("dev");
        const qsizetype metric = words.indexOf("metric");
        if (dev < 0 || dev + 1 >= words.size())
            continue;
        routes.append({QString::fromLocal8Bit(words[dev + 1]),
                       metric > 0 ? words.value(metric + 1).toUInt() : 0u});
    }
    return routes;
}

QByteArray pairFrom(quint16 port, const QString& code, const QString& source,
                    const QByteArray& deviceName, const QByteArray& key) {
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(source)))
        return "bind failed";
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("POST /pair?token=" + code.toUtf8() + " HTTP/1.1\r\nX-Device-Name: " + deviceName +
                 "\r\nContent-Length: " + QByteArray::number(key.size()) + "\r\n\r\n" + key);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    answer += socket.readAll();
    return answer.left(answer.indexOf("\r\n"));
}

qint64 residentKiBOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
