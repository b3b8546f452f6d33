#pragma once

#include "diagnostics/FixOffer.h"
#include "platform/FirewallPort.h"

#include <QList>
#include <QString>
#include <QStringList>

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
