#include "diagnostics/NetworkIdentity.h"

#include "platform/NetworkInterfaces.h"

#include <QDeadlineTimer>

#include <tuple>

namespace {

// An address someone else could reach this computer at, on a live link.
bool isReachable(const InterfaceAddress& entry) {
    return entry.isUp && !entry.isLoopback && !entry.address.isEmpty() &&
           !entry.address.startsWith(QLatin1String("127.")) &&
           !entry.address.startsWith(QLatin1String("169.254."));
}

// How an entry ranks, lower first: a LAN link before a point-to-point one,
// a default route's link before the rest (the lowest metric first), a LAN
// name before any other.
struct Rank {
    bool pointToPoint = false;
    bool noDefaultRoute = true;
    quint32 metric = 0;
    bool otherName = true;

    friend bool operator<=(const Rank& a, const Rank& b) {
        return std::tie(a.pointToPoint, a.noDefaultRoute, a.metric, a.otherName) <=
               std::tie(b.pointToPoint, b.noDefaultRoute, b.metric, b.otherName);
    }
};

Rank rankOf(const InterfaceAddress& entry, const QList<DefaultRoute>& defaultRoutes) {
    Rank rank{entry.isPointToPoint, true, 0, !InterfaceKinds::isLan(entry.name)};
    for (const DefaultRoute& route : defaultRoutes) {
        if (route.device != entry.device())
            continue;
        if (rank.noDefaultRoute || route.metric < rank.metric)
            rank.metric = route.metric;
        rank.noDefaultRoute = false;
    }
    return rank;
}

} // namespace

QString selectLocalAddress(const QList<InterfaceAddress>& entries,
                           const QList<DefaultRoute>& defaultRoutes) {
    if (const std::optional<QString> tailscale = selectTailscaleAddress(entries))
        return *tailscale;
    const InterfaceAddress* best = nullptr;
    Rank bestRank;
    for (const InterfaceAddress& entry : entries) {
        if (!isReachable(entry))
            continue;
        // A tunnel counts only where it is the way out (a modem's link); a
        // VPN's own address is no way in from the LAN.
        const Rank rank = rankOf(entry, defaultRoutes);
        if (rank.pointToPoint && rank.noDefaultRoute)
            continue;
        // "<=": of equals, the later entry wins.
        if (!best || rank <= bestRank) {
            best = &entry;
            bestRank = rank;
        }
    }
    return best ? best->address : QStringLiteral("127.0.0.1");
}

std::optional<QString> selectTailscaleAddress(const QList<InterfaceAddress>& entries) {
    for (const InterfaceAddress& entry : entries) {
        if (entry.isUp && InterfaceKinds::isTailscale(entry))
            return entry.address;
    }
    return std::nullopt;
}

QString shortHostLabel(const QString& hostName) {
    // Splitting never yields zero pieces for a QString, so "Mac" only stands
    // for a host name the platform could not give at all.
    if (hostName.isNull())
        return QStringLiteral("Mac");
    return hostName.section(QLatin1Char('.'), 0, 0);
}

QString getLocalIPAddress() {
    const NetworkSnapshot network = currentNetwork();
    return selectLocalAddress(network.addresses, network.defaultRoutes);
}

QString getShortHostName() {
    return shortHostLabel(machineHostName());
}

QString statusHostName() {
    // Asked for every status answer; a rename shows within a second.
    static QString kept;
    static QDeadlineTimer fresh; // starts expired
    if (fresh.hasExpired()) {
        kept = getShortHostName();
        fresh.setRemainingTime(kStatusHostNameLifetimeMs);
    }
    return kept;
}
