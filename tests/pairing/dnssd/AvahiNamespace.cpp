/*
 * Builds an isolated place for Avahi tests by running command-line tools and watching their
 * output. The constructor checks the machine, creates the namespace and starts the bus in that
 * order, stopping at the first failure. Such a failure sets either m_skipReason, for a machine
 * that cannot host the tests, or m_error, for a setup step that broke. Linking two namespaces and
 * naming the host only change fields that are read when the daemon's configuration is written,
 * which is why they come before startAvahi(). Programs meant for the private bus go through
 * prepare(), which wraps them in "ip netns exec" and points them at its socket.
 */
#include "AvahiNamespace.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 10000;

// Blocks for up to ten seconds. The channels are merged so that an error printed by the tool ends
// up in the returned text, which callers put in their messages. A program that crashed reports -1,
// so callers need only test for a non-zero code.
QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(10000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

// avahi-browse -p writes names with \DDD decimal escapes and \c for a
// literal c.
QString unescapeLabel(const QByteArray& escaped) {
    // Bytes are collected first and decoded once at the end, because one character can span
    // several escapes: \195\188 gives the bytes C3 BC, which only together form "ü".
    QByteArray plain;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (escaped[i] != '\\' || i + 1 >= escaped.size()) {
            plain.append(escaped[i]);
        } else if (i + 3 < escaped.size() &&
                   std::isdigit(static_cast<unsigned char>(escaped[i + 1])) &&
                   std::isdigit(static_cast<unsigned char>(escaped[i + 2])) &&
                   std::isdigit(static_cast<unsigned char>(escaped[i + 3]))) {
            plain.append(static_cast<char>(escaped.mid(i + 1, 3).toInt()));
            // Skips the three digits; the loop's own increment then steps past the last of them.
            i += 3;
        } else {
            plain.append(escaped[++i]);
        }
    }
    return QString::fromUtf8(plain);
}

// Whatever runs in a namespace dies with the test, even one killed by a
// timeout: `ip netns exec`, unshare and sh all exec, so the signal reaches
// the daemon itself.
void dieWithTest(QProcess& process) {
    // The modifier runs in the child between fork and exec, so it must be set before start() and
    // may only make calls allowed there. The kernel sends the signal when the thread that started
    // the child ends, so that thread must live as long as the daemon is needed.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

bool isAlive(qint64 pid) {
    // Signal 0 delivers nothing and only tests whether the process exists. EPERM means that it
    // exists but belongs to someone else, so it counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Namespaces left by an earlier run of these tests that was killed: named
// after a process that is gone, and empty.
void removeStaleNamespaces() {
    // Group 1 is the namespace name and group 2 the process id. "tarvik-dnssd-4711-2 (id: 0)"
    // gives "tarvik-dnssd-4711-2" and 4711, leaving out the suffix that ip may add. The pattern
    // must stay in step with the name built in createNamespace().
    static const QRegularExpression ours(QStringLiteral("^(tarvik-dnssd-(\\d+)-\\d+)\\b"));
    const QString list =
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    for (const QString& line : list.split(u'\n')) {
        const QRegularExpressionMatch match = ours.match(line);
        if (!match.hasMatch() || isAlive(match.captured(2).toLongLong()))
            continue;
        const QString name = match.captured(1);
        if (run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), name})
                .isEmpty())
            run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), name});
    }
}

// Does nothing for a null or finished process, so callers need not check. Otherwise it asks with
// SIGTERM and turns to SIGKILL after the grace time, so a stop with 5000 ms can block for about
// eight seconds.
void terminate(QProcess* process, int graceMs) {
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(graceMs)) {
        process->kill();
        process->waitForFinished(3000);
    }
}

} // namespace

QList<BrowsedService> parseBrowseOutput(const QByteArray& output) {
    QList<BrowsedService> services;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> fields = line.split(';');
        // The port is at index 8, so nine fields are the minimum. The count is not compared
        // exactly, since semicolons in the trailing text would only add fields after the port.
        if (fields.size() < 9 || fields[0] != "=")
            continue;
        BrowsedService service;
        service.interfaceName = QString::fromUtf8(fields[1]);
        service.protocol = QString::fromUtf8(fields[2]);
        service.name = unescapeLabel(fields[3]);
        service.type = QString::fromUtf8(fields[4]);
        service.port = static_cast<quint16>(fields[8].toUInt());
        // Nothing is merged: a service seen on two interfaces gives two records.
        services.append(service);
    }
    return services;
}

