#include "app/CommandLine.h"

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
                            QStringLiteral("Show this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version.")};
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Run TarvikMac without windows (for servers).")};
    QCommandLineOption etserver{QStringLiteral("etserver"),
                                QStringLiteral("Run the etserver executable at <path>."),
                                QStringLiteral("path")};
    QCommandLineOption json{QStringLiteral("json"),
                            QStringLiteral("status: print the report exactly as the phone "
                                           "receives it.")};
    QCommandLineOption follow{{QStringLiteral("f"), QStringLiteral("follow")},
                              QStringLiteral("logs: keep printing lines as they are added.")};
    QCommandLineOption yes{{QStringLiteral("y"), QStringLiteral("yes")},
                           QStringLiteral("devices remove, fix: do it without asking.")};
};

void describe(QCommandLineParser& parser, const Options& options) {
    parser.setApplicationDescription(QStringLiteral(
        "Keeps this computer reachable from the Tarvik terminal app.\n"
        "\n"
        "Without a command it runs TarvikMac. The commands talk to the TarvikMac\n"
        "that runs for this user:\n"
        "  status       the six readiness checks, then host, user, addresses and ports\n"
        "  pair         show a fresh pairing code and wait until a phone pairs\n"
        "  start        start the Eternal Terminal server\n"
        "  stop         stop the Eternal Terminal server\n"
        "  logs         print the log\n"
        "  quit         stop the server and end TarvikMac\n"
        "  devices      list the paired phones and whether each can still log in\n"
        "  devices remove NAME|FINGERPRINT\n"
        "               take that phone's key out of ~/.ssh/authorized_keys (asks\n"
        "               first; --yes does not); works on the files directly when\n"
        "               TarvikMac is not running\n"
        "  fix          list what the checks found that TarvikMac can fix, ask, then\n"
        "               fix what needs no password (--yes: without asking) and print\n"
        "               the commands for the rest; works without a running TarvikMac\n"
        "\n"
        "Exit status: 0 done (fix: everything that needs no password is fixed), 1\n"
        "failed or no such device, 2 wrong usage, 3 the name fits more than one\n"
        "device (name it by fingerprint), 4 not confirmed."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({options.help, options.version, options.headless, options.etserver,
                       options.json, options.follow, options.yes});
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("status, pair, start, stop, logs, quit, devices or fix."),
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
            invocation.error = QStringLiteral("Unknown devices command: %1").arg(positional.at(1));
            return invocation;
        }
        if (positional.size() != 3 || positional.at(2).trimmed().isEmpty()) {
            invocation.error = QStringLiteral("devices remove takes one NAME or FINGERPRINT "
                                              "(quote a name with spaces).");
            return invocation;
        }
        invocation.deviceToRemove = positional.at(2);
        positional = {positional.first()};
    }
    if (positional.size() > 1) {
        invocation.error = QStringLiteral("Too many arguments: %1").arg(positional.join(u' '));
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
            invocation.error = QStringLiteral("Unknown command: %1").arg(positional.first());
            return invocation;
        }
    }
    const bool runs = invocation.command == Subcommand::run;
    if (!runs && (invocation.headless || parser.isSet(options.etserver)))
        invocation.error = QStringLiteral("--headless and --etserver start TarvikMac; they do not "
                                          "go with a command.");
    else if (invocation.json && invocation.command != Subcommand::status)
        invocation.error = QStringLiteral("--json goes only with status.");
    else if (invocation.follow && invocation.command != Subcommand::logs)
        invocation.error = QStringLiteral("-f goes only with logs.");
    else if (invocation.yes && invocation.deviceToRemove.isEmpty() &&
             invocation.command != Subcommand::fix)
        invocation.error = QStringLiteral("--yes goes only with devices remove and fix.");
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
    return QStringLiteral("Run 'tarvikmac --help' for the commands and options.");
}
