#include "diagnostics/NetworkIdentity.h"

#include "platform/NetworkInterfaces.h"

QString selectLocalAddress(const QList<InterfaceAddress>& entries) {
    QString remembered = QStringLiteral("127.0.0.1");
    for (const InterfaceAddress& entry : entries) {
        if (entry.address == QLatin1String("127.0.0.1"))
            continue;
        if (InterfaceKinds::isTailscale(entry))
            return entry.address;
        if (InterfaceKinds::isLan(entry.name))
            remembered = entry.address;
    }
    return remembered;
}

std::optional<QString> selectTailscaleAddress(const QList<InterfaceAddress>& entries) {
    for (const InterfaceAddress& entry : entries) {
        if (InterfaceKinds::isTailscale(entry))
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
    return selectLocalAddress(listIPv4Interfaces());
}

QString getShortHostName() {
    return shortHostLabel(machineHostName());
}
