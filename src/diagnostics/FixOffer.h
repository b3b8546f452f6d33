#pragma once

#include "diagnostics/CheckId.h"
#include "diagnostics/DiagnosticCheck.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace FixIds {
Q_NAMESPACE

// Every repair this side knows. Those that need the administrator's
// consent come after `startServer`; new ones go at the end so stored or
// sent names stay as they are.
enum class FixId {
    createSshDirectory,   // ~/.ssh missing: made with mode 700
    sshDirectoryMode,     // ~/.ssh with another mode: set to 700
    createAuthorizedKeys, // authorized_keys missing: made empty with mode 600
    authorizedKeysMode,   // authorized_keys with another mode: set to 600
    startServer,          // the Eternal Terminal server is stopped: started
    enableRemoteLogin,    // no SSH server answers: the administrator's commands
    stopEtService,        // Eternal Terminal's system service holds the port
    startDnsSd,           // avahi-daemon is not running
    openFirewallPorts,    // firewalld keeps our ports closed
};
Q_ENUM_NS(FixId)

} // namespace FixIds

using FixIds::FixId;

// One repair that applies to one check's result.
struct FixOffer {
    FixId id = FixId::createSshDirectory;
    CheckId check = CheckId::sshDirectory;
    // Only with the administrator's consent (a password).
    bool needsAdministrator = false;
    // The mode found, when the fix changes it.
    std::optional<uint> foundMode;
    // What a user would type in a terminal to do the same.
    QStringList commands;

    friend bool operator==(const FixOffer& a, const FixOffer& b) = default;
};

// The offer of that fix: its check, whether it needs the administrator,
// its commands; `foundMode` for a fix that changes a mode.
FixOffer fixOffer(FixId id, std::optional<uint> foundMode = {});

// The fixes for one check's result, in the order they are to run; none for
// a passed check or one this side cannot repair.
QList<FixOffer> fixesFor(CheckId check, const DiagnosticStatus& status);
// The fixes for a whole run of checks, in check order, each once.
QList<FixOffer> fixesFor(const QList<DiagnosticCheck>& checks);

// The stable name of a fix ("create-ssh-directory", ...), for the control
// channel; and back.
QString fixIdName(FixId id);
std::optional<FixId> fixIdFromName(const QString& name);
