#include "core/Preferences.h"

#include "core/CoreTexts.h"
#include "core/Settings.h"
#include "platform/Console.h"

#include <QSettings>

Preferences::Preferences(const AppConfig& config, QObject* parent)
    : QObject(parent) {
    CheckedSettings checked = openCheckedSettings(config);
    m_settings = std::move(checked.settings);
    m_path = checked.path;
    if (!m_settings) {
        // The defaults serve, and changes are kept in memory only.
        setSaveError(
            CoreTexts::settingsNotUsed(m_path, CoreTexts::settingsProblem(*checked.problem)));
        return;
    }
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
    if (!m_settings)
        return;
    m_settings->setValue(key, value);
    // Written now, so a crash or a second reader never sees an old value.
    m_settings->sync();
    // The value still holds for this run; the next one reads the old one.
    setSaveError(
        m_settings->status() == QSettings::NoError
            ? QString()
            : CoreTexts::settingsNotSaved(
                  m_path, CoreTexts::settingsProblem({FileStepError::Step::write, m_path, 0})));
}

void Preferences::setSaveError(const QString& error) {
    if (error == m_saveError)
        return;
    m_saveError = error;
    if (!error.isEmpty())
        Console::writeLine(error);
    emit saveErrorChanged();
}
