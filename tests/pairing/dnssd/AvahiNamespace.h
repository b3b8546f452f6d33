#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One resolved entry of avahi-browse's parsable output.
struct BrowsedService {
    QString interfaceName;
    QString protocol;
    QString name;
    QString type;
    quint16 port = 0;
};

// avahi-browse -p lines ("=;lo;IPv4;name;type;domain;host;address;port;txt")
// to records; names are unescaped. Lines other than resolved ones are skipped.
QList<BrowsedService> parseBrowseOutput(const QByteArray& output);

// A network namespace of the test's own with a private D-Bus system bus and,
// on request, an Avahi daemon: mDNS traffic never leaves the namespace's
// loopback. Everything is torn down by the destructor, also after a failure.
// Needs root; skipReason() says why the machine cannot provide one.
class AvahiNamespace {
public:
    AvahiNamespace();
    ~AvahiNamespace();
    AvahiNamespace(const AvahiNamespace&) = delete;
    AvahiNamespace& operator=(const AvahiNamespace&) = delete;

    // Empty when the namespace and its bus are up.
    QString skipReason() const { return m_skipReason; }
    // Set when something went wrong that CI must not skip over.
    QString error() const { return m_error; }

    QString name() const { return m_name; }
    QString busAddress() const;

    // Joins this namespace and `other` with a veth pair, as two machines on
    // one link, and lets both daemons use it. Call before startAvahi().
    bool connectTo(AvahiNamespace& other);
    // The daemon's host name instead of the machine's, for a second daemon
    // on the same link. Call before startAvahi().
    void setHostName(const QString& hostName) { m_hostName = hostName; }

    // Starts avahi-daemon inside the namespace and waits until it runs.
    bool startAvahi();
    // SIGTERM to the daemon, waiting until it is gone.
    void stopAvahi();

    // Makes `process` run `program` inside the namespace, on the private bus.
    void prepare(QProcess& process, const QString& program, const QStringList& arguments,
                 QProcessEnvironment environment = QProcessEnvironment::systemEnvironment()) const;

    // One pass of avahi-browse -rtp over `type` inside the namespace.
    QList<BrowsedService> browse(const QString& type) const;

private:
    bool checkTools();
    bool createNamespace();
    bool startBus();
    bool writeAvahiConfig();
    bool isAvahiRunning() const;

    QTemporaryDir m_dir;
    QString m_name;
    QString m_hostName;
    QStringList m_interfaces{QStringLiteral("lo")};
    QString m_skipReason;
    QString m_error;
    bool m_hasNamespace = false;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_avahi;
};
