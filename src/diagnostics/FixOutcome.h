#pragma once

#include <QString>

// How a fix ended.
struct FixOutcome {
    enum class Kind {
        done,      // carried out, or nothing was left to do
        refused,   // not done, on purpose: `reason` says why
        cancelled, // the user said no (to a password prompt)
        failed,    // tried and failed: `reason` says why
    };
    Kind kind = Kind::failed;
    // For the user: what was done (done) or why not.
    QString reason;
    // done: something was changed (not so when it was right already).
    bool changed = false;

    static FixOutcome done(const QString& what) { return {Kind::done, what, true}; }
    static FixOutcome unchanged(const QString& what) { return {Kind::done, what, false}; }
    static FixOutcome refused(const QString& why) { return {Kind::refused, why, false}; }
    static FixOutcome cancelled() { return {Kind::cancelled, {}, false}; }
    static FixOutcome failed(const QString& why) { return {Kind::failed, why, false}; }

    friend bool operator==(const FixOutcome& a, const FixOutcome& b) = default;
};
