#pragma once

#include <QList>
#include <QString>

// One IPv4 entry of the interface list, in the order the system lists them.
struct InterfaceAddress {
    QString name;    // e.g. "en0", "wlp2s0", "tailscale0"
    QString address; // dotted decimal; empty when the conversion failed
};

// Linux names for the kinds of interface the address rules care about.
namespace InterfaceKinds {
// Tailscale's tunnel: "tailscale0" on Linux, "utun…" where it uses that
// name, always carrying an address from its 100.x range.
bool isTailscale(const InterfaceAddress& entry);
// Wired and wireless LAN: "en…" (predictable names), "eth…", "wl…".
bool isLan(const QString& interfaceName);
} // namespace InterfaceKinds

// The IPv4 entries in the order getifaddrs() lists them; empty on failure.
QList<InterfaceAddress> listIPv4Interfaces();
// The machine's host name as the system reports it.
QString machineHostName();
