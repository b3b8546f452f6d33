#pragma once

#include <QObject>
#include <QString>

namespace CheckIds {
Q_NAMESPACE

// The readiness checks, in report order. The phone's report and the setup
// page both name a check by this.
enum class CheckId { sshDaemon, sshDirectory, authorizedKeys, server, network, tailscale };
Q_ENUM_NS(CheckId)

} // namespace CheckIds

using CheckIds::CheckId;

// The id the phone's report carries: "ssh_daemon", "ssh_dir", ...
QString checkIdName(CheckId check);
