#include "app/desktop/NotificationEvents.h"

#include "server/Preferences.h"
#include "server/ServerManager.h"

NotificationEvents::NotificationEvents(ServerManager& manager, Preferences& preferences,
                                       Shower show, FocusCheck windowHasFocus, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_show(std::move(show))
    , m_windowHasFocus(std::move(windowHasFocus)) {
    connect(&manager, &ServerManager::pairingSucceeded, this,
            [this](const QString& device) { raise(DesktopEvent::paired, device); });
    connect(&manager, &ServerManager::serverExitedUnexpectedly, this,
            [this](const QString& lastOutput) { raise(DesktopEvent::serverStopped, lastOutput); });
    connect(&manager, &ServerManager::pairingEnded, this, [this](PairingEndReason reason) {
        if (reason == PairingEndReason::tooManyWrongCodes)
            raise(DesktopEvent::lockedOut, {});
    });
}

void NotificationEvents::raise(DesktopEvent event, const QString& detail) {
    if (!m_preferences.showNotifications() || (m_windowHasFocus && m_windowHasFocus()))
        return;
    m_show(notificationFor(event, detail));
}
