#include "server/NetworkWarnings.h"

#include "platform/FirewalldPorts.h"
#include "platform/SystemBusCall.h"
#include "server/ApplicableFixes.h"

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
        if (!found)
            return lookForDnsSd(ufwFindings(m_ports, m_ufw));
        NetworkFindings findings;
        findings.firewall = NetworkFindings::Firewall::firewalld;
        findings.zone = found->zone;
        findings.closed = found->closed;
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
