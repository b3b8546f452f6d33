#include "diagnostics/FixOffer.h"

#include "diagnostics/FixTexts.h"

namespace {

using Finding = DiagnosticStatus::Finding;

FixOffer offer(FixId id, CheckId check, std::optional<uint> mode = {}) {
    return {id, check, false, mode, FixTexts::commandsFor(id)};
}

constexpr FixId kAllFixes[] = {
    FixId::createSshDirectory, FixId::sshDirectoryMode, FixId::createAuthorizedKeys,
    FixId::authorizedKeysMode, FixId::startServer,      FixId::enableRemoteLogin,
    FixId::stopEtService,      FixId::startDnsSd,       FixId::openFirewallPorts,
};

} // namespace

QList<FixOffer> fixesFor(CheckId check, const DiagnosticStatus& status) {
    if (!status.hasMessage())
        return {};
    switch (check) {
    case CheckId::sshDirectory:
        if (status.finding == Finding::wrongMode)
            return {offer(FixId::sshDirectoryMode, check, status.foundMode)};
        if (status.finding == Finding::missing)
            return {offer(FixId::createSshDirectory, check)};
        break;
    case CheckId::authorizedKeys:
        if (status.finding == Finding::wrongMode)
            return {offer(FixId::authorizedKeysMode, check, status.foundMode)};
        if (status.finding == Finding::missing)
            return {offer(FixId::createAuthorizedKeys, check)};
        break;
    case CheckId::server:
        if (status.finding == Finding::serverStopped)
            return {offer(FixId::startServer, check)};
        break;
    case CheckId::sshDaemon: {
        FixOffer remoteLogin = offer(FixId::enableRemoteLogin, check);
        remoteLogin.needsAdministrator = true;
        return {remoteLogin};
    }
    case CheckId::network:
    case CheckId::tailscale:
        break;
    }
    return {};
}

QList<FixOffer> fixesFor(const QList<DiagnosticCheck>& checks) {
    QList<FixOffer> all;
    for (const DiagnosticCheck& check : checks) {
        for (const FixOffer& fix : fixesFor(check.check, check.status)) {
            const bool known = std::any_of(all.cbegin(), all.cend(),
                                           [&](const FixOffer& o) { return o.id == fix.id; });
            if (!known)
                all.append(fix);
        }
    }
    return all;
}

QString fixIdName(FixId id) {
    switch (id) {
    case FixId::createSshDirectory:
        return QStringLiteral("create-ssh-directory");
    case FixId::sshDirectoryMode:
        return QStringLiteral("ssh-directory-mode");
    case FixId::createAuthorizedKeys:
        return QStringLiteral("create-authorized-keys");
    case FixId::authorizedKeysMode:
        return QStringLiteral("authorized-keys-mode");
    case FixId::startServer:
        return QStringLiteral("start-server");
    case FixId::enableRemoteLogin:
        return QStringLiteral("enable-remote-login");
    case FixId::stopEtService:
        return QStringLiteral("stop-et-service");
    case FixId::startDnsSd:
        return QStringLiteral("start-avahi-daemon");
    case FixId::openFirewallPorts:
        return QStringLiteral("open-firewall-ports");
    }
    return {};
}

std::optional<FixId> fixIdFromName(const QString& name) {
    for (const FixId id : kAllFixes) {
        if (fixIdName(id) == name)
            return id;
    }
    return std::nullopt;
}
