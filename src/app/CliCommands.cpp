#include "app/CliCommands.h"

#include "app/CliSupport.h"
#include "app/ControlPayloads.h"
#include "app/ControlTexts.h"
#include "app/StatusText.h"
#include "diagnostics/StatusReport.h"
#include "platform/Terminal.h"
#include "platform/UnixSignals.h"

#include <QCoreApplication>

using CliSupport::ask;
using CliSupport::badReply;
using CliSupport::connectAndAsk;

namespace {
constexpr int kQuitTimeoutMs = 20'000;
} // namespace

int runStatusCommand(const ControlEndpoint& endpoint, bool json) {
    ControlClient client;
    const std::optional<QByteArray> report =
        connectAndAsk(client, endpoint, ControlCommand::status);
    if (!report)
        return 1;
    if (json) {
        Terminal::writeLine(QString::fromUtf8(*report));
        return 0;
    }
    const std::optional<QByteArray> server = ask(client, ControlCommand::server);
    if (!server)
        return 1;
    const std::optional<StatusResponse> decoded = decodeStatusResponse(*report);
    const std::optional<ServerInfo> info = decodeServerInfo(*server);
    if (!decoded || !info)
        return badReply();
    for (const QString& line : formatStatusLines(*decoded, *info))
        Terminal::writeLine(line);
    return 0;
}

int runStartCommand(const ControlEndpoint& endpoint) {
    ControlClient client;
    const std::optional<QByteArray> payload =
        connectAndAsk(client, endpoint, ControlCommand::start);
    if (!payload)
        return 1;
    const std::optional<ServerInfo> info = decodeServerInfo(*payload);
    if (!info)
        return badReply();
    Terminal::writeLine(info->changed ? ControlTexts::serverStarted(info->port)
                                      : ControlTexts::serverAlreadyRunning(info->port));
    return 0;
}

int runStopCommand(const ControlEndpoint& endpoint) {
    ControlClient client;
    const std::optional<QByteArray> payload = connectAndAsk(client, endpoint, ControlCommand::stop);
    if (!payload)
        return 1;
    const std::optional<ServerInfo> info = decodeServerInfo(*payload);
    if (!info)
        return badReply();
    Terminal::writeLine(info->changed ? ControlTexts::serverStopped()
                                      : ControlTexts::serverNotRunning());
    return 0;
}

int runLogsCommand(QCoreApplication& app, const ControlEndpoint& endpoint, bool follow) {
    ControlClient client;
    const std::optional<QByteArray> payload =
        connectAndAsk(client, endpoint, follow ? ControlCommand::follow : ControlCommand::logs);
    if (!payload)
        return 1;
    const std::optional<QString> logs = decodeTextField(*payload, QStringLiteral("logs"));
    if (!logs)
        return badReply();
    Terminal::write(*logs);
    if (!follow)
        return 0;

    // Following ends with Ctrl-C (a normal end) or when TarvikMac quits.
    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app,
                     [&app] { app.exit(0); });
    QObject::connect(
        &client, &ControlClient::messageReceived, &app, [](const ControlMessage& message) {
            if (message.kind != ControlMessage::Kind::event || message.name != logEvent())
                return;
            if (const std::optional<QString> text =
                    decodeTextField(message.payload, QStringLiteral("text")))
                Terminal::write(*text);
        });
    QObject::connect(&client, &ControlClient::disconnected, &app, [&app] {
        Terminal::writeError(ControlTexts::followEnded());
        app.exit(1);
    });
    client.listen();
    return app.exec();
}

int runQuitCommand(const ControlEndpoint& endpoint) {
    ControlClient client;
    if (!connectAndAsk(client, endpoint, ControlCommand::quit))
        return 1;
    // The program closes the connection once its quit path has stopped etserver.
    if (!client.waitForDisconnected(kQuitTimeoutMs)) {
        Terminal::writeError(ControlTexts::quitTimedOut());
        return 1;
    }
    Terminal::writeLine(ControlTexts::quitDone());
    return 0;
}
