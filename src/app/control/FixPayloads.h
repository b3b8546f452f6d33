#pragma once

#include "diagnostics/FixOffer.h"
#include "diagnostics/FixOutcome.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The fixes on the control channel: what the program would fix ("fixes")
// and how one fix ended ("fix" {name}).

// One fix as the command line lists it.
struct FixEntry {
    QString name; // fixIdName
    bool needsAdministrator = false;
    // The program can carry it out (not only print its commands).
    bool runnable = false;
    QString description;
    QStringList commands;

    friend bool operator==(const FixEntry& a, const FixEntry& b) = default;
};

// How a fix ended, and whether its check passes now.
struct FixReport {
    FixOutcome outcome;
    bool checkPasses = false;

    friend bool operator==(const FixReport& a, const FixReport& b) = default;
};

QByteArray encodeFixList(const QList<FixEntry>& entries);
std::optional<QList<FixEntry>> decodeFixList(const QByteArray& json);
QByteArray encodeFixReport(const FixReport& report);
std::optional<FixReport> decodeFixReport(const QByteArray& json);