AvahiNamespace::AvahiNamespace() {
    if (!checkTools())
        return;
    // The bus is started inside the namespace, so the namespace has to exist first.
    if (!createNamespace() || !startBus())
        return;
}

bool AvahiNamespace::checkTools() {
    if (::geteuid() != 0) {
        m_skipReason = QStringLiteral("needs root to create a network namespace (ip netns add)");
        return false;
    }
    // The system folders are often missing from PATH even for root, so a tool not found there is
    // looked up in them before the test is skipped.
    const QStringList systemDirs{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    for (const char* tool : {"ip", "unshare", "dbus-daemon", "avahi-daemon", "avahi-browse"}) {
        const QString name = QString::fromLatin1(tool);
        if (QStandardPaths::findExecutable(name).isEmpty() &&
            QStandardPaths::findExecutable(name, systemDirs).isEmpty()) {
            m_skipReason = QStringLiteral("%1 is not installed").arg(name);
            return false;
        }
    }
    if (const QString problem = namespaceProblem(); !problem.isEmpty()) {
        m_skipReason = problem;
        return false;
    }
    // The folder is created with the object, before any check runs. Failing to get one is an error
    // and not a reason to skip.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    return true;
}

// The daemon is a client of the bus, so it stops first. The namespace goes last, because deleting
// its name does not end processes still running in it. The temporary folder, declared first among
// the members, is removed after all of this.
AvahiNamespace::~AvahiNamespace() {
    terminate(m_avahi.get(), 5000);
    terminate(m_bus.get(), 3000);
    if (m_hasNamespace)
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), m_name});
}

bool AvahiNamespace::createNamespace() {
    removeStaleNamespaces();
    // Tells apart several namespaces of one test process, for example tarvik-dnssd-4711-1 and
    // tarvik-dnssd-4711-2.
    static int created = 0;
    m_name =
        QStringLiteral("tarvik-dnssd-%1-%2").arg(QCoreApplication::applicationPid()).arg(++created);
    int code = 0;
    const QString output =
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), m_name}, &code);
    if (code != 0) {
        m_skipReason = QStringLiteral("cannot create a network namespace: ") + output;
        return false;
    }
    // Set before the interface steps, so that the destructor also deletes the namespace when one
    // of them fails.
    m_hasNamespace = true;
    // Avahi wants a multicast-capable interface; lo gets the flag for it.
    for (const QStringList& step :
         {QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                      QStringLiteral("up")},
          QStringList{QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                      QStringLiteral("multicast"), QStringLiteral("on")}}) {
        const QString stepOutput =
            run(QStringLiteral("ip"), QStringList{QStringLiteral("-n"), m_name} + step, &code);
        if (code != 0) {
            m_error = QStringLiteral("ip -n %1 %2: %3").arg(m_name, step.join(u' '), stepOutput);
            return false;
        }
    }
    return true;
}

