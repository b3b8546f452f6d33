#pragma once

#include <QList>
#include <QString>

// The state of one setup check row. Equal when the kinds are equal and,
// for failed, both texts too.
struct CheckState {
    enum class Kind { pending, checking, passed, failed };

    Kind kind = Kind::pending;
    QString message; // failed only: the failure card's line
    QString prompt;  // failed only: the help request it offers

    static CheckState pending() { return {}; }
    static CheckState checking() { return {Kind::checking, {}, {}}; }
    static CheckState passed() { return {Kind::passed, {}, {}}; }
    static CheckState failed(const QString& message, const QString& prompt) {
        return {Kind::failed, message, prompt};
    }

    friend bool operator==(const CheckState& a, const CheckState& b) {
        return a.kind == b.kind &&
               (a.kind != Kind::failed || (a.message == b.message && a.prompt == b.prompt));
    }
};

// One row of the setup check page. Equal when all four fields are.
struct CheckItem {
    QString id;
    QString name;
    QString successMessage;
    CheckState state;

    friend bool operator==(const CheckItem& a, const CheckItem& b) = default;
};

// The four rows in run order, all pending. The two computed messages take
// the port and address as they are now, not when the row runs.
QList<CheckItem> setupChecks(qint64 serverPort, const QString& localIP);

// How each finished check reads, from what it found. `info` is the fact
// block the prompts carry.
CheckState sshDaemonState(bool reachable, const QString& info, quint16 sshPort);
// From ~/.ssh under `homeDir`; unreadable permissions pass.
CheckState sshDirectoryState(const QString& homeDir, const QString& info);
// `startOutput` is what the log gained since this check started the
// server (empty when it was running already); `logs` the whole log.
CheckState serverState(bool isRunning, const QString& startOutput, const QString& logs, qint64 port,
                       const QString& info);
// What the log holds since its last `startLine`: the output of the latest
// start; empty when the log has no such line.
QString latestStartOutput(const QString& logs, const QString& startLine);
CheckState networkState(const QString& localIP, const QString& info);
