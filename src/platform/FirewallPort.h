#pragma once

#include "platform/Port.h"

#include <QList>
#include <QString>
#include <QStringList>

// A port a firewall may keep closed: 2022/tcp and the like.
struct FirewallPort {
    quint16 number = 0;
    QString protocol; // "tcp" or "udp"

    QString text() const { return QString::number(number) + u'/' + protocol; }
    friend bool operator==(const FirewallPort&, const FirewallPort&) = default;
};

inline QStringList portTexts(const QList<FirewallPort>& ports) {
    QStringList texts;
    for (const FirewallPort& port : ports)
        texts << port.text();
    return texts;
}

// The ports TarvikMac needs open: the server's, the pairing listener's
// and DNS-SD's.
inline QList<FirewallPort> tarvikPorts(Port serverPort, Port pairingPort) {
    return {{serverPort, QStringLiteral("tcp")},
            {pairingPort, QStringLiteral("tcp")},
            {5353, QStringLiteral("udp")}};
}
