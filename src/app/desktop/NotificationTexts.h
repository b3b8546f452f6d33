#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// What happened while the user may not be looking.
enum class DesktopEvent {
    paired,        // a phone paired; detail: its name
    lockedOut,     // pairing mode ended after too many wrong codes
    serverStopped, // etserver ended by itself; detail: its last output line
};

struct DesktopNotification {
    QString summary;
    QString body;

    friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

// The texts for an event, as plain text.
DesktopNotification notificationFor(DesktopEvent event, const QString& detail);

// What the notification service said it can do (GetCapabilities).
struct NotificationCapabilities {
    bool actions = false;
    bool bodyMarkup = false;
};
NotificationCapabilities capabilitiesFrom(const QStringList& capabilities);

// The action key of "Open Settings".
inline QString openSettingsAction() {
    return QStringLiteral("settings");
}

// The arguments of org.freedesktop.Notifications.Notify, in order. A body
// is escaped where the service reads markup, so it shows as written;
// actions are offered only where the service shows them.
QVariantList notifyArguments(const DesktopNotification& notification,
                             const NotificationCapabilities& capabilities, const QString& icon);

// Text for a service that reads the body as markup.
QString escapeMarkup(const QString& text);
