#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// What happened while the user may not be looking.
enum class DesktopEvent {
    paired,        // a phone paired; detail: its name
    lockedOut,     // pairing mode ended after too many wrong codes
    serverStopped, // etserver ended by itself; detail: the end of its output
};

struct DesktopNotification {
    QString summary;
    QString body;
    // A newer notification of the same event replaces the one still shown.
    DesktopEvent event = DesktopEvent::paired;

    friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

// The texts for an event, as plain text.
DesktopNotification notificationFor(DesktopEvent event, const QString& detail);
// A server that stopped by itself: the reason it gave last, and the signal
// that killed it (0: none).
DesktopNotification serverStoppedNotification(const QString& output, int signal);

// The line of a server's output that says what went wrong: the last one
// that is not a stack frame or the logger's own closing words, without the
// logger's prefix; cut to a notification's length. Empty when none is left.
QString meaningfulLine(const QString& output);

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
// `replacesId` is the shown notification this one takes the place of (0: none).
QVariantList notifyArguments(const DesktopNotification& notification,
                             const NotificationCapabilities& capabilities, const QString& icon,
                             uint replacesId = 0);

// Text for a service that reads the body as markup.
QString escapeMarkup(const QString& text);
