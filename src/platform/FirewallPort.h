#pragma once

#include "platform/Port.h"

#include <QList>
#include <QString>

// A port a firewall may keep closed: 2022/tcp and the like.
struct FirewallPort {
    quint16 number = 0;
    QString protocol; // "tcp" or "udp"

    QString text() const { return QString::number(number) + u'/' + protocol; }
    friend bool operator==(const FirewallPort&, const FirewallPort&) = default;
};

// The ports TarvikMac needs open: the server's, the pairing listener's
// and DNS-SD's.
inline QList<FirewallPort> tarvikPorts(Port serverPort, Port pairingPort) {
    return {{serverPort, QStringLiteral("tcp")},
            {pairingPort, QStringLiteral("tcp")},
            {5353, QStringLiteral("udp")}};
}
