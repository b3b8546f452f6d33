#pragma once

#include "platform/Port.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiLibrary;
class AvahiQtPoll;
class QTimer;
class SystemBusWatch;

// What happened to the announcement; `detail` of the signal below carries
// the new name for `renamed` and Avahi's error text for `failed`.
enum class DnsSdState {
    registering,
    established,
    renamed,
    daemonNotRunning,
    daemonGone,
    hostNameConflict,
    failed,
    withdrawn,
};

// Announces one service over DNS-SD through the Avahi daemon, following
// Avahi's rules: registers once the daemon is running, renames itself on a
// name collision and registers again after the daemon restarts. All Avahi
// callbacks run on the thread that owns this object. Never waits for a
// missing daemon: without one it reports so once and keeps trying quietly.
// Avahi's calls to a running daemon are synchronous D-Bus round trips, so
// the program keeps this object off its main thread. Avahi's library is
// loaded on the first publish(); when it cannot be, that reads as a daemon
// not running, with the loader's reason in the log.
class AvahiAdvertiser : public QObject {
    Q_OBJECT
public:
    explicit AvahiAdvertiser(QObject* parent = nullptr);
    // `libraryFile`: the client library to load instead of the system's.
    AvahiAdvertiser(const QByteArray& libraryFile, QObject* parent = nullptr);
    // Withdraws the service and frees every Avahi object.
    ~AvahiAdvertiser() override;

    // Starts announcing `name` of `type` (e.g. "_ssh._tcp") on
    // `port`, in the default domain, on every interface and protocol, with no
    // TXT record. A second call replaces the earlier announcement.
    void publish(const QString& name, const QString& type, Port port);

    // Removes the announcement and stops reconnecting. Safe to call twice.
    void withdraw();

    // True once the daemon confirmed the registration.
    bool isEstablished() const { return m_established; }

signals:
    // Each change once; a failure that repeats on retry is not reported
    // again until it changes.
    void stateChanged(DnsSdState state, const QString& detail);
    // The service is registered under `name` (the name actually used).
    void advertising(const QString& name);

private:
    friend struct DnsSdAvahiCallbacks;

    void createClient();
    void freeClient();
    void handleClientState(AvahiClient* client, int state);
    void handleGroupState(AvahiEntryGroup* group, int state);
    void registerService(AvahiClient* client);
    void freeGroup();
    void reportDaemonMissing();
    void reportFailure(int error);
    // Moves m_name on to Avahi's next candidate after a name collision.
    void takeAlternativeName();

    QByteArray m_libraryFile;
    const AvahiLibrary* m_avahi = nullptr;
    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;
    // Replaces a failed client once Avahi's callback has returned, or makes
    // one again when the system bus could not even be reached.
    QTimer* m_reconnectTimer = nullptr;
    // Waits for the system bus's socket when there was none.
    SystemBusWatch* m_busWatch = nullptr;
    QString m_name;
    QString m_type;
    QString m_lastFailure;
    Port m_port = 0;
    bool m_isActive = false;
    bool m_established = false;
    bool m_reportedMissing = false;
    bool m_loggedLoadFailure = false;
};
