#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

// The socket file a D-Bus address names ("unix:path=/run/dbus/socket,..."),
// the system default for an empty address; empty when it names none (an
// abstract socket, TCP).
QString busSocketPath(const QByteArray& address);

// Tells when the system bus's socket file appears, without polling: the
// kernel reports changes of the folder that holds it (or of the nearest
// folder above it that exists). For an address that names no socket file,
// start() says so and the caller has to poll.
class SystemBusWatch : public QObject {
    Q_OBJECT
public:
    explicit SystemBusWatch(QObject* parent = nullptr);

    // Watches for the socket of DBUS_SYSTEM_BUS_ADDRESS (or the default);
    // false when that cannot be watched, or the file is there already.
    bool start();
    void stop();

signals:
    // The socket file exists now (it may have been there already).
    void appeared();

private:
    void folderChanged();
    bool watchNearestFolder();

    QString m_socket;
    QFileSystemWatcher* m_watcher = nullptr;
};
