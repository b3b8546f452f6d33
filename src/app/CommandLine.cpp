#include "app/CommandLine.h"

#include "app/CommandLineTexts.h"

#include <QCommandLineParser>

#include <array>
#include <utility>

namespace {
constexpr std::array kSubcommands = {
    std::pair{Subcommand::status, "status"},   std::pair{Subcommand::pair, "pair"},
    std::pair{Subcommand::start, "start"},     std::pair{Subcommand::stop, "stop"},
    std::pair{Subcommand::logs, "logs"},       std::pair{Subcommand::quit, "quit"},
    std::pair{Subcommand::devices, "devices"}, std::pair{Subcommand::fix, "fix"},
};

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            CommandLineTexts::helpOption()};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               CommandLineTexts::versionOption()};
    QCommandLineOption headless{QStringLiteral("headless"), CommandLineTexts::headlessOption()};
    QCommandLineOption etserver{QStringLiteral("etserver"), CommandLineTexts::etserverOption(),
                                QStringLiteral("path")};
    QCommandLineOption json{QStringLiteral("json"), CommandLineTexts::jsonOption()};
    QCommandLineOption follow{{QStringLiteral("f"), QStringLiteral("follow")},
                              CommandLineTexts::followOption()};
    QCommandLineOption yes{{QStringLiteral("y"), QStringLiteral("yes")},
                           CommandLineTexts::yesOption()};
};

void describe(QCommandLineParser& parser, const Options& options) {
    parser.setApplicationDescription(CommandLineTexts::description());
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({options.help, options.version, options.headless, options.etserver,
                       options.json, options.follow, options.yes});
    parser.addPositionalArgument(QStringLiteral("command"), CommandLineTexts::commandArgument(),
                                 QStringLiteral("[command]"));
}
} // namespace

Invocation parseInvocation(const QStringList& arguments) {
    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    Invocation invocation;
    if (!parser.parse(arguments)) {
        invocation.error = parser.errorText();
        return invocation;
    }
    invocation.showHelp = parser.isSet(options.help);
    invocation.showVersion = parser.isSet(options.version);
    invocation.headless = parser.isSet(options.headless);
    invocation.etserver = parser.value(options.etserver);
    invocation.json = parser.isSet(options.json);
    invocation.follow = parser.isSet(options.follow);
    invocation.yes = parser.isSet(options.yes);

    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty() && positional.first() == u"devices" && positional.size() > 1) {
        if (positional.at(1) != u"remove") {
            invocation.error = CommandLineTexts::unknownDevicesCommand(positional.at(1));
            return invocation;
        }
        if (positional.size() != 3 || positional.at(2).trimmed().isEmpty()) {
            invocation.error = CommandLineTexts::removeTakesOne();
            return invocation;
        }
        invocation.deviceToRemove = positional.at(2);
        positional = {positional.first()};
    }
    if (positional.size() > 1) {
        invocation.error = CommandLineTexts::tooManyArguments(positional);
        return invocation;
    }
    if (!positional.isEmpty()) {
        bool known = false;
        for (const auto& [command, name] : kSubcommands) {
            if (positional.first() == QLatin1String(name)) {
                invocation.command = command;
                known = true;
            }
        }
        if (!known) {
            invocation.error = CommandLineTexts::unknownCommand(positional.first());
            return invocation;
        }
    }
    const bool runs = invocation.command == Subcommand::run;
    if (!runs && (invocation.headless || parser.isSet(options.etserver)))
        invocation.error = CommandLineTexts::startOptionsWithCommand();
    else if (invocation.json && invocation.command != Subcommand::status)
        invocation.error = CommandLineTexts::jsonOnlyWithStatus();
    else if (invocation.follow && invocation.command != Subcommand::logs)
        invocation.error = CommandLineTexts::followOnlyWithLogs();
    else if (invocation.yes && invocation.deviceToRemove.isEmpty() &&
             invocation.command != Subcommand::fix)
        invocation.error = CommandLineTexts::yesOnlyWithRemoveOrFix();
    return invocation;
}

QString usageText() {
    QCommandLineParser parser;
    const Options options;
    describe(parser, options);
    // Before the application object exists Qt knows no program name.
    QString text = parser.helpText();
    text.replace(QStringLiteral("<executable_name>"), QStringLiteral("tarvikmac"));
    return text;
}

QString usagePointer() {
    return CommandLineTexts::usagePointer();
}
