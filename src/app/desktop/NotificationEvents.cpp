#include "app/desktop/NotificationEvents.h"

#include "server/PairingSession.h"
#include "server/Preferences.h"
#include "server/ServerManager.h"
#include "server/ServerTexts.h"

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
    // The lock-out is told only by its log line until the pairing session
    // reports how a pairing ended.
    const QString lockedOut =
        ServerTexts::logPairingLockedOut(PairingSession::kMaxWrongPairingCodes);
    connect(&manager, &ServerManager::logAppended, this, [this, lockedOut](const QString& text) {
        if (text == lockedOut)
            raise(DesktopEvent::lockedOut, {});
    });
}

void NotificationEvents::raise(DesktopEvent event, const QString& detail) {
    if (!m_preferences.showNotifications() || (m_windowHasFocus && m_windowHasFocus()))
        return;
    m_show(notificationFor(event, detail));
}
