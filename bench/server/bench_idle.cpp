// How often `tarvikmac --headless` wakes up when nothing happens: the
// server (the stand-in etserver) running, the listener up, no client. Counts
// the context switches of every thread of the program over the idle time,
// beside those of the stand-in etserver as the floor of a process that
// only waits, and prints wake-ups per second and resident memory: with
// DNS-SD off, then on with no Avahi daemon, once with a system bus that the
// daemon may join later and once with no system bus at all.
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

// A system bus of our own, with no Avahi daemon on it: a desktop whose
// avahi-daemon is stopped.
class SystemBus {
public:
    explicit SystemBus(const QString& folder)
        : m_socket(folder + QStringLiteral("/system_bus")) {
        const QString config = folder + QStringLiteral("/system.conf");
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<busconfig><type>system</type><listen>unix:path=%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\">"
                                  "<allow user=\"*\"/><allow own=\"*\"/>"
                                  "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                  "</policy></busconfig>\n")
                       .arg(m_socket)
                       .toUtf8());
        file.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--nofork"), QStringLiteral("--config-file"), config});
        for (int i = 0; i < 100 && !QFile::exists(m_socket); ++i)
            QThread::msleep(20);
    }
    ~SystemBus() {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;
    bool isUp() const { return QFile::exists(m_socket); }
    QString address() const { return QStringLiteral("unix:path=") + m_socket; }

private:
    QString m_socket;
    QProcess m_daemon;
};

struct IdleFigures {
    long long wakeUps = -1;
    long long serverWakeUps = -1;
    qint64 residentKiB = -1;
    qint64 privateDirtyKiB = -1;
};

IdleFigures measureIdle(const QString& program, const TestWorld& world,
                        const QProcessEnvironment& environment, int idleSeconds) {
    QProcess tarvik;
    tarvik.setProcessEnvironment(environment);
    tarvik.setStandardOutputFile(QProcess::nullDevice());
    tarvik.setStandardErrorFile(QProcess::nullDevice());
    tarvik.start(program, {QStringLiteral("--headless")});
    IdleFigures figures;
    if (!tarvik.waitForStarted() || !waitForTcpPort(world.config().pairingPort, 10'000)) {
        std::fprintf(stderr, "tarvikmac did not come up\n");
        return figures;
    }
    QThread::msleep(3000); // start-up settles
    const qint64 pid = tarvik.processId();
    const qint64 server = childOf(pid);
    const auto before = contextSwitches(pid);
    const auto serverBefore = contextSwitches(server);
    QThread::sleep(idleSeconds);
    figures.wakeUps = wakeUpsBetween(before, contextSwitches(pid));
    figures.serverWakeUps = wakeUpsBetween(serverBefore, contextSwitches(server));
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    figures.residentKiB = fieldKiB(proc + QStringLiteral("status"), "VmRSS");
    figures.privateDirtyKiB = fieldKiB(proc + QStringLiteral("smaps_rollup"), "Private_Dirty");
    tarvik.terminate();
    tarvik.waitForFinished(5000);
    return figures;
}

void print(const char* what, const IdleFigures& f, int idleSeconds) {
    std::printf("%s\n", what);
    std::printf("  tarvikmac --headless: %lld wake-ups, %.3f per second; VmRSS %lld KiB, private "
                "dirty %lld KiB\n",
                f.wakeUps, double(f.wakeUps) / idleSeconds, static_cast<long long>(f.residentKiB),
                static_cast<long long>(f.privateDirtyKiB));
    std::printf("  peer, the stand-in etserver (a process that only waits): %lld wake-ups\n",
                f.serverWakeUps);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const QString program =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TARVIK_EXECUTABLE);

    const TestWorld world;
    world.setAutoStart(true);
    std::printf("idle %d s each, server running, no client\n", idleSeconds);
    print("DNS-SD off:", measureIdle(program, world, world.headlessEnvironment(), idleSeconds),
          idleSeconds);

    QProcessEnvironment announcing = world.headlessEnvironment();
    announcing.remove(QStringLiteral("TARVIKMAC_NO_DNSSD"));
    {
        const SystemBus bus(world.path());
        if (bus.isUp()) {
            announcing.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
            print("DNS-SD on, a system bus but no avahi-daemon:",
                  measureIdle(program, world, announcing, idleSeconds), idleSeconds);
        } else {
            std::printf("DNS-SD on, a system bus but no avahi-daemon: dbus-daemon did not "
                        "start\n");
        }
    }
    announcing.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                      QStringLiteral("unix:path=") + world.path() + QStringLiteral("/no_bus"));
    print("DNS-SD on, no system bus at all (a container):",
          measureIdle(program, world, announcing, idleSeconds), idleSeconds);
    return 0;
}
