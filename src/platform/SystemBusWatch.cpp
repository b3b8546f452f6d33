#include "platform/SystemBusWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

namespace {
// Where libdbus looks when DBUS_SYSTEM_BUS_ADDRESS is unset.
constexpr char kDefaultSystemBus[] = "unix:path=/var/run/dbus/system_bus_socket";
} // namespace

QString busSocketPath(const QByteArray& address) {
    const QByteArray chosen = address.isEmpty() ? QByteArray(kDefaultSystemBus) : address;
    // Several addresses may be given, tried in turn: the first names it.
    const QByteArray first = chosen.split(';').value(0);
    if (!first.startsWith("unix:"))
        return {};
    for (const QByteArray& pair : first.mid(5).split(',')) {
        if (pair.startsWith("path="))
            return QDir::cleanPath(
                QString::fromLocal8Bit(QByteArray::fromPercentEncoding(pair.mid(5))));
    }
    return {};
}

SystemBusWatch::SystemBusWatch(QObject* parent)
    : QObject(parent) {}

bool SystemBusWatch::start() {
    stop();
    m_socket = busSocketPath(qgetenv("DBUS_SYSTEM_BUS_ADDRESS"));
    // A socket file that is there already will not appear: nothing to wait for.
    if (m_socket.isEmpty() || !QDir::isAbsolutePath(m_socket) || QFileInfo::exists(m_socket))
        return false;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SystemBusWatch::folderChanged);
    if (!watchNearestFolder()) {
        stop();
        return false;
    }
    return true;
}

void SystemBusWatch::stop() {
    delete m_watcher;
    m_watcher = nullptr;
}

bool SystemBusWatch::watchNearestFolder() {
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    // A folder on the way that does not exist yet is watched for through
    // the one above it.
    QString folder = QFileInfo(m_socket).path();
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).path();
    return m_watcher->addPath(folder);
}

void SystemBusWatch::folderChanged() {
    if (QFileInfo::exists(m_socket)) {
        stop();
        emit appeared();
        return;
    }
    // A folder on the way may have appeared, or the watched one gone.
    if (!watchNearestFolder())
        stop();
}