bool AvahiNamespace::connectTo(AvahiNamespace& other) {
    if (!m_hasNamespace || !other.m_hasNamespace)
        return false;
    // Made inside our namespace, so the names clash with no one's interfaces.
    const QString ours = QStringLiteral("tvk-link0");
    // The names are fixed, so a second call on the same object fails because tvk-link0 is already
    // taken there.
    const QString theirs = QStringLiteral("tvk-link1");
    int code = 0;
    // Puts the far end straight into the other namespace, so neither end ever appears among the
    // machine's own interfaces.
    const QString output =
        run(QStringLiteral("ip"),
            {QStringLiteral("-n"), m_name, QStringLiteral("link"), QStringLiteral("add"), ours,
             QStringLiteral("type"), QStringLiteral("veth"), QStringLiteral("peer"),
             QStringLiteral("name"), theirs, QStringLiteral("netns"), other.m_name},
            &code);
    if (code != 0) {
        m_error = QStringLiteral("cannot make a veth pair: ") + output;
        return false;
    }
    const auto bringUp = [&](const QString& ns, const QString& link, const QString& address) {
        run(QStringLiteral("ip"),
            {QStringLiteral("-n"), ns, QStringLiteral("addr"), QStringLiteral("add"), address,
             QStringLiteral("dev"), link},
            &code);
        if (code == 0)
            run(QStringLiteral("ip"),
                {QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("set"), link,
                 QStringLiteral("up")},
                &code);
        return code == 0;
    };
    // Addresses that exist only on this link between the two namespaces.
    if (!bringUp(m_name, ours, QStringLiteral("169.254.77.1/24")) ||
        !bringUp(other.m_name, theirs, QStringLiteral("169.254.77.2/24"))) {
        m_error = QStringLiteral("cannot bring the veth pair up");
        return false;
    }
    // Recorded only once both ends are up, so a failed link never gets into either daemon's
    // configuration.
    m_interfaces.append(ours);
    other.m_interfaces.append(theirs);
    return true;
}

QString AvahiNamespace::busAddress() const {
    // The bus listens on this path and prepare() hands the same one to clients. A socket with a
    // path is found through the file system, so the network namespace does not hide it.
    return QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("system_bus_socket"));
}

