#include "app/desktop/NotificationEvents.h"

#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "server/ServerManager.h"

NotificationEvents::NotificationEvents(ServerManager& manager, Preferences& preferences,
                                       Shower show, WindowCheck windowHasFocus,
                                       WindowCheck windowShown, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_show(std::move(show))
    , m_windowHasFocus(std::move(windowHasFocus))
    , m_windowShown(std::move(windowShown)) {
    connect(
        manager.pairingSession(), &PairingSession::pairingSucceeded, this,
        [this](const QString& device) { raise(notificationFor(DesktopEvent::paired, device)); });
    connect(&manager, &ServerManager::serverExitedUnexpectedly, this,
            [this](const QString& lastOutput, int signal) {
                if (m_windowShown && m_windowShown())
                    return;
                raise(serverStoppedNotification(lastOutput, signal));
            });
    connect(manager.pairingSession(), &PairingSession::pairingEnded, this,
            [this](PairingEndReason reason) {
                if (reason == PairingEndReason::tooManyWrongCodes)
                    raise(notificationFor(DesktopEvent::lockedOut, {}));
            });
}

void NotificationEvents::raise(const DesktopNotification& notification) {
    if (!m_preferences.showNotifications() || (m_windowHasFocus && m_windowHasFocus()))
        return;
    m_show(notification);
}
