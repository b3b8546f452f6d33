#pragma once

#include "platform/FirewallPort.h"
#include "platform/PrivilegedOutcome.h"

#include <QObject>

#include <functional>
#include <optional>

// firewalld through its D-Bus API: whether it runs, which of our ports its
// default zone keeps closed, and opening them for good (the permanent
// configuration, then a reload, which polkit lets through with the
// administrator's password). All calls asynchronous.
class FirewalldPorts : public QObject {
    Q_OBJECT
public:
    // What the default zone does with the ports asked about; nothing when
    // firewalld does not run (or cannot be asked).
    struct Finding {
        QString zone;
        QList<FirewallPort> closed;
    };
    using Found = std::function<void(const std::optional<Finding>&)>;
    using Done = std::function<void(const PrivilegedOutcome&)>;

    explicit FirewalldPorts(QObject* parent = nullptr);

    void find(const QList<FirewallPort>& ports, Found found);
    void open(const QString& zone, const QList<FirewallPort>& ports, Done done);

private:
    void queryPorts(const QString& zone, QList<FirewallPort> left, Finding finding, Found found);
    void addPorts(const QString& zonePath, QList<FirewallPort> left, Done done);
};
