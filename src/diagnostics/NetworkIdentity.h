#pragma once

#include "platform/NetworkInterfaces.h"

#include <QList>
#include <QString>

#include <optional>

// The address shown to the user and reported to the phone, among the
// entries on links that are up, leaving out loopback, link-local
// (169.254.x) and empty addresses: a Tailscale address wins over
// everything; else a LAN link before a point-to-point one (a VPN, a
// modem; counted only when it carries a default route), one that carries
// a default route (the lowest metric first) before one that does not, an
// "en", "eth" or "wl" name before any other, and among equals the last
// entry; "127.0.0.1" when none is left.
QString selectLocalAddress(const QList<InterfaceAddress>& entries,
                           const QList<DefaultRoute>& defaultRoutes);
// The first Tailscale address on a link that is up, if any.
std::optional<QString> selectTailscaleAddress(const QList<InterfaceAddress>& entries);
// The host name up to its first ".", "Mac" when splitting yields nothing.
QString shortHostLabel(const QString& hostName);

// The same rules over the machine's live interfaces, routes and host name.
QString getLocalIPAddress();
QString getShortHostName();
// getShortHostName() as a status answer gives it: the name kept for at most
// this long, so a stream of answers asks the kernel once a second.
constexpr int kStatusHostNameLifetimeMs = 1000;
QString statusHostName();
