#pragma once

#include <QString>
#include <QStringList>

// The command line's help and its usage errors, in one place so tests can
// name them.
namespace CommandLineTexts {

// Options
inline QString helpOption() {
    return QStringLiteral("Show this help.");
}
inline QString versionOption() {
    return QStringLiteral("Show the version.");
}
inline QString headlessOption() {
    return QStringLiteral("Run TarvikMac without windows (for servers).");
}
inline QString etserverOption() {
    return QStringLiteral("Run the etserver executable at <path>.");
}
inline QString jsonOption() {
    return QStringLiteral("status: print the report exactly as the phone receives it.");
}
inline QString followOption() {
    return QStringLiteral("logs: keep printing lines as they are added.");
}
inline QString yesOption() {
    return QStringLiteral("devices remove, fix: do it without asking.");
}
inline QString description() {
    return QStringLiteral(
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
        "device (name it by fingerprint), 4 not confirmed.");
}
inline QString commandArgument() {
    return QStringLiteral("status, pair, start, stop, logs, quit, devices or fix.");
}
// --version: the command's name and `version`.
inline QString versionLine(const QString& version) {
    return QStringLiteral("tarvikmac ") + version;
}
inline QString usagePointer() {
    return QStringLiteral("Run 'tarvikmac --help' for the commands and options.");
}

// Usage errors
inline QString unknownDevicesCommand(const QString& word) {
    return QStringLiteral("Unknown devices command: %1").arg(word);
}
inline QString removeTakesOne() {
    return QStringLiteral("devices remove takes one NAME or FINGERPRINT (quote a name with "
                          "spaces).");
}
inline QString tooManyArguments(const QStringList& words) {
    return QStringLiteral("Too many arguments: %1").arg(words.join(u' '));
}
inline QString unknownCommand(const QString& word) {
    return QStringLiteral("Unknown command: %1").arg(word);
}
inline QString startOptionsWithCommand() {
    return QStringLiteral("--headless and --etserver start TarvikMac; they do not go with a "
                          "command.");
}
inline QString jsonOnlyWithStatus() {
    return QStringLiteral("--json goes only with status.");
}
inline QString followOnlyWithLogs() {
    return QStringLiteral("-f goes only with logs.");
}
inline QString yesOnlyWithRemoveOrFix() {
    return QStringLiteral("--yes goes only with devices remove and fix.");
}

} // namespace CommandLineTexts
