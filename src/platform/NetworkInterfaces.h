#pragma once

#include <QList>
#include <QString>

// One IPv4 entry of the interface list, in the order the system lists them.
struct InterfaceAddress {
    QString name;    // e.g. "en0", "wlp2s0", "tailscale0"; "eth0:1" for a label
    QString address; // dotted decimal; empty when the conversion failed
    // The link as it was listed: one that is down or has no carrier
    // reaches nobody, whatever address it still holds.
    bool isUp = true;
    bool isLoopback = false;
    // A link to one peer (a VPN tunnel, a modem's), not a LAN.
    bool isPointToPoint = false;

    // The device the entry belongs to: its name without a ":label".
    QString device() const { return name.section(QLatin1Char(':'), 0, 0); }
};

// A default IPv4 route of the main routing table.
struct DefaultRoute {
    QString device; // the interface it leaves by
    quint32 metric = 0;
};

// The machine's IPv4 picture at one moment: its addresses and default
// routes, taken together.
struct NetworkSnapshot {
    QList<InterfaceAddress> addresses;
    QList<DefaultRoute> defaultRoutes;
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
// The entries and the default routes as of this call; either list is
// empty when it cannot be read.
NetworkSnapshot currentNetwork();
// The default routes that /proc/net/route's text lists, in its order:
// destination and mask 0, up, not a reject route.
QList<DefaultRoute> parseDefaultRoutes(const QByteArray& procNetRoute);
// The machine's host name as the system reports it.
QString machineHostName();
