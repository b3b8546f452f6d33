#include "app/SingleInstance.h"

#include "app/AppLogging.h"
#include "app/cli/ControlClient.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlTexts.h"
#include "platform/Console.h"
#include "platform/PrivateDirectory.h"
#include "platform/Terminal.h"

#include <QEventLoop>

namespace {
// How long a program that answers may take.
constexpr int kActivateTimeoutMs = 10'000;
constexpr int kRetryPauseMs = 100;

enum class HandOver { done, nobody, silent };

HandOver handOver(const ControlEndpoint& endpoint, QString& message) {
    ControlClient client;
    if (client.connectTo(endpoint.socketPath, kActivateTimeoutMs) !=
        ControlClient::ConnectResult::connected)
        return HandOver::nobody;
    const std::optional<ControlMessage> reply =
        client.request(ControlCommand::activate, kActivateTimeoutMs);
    if (!reply || reply->kind != ControlMessage::Kind::ok)
        return HandOver::silent;
    const std::optional<ServerInfo> info = decodeServerInfo(reply->payload);
    const qint64 pid = info ? info->pid : 0;
    message = info && info->desktop ? ControlTexts::handedOverToDesktop(pid)
                                    : ControlTexts::handedOver(pid);
    return HandOver::done;
}
} // namespace

InstanceClaimer::InstanceClaimer(ControlEndpoint endpoint, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_timeoutMs(timeoutMs) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryPauseMs);
    connect(&m_retry, &QTimer::timeout, this, &InstanceClaimer::attempt);
}

void InstanceClaimer::start() {
    if (m_lock || m_finished)
        return;
    if (const QString problem = ensurePrivateDirectory(m_endpoint.directory); !problem.isEmpty()) {
        m_claim.message = ControlTexts::controlUnavailable(problem);
        return finish();
    }
    m_lock = std::make_unique<InstanceLock>(m_endpoint.lockPath);
    m_deadline = QDeadlineTimer(m_timeoutMs);
    attempt();
}

void InstanceClaimer::attempt() {
    QString message;
    if (handOver(m_endpoint, message) == HandOver::done) {
        m_claim.outcome = InstanceClaim::Outcome::handedOver;
        m_claim.message = message;
        return finish();
    }
    // Nobody answered: the lock decides who may serve the socket.
    if (m_lock->tryLock()) {
        auto server = std::make_unique<ControlServer>();
        if (const QString problem = server->listen(m_endpoint.socketPath); !problem.isEmpty()) {
            m_claim.message = ControlTexts::controlUnavailable(problem);
            return finish();
        }
        m_claim.outcome = InstanceClaim::Outcome::owner;
        if (!m_endpoint.fallbackReason.isEmpty())
            Console::writeLine(ControlTexts::controlFolderFallback(m_endpoint.fallbackReason,
                                                                   m_endpoint.directory));
        m_claim.lock = std::move(m_lock);
        m_claim.server = std::move(server);
        return finish();
    }
    if (!m_lock->error().isEmpty()) {
        m_claim.message = ControlTexts::controlUnavailable(m_lock->error());
        return finish();
    }
    if (m_deadline.hasExpired()) {
        m_claim.message = ControlTexts::ownerSilent(m_endpoint.lockPath);
        return finish();
    }
    qCDebug(appLog) << "The instance holding" << m_endpoint.lockPath
                    << "did not answer yet; asking again";
    m_retry.start();
}

void InstanceClaimer::finish() {
    m_finished = true;
    emit finished();
}

InstanceClaim claimInstance(const ControlEndpoint& endpoint) {
    InstanceClaimer claimer(endpoint);
    QEventLoop loop;
    QObject::connect(&claimer, &InstanceClaimer::finished, &loop, &QEventLoop::quit);
    claimer.start();
    if (!claimer.isFinished())
        loop.exec(QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents);
    return claimer.takeClaim();
}

std::optional<int> exitUnlessOwner(const InstanceClaim& claim) {
    switch (claim.outcome) {
    case InstanceClaim::Outcome::handedOver:
        Terminal::writeLine(claim.message);
        return 0;
    case InstanceClaim::Outcome::failed:
        Terminal::writeError(claim.message);
        return 1;
    case InstanceClaim::Outcome::owner:
        break;
    }
    return std::nullopt;
}
