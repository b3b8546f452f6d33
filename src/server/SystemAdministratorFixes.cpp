#include "server/SystemAdministratorFixes.h"

#include "diagnostics/FixTexts.h"
#include "platform/FirewalldPorts.h"
#include "platform/PackageKitInstall.h"
#include "platform/SystemdUnits.h"

#include <QTimer>

namespace {

const QString kSshUnit = QStringLiteral("ssh.service");
const QString kSshPackage = QStringLiteral("openssh-server");

FixOutcome fixOutcome(const PrivilegedOutcome& outcome, const QString& what) {
    switch (outcome.kind) {
    case PrivilegedOutcome::Kind::done:
        return FixOutcome::done(what);
    case PrivilegedOutcome::Kind::declined:
        return FixOutcome::cancelled();
    case PrivilegedOutcome::Kind::failed:
        break;
    }
    return FixOutcome::failed(outcome.detail);
}

} // namespace

SystemAdministratorFixes::SystemAdministratorFixes(QList<FirewallPort> ports)
    : m_systemd(new SystemdUnits(&m_context))
    , m_packages(new PackageKitInstall(&m_context))
    , m_firewalld(new FirewalldPorts(&m_context))
    , m_ports(std::move(ports)) {}

SystemAdministratorFixes::~SystemAdministratorFixes() = default;

bool SystemAdministratorFixes::handles(FixId id) const {
    switch (id) {
    case FixId::enableRemoteLogin:
    case FixId::stopEtService:
    case FixId::startDnsSd:
    case FixId::openFirewallPorts:
        return true;
    case FixId::createSshDirectory:
    case FixId::sshDirectoryMode:
    case FixId::createAuthorizedKeys:
    case FixId::authorizedKeysMode:
    case FixId::startServer:
        break;
    }
    return false;
}

void SystemAdministratorFixes::run(const FixOffer& offer,
                                   std::function<void(const FixOutcome&)> done) {
    switch (offer.id) {
    case FixId::enableRemoteLogin:
        return enableRemoteLogin(std::move(done));
    case FixId::stopEtService:
        return m_systemd->stopAndDisable(
            QStringLiteral("et.service"), [done](const PrivilegedOutcome& outcome) {
                done(fixOutcome(outcome, FixTexts::etServiceStopped()));
            });
    case FixId::startDnsSd:
        // Debian starts the daemon from its socket too; both as shipped.
        return m_systemd->enableAndStart(
            {QStringLiteral("avahi-daemon.socket"), QStringLiteral("avahi-daemon.service")},
            [done](const PrivilegedOutcome& outcome) {
                done(fixOutcome(outcome, FixTexts::dnsSdStarted()));
            });
    case FixId::openFirewallPorts:
        return openFirewallPorts(std::move(done));
    case FixId::createSshDirectory:
    case FixId::sshDirectoryMode:
    case FixId::createAuthorizedKeys:
    case FixId::authorizedKeysMode:
    case FixId::startServer:
        break;
    }
    // Never before run() returns, as promised.
    QTimer::singleShot(0, &m_context, [done] { done(FixOutcome::refused(QString())); });
}

void SystemAdministratorFixes::enableRemoteLogin(std::function<void(const FixOutcome&)> done) {
    m_systemd->isInstalled(kSshUnit, [this, done](std::optional<bool> installed) {
        if (!installed)
            return done(FixOutcome::failed(FixTexts::systemBusMissing()));
        const auto turnOn = [this, done](const QString& what) {
            m_systemd->enableAndStart({kSshUnit}, [done, what](const PrivilegedOutcome& outcome) {
                done(fixOutcome(outcome, what));
            });
        };
        if (*installed)
            return turnOn(FixTexts::remoteLoginTurnedOn());
        m_packages->install(kSshPackage, [done, turnOn](const PrivilegedOutcome& outcome) {
            if (outcome.kind != PrivilegedOutcome::Kind::done)
                return done(fixOutcome(outcome, {}));
            turnOn(FixTexts::remoteLoginInstalled());
        });
    });
}

void SystemAdministratorFixes::openFirewallPorts(std::function<void(const FixOutcome&)> done) {
    // Asked afresh: what was closed when the row was drawn may be open now.
    m_firewalld->find(m_ports, [this, done](const std::optional<FirewalldPorts::Finding>& finding) {
        if (!finding || finding->closed.isEmpty())
            return done(FixOutcome::unchanged(FixTexts::alreadyFine(FixTexts::firewallName())));
        const QString what = FixTexts::firewallOpened(finding->zone, portTexts(finding->closed));
        m_firewalld->open(
            finding->zone, finding->closed,
            [done, what](const PrivilegedOutcome& outcome) { done(fixOutcome(outcome, what)); });
    });
}
