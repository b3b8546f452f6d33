#include "app/cli/CliCommands.h"

#include "app/cli/CliSupport.h"
#include "app/cli/StatusText.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlTexts.h"
#include "diagnostics/StatusReport.h"
#include "platform/Terminal.h"
#include "platform/UnixSignals.h"

#include <QCoreApplication>

using CliSupport::ask;
using CliSupport::awaitAnswer;
using CliSupport::badReply;
using CliSupport::connectAndAsk;

namespace {
constexpr int kQuitTimeoutMs = 20'000;
constexpr int kProbeTimeoutMs = 1'000;
} // namespace

int runStatusCommand(const ControlEndpoint& endpoint, bool json) {
    ControlClient client;
    if (!CliSupport::connect(client, endpoint))
        return 1;
    client.send(ControlCommand::status);
    // Both questions at once, one wait for the two answers.
    if (!json)
        client.send(ControlCommand::server);
    const std::optional<QByteArray> report = awaitAnswer(client);
    if (!report)
        return 1;
    if (json) {
        Terminal::writeLine(QString::fromUtf8(*report));
        return 0;
    }
    const std::optional<QByteArray> server = awaitAnswer(client);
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
    switch (CliSupport::connectUnlessNoneRuns(client, endpoint)) {
    case CliSupport::Reach::connected:
        break;
    case CliSupport::Reach::noneRunning:
        Terminal::writeLine(ControlTexts::nothingToStop());
        return 0;
    case CliSupport::Reach::failed:
        return 1;
    }
    const std::optional<QByteArray> payload = ask(client, ControlCommand::stop);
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
    Terminal::writeOutside(*logs);
    if (!follow)
        return 0;

    // Following ends with Ctrl-C (a normal end), when TarvikMac drops a
    // follower that fell behind, or when TarvikMac quits; each says which.
    bool ended = false;
    bool dropped = false;
    const auto end = [&app, &ended](int status, const QString& why) {
        if (ended)
            return;
        ended = true;
        Terminal::writeError(why);
        app.exit(status);
    };
    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app,
                     [&end] { end(0, ControlTexts::followStopped()); });
    QObject::connect(&client, &ControlClient::messageReceived, &app,
                     [&dropped](const ControlMessage& message) {
                         if (message.kind != ControlMessage::Kind::event)
                             return;
                         if (message.name == droppedEvent())
                             dropped = true;
                         if (message.name != logEvent())
                             return;
                         if (const std::optional<QString> text =
                                 decodeTextField(message.payload, QStringLiteral("text")))
                             Terminal::writeOutside(*text);
                     });
    QObject::connect(&client, &ControlClient::disconnected, &app, [&] {
        // The last event may have been lost with the queue; a program that
        // still answers has not quit.
        ControlClient probe;
        const bool stillRunning =
            dropped || probe.connectTo(endpoint.socketPath, kProbeTimeoutMs) ==
                           ControlClient::ConnectResult::connected;
        end(1, stillRunning ? ControlTexts::followDropped() : ControlTexts::followEnded());
    });
    client.listen();
    const int status = app.exec();
    // The connection closes with the client: that is no news any more.
    QObject::disconnect(&client, nullptr, &app, nullptr);
    return status;
}

int runQuitCommand(const ControlEndpoint& endpoint) {
    ControlClient client;
    switch (CliSupport::connectUnlessNoneRuns(client, endpoint)) {
    case CliSupport::Reach::connected:
        break;
    case CliSupport::Reach::noneRunning:
        Terminal::writeLine(ControlTexts::nothingToQuit());
        return 0;
    case CliSupport::Reach::failed:
        return 1;
    }
    if (!ask(client, ControlCommand::quit))
        return 1;
    // The program closes the connection once its quit path has stopped etserver.
    if (!client.waitForDisconnected(kQuitTimeoutMs)) {
        Terminal::writeError(ControlTexts::quitTimedOut());
        return 1;
    }
    Terminal::writeLine(ControlTexts::quitDone());
    return 0;
}
