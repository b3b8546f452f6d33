#include "server/SessionReadiness.h"

#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/LoginPathProbe.h"
#include "diagnostics/SessionChecks.h"
#include "platform/PeerCredentials.h"
#include "platform/SocketPath.h"
#include "platform/UserName.h"
#include "server/EtserverSupervisor.h"

#include <QFileInfo>

SessionReadiness::SessionReadiness(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_config(config) {}

void SessionReadiness::refresh(bool force) {
    // A status request may come many times a second; the login's PATH
    // changes when someone installs something.
    if (m_probe || (!force && m_lastAsked.isValid() && m_lastAsked.elapsed() < kRefreshMs))
        return;
    m_lastAsked.start();
    const QString shell = !m_config.loginShell.isEmpty()
                              ? m_config.loginShell
                              : currentLoginShell().value_or(QStringLiteral("/bin/sh"));
    auto* probe = new LoginPathProbe(shell, m_config.loginPath, this);
    m_probe = probe;
    connect(probe, &LoginPathProbe::finished, this, [this, probe](std::optional<bool> found) {
        // A shell that could not tell leaves the last answer standing.
        if (found)
            m_etterminalFound = found;
        probe->deleteLater();
        emit loginPathChecked();
    });
    probe->start();
}

QString SessionReadiness::problem(qint32 serverPid, qint64 runningMs,
                                  const std::function<std::optional<QString>()>& etserver) {
    // What the last answer found is asked about first: while our server
    // still listens on the same socket, a look costs a handful of calls.
    const SocketPathFacts facts = inspectSocketPath(m_config.fifoPath, m_listener);
    std::optional<int> descriptor;
    if (serverPid > 0 && facts.listener)
        descriptor = descriptorHoldingSocket(
            serverPid, *facts.listener,
            serverPid == m_boundBy && facts.listener == m_listener ? m_descriptor : std::nullopt);
    const FifoState state =
        fifoStateFor(facts, PeerCredentials::currentUserId(), descriptor.has_value());
    if (state == FifoState::ours) {
        m_boundBy = serverPid;
        m_descriptor = descriptor;
    }
    m_listener = facts.listener;
    // A server just launched may not have bound its socket yet.
    const bool settling = runningMs < EtserverSupervisor::kStartSettleMs &&
                          m_boundBy != serverPid &&
                          (state == FifoState::missing || state == FifoState::nobodyListens);
    QString problem;
    if (!settling && state != FifoState::ours) {
        const QString owner =
            loginNameOf(facts.ownerUid).value_or(DiagnosticTexts::userId(facts.ownerUid));
        problem = fifoProblem(state, m_config.fifoPath, owner);
    }
    if (problem.isEmpty() && m_etterminalFound == false) {
        std::optional<QString> bundled;
        if (const std::optional<QString> executable = etserver ? etserver() : std::nullopt) {
            const QString beside =
                QFileInfo(*executable).absolutePath() + QStringLiteral("/etterminal");
            if (QFileInfo(beside).isExecutable())
                bundled = QFileInfo(beside).absoluteFilePath();
        }
        problem = etterminalProblem(m_config.loginPath, bundled);
    }
    refresh();
    return problem;
}
