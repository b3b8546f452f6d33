#include "server/NetworkFindings.h"

#include "diagnostics/FixTexts.h"

QStringList firewallCommands(const NetworkFindings& findings) {
    if (findings.closed.isEmpty())
        return {};
    switch (findings.firewall) {
    case NetworkFindings::Firewall::ufw:
        return FixTexts::ufwCommands(portTexts(findings.closed));
    case NetworkFindings::Firewall::firewalld:
        return FixTexts::firewalldCommands(portTexts(findings.closed));
    case NetworkFindings::Firewall::none:
        break;
    }
    return {};
}

QList<FixOffer> networkFixes(const NetworkFindings& findings) {
    QList<FixOffer> fixes;
    if (findings.firewall == NetworkFindings::Firewall::firewalld && !findings.closed.isEmpty())
        fixes << FixOffer{
            FixId::openFirewallPorts, CheckId::network, true, {}, firewallCommands(findings)};
    if (findings.dnsSdMissing)
        fixes << fixOffer(FixId::startDnsSd);
    return fixes;
}
