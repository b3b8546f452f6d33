#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <functional>

// A system bus of the test's own (a dbus-daemon on a private socket, named
// by DBUS_SYSTEM_BUS_ADDRESS before this process first uses the system
// bus) with stand-ins for systemd's manager, PackageKit and firewalld
// speaking their real names, methods and signals, and a stand-in polkit
// authority deciding each privileged call: yes, no, or a dialog the user
// dismissed. Every call is written to `calls` as "Interface.Method(args)".
class StandInSystemServices : public QDBusVirtualObject {
    Q_OBJECT
public:
    enum class Consent { yes, no, dismissed };

    StandInSystemServices();
    ~StandInSystemServices() override;

    // Starts the bus and takes the services' names; false when it cannot.
    bool start(QString* why);

    // What polkit answers, after `consentDelayMs` (a person at a dialog).
    Consent consent = Consent::yes;
    int consentDelayMs = 50;
    // How many times polkit was asked, and how often with interaction
    // allowed.
    int consentAsked = 0;

    // systemd's state.
    QSet<QString> installedUnits;
    QSet<QString> enabledUnits;
    QSet<QString> activeUnits;
    // Units whose start job ends "failed".
    QSet<QString> failingUnits;
    // Called as a unit's start job ends well (a test starts what the unit
    // would).
    std::function<void(const QString& unit)> unitStarted;
    // PackageKit's: packages in the sources and installed, by name.
    QStringList availablePackages;
    QSet<QString> installedPackages;
    // firewalld's: on the bus or not, and its default zone's open ports
    // ("2022/tcp") and services ("mdns").
    void setFirewalldRuns(bool runs);
    QString defaultZone = QStringLiteral("public");
    QSet<QString> openPorts;
    QSet<QString> openServices;
    // Permanent changes waiting for a reload.
    QSet<QString> permanentPorts;
    // Whether Avahi's name is served.
    void setAvahiRuns(bool runs);

    QStringList calls;
    // Back to an empty machine: nothing installed, nothing open, yes.
    void reset();
    // Only the calls of one service, by interface prefix.
    QStringList callsOf(const QString& interfacePrefix) const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    void dispatch(const QDBusMessage& message);
    void systemd(const QDBusMessage& message);
    void packageKit(const QDBusMessage& message);
    void firewalld(const QDBusMessage& message);
    // Asks the stand-in polkit; `granted` or an error reply follows.
    void authorize(const QDBusMessage& message, const QString& deniedError,
                   std::function<void()> granted);
    void reply(const QDBusMessage& message, const QVariantList& arguments = {});
    void error(const QDBusMessage& message, const QString& name, const QString& text);
    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments);

    QProcess m_bus;
    QDBusConnection m_connection;
    bool m_subscribed = false;
    uint m_nextJob = 1;
    uint m_nextTransaction = 1;
    QHash<QString, QStringList> m_transactionHints;
};
