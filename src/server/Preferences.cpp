#include "server/Preferences.h"

#include "server/ServerLogging.h"
#include "server/Settings.h"

#include <QSettings>

Preferences::Preferences(const AppConfig& config, QObject* parent)
    : QObject(parent)
    , m_settings(openSettings(config)) {
    // A missing key reads as its default, which is never written back.
    m_autoStartServer = m_settings->value(SettingsKeys::autoStartServer(), true).toBool();
    m_hasCompletedOnboarding =
        m_settings->value(SettingsKeys::hasCompletedOnboarding(), false).toBool();
    m_launchAtLogin = m_settings->value(SettingsKeys::launchAtLogin(), true).toBool();
    m_showNotifications = m_settings->value(SettingsKeys::showNotifications(), true).toBool();
}

Preferences::~Preferences() = default;

void Preferences::setAutoStartServer(bool enabled) {
    if (enabled == m_autoStartServer)
        return;
    m_autoStartServer = enabled;
    store(SettingsKeys::autoStartServer(), enabled);
    emit autoStartServerChanged();
}

void Preferences::setHasCompletedOnboarding(bool completed) {
    if (completed == m_hasCompletedOnboarding)
        return;
    m_hasCompletedOnboarding = completed;
    store(SettingsKeys::hasCompletedOnboarding(), completed);
    emit hasCompletedOnboardingChanged();
}

void Preferences::setLaunchAtLogin(bool enabled) {
    if (enabled == m_launchAtLogin)
        return;
    m_launchAtLogin = enabled;
    store(SettingsKeys::launchAtLogin(), enabled);
    emit launchAtLoginChanged();
}

void Preferences::setShowNotifications(bool enabled) {
    if (enabled == m_showNotifications)
        return;
    m_showNotifications = enabled;
    store(SettingsKeys::showNotifications(), enabled);
    emit showNotificationsChanged();
}

void Preferences::store(const QString& key, bool value) {
    m_settings->setValue(key, value);
    // Written now, so a crash or a second reader never sees an old value.
    m_settings->sync();
    // The value still holds for this run; the next one reads the old one.
    if (m_settings->status() != QSettings::NoError)
        qCWarning(serverLog).noquote() << "Could not save" << key << "to" << m_settings->fileName();
}
