#pragma once

#include "diagnostics/CheckId.h"
#include "diagnostics/DiagnosticCheck.h"
#include "platform/PortHolder.h"
#include "server/StartFailure.h"

#include <QList>
#include <QString>

// The state of one setup check row. Equal when the kinds are equal and,
// for failed, the texts too.
struct CheckState {
    enum class Kind { pending, checking, passed, failed };

    Kind kind = Kind::pending;
    QString message; // failed only: the failure card's line
    QString prompt;  // failed only: the help request it offers
    QString detail;  // failed only, may be empty: what to do, under the line

    static CheckState pending() { return {}; }
    static CheckState checking() { return {Kind::checking, {}, {}, {}}; }
    static CheckState passed() { return {Kind::passed, {}, {}, {}}; }
    static CheckState failed(const QString& message, const QString& prompt,
                             const QString& detail = {}) {
        return {Kind::failed, message, prompt, detail};
    }

    friend bool operator==(const CheckState& a, const CheckState& b) {
        return a.kind == b.kind &&
               (a.kind != Kind::failed ||
                (a.message == b.message && a.prompt == b.prompt && a.detail == b.detail));
    }
};

// One row of the setup check page, over one of the readiness checks.
struct CheckItem {
    CheckId id = CheckId::sshDaemon;
    QString name;
    QString successMessage;
    CheckState state;

    friend bool operator==(const CheckItem& a, const CheckItem& b) = default;
};

// The four rows in run order, all pending. The two computed messages take
// the port and address as they are now, not when the row runs.
QList<CheckItem> setupChecks(qint64 serverPort, const QString& localIP);

// What the page knows besides a check's status, for its own wording.
struct SetupFacts {
    QString info; // the fact block the prompts carry
    quint16 sshPort = 22;
    qint64 serverPort = 2022;
    // Why the server's last start failed, for the server row.
    StartFailure startFailure;
    // The log, quoted in the crash prompt.
    QString logs;
    // Who listens on the server's port, when a start found it taken.
    std::optional<PortHolder> portHolder;
};

// How a finished readiness check reads on the page.
CheckState setupStateFor(CheckId id, const DiagnosticStatus& status, const SetupFacts& facts);
// The row's line once the check has passed, when the pass tells more than
// the line the row was built with (the address the network check found,
// which may have changed since); empty to keep the row's own.
QString passedMessageFor(CheckId id, const DiagnosticStatus& status);
