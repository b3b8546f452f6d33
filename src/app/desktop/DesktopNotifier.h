#pragma once

#include "app/desktop/NotificationTexts.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

// Shows notifications through the desktop's notification service on the
// session bus. Every call is asynchronous: with no service, or no bus,
// nothing shows and nothing waits.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);

    void show(const DesktopNotification& notification);
    // The icon name or file the service is given.
    QString icon() const { return m_icon; }

signals:
    // The user chose "Open Settings" (or clicked one of ours).
    void openSettingsRequested();

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    void send(const DesktopNotification& notification);
    void sent(DesktopEvent event, uint id);

    QString m_icon;
    std::optional<NotificationCapabilities> m_capabilities; // until known: wait
    QList<DesktopNotification> m_waiting;
    QSet<uint> m_shown; // ids the service gave ours
    // Per event, the notification still shown, which the next replaces.
    QHash<DesktopEvent, uint> m_latest;
    // Per event, one Notify on its way; the newest one waits for its id.
    QSet<DesktopEvent> m_sending;
    QHash<DesktopEvent, DesktopNotification> m_next;
};
