#include "diagnostics/DiagnosticEngine.h"

#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/DiagnosticsLogging.h"
#include "diagnostics/LocalChecks.h"
#include "diagnostics/NetworkIdentity.h"
#include "diagnostics/SshProbe.h"
#include "platform/NetworkInterfaces.h"
#include "platform/UserName.h"

DiagnosticEngine::DiagnosticEngine(DiagnosticInputs inputs, QObject* parent)
    : QObject(parent)
    , m_checks(initialChecks())
    , m_inputs(std::move(inputs)) {}

void DiagnosticEngine::runAllChecks(AnswerDelivery delivery) {
    if (m_isRunning)
        return;
    setRunning(true);
    for (DiagnosticCheck& check : m_checks) {
        check.status = DiagnosticStatus::checking();
        emit checksChanged();
    }
    m_outstanding = int(m_checks.size());
    // The other five are taken now and published with the probe's answer.
    runLocalChecks();
    startProbe(delivery);
}

void DiagnosticEngine::runCheck(CheckId check) {
    for (DiagnosticCheck& row : m_checks) {
        if (row.check == check) {
            row.status = DiagnosticStatus::checking();
            emit checksChanged();
        }
    }
    if (check == CheckId::sshDaemon) {
        // The probe alone: nothing else was asked for, unless a whole run
        // is under way and waits for its five with this answer.
        if (!m_isRunning)
            m_localResults.clear();
        startProbe(AnswerDelivery::fromEventLoop);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, check] { applyResult(check, localStatus(check)); }, Qt::QueuedConnection);
}

void DiagnosticEngine::startProbe(AnswerDelivery delivery) {
    // Each run has its own probe and connection. The last one stays until
    // the engine goes or runs again: most engines serve one request, and
    // deleting a probe from inside its own signal is not allowed.
    if (m_probe)
        m_probe->deleteLater();
    auto* probe = new SshProbe(m_inputs.sshProbeHost, m_inputs.sshProbePort,
                               m_inputs.sshProbeTimeoutMs, this);
    m_probe = probe;
    connect(probe, &SshProbe::finished, this, [this](bool reachable) {
        // The other five were taken when the run started; published now,
        // they need no hop of their own through the event loop, and come
        // when the probe's answer does.
        for (const auto& [id, status] : std::exchange(m_localResults, {}))
            applyResult(id, status);
        applyResult(CheckId::sshDaemon,
                    reachable ? DiagnosticStatus::passed()
                              : DiagnosticStatus::failed(DiagnosticTexts::remoteLoginDisabled()));
    });
    probe->start(delivery);
}

DiagnosticStatus DiagnosticEngine::localStatus(CheckId check) const {
    switch (check) {
    case CheckId::sshDaemon:
        break;
    case CheckId::sshDirectory:
        return checkSSHDirectory(m_inputs.homeDir);
    case CheckId::authorizedKeys:
        return checkAuthorizedKeys(m_inputs.homeDir);
    case CheckId::server: {
        const std::optional<bool> serverRunning =
            m_inputs.isServerRunning ? m_inputs.isServerRunning() : std::nullopt;
        const QString problem = m_inputs.serverProblem ? m_inputs.serverProblem() : QString();
        // Looked up only for a stopped server, the one case it tells apart:
        // a running one is answered without touching the disk.
        const bool installed = serverRunning.value_or(true) || !m_inputs.isServerInstalled ||
                               m_inputs.isServerInstalled();
        return checkServerRunning(serverRunning, problem, installed);
    }
    case CheckId::network: {
        const NetworkSnapshot network = currentNetwork();
        return networkStatusFor(selectLocalAddress(network.addresses, network.defaultRoutes));
    }
    case CheckId::tailscale:
        return checkTailscale(selectTailscaleAddress(listIPv4Interfaces()));
    }
    return DiagnosticStatus::pending();
}

void DiagnosticEngine::runLocalChecks() {
    m_localResults.clear();
    m_localResults.append({CheckId::sshDirectory, localStatus(CheckId::sshDirectory)});
    m_localResults.append({CheckId::authorizedKeys, localStatus(CheckId::authorizedKeys)});
    m_localResults.append({CheckId::server, localStatus(CheckId::server)});
    // One walk of the interfaces serves both rules and the report built
    // from this run: the same answers, from one consistent picture.
    m_network = currentNetwork();
    m_localResults.append({CheckId::network, networkStatusFor(selectLocalAddress(
                                                 m_network->addresses, m_network->defaultRoutes))});
    m_localResults.append(
        {CheckId::tailscale, checkTailscale(selectTailscaleAddress(m_network->addresses))});
}

void DiagnosticEngine::applyResult(CheckId check, const DiagnosticStatus& status) {
    qCDebug(diagnosticsLog).noquote()
        << "Check" << checkIdName(check)
        << (status.kind == DiagnosticStatus::Kind::passed    ? "passed"
            : status.kind == DiagnosticStatus::Kind::fixable ? "fixable"
                                                             : "failed")
        << status.message;
    for (DiagnosticCheck& row : m_checks) {
        if (row.check == check) {
            row.status = status;
            emit checksChanged();
            break;
        }
    }
    emit checkFinished(check, status);
    if (m_outstanding > 0 && --m_outstanding == 0) {
        setRunning(false);
        emit finished();
    }
}

void DiagnosticEngine::setRunning(bool running) {
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}

bool DiagnosticEngine::allCriticalPassed() const {
    return ::allCriticalPassed(m_checks);
}

StatusResponse DiagnosticEngine::buildStatusResponse(Port pairingPort) const {
    StatusResponse response;
    response.ready = allCriticalPassed();
    for (const DiagnosticCheck& check : m_checks)
        response.diagnostics.append(diagnosticInfoFor(check));
    response.hostname = statusHostName();
    response.username = currentLoginName();
    // The run's own walk, taken after the request came; a fresh one for a
    // report without a run.
    const NetworkSnapshot network = m_network ? *m_network : currentNetwork();
    response.ip = selectLocalAddress(network.addresses, network.defaultRoutes);
    response.tailscaleIP = selectTailscaleAddress(network.addresses);
    response.pairingPort = pairingPort;
    return response;
}
