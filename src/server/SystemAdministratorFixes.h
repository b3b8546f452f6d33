#pragma once

#include "platform/FirewallPort.h"
#include "server/FixRunner.h"

#include <QObject>

class FirewalldPorts;
class PackageKitInstall;
class SystemdUnits;

// The administrator's fixes through the system's own services on the
// system bus: PackageKit installs, systemd turns units on and off,
// firewalld opens ports. Each service asks polkit, whose agent shows the
// password dialog; a dialog the user closes ends the fix as cancelled.
// Nothing here waits on the main thread.
class SystemAdministratorFixes : public AdministratorFixes {
public:
    // `ports`: what the firewall fix opens, when closed.
    explicit SystemAdministratorFixes(QList<FirewallPort> ports);
    ~SystemAdministratorFixes() override;

    bool handles(FixId id) const override;
    void run(const FixOffer& offer, std::function<void(const FixOutcome&)> done) override;

private:
    void enableRemoteLogin(std::function<void(const FixOutcome&)> done);
    void openFirewallPorts(std::function<void(const FixOutcome&)> done);

    // Parent of the services' clients, so that their replies die with it.
    QObject m_context;
    SystemdUnits* m_systemd;
    PackageKitInstall* m_packages;
    FirewalldPorts* m_firewalld;
    QList<FirewallPort> m_ports;
};
