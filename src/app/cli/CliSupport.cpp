#include "app/cli/CliSupport.h"

#include "app/control/ControlTexts.h"
#include "platform/Terminal.h"

namespace {
constexpr int kConnectTimeoutMs = 5'000;
constexpr int kRequestTimeoutMs = 20'000;

} // namespace

bool CliSupport::connect(ControlClient& client, const ControlEndpoint& endpoint) {
    switch (client.connectTo(endpoint.socketPath, kConnectTimeoutMs)) {
    case ControlClient::ConnectResult::connected:
        return true;
    case ControlClient::ConnectResult::notRunning:
        Terminal::writeError(ControlTexts::notRunning());
        return false;
    case ControlClient::ConnectResult::failed:
        break;
    }
    Terminal::writeError(ControlTexts::controlFailure(client.failure()));
    return false;
}

namespace {
std::optional<QByteArray> payloadOrExplain(ControlClient& client,
                                           const std::optional<ControlMessage>& reply) {
    if (!reply) {
        Terminal::writeError(ControlTexts::controlFailure(client.failure()));
        return std::nullopt;
    }
    if (reply->kind == ControlMessage::Kind::error) {
        Terminal::writeError(ControlTexts::refusedBy(reply->text));
        return std::nullopt;
    }
    return reply->payload;
}
} // namespace

std::optional<QByteArray> CliSupport::ask(ControlClient& client, ControlCommand command,
                                          const QString& argument) {
    return payloadOrExplain(client, client.request(command, kRequestTimeoutMs, argument));
}

std::optional<QByteArray> CliSupport::awaitAnswer(ControlClient& client) {
    return payloadOrExplain(client, client.awaitReply(kRequestTimeoutMs));
}

std::optional<QByteArray> CliSupport::connectAndAsk(ControlClient& client,
                                                    const ControlEndpoint& endpoint,
                                                    ControlCommand command) {
    if (!connect(client, endpoint))
        return std::nullopt;
    return ask(client, command);
}

CliSupport::Reach CliSupport::connectUnlessNoneRuns(ControlClient& client,
                                                    const ControlEndpoint& endpoint) {
    switch (client.connectTo(endpoint.socketPath, kConnectTimeoutMs)) {
    case ControlClient::ConnectResult::connected:
        return Reach::connected;
    case ControlClient::ConnectResult::notRunning:
        return Reach::noneRunning;
    case ControlClient::ConnectResult::failed:
        break;
    }
    Terminal::writeError(ControlTexts::controlFailure(client.failure()));
    return Reach::failed;
}

int CliSupport::badReply() {
    Terminal::writeError(ControlTexts::badReply());
    return 1;
}

bool CliSupport::confirm(const QString& question, const QString& noTerminal,
                         const QString& declined) {
    if (!Terminal::inputIsInteractive()) {
        Terminal::writeError(noTerminal);
        return false;
    }
    Terminal::write(question);
    const QString answer = Terminal::readLine().value_or(QString()).trimmed().toLower();
    if (answer == u"y" || answer == u"yes")
        return true;
    Terminal::writeError(declined);
    return false;
}
