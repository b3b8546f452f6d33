#include "app/CliSupport.h"

#include "app/ControlTexts.h"
#include "platform/Terminal.h"

std::optional<int> CliSupport::connectOrExplain(ControlClient& client,
                                                const ControlEndpoint& endpoint) {
    switch (client.connectTo(endpoint.socketPath, kConnectTimeoutMs)) {
    case ControlClient::ConnectResult::connected:
        return std::nullopt;
    case ControlClient::ConnectResult::notRunning:
        Terminal::writeError(ControlTexts::notRunning());
        return 1;
    case ControlClient::ConnectResult::failed:
        break;
    }
    Terminal::writeError(client.errorText());
    return 1;
}

std::optional<QByteArray> CliSupport::ask(ControlClient& client, ControlCommand command) {
    const std::optional<ControlMessage> reply = client.request(command, kRequestTimeoutMs);
    if (!reply) {
        Terminal::writeError(client.errorText());
        return std::nullopt;
    }
    if (reply->kind == ControlMessage::Kind::error) {
        Terminal::writeError(ControlTexts::refusedBy(reply->text));
        return std::nullopt;
    }
    return reply->payload;
}
