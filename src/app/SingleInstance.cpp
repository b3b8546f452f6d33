#include "app/SingleInstance.h"

#include "app/AppLogging.h"
#include "app/cli/ControlClient.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlTexts.h"
#include "platform/Console.h"
#include "platform/PrivateDirectory.h"
#include "platform/Terminal.h"

#include <QEventLoop>

#include <algorithm>

namespace {
// How long a program that answers may take.
constexpr int kActivateTimeoutMs = 10'000;
constexpr int kRetryPauseMs = 100;
} // namespace

InstanceClaimer::InstanceClaimer(ControlEndpoint endpoint, int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_timeoutMs(timeoutMs) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryPauseMs);
    connect(&m_retry, &QTimer::timeout, this, &InstanceClaimer::attempt);
    m_answerWait.setSingleShot(true);
    connect(&m_answerWait, &QTimer::timeout, this, [this] { answered(std::nullopt); });
}

void InstanceClaimer::start() {
    if (m_lock || m_finished)
        return;
    if (const auto problem = ensurePrivateDirectory(m_endpoint.directory)) {
        m_claim.message =
            ControlTexts::controlUnavailable(ControlTexts::privateFolderProblem(*problem));
        return finish();
    }
    m_lock = std::make_unique<InstanceLock>(m_endpoint.lockPath);
    m_deadline = QDeadlineTimer(m_timeoutMs);
    attempt();
}

void InstanceClaimer::attempt() {
    m_asking = std::make_unique<ControlClient>();
    // One try: a listener with a full backlog is asked again with the rest.
    if (m_asking->connectTo(m_endpoint.socketPath, 0) != ControlClient::ConnectResult::connected) {
        m_asking.reset();
        return claimLock();
    }
    connect(m_asking.get(), &ControlClient::messageReceived, this,
            [this](const ControlMessage& message) {
                if (message.kind != ControlMessage::Kind::event)
                    answered(message);
            });
    connect(m_asking.get(), &ControlClient::disconnected, this, [this] { answered(std::nullopt); });
    m_asking->send(ControlCommand::activate);
    m_asking->listen();
    // Within the claim's limit, yet a moment even for its last try.
    m_answerWait.start(
        int(std::clamp<qint64>(m_deadline.remainingTime(), kRetryPauseMs, kActivateTimeoutMs)));
}

void InstanceClaimer::answered(const std::optional<ControlMessage>& reply) {
    dropAsking();
    if (!reply || reply->kind != ControlMessage::Kind::ok)
        return claimLock();
    const std::optional<ServerInfo> info = decodeServerInfo(reply->payload);
    const qint64 pid = info ? info->pid : 0;
    m_claim.outcome = InstanceClaim::Outcome::handedOver;
    m_claim.message = info && info->desktop ? ControlTexts::handedOverToDesktop(pid)
                                            : ControlTexts::handedOver(pid);
    finish();
}

void InstanceClaimer::claimLock() {
    if (m_lock->tryLock()) {
        auto server = std::make_unique<ControlServer>();
        if (const std::optional<FileStepError> problem = server->listen(m_endpoint.socketPath)) {
            m_claim.message =
                ControlTexts::controlUnavailable(ControlTexts::socketFileProblem(*problem));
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
    if (const int error = m_lock->error()) {
        m_claim.message =
            ControlTexts::controlUnavailable(ControlTexts::lockFileProblem(m_lock->path(), error));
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

void InstanceClaimer::dropAsking() {
    m_answerWait.stop();
    if (!m_asking)
        return;
    // Heard no more, and deleted later: this may run inside its own signal.
    m_asking->disconnect(this);
    m_asking.release()->deleteLater();
}

void InstanceClaimer::interrupt() {
    if (m_finished)
        return;
    m_retry.stop();
    dropAsking();
    m_claim = {};
    m_claim.outcome = InstanceClaim::Outcome::interrupted;
    finish();
}

void InstanceClaimer::finish() {
    m_finished = true;
    emit finished();
}

InstanceClaim claimInstance(const ControlEndpoint& endpoint, UnixSignals& unixSignals) {
    InstanceClaimer claimer(endpoint);
    QEventLoop loop;
    QObject::connect(&claimer, &InstanceClaimer::finished, &loop, &QEventLoop::quit);
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &claimer,
                     &InstanceClaimer::interrupt);
    claimer.start();
    // Sockets are served (the answer comes through one, and so does a
    // signal); input waits for the windows, which do not exist yet.
    if (!claimer.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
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
    case InstanceClaim::Outcome::interrupted:
        // As a quit of the program's own loop ends it.
        return 0;
    case InstanceClaim::Outcome::owner:
        break;
    }
    return std::nullopt;
}
