#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The control channel between a running TarvikMac and its command line,
// over the local socket. Text lines in UTF-8, each ended by "\n".
//
// A request is one command word, and for "remove-device" one argument after
// a space. Every request gets exactly one reply:
//   "ok"                 or "ok " {JSON object}: done
//   "error " {text}      refused or not understood; nothing was changed
// After "follow" and "pair" the program also sends, unasked, on the same
// connection:
//   "event " {name} " " {JSON object}
enum class ControlCommand {
    activate,     // a second start hands over to the running program
    status,       // the status report, byte for byte as the phone receives it
    server,       // the supervisor's state: running, ports, pairing mode
    start,        // start etserver, as the panel's switch does
    stop,         // stop it
    logs,         // the in-memory log
    follow,       // the log, then an event for every line added to it
    pair,         // pairing mode on with a fresh code; events until it ends
    unpair,       // pairing mode off
    quit,         // end the program through its normal quit path
    devices,      // the paired phones
    removeDevice, // "remove-device" {fingerprint}: take that phone's key out
    fixes,        // what the checks found that can be fixed, and how
    fix,          // "fix" {fix name}: carry that fix out; answered when it has ended
};

QString commandName(ControlCommand command);
// Whether the command takes its one argument.
bool takesArgument(ControlCommand command);
// The request as sent: the command word, the argument if any, and "\n".
QByteArray requestLine(ControlCommand command, const QString& argument = {});

// Takes the first whole line (without its "\n") off the front of `buffer`;
// nothing while the line is still incomplete.
std::optional<QByteArray> takeControlLine(QByteArray& buffer);

// Longest request line accepted, without its "\n".
inline constexpr qsizetype kMaxRequestLine = 1024;

struct ParsedRequest {
    std::optional<ControlCommand> command;
    QString argument;
    QString error; // why there is no command
};
// Reads one request line (without its "\n"; a final "\r" is allowed).
ParsedRequest parseControlRequest(const QByteArray& line);

// Event names.
inline QString logEvent() {
    return QStringLiteral("log");
}
inline QString pairedEvent() {
    return QStringLiteral("paired");
}
// With {"reason": a PairingEndReason's name, or "replaced" when a new code
// was made elsewhere}.
inline QString pairingEndedEvent() {
    return QStringLiteral("pairing-ended");
}
inline QString codeReplacedReason() {
    return QStringLiteral("replaced");
}
// The last event to a follower that fell too far behind.
inline QString droppedEvent() {
    return QStringLiteral("dropped");
}

QByteArray okLine(const QByteArray& json = {});
// Line breaks in the text become spaces, so the reply stays one line.
QByteArray errorLine(const QString& text);
QByteArray eventLine(const QString& name, const QByteArray& json);

struct ControlMessage {
    enum class Kind { ok, error, event };
    Kind kind = Kind::ok;
    QString name;       // events only
    QByteArray payload; // the JSON of "ok" and events; may be empty
    QString text;       // errors only
};
// Reads one reply or event line (without its "\n"); nothing when it is
// neither.
std::optional<ControlMessage> parseControlMessage(const QByteArray& line);