// Works from a copy of the machine's own bus configuration, so the policies in it stay in force
// and only what ties it to the machine is changed.
bool AvahiNamespace::startBus() {
    QFile original(QStringLiteral("/usr/share/dbus-1/system.conf"));
    if (!original.open(QIODevice::ReadOnly)) {
        m_skipReason = QStringLiteral("no /usr/share/dbus-1/system.conf");
        return false;
    }
    QString config = QString::fromUtf8(original.readAll());
    // Our own socket; no user switch, pid file, fork or activation helper, so
    // the bus clashes with nothing of the machine's and starts no services.
    config.replace(QRegularExpression(QStringLiteral("<listen>.*?</listen>")),
                   QStringLiteral("<listen>%1</listen>").arg(busAddress()));
    for (const char* element : {"user", "pidfile", "servicehelper"}) {
        config.remove(
            QRegularExpression(QStringLiteral("<%1>.*?</%1>").arg(QString::fromLatin1(element))));
    }
    for (const char* element : {"fork", "standard_system_servicedirs", "syslog"})
        config.remove(QStringLiteral("<%1/>").arg(QString::fromLatin1(element)));
    // A relative folder is resolved against the configuration file's own location. The copy lies
    // in the temporary folder, so the path has to become absolute for the services' policy files
    // to be found.
    config.replace(QStringLiteral("<includedir>system.d</includedir>"),
                   QStringLiteral("<includedir>/usr/share/dbus-1/system.d</includedir>"));
    const QString configPath = m_dir.filePath(QStringLiteral("system-bus.conf"));
    QFile copy(configPath);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(config.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    // Closing flushes the buffered text, so the bus reads a complete file.
    copy.close();

    m_bus = std::make_unique<QProcess>();
    m_bus->setProcessChannelMode(QProcess::MergedChannels);
    dieWithTest(*m_bus);
    m_bus->start(QStringLiteral("ip"),
                 {QStringLiteral("netns"), QStringLiteral("exec"), m_name,
                  QStringLiteral("dbus-daemon"), QStringLiteral("--config-file=") + configPath,
                  QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                  QStringLiteral("--print-address=1")});
    // The address is printed once the bus listens.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    QByteArray output;
    // Waits in slices of 100 ms, so that a bus that exits early ends the loop at once instead of
    // using up the full timeout.
    while (!deadline.hasExpired() && m_bus->state() != QProcess::NotRunning) {
        m_bus->waitForReadyRead(100);
        output += m_bus->readAll();
        if (output.contains("unix:path="))
            return true;
    }
    m_error = QStringLiteral("the private system bus did not start: ") + QString::fromUtf8(output);
    return false;
}

bool AvahiNamespace::writeAvahiConfig() {
    QFile file(m_dir.filePath(QStringLiteral("avahi-daemon.conf")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("[server]\n");
    // Without this line the daemon falls back on the machine's host name.
    if (!m_hostName.isEmpty())
        file.write("host-name=" + m_hostName.toUtf8() + '\n');
    // Starts as "lo" and becomes "lo,tvk-link0" or "lo,tvk-link1" after a successful connectTo().
    file.write("allow-interfaces=" + m_interfaces.join(u',').toUtf8() + '\n');
    file.write("use-ipv4=yes\n"
               "use-ipv6=no\n"
               "enable-dbus=yes\n"
               "disallow-other-stacks=no\n"
               "[wide-area]\n"
               "enable-wide-area=no\n"
               "[publish]\n"
               "publish-workstation=no\n"
               "publish-hinfo=no\n"
               "[reflector]\n"
               "enable-reflector=no\n");
    return true;
}

bool AvahiNamespace::startAvahi() {
    // A running daemon is left alone and its configuration is not rewritten, so a new host name or
    // link takes effect only after stopAvahi() and another start.
    if (isAvahiRunning())
        return true;
    if (!writeAvahiConfig()) {
        m_error = QStringLiteral("cannot write the avahi-daemon configuration");
        return false;
    }
    // A mount namespace of its own with a tmpfs for the daemon's pid file and
    // socket, so a daemon of the machine's is never disturbed. Where the
    // folder does not exist, the tmpfs covers /run inside that namespace only.
    const QString script =
        QStringLiteral("if [ -d /run/avahi-daemon ]; then mount -t tmpfs tmpfs /run/avahi-daemon; "
                       "else mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon; fi && "
                       "exec avahi-daemon --no-drop-root --no-chroot -f \"$1\"");
    m_avahi = std::make_unique<QProcess>();
    m_avahi->setProcessChannelMode(QProcess::MergedChannels);
    // With "sh -c", the first argument after the script becomes $0 and the next $1, so
    // "avahi-daemon" is only a name and the configuration path is what -f receives.
    prepare(*m_avahi, QStringLiteral("unshare"),
            {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
             QStringLiteral("avahi-daemon"), m_dir.filePath(QStringLiteral("avahi-daemon.conf"))});
    m_avahi->start();
    QByteArray output;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && m_avahi->state() != QProcess::NotRunning) {
        m_avahi->waitForReadyRead(100);
        output += m_avahi->readAll();
        if (output.contains("Server startup complete"))
            return true;
    }
    // Picks up what the daemon printed just before it exited, which is often the reason for the
    // failure.
    output += m_avahi->readAll();
    m_error = QStringLiteral("avahi-daemon did not start: ") + QString::fromUtf8(output);
    return false;
}

void AvahiNamespace::stopAvahi() {
    // The finished process object stays in place; isAvahiRunning() then says false and the next
    // startAvahi() replaces it.
    terminate(m_avahi.get(), 5000);
}

bool AvahiNamespace::isAvahiRunning() const {
    return m_avahi && m_avahi->state() == QProcess::Running;
}

// Only sets the process up; the caller starts it. The command becomes, for instance, "ip netns
// exec tarvik-dnssd-4711-1 avahi-browse -rtp" plus the type. The environment is a copy, so the bus
// address does not leak into the caller's.
void AvahiNamespace::prepare(QProcess& process, const QString& program,
                             const QStringList& arguments, QProcessEnvironment environment) const {
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress());
    process.setProcessEnvironment(environment);
    dieWithTest(process);
    process.setProgram(QStringLiteral("ip"));
    process.setArguments(
        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), m_name, program} + arguments);
}

QList<BrowsedService> AvahiNamespace::browse(const QString& type) const {
    QProcess process;
    prepare(process, QStringLiteral("avahi-browse"), {QStringLiteral("-rtp"), type});
    process.start();
    process.waitForFinished(10000);
    // Standard error stays out of the parsed text. An empty list can mean either that nothing was
    // found or that the tool failed, as its exit code is not looked at.
    return parseBrowseOutput(process.readAllStandardOutput());
}
