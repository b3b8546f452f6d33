#pragma once

#include "platform/AvahiAdvertiser.h"

#include <QString>

// How the announcement's states read, in one place so tests can name them.
// The listener prefixes each with "PairingListener State: ".
namespace DnsSdTexts {

inline QString registering() {
    return QStringLiteral("registering");
}
inline QString established() {
    return QStringLiteral("established");
}
inline QString renamed(const QString& newName) {
    return QStringLiteral("name collision, renamed to ") + newName;
}
inline QString daemonNotRunning() {
    return QStringLiteral(
        "DNS-SD unavailable: avahi-daemon is not running; phones can still connect by address");
}
inline QString daemonGone() {
    return QStringLiteral("DNS-SD daemon went away; registering again when it is back");
}
inline QString hostNameConflict() {
    return QStringLiteral("host name conflict, registering again once resolved");
}
inline QString failed(const QString& reason) {
    return QStringLiteral("failed: ") + reason;
}
inline QString withdrawn() {
    return QStringLiteral("withdrawn");
}

inline QString describe(DnsSdState state, const QString& detail) {
    switch (state) {
    case DnsSdState::registering:
        return registering();
    case DnsSdState::established:
        return established();
    case DnsSdState::renamed:
        return renamed(detail);
    case DnsSdState::daemonNotRunning:
        return daemonNotRunning();
    case DnsSdState::daemonGone:
        return daemonGone();
    case DnsSdState::hostNameConflict:
        return hostNameConflict();
    case DnsSdState::failed:
        return failed(detail);
    case DnsSdState::withdrawn:
        break;
    }
    return withdrawn();
}

} // namespace DnsSdTexts
