#include "app/CliCommands.h"
#include "app/CommandLine.h"
#include "app/EnvironmentConfig.h"
#include "app/HeadlessRunner.h"
#include "platform/DescriptorLimit.h"
#include "platform/Terminal.h"

#include <QCoreApplication>

namespace {
constexpr int kUsageError = 2;

int runCommand(QCoreApplication& app, const Invocation& invocation, const AppConfig& config) {
    const ControlEndpoint endpoint = controlEndpoint(config.runtimeDir);
    switch (invocation.command) {
    case Subcommand::status:
        return runStatusCommand(endpoint, invocation.json);
    case Subcommand::pair:
        return runPairCommand(app, endpoint);
    case Subcommand::start:
        return runStartCommand(endpoint);
    case Subcommand::stop:
        return runStopCommand(endpoint);
    case Subcommand::logs:
        return runLogsCommand(app, endpoint, invocation.follow);
    case Subcommand::quit:
        return runQuitCommand(endpoint);
    case Subcommand::run:
        break;
    }
    // The listener sizes its crowd from this limit: take what we may.
    raiseOpenFileLimit();
    // Until the windows exist, both ways of starting run the supervisor.
    return runHeadless(app, config);
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvikmac"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVIK_VERSION));

    const Invocation invocation = parseInvocation(QCoreApplication::arguments());
    if (!invocation.error.isEmpty()) {
        Terminal::writeError(invocation.error);
        Terminal::writeError(QString());
        Terminal::writeError(usageText());
        return kUsageError;
    }
    if (invocation.showHelp) {
        Terminal::write(usageText());
        return 0;
    }
    if (invocation.showVersion) {
        Terminal::writeLine(QStringLiteral("tarvikmac ") + QCoreApplication::applicationVersion());
        return 0;
    }

    AppConfig config =
        configFromEnvironment(defaultConfig(), QProcessEnvironment::systemEnvironment());
    if (!invocation.etserver.isEmpty())
        config.etserverOverride = invocation.etserver;
    return runCommand(app, invocation, config);
}
