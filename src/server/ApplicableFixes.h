#pragma once

#include "diagnostics/DiagnosticCheck.h"
#include "diagnostics/FixOffer.h"
#include "platform/PortHolder.h"
#include "platform/UfwRules.h"
#include "server/NetworkFindings.h"

#include <optional>

// The fixes of one check's result, as its failure card offers them:
// Eternal Terminal's own system service first when it holds our port
// (anything else holding it is only named).
QList<FixOffer> checkFixes(CheckId check, const DiagnosticStatus& status,
                           const std::optional<PortHolder>& portHolder);

// Every fix the setup window offers for one look at this machine, each
// once, in its order: the failed checks' own, then the network row's
// (firewalld's ports or ufw's commands, the DNS-SD daemon).
QList<FixOffer> applicableFixes(const QList<DiagnosticCheck>& checks,
                                const std::optional<PortHolder>& portHolder,
                                const NetworkFindings& network);

// Who holds the server's port, when it is held.
std::optional<PortHolder> serverPortHolder(quint16 serverPort);

// What ufw's files say of `ports` (the command line asks no firewall
// over the system bus: it stays free of D-Bus).
NetworkFindings ufwFindings(const QList<FirewallPort>& ports, const UfwFiles& files = UfwFiles());
