#include "app/ProgramMain.h"

#include "app/CommandLine.h"
#include "app/CommandLineTexts.h"
#include "app/DisplayEnvironment.h"
#include "app/EnvironmentConfig.h"
#include "app/HeadlessRunner.h"
#include "app/StartTexts.h"
#include "app/cli/CliCommands.h"
#include "platform/DescriptorLimit.h"
#include "platform/HeapTrim.h"
#include "platform/Terminal.h"
#include "platform/Utf8Locale.h"

#include <QCoreApplication>

namespace {
constexpr int kUsageError = 2;

QStringList argumentList(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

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
    case Subcommand::devices:
        return runDevicesCommand(endpoint, config, invocation.deviceToRemove, invocation.yes);
    case Subcommand::fix:
        return runFixCommand(endpoint, config, invocation.yes);
    case Subcommand::run:
        break;
    }
    return runHeadless(app, config);
}
} // namespace

void describeApplication() {
    QCoreApplication::setApplicationName(QStringLiteral("tarvikmac"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVIK_VERSION));
}

int programMain(int argc, char* argv[], DesktopStart startDesktop) {
    HeapTrim::limitArenas();
    Utf8Locale::useForCharacters();
    const Invocation invocation = parseInvocation(argumentList(argc, argv));
    if (!invocation.error.isEmpty()) {
        Terminal::writeError(invocation.error);
        Terminal::writeError(usagePointer());
        return kUsageError;
    }
    if (invocation.showHelp) {
        Terminal::write(usageText());
        return 0;
    }
    if (invocation.showVersion) {
        Terminal::writeLine(CommandLineTexts::versionLine(QStringLiteral(TARVIK_VERSION)));
        return 0;
    }

    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The folders come from the application's name and location, so the
    // configuration is read once the application object exists.
    const std::function<AppConfig()> configuration = [&] {
        AppConfig config = configFromEnvironment(defaultConfig(), environment);
        if (!invocation.etserver.isEmpty())
            config.etserverOverride = invocation.etserver;
        return config;
    };

    const bool wantsDesktop = invocation.command == Subcommand::run && !invocation.headless;
    // The pairing listener sizes its crowd from this limit: take what we may.
    if (invocation.command == Subcommand::run)
        raiseOpenFileLimit();
    const bool displayNamed = hasDisplay(environment);
    // Qt aborts on a display it cannot open; a stale one runs headless.
    const bool displayUsable = displayNamed && displayReachable(environment);
    bool desktopFailed = false;
    if (wantsDesktop && displayUsable) {
        if (const std::optional<int> code = startDesktop(argc, argv, configuration))
            return *code;
        desktopFailed = true;
    }
    QCoreApplication app(argc, argv);
    describeApplication();
    if (wantsDesktop && !desktopFailed) {
        Terminal::writeLine(displayNamed ? StartTexts::displayUnreachable(
                                               environment.value(QStringLiteral("DISPLAY")),
                                               environment.value(QStringLiteral("WAYLAND_DISPLAY")))
                                         : StartTexts::noDisplay());
    }
    return runCommand(app, invocation, configuration());
}
