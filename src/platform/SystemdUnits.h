#pragma once

#include "platform/PrivilegedOutcome.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

class QDBusMessage;
class QDBusObjectPath;

// Turns system services on and off through systemd's manager on the system
// bus, each change checked by polkit (which may ask for the
// administrator's password). Nothing here waits: every step is an
// asynchronous call, the next sent when the last answered, a start or stop
// done when systemd says its job is.
class SystemdUnits : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const PrivilegedOutcome&)>;

    explicit SystemdUnits(QObject* parent = nullptr);

    // Enables the unit files (so they start at boot), reloads the
    // manager, then starts each unit in order.
    void enableAndStart(const QStringList& units, Done done);
    // Stops the unit, then disables its unit file and reloads.
    void stopAndDisable(const QString& unit, Done done);
    // Whether a unit file of that name is installed; nothing when systemd
    // cannot be asked.
    void isInstalled(const QString& unit, std::function<void(std::optional<bool>)> done);

private slots:
    void jobRemoved(uint id, const QDBusObjectPath& job, const QString& unit,
                    const QString& result);

private:
    using Step = std::function<void(Done next)>;
    void runSteps(QList<Step> steps, Done done);
    Step managerCall(const QString& method, const QVariantList& arguments);
    // StartUnit or StopUnit, done when its job is.
    Step unitJob(const QString& method, const QString& unit);
    void subscribe(std::function<void()> then);
    void settleJob(const QString& job, const QString& unit, const QString& result);

    bool m_subscribed = false;
    // Jobs sent, by object path, and what to do when each ends.
    QHash<QString, Done> m_jobs;
    // Jobs whose end was seen before the call that made them answered.
    QHash<QString, QString> m_endedEarly;
    int m_jobCallsInFlight = 0;
};
