#pragma once

#include "diagnostics/DiagnosticCheck.h"
#include "diagnostics/DiagnosticInputs.h"
#include "diagnostics/FixOffer.h"
#include "platform/PortHolder.h"
#include "server/NetworkWarnings.h"

#include <QObject>

#include <optional>

class DiagnosticEngine;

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

// Runs every check and looks at the network, without waiting, then
// reports applicableFixes().
class FixSurvey : public QObject {
    Q_OBJECT
public:
    // `portHolder` is who keeps the server from its port, when that is
    // what stopped it.
    FixSurvey(DiagnosticInputs inputs, QList<FirewallPort> ports,
              std::optional<PortHolder> portHolder, QObject* parent = nullptr);

    void run();

signals:
    void finished(const QList<FixOffer>& fixes);

private:
    void concludeIfDone();

    DiagnosticEngine* m_engine;
    NetworkWarnings* m_network;
    std::optional<PortHolder> m_portHolder;
    std::optional<NetworkFindings> m_findings;
    bool m_checked = false;
};
