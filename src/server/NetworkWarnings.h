#pragma once

#include "platform/UfwRules.h"
#include "server/NetworkFindings.h"

#include <QObject>

class FirewalldPorts;

// Finds the above without waiting: firewalld asked over D-Bus when it
// runs, else ufw's files read; Avahi's name looked up on the system bus.
class NetworkWarnings : public QObject {
    Q_OBJECT
public:
    NetworkWarnings(QList<FirewallPort> ports, UfwFiles ufw, QObject* parent = nullptr);

    void run();

signals:
    void finished(const NetworkFindings& findings);

private:
    void lookForDnsSd(NetworkFindings findings);

    QList<FirewallPort> m_ports;
    UfwFiles m_ufw;
    FirewalldPorts* m_firewalld;
    // Bumped by each run, so that an older run's answers are dropped.
    quint64 m_run = 0;
};
