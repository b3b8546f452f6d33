#include "app/EnvironmentConfig.h"

namespace {
void readPort(const QProcessEnvironment& environment, const QString& name, quint16& port) {
    bool ok = false;
    const uint value = environment.value(name).toUInt(&ok);
    if (ok && value <= 65535)
        port = quint16(value);
}
} // namespace

AppConfig configFromEnvironment(AppConfig base, const QProcessEnvironment& environment) {
    readPort(environment, QStringLiteral("TARVIKMAC_SERVER_PORT"), base.serverPort);
    readPort(environment, QStringLiteral("TARVIKMAC_PAIRING_PORT"), base.pairingPort);
    readPort(environment, QStringLiteral("TARVIKMAC_SSH_PORT"), base.sshProbePort);
    if (const QString path = environment.value(QStringLiteral("TARVIKMAC_ETSERVER"));
        !path.isEmpty())
        base.etserverOverride = path;
    if (const QString file = environment.value(QStringLiteral("TARVIKMAC_SETTINGS"));
        !file.isEmpty())
        base.settingsFile = file;
    if (const QString dir = environment.value(QStringLiteral("TARVIKMAC_RUNTIME_DIR"));
        !dir.isEmpty())
        base.runtimeDir = dir;
    if (const QString fifo = environment.value(QStringLiteral("TARVIKMAC_ET_FIFO"));
        !fifo.isEmpty())
        base.fifoPath = fifo;
    if (const QString path = environment.value(QStringLiteral("TARVIKMAC_LOGIN_PATH"));
        !path.isEmpty())
        base.loginPath = path;
    bool lifetimeOk = false;
    const qlonglong lifetimeMs =
        environment.value(QStringLiteral("TARVIKMAC_PAIRING_LIFETIME_MS")).toLongLong(&lifetimeOk);
    if (lifetimeOk && lifetimeMs > 0)
        base.pairingLifetime = std::chrono::milliseconds(lifetimeMs);
    if (environment.value(QStringLiteral("TARVIKMAC_NO_DNSSD")) == QLatin1String("1"))
        base.advertiseService = false;
    return base;
}
