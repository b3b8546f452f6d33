#include "server/NetworkWarnings.h"

#include "diagnostics/FixTexts.h"
#include "platform/FirewalldPorts.h"
#include "platform/SystemBusCall.h"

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

NetworkWarnings::NetworkWarnings(QList<FirewallPort> ports, UfwFiles ufw, QObject* parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_ufw(std::move(ufw))
    , m_firewalld(new FirewalldPorts(this)) {}

void NetworkWarnings::run() {
    const quint64 run = ++m_run;
    m_firewalld->find(m_ports, [this, run](const std::optional<FirewalldPorts::Finding>& found) {
        if (run != m_run)
            return;
        NetworkFindings findings;
        if (found) {
            findings.firewall = NetworkFindings::Firewall::firewalld;
            findings.zone = found->zone;
            findings.closed = found->closed;
        } else if (const std::optional<UfwFinding> ufw = readUfwFinding(m_ufw, m_ports)) {
            findings.firewall = NetworkFindings::Firewall::ufw;
            findings.rulesRead = ufw->rulesRead;
            findings.closed = ufw->closed;
        }
        lookForDnsSd(std::move(findings));
    });
}

void NetworkWarnings::lookForDnsSd(NetworkFindings findings) {
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner.setArguments({QStringLiteral("org.freedesktop.Avahi")});
    const quint64 run = m_run;
    sendOnSystemBus(hasOwner, this, [this, run, findings](const QDBusMessage& reply) mutable {
        if (run != m_run)
            return;
        // No bus, no answer: nothing to say about the daemon.
        findings.dnsSdMissing = reply.type() == QDBusMessage::ReplyMessage &&
                                !reply.arguments().isEmpty() &&
                                !reply.arguments().constFirst().toBool();
        emit finished(findings);
    });
}
