#pragma once

#include <QString>
#include <QStringList>

// What the executable was asked to do.
enum class Subcommand {
    run, // no command: run TarvikMac itself
    status,
    pair,
    start,
    stop,
    logs,
    quit,
    devices, // list, or with deviceToRemove, remove one
    fix,     // what can be fixed; the password-free fixes once confirmed
};

struct Invocation {
    Subcommand command = Subcommand::run;
    bool headless = false;
    QString etserver;       // --etserver <path>
    bool json = false;      // status --json
    bool follow = false;    // logs -f
    QString deviceToRemove; // devices remove NAME|FINGERPRINT
    bool yes = false;       // devices remove and fix --yes: no question
    bool showHelp = false;
    bool showVersion = false;
    // Set for arguments that make no sense; the caller prints it with the
    // usage and exits with status 2.
    QString error;
};

// Reads the arguments, the program's name first.
Invocation parseInvocation(const QStringList& arguments);

// The --help text: every command and option.
QString usageText();

// After a mistyped command or option: where to look.
QString usagePointer();
