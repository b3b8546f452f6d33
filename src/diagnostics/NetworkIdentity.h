#pragma once

#include "platform/NetworkInterfaces.h"

#include <QList>
#include <QString>

#include <optional>

// The address shown to the user and reported to the phone: a Tailscale
// address wins over everything, else the last LAN entry, else "127.0.0.1".
QString selectLocalAddress(const QList<InterfaceAddress>& entries);
// The first Tailscale address, if any.
std::optional<QString> selectTailscaleAddress(const QList<InterfaceAddress>& entries);
// The host name up to its first ".", "Mac" when splitting yields nothing.
QString shortHostLabel(const QString& hostName);

// The same rules over the machine's live interfaces and host name.
QString getLocalIPAddress();
QString getShortHostName();
