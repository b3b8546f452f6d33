#pragma once

#include <QString>

// How a change made by a system service on our behalf ended.
struct PrivilegedOutcome {
    enum class Kind {
        done,
        // The administrator's password was not given: the prompt was
        // dismissed, refused, or no agent could ask. Nothing changed.
        declined,
        failed,
    };
    Kind kind = Kind::done;
    // failed only: the service's own words.
    QString detail;

    static PrivilegedOutcome done() { return {}; }
    static PrivilegedOutcome declined() { return {Kind::declined, {}}; }
    static PrivilegedOutcome failed(const QString& detail) { return {Kind::failed, detail}; }
};

// What a D-Bus error name means for a privileged call: polkit's and the
// services' ways of saying that no one consented read as declined.
PrivilegedOutcome outcomeOfError(const QString& errorName, const QString& message);
