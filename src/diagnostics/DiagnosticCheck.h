#pragma once

#include "diagnostics/CheckId.h"

#include <QList>
#include <QString>

#include <optional>

// The state of one check. Equal when the kinds are equal and, for failed
// and fixable, the messages too.
struct DiagnosticStatus {
    enum class Kind { pending, checking, passed, failed, fixable };

    Kind kind = Kind::pending;
    QString message; // failed and fixable only
    // The permission bits found, when they are what is wrong; a view that
    // words the finding its own way needs them.
    std::optional<uint> foundMode;
    // The address the network check passed with, for a view that shows it.
    QString passedAddress = {};
    // What was found, for deciding on a fix without reading the message.
    // New findings go at the end. A stopped server that is not installed
    // is one no start can bring up.
    enum class Finding { none, missing, wrongMode, serverStopped, serverNotInstalled };
    Finding finding = Finding::none;

    static DiagnosticStatus pending() { return {Kind::pending, {}, {}, {}}; }
    static DiagnosticStatus checking() { return {Kind::checking, {}, {}, {}}; }
    static DiagnosticStatus passed(const QString& address = {}) {
        return {Kind::passed, {}, {}, address};
    }
    static DiagnosticStatus failed(const QString& why) { return {Kind::failed, why, {}, {}}; }
    static DiagnosticStatus fixable(const QString& why, std::optional<uint> mode = {}) {
        return {Kind::fixable, why, mode, {}, mode ? Finding::wrongMode : Finding::none};
    }
    static DiagnosticStatus fixable(const QString& why, Finding finding) {
        return {Kind::fixable, why, {}, {}, finding};
    }

    bool hasMessage() const { return kind == Kind::failed || kind == Kind::fixable; }
    friend bool operator==(const DiagnosticStatus& a, const DiagnosticStatus& b) {
        return a.kind == b.kind && (!a.hasMessage() || a.message == b.message);
    }
};

// One row of the engine. Equal when id and status are equal.
struct DiagnosticCheck {
    QString id; // checkIdName(check)
    QString name;
    QString description;
    DiagnosticStatus status;
    bool canAutoFix = false;
    bool isCritical = false;
    CheckId check = CheckId::sshDaemon;

    friend bool operator==(const DiagnosticCheck& a, const DiagnosticCheck& b) {
        return a.id == b.id && a.status == b.status;
    }
};

// The six checks in report order, all pending.
QList<DiagnosticCheck> initialChecks();

// Whether the check of that id counts toward the report's "ready"; an id
// the table does not know counts, so nothing unknown is passed off as
// optional.
bool isCriticalCheck(const QString& id);

// True when every critical check has passed.
bool allCriticalPassed(const QList<DiagnosticCheck>& checks);
