#include "server/ApplicableFixes.h"

#include "diagnostics/FixTexts.h"

namespace {
const QString kEtService = QStringLiteral("et.service");

void appendNew(QList<FixOffer>& all, const QList<FixOffer>& more) {
    for (const FixOffer& fix : more) {
        const bool known = std::any_of(all.cbegin(), all.cend(),
                                       [&](const FixOffer& o) { return o.id == fix.id; });
        if (!known)
            all.append(fix);
    }
}
} // namespace

QList<FixOffer> checkFixes(CheckId check, const DiagnosticStatus& status,
                           const std::optional<PortHolder>& portHolder) {
    QList<FixOffer> offers = fixesFor(check, status);
    if (check == CheckId::server && status.hasMessage() && portHolder &&
        portHolder->unit == kEtService)
        offers.prepend(fixOffer(FixId::stopEtService));
    return offers;
}

QList<FixOffer> applicableFixes(const QList<DiagnosticCheck>& checks,
                                const std::optional<PortHolder>& portHolder,
                                const NetworkFindings& network) {
    QList<FixOffer> all;
    for (const DiagnosticCheck& check : checks)
        appendNew(all, checkFixes(check.check, check.status, portHolder));
    appendNew(all, networkFixes(network));
    // ufw has no interface to ask, so its commands only: the same the
    // network row shows.
    if (network.firewall == NetworkFindings::Firewall::ufw && !network.closed.isEmpty())
        appendNew(
            all,
            {FixOffer{
                FixId::openFirewallPorts, CheckId::network, true, {}, firewallCommands(network)}});
    return all;
}

std::optional<PortHolder> serverPortHolder(quint16 serverPort) {
    return findPortHolder(serverPort, kEtService);
}

NetworkFindings ufwFindings(const QList<FirewallPort>& ports, const UfwFiles& files) {
    NetworkFindings findings;
    if (const std::optional<UfwFinding> ufw = readUfwFinding(files, ports)) {
        findings.firewall = NetworkFindings::Firewall::ufw;
        findings.rulesRead = ufw->rulesRead;
        findings.closed = ufw->closed;
    }
    return findings;
}
