#include "app/desktop/DesktopNotifier.h"

#include "app/AppLogging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QIcon>
#include <QStandardPaths>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kIconSize = 128;

QDBusMessage callOf(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

// The program's icon: its theme name once installed; else a picture of the
// icon shipped inside, written where the service can read it.
QString programIcon() {
    if (QIcon::hasThemeIcon(QStringLiteral("tarvikmac")))
        return QStringLiteral("tarvikmac");
    const QIcon shipped(QStringLiteral(":/qt/qml/TarvikMac/Ui/icons/tarvikmac.svg"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/tarvikmac");
    const QString file = folder + QStringLiteral("/notification-icon.png");
    if (shipped.isNull() || !QDir().mkpath(folder) ||
        !shipped.pixmap(kIconSize, kIconSize).save(file))
        return QStringLiteral("tarvikmac");
    return file;
}
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : QObject(parent)
    , m_icon(programIcon()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        m_capabilities = NotificationCapabilities{};
        return;
    }
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onClosed(uint, uint)));
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(callOf(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        const QDBusPendingReply<QStringList> reply = *watcher;
        // No service (or a broken one): offer no actions, send plain text.
        m_capabilities =
            reply.isValid() ? capabilitiesFrom(reply.value()) : NotificationCapabilities{};
        watcher->deleteLater();
        for (const DesktopNotification& waiting : std::exchange(m_waiting, {}))
            send(waiting);
    });
}

void DesktopNotifier::show(const DesktopNotification& notification) {
    if (!m_capabilities) {
        m_waiting.append(notification);
        return;
    }
    send(notification);
}

void DesktopNotifier::send(const DesktopNotification& notification) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const DesktopEvent event = notification.event;
    // Twenty pairings are one notification, updated: until the service
    // names the one on its way, the next waits (only the newest).
    if (m_sending.contains(event)) {
        m_next.insert(event, notification);
        return;
    }
    m_sending.insert(event);
    const uint replaces = m_shown.contains(m_latest.value(event)) ? m_latest.value(event) : 0;
    QDBusMessage call = callOf(QStringLiteral("Notify"));
    call.setArguments(notifyArguments(notification, *m_capabilities, m_icon, replaces));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, event] {
        const QDBusPendingReply<uint> reply = *watcher;
        watcher->deleteLater();
        if (!reply.isValid())
            qCDebug(appLog).noquote() << "Notification not shown:" << reply.error().message();
        sent(event, reply.isValid() ? reply.value() : 0);
    });
}

void DesktopNotifier::sent(DesktopEvent event, uint id) {
    m_sending.remove(event);
    if (id) {
        m_shown.insert(id);
        m_latest.insert(event, id);
    }
    if (const auto next = m_next.constFind(event); next != m_next.constEnd()) {
        const DesktopNotification waiting = *next;
        m_next.erase(next);
        send(waiting);
    }
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action) {
    // The signal goes to every client of the service: only ours count.
    if (!m_shown.contains(id))
        return;
    if (action == openSettingsAction() || action == u"default")
        emit openSettingsRequested();
}

void DesktopNotifier::onClosed(uint id, uint) {
    m_shown.remove(id);
}
