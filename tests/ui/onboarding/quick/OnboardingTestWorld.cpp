#include "OnboardingTestWorld.h"

#include "server/FixRunner.h"
#include "server/ServerManager.h"
#include "server/SystemAdministratorFixes.h"
#include "support/StandInSystemServices.h"
#include "support/TestSupport.h"
#include "ui/SceneActions.h"
#include "ui/onboarding/LaunchAtLogin.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/stat.h>

namespace {

struct World {
    TestWorld files;
    // Stands in for sshd on the probe port; closed for "Remote Login off".
    QTcpServer sshd;
    std::unique_ptr<ServerManager> manager;
    SceneActions shell{nullptr};
    QStringList switches;
    // A system bus of the world's own, for the administrator's fixes.
    StandInSystemServices services;
    bool servicesUp = false;
};

World* g_world = nullptr;

const QByteArray kKey =
    "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKD phone";

QString sshDir() {
    return g_world->files.home() + QStringLiteral("/.ssh");
}

} // namespace

OnboardingTestWorld::OnboardingTestWorld(QObject* parent)
    : QObject(parent) {}

void OnboardingTestWorld::setUp() {
    g_world = new World;
    // Before anything asks for the system bus.
    QString why;
    g_world->servicesUp = g_world->services.start(&why);
    qputenv("XDG_CONFIG_HOME", (g_world->files.path() + QStringLiteral("/config")).toUtf8());
    QObject::connect(&g_world->sshd, &QTcpServer::newConnection, [] {
        while (QTcpSocket* socket = g_world->sshd.nextPendingConnection())
            socket->deleteLater();
    });
    g_world->manager = std::make_unique<ServerManager>(g_world->files.config());
    OnboardingTestWorld().reset();
}

void OnboardingTestWorld::tearDown() {
    if (!g_world)
        return;
    g_world->manager->stopServerForQuit();
    for (const QString& name : std::as_const(g_world->switches))
        qunsetenv(qPrintable(name));
    delete g_world;
    g_world = nullptr;
}

ServerManager* OnboardingTestWorld::manager() {
    return g_world->manager.get();
}

SceneActions* OnboardingTestWorld::shell() {
    return &g_world->shell;
}

QString OnboardingTestWorld::home() const {
    return g_world->files.home();
}

QString OnboardingTestWorld::autostartEntry() const {
    return LaunchAtLogin::entryPath();
}

QString OnboardingTestWorld::shotDir() const {
    return qEnvironmentVariable("TARVIK_ONBOARDING_SHOTS");
}

void OnboardingTestWorld::reset() {
    g_world->manager->stopServer();
    // An earlier run's bind error in the log would decide the next failure.
    g_world->manager->clearLogs();
    for (const QString& name : std::as_const(g_world->switches))
        qunsetenv(qPrintable(name));
    g_world->switches.clear();
    QFile::remove(sshDir());
    QDir(sshDir()).removeRecursively();
    QDir(home()).mkpath(QStringLiteral(".ssh"));
    ::chmod(qPrintable(sshDir()), 0700);
    setSshListening(true);
    setTrayAvailable(true);
    g_world->manager->fixRunner()->setAdministratorFixes(nullptr);
    if (g_world->servicesUp)
        g_world->services.reset();
    const QString hidden = g_world->files.etserver() + QStringLiteral(".hidden");
    if (QFile::exists(hidden))
        QFile::rename(hidden, g_world->files.etserver());
}

void OnboardingTestWorld::setTrayAvailable(bool available) {
    g_world->shell.setTrayAvailable(available);
}

bool OnboardingTestWorld::hideEtserver() {
    return QFile::rename(g_world->files.etserver(),
                         g_world->files.etserver() + QStringLiteral(".hidden"));
}

void OnboardingTestWorld::setSshListening(bool listening) {
    if (listening && !g_world->sshd.isListening())
        g_world->sshd.listen(QHostAddress::LocalHost, g_world->files.config().sshProbePort);
    if (!listening)
        g_world->sshd.close();
}

bool OnboardingTestWorld::setSshMode(int mode) {
    return ::chmod(qPrintable(sshDir()), mode_t(mode)) == 0;
}

bool OnboardingTestWorld::makeSshAFile() {
    QDir(sshDir()).removeRecursively();
    return writeFile(sshDir(), "not a folder\n");
}

void OnboardingTestWorld::setServerSwitch(const QString& name, const QString& value) {
    qputenv(qPrintable(name), value.toUtf8());
    g_world->switches << name;
}

bool OnboardingTestWorld::fileExists(const QString& path) const {
    return QFile::exists(path);
}

QString OnboardingTestWorld::pair(const QString& code, const QString& deviceName) {
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    connect(&socket, &QTcpSocket::connected, &loop, [&] {
        socket.write("POST /pair?token=" + code.toUtf8() +
                     " HTTP/1.1\r\nX-Device-Name: " + deviceName.toUtf8() +
                     "\r\nContent-Length: " + QByteArray::number(kKey.size()) + "\r\n\r\n" + kKey);
    });
    connect(&socket, &QTcpSocket::readyRead, &loop, [&] { received += socket.readAll(); });
    connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    socket.connectToHost(QHostAddress::LocalHost, g_world->files.config().pairingPort);
    loop.exec();
    received += socket.readAll();
    return QString::fromUtf8(received.left(received.indexOf("\r\n")));
}

bool OnboardingTestWorld::useAdministrator(int consent) {
    if (!g_world->servicesUp)
        return false;
    StandInSystemServices& services = g_world->services;
    services.consent = StandInSystemServices::Consent(consent);
    services.installedUnits = {QStringLiteral("ssh.service")};
    // ssh.service started: Remote Login answers.
    services.unitStarted = [](const QString& unit) {
        if (unit == u"ssh.service")
            OnboardingTestWorld().setSshListening(true);
    };
    const AppConfig& config = g_world->manager->config();
    g_world->manager->fixRunner()->setAdministratorFixes(std::make_unique<SystemAdministratorFixes>(
        tarvikPorts(config.serverPort, config.pairingPort)));
    return true;
}

bool OnboardingTestWorld::closeFirewall() {
    if (!useAdministrator(0))
        return false;
    // firewalld with nothing of ours open; Avahi runs.
    g_world->services.setFirewalldRuns(true);
    g_world->services.setAvahiRuns(true);
    return true;
}
