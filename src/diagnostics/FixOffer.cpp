/*
 * Turns check results into repair offers and maps fix ids to their channel names and back.
 * fixesFor() picks fixes by a status's finding, and fixOffer() fills in the check, the need for an
 * administrator and the terminal commands from FixTexts. The overload for a whole run joins the
 * single results in check order and drops repeated ids.
 */
#include "diagnostics/FixOffer.h"

#include "diagnostics/FixTexts.h"

namespace {

using Finding = DiagnosticStatus::Finding;

CheckId checkOf(FixId id) {
    switch (id) {
    case FixId::createSshDirectory:
    case FixId::sshDirectoryMode:
        return CheckId::sshDirectory;
    case FixId::createAuthorizedKeys:
    case FixId::authorizedKeysMode:
        return CheckId::authorizedKeys;
    case FixId::startServer:
    case FixId::stopEtService:
        return CheckId::server;
    case FixId::enableRemoteLogin:
        return CheckId::sshDaemon;
    case FixId::startDnsSd:
    case FixId::openFirewallPorts:
        return CheckId::network;
    }
    return CheckId::sshDaemon;
}

bool needsAdministrator(FixId id) {
    return id == FixId::enableRemoteLogin || id == FixId::stopEtService ||
           id == FixId::startDnsSd || id == FixId::openFirewallPorts;
}

// fixIdFromName() searches only this list: an id added to the enum but not here would have a name
// that cannot be read back.
constexpr FixId kAllFixes[] = {
    FixId::createSshDirectory, FixId::sshDirectoryMode, FixId::createAuthorizedKeys,
    FixId::authorizedKeysMode, FixId::startServer,      FixId::enableRemoteLogin,
    FixId::stopEtService,      FixId::startDnsSd,       FixId::openFirewallPorts,
};

} // namespace

// The values follow the field order of FixOffer, so reordering its fields means reordering them
// here.
FixOffer fixOffer(FixId id, std::optional<uint> foundMode) {
    return {id, checkOf(id), needsAdministrator(id), foundMode, FixTexts::commandsFor(id)};
}

QList<FixOffer> fixesFor(CheckId check, const DiagnosticStatus& status) {
    // A status without a message gets no offer, whatever its finding says.
    if (!status.hasMessage())
        return {};
    switch (check) {
    case CheckId::sshDirectory:
        // The mode found goes along, so that describe() can show it: 0755 becomes "(now 755)".
        if (status.finding == Finding::wrongMode)
            return {fixOffer(FixId::sshDirectoryMode, status.foundMode)};
        if (status.finding == Finding::missing)
            return {fixOffer(FixId::createSshDirectory)};
        break;
    case CheckId::authorizedKeys:
        if (status.finding == Finding::wrongMode)
            return {fixOffer(FixId::authorizedKeysMode, status.foundMode)};
        if (status.finding == Finding::missing)
            return {fixOffer(FixId::createAuthorizedKeys)};
        break;
    case CheckId::server:
        // A server that is not installed gets none: no start brings it up.
        if (status.finding == Finding::serverStopped)
            return {fixOffer(FixId::startServer)};
        break;
    case CheckId::sshDaemon:
        // The finding is not looked at here: a status with a message is enough for this offer.
        return {fixOffer(FixId::enableRemoteLogin)};
    // No offer for these two: startDnsSd and openFirewallPorts belong to the network check, but
    // are built through fixOffer() directly, not chosen here.
    case CheckId::network:
    case CheckId::tailscale:
        break;
    }
    return {};
}

QList<FixOffer> fixesFor(const QList<DiagnosticCheck>& checks) {
    QList<FixOffer> all;
    for (const DiagnosticCheck& check : checks) {
        // With ~/.ssh missing, both the folder's and the keys file's checks report missing, which
        // gives two different ids. The folder's check has to come first in the list, or the file
        // would be created before its folder.
        for (const FixOffer& fix : fixesFor(check.check, check.status)) {
            // The first offer with an id wins, along with the mode it carries.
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
        // Not the enumerator's own wording: the name sent is fixed apart from it, so renaming the
        // enumerator must not change this string.
        return QStringLiteral("start-avahi-daemon");
    case FixId::openFirewallPorts:
        return QStringLiteral("open-firewall-ports");
    }
    return {};
}

// The match is exact, including case; an unknown or empty name gives nothing.
std::optional<FixId> fixIdFromName(const QString& name) {
    for (const FixId id : kAllFixes) {
        if (fixIdName(id) == name)
            return id;
    }
    return std::nullopt;
}
