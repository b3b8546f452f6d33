#include "app/SingleInstance.h"

#include "app/AppLogging.h"
#include "app/cli/ControlClient.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlTexts.h"
#include "platform/Console.h"
#include "platform/PrivateDirectory.h"
#include "platform/Terminal.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {
// A program that holds the lock may still be setting up its socket, or be
// busy cleaning up stray servers before its event loop runs.
constexpr int kClaimTimeoutMs = 15'000;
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

InstanceClaim claimInstance(const ControlEndpoint& endpoint) {
    InstanceClaim claim;
    if (const QString problem = ensurePrivateDirectory(endpoint.directory); !problem.isEmpty()) {
        claim.message = ControlTexts::controlUnavailable(problem);
        return claim;
    }
    auto lock = std::make_unique<InstanceLock>(endpoint.lockPath);
    const QDeadlineTimer deadline(kClaimTimeoutMs);
    while (true) {
        QString message;
        const HandOver answer = handOver(endpoint, message);
        if (answer == HandOver::done) {
            claim.outcome = InstanceClaim::Outcome::handedOver;
            claim.message = message;
            return claim;
        }
        // Nobody answered: the lock decides who may serve the socket.
        if (lock->tryLock()) {
            auto server = std::make_unique<ControlServer>();
            if (const QString problem = server->listen(endpoint.socketPath); !problem.isEmpty()) {
                claim.message = ControlTexts::controlUnavailable(problem);
                return claim;
            }
            claim.outcome = InstanceClaim::Outcome::owner;
            if (!endpoint.fallbackReason.isEmpty())
                Console::writeLine(ControlTexts::controlFolderFallback(endpoint.fallbackReason,
                                                                       endpoint.directory));
            claim.lock = std::move(lock);
            claim.server = std::move(server);
            return claim;
        }
        if (!lock->error().isEmpty()) {
            claim.message = ControlTexts::controlUnavailable(lock->error());
            return claim;
        }
        if (deadline.hasExpired()) {
            claim.message = ControlTexts::ownerSilent(endpoint.lockPath);
            return claim;
        }
        qCDebug(appLog) << "The instance holding" << endpoint.lockPath
                        << "did not answer yet; asking again";
        QThread::msleep(kRetryPauseMs);
    }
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
