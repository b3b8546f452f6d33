#pragma once

#include <QList>
#include <QString>

#include <optional>

// One IPv4 entry of the interface list, in the order the system lists them.
struct InterfaceAddress {
    QString name;    // e.g. "en0", "wlp2s0", "tailscale0"
    QString address; // dotted decimal; empty when the conversion failed
};

// The address shown to the user and reported to the phone: a Tailscale
// address wins over everything, else the last LAN entry, else "127.0.0.1".
QString selectLocalAddress(const QList<InterfaceAddress>& entries);
// The first Tailscale address, if any.
std::optional<QString> selectTailscaleAddress(const QList<InterfaceAddress>& entries);
// The host name up to its first ".", "Mac" when splitting yields nothing.
QString shortHostLabel(const QString& hostName);

// The same rules over the machine's live interfaces and host name.
QString getLocalIPAddress();
std::optional<QString> getTailscaleIPAddress();
QString getShortHostName();
