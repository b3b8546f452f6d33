#pragma once

#include "diagnostics/FixOffer.h"
#include "platform/FirewallPort.h"
#include "platform/UfwRules.h"

#include <QObject>

class FirewalldPorts;

// What may keep a phone from reaching or finding this computer although
// it has an address: a firewall that keeps our ports closed, no DNS-SD
// daemon. Warnings for this side only; the phone's report never carries
// them.
struct NetworkFindings {
    enum class Firewall { none, ufw, firewalld };
    Firewall firewall = Firewall::none;
    // ufw's rules could be read (else every port its policy drops is
    // listed).
    bool rulesRead = true;
    QString zone; // firewalld's default zone
    QList<FirewallPort> closed;
    // The system bus said no one serves Avahi's name.
    bool dnsSdMissing = false;

    friend bool operator==(const NetworkFindings&, const NetworkFindings&) = default;
};

// What a user would type to open the closed ports, in that firewall's
// words; empty when none is closed.
QStringList firewallCommands(const NetworkFindings& findings);
// The fixes the findings offer, each with its commands: firewalld's ports
// and the DNS-SD daemon (ufw has no interface to ask; its commands are
// shown instead).
QList<FixOffer> networkFixes(const NetworkFindings& findings);

// Finds the above without waiting: firewalld asked over D-Bus when it
// runs, else ufw's files read; Avahi's name looked up on the system bus.
class NetworkWarnings : public QObject {
    Q_OBJECT
public:
    NetworkWarnings(QList<FirewallPort> ports, UfwFiles ufw, QObject* parent = nullptr);

    void run();

signals:
    void finished(const NetworkFindings& findings);

private:
    void lookForDnsSd(NetworkFindings findings);

    QList<FirewallPort> m_ports;
    UfwFiles m_ufw;
    FirewalldPorts* m_firewalld;
    // Bumped by each run, so that an older run's answers are dropped.
    quint64 m_run = 0;
};
