#pragma once

#include "app/control/ControlPayloads.h"
#include "diagnostics/StatusReport.h"

#include <QStringList>

// `tarvikmac status` as text: one line per check with its mark and, for a
// failed one, its message (an optional check that did not pass is marked
// as optional, not as a failure); then host, user, addresses, ports and whether
// the phone would find this computer ready.
QStringList formatStatusLines(const StatusResponse& report, const ServerInfo& server);

// The mark that starts a check's line.
inline QString passMark() {
    return QStringLiteral("[PASS]");
}
inline QString failMark() {
    return QStringLiteral("[FAIL]");
}
// A check the phone does not need (Tailscale) that did not pass.
inline QString optionalMark() {
    return QStringLiteral("[ -- ]");
}
inline QString optionalSuffix() {
    return QStringLiteral(" (optional)");
}
