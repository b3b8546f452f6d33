#pragma once

#include "platform/FirewallPort.h"

#include <QList>
#include <QString>

#include <optional>

// What ufw does with our ports, read from its files the way ufw reads
// them: /etc/ufw/ufw.conf says whether it is on, /etc/default/ufw its
// policy for incoming traffic, /etc/ufw/user.rules and user6.rules (each
// rule's "### tuple ###" line) what the user allowed. The rules are the
// administrator's to read only, on most machines.
struct UfwFinding {
    // False when the rules could not be read: `closed` then lists every
    // port the policy would drop unless a rule allows it.
    bool rulesRead = true;
    QList<FirewallPort> closed;
};

// Whether ufw.conf's text turns ufw on (ENABLED=yes).
bool ufwEnabled(const QString& confText);
// Nothing when ufw is off; otherwise which of `wanted` it keeps closed.
// `rules` is the two rules files' text together, nothing when unreadable.
std::optional<UfwFinding> ufwFinding(const QString& confText, const QString& defaultsText,
                                     const std::optional<QString>& rules,
                                     const QList<FirewallPort>& wanted);

// Where ufw keeps its files; the defaults are the system's.
struct UfwFiles {
    QString conf = QStringLiteral("/etc/ufw/ufw.conf");
    QString defaults = QStringLiteral("/etc/default/ufw");
    QStringList rules = {QStringLiteral("/etc/ufw/user.rules"),
                         QStringLiteral("/etc/ufw/user6.rules")};
};
std::optional<UfwFinding> readUfwFinding(const UfwFiles& files, const QList<FirewallPort>& wanted);
