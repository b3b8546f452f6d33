/*
 * Keeps a switch in step with the login entry on disk, where the file decides. setEnabled() has
 * LaunchAtLogin write or remove it, records the preference only if that worked, and then reads the
 * disk again through refresh(), so a failed change shows the real state beside its error.
 */
#include "ui/settings/LaunchAtLoginSetting.h"

#include "core/Preferences.h"
#include "ui/onboarding/LaunchAtLogin.h"
#include "ui/onboarding/SetupTexts.h"

#include <QFileInfo>

LaunchAtLoginSetting::LaunchAtLoginSetting(QObject* parent)
    : QObject(parent) {
    refresh();
}

void LaunchAtLoginSetting::setPreferences(Preferences* preferences) {
    if (m_preferences == preferences)
        return;
    m_preferences = preferences;
    emit preferencesChanged();
}

QString LaunchAtLoginSetting::entryPath() const {
    return LaunchAtLogin::entryPath();
}

void LaunchAtLoginSetting::refresh() {
    // What the desktop reads at login: a file at the entry's path.
    const bool enabled = QFileInfo(LaunchAtLogin::entryPath()).isFile();
    // Without an entry the constructor's call ends here, as m_enabled starts out false.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit enabledChanged();
}

void LaunchAtLoginSetting::setEnabled(bool enabled) {
    if (LaunchAtLogin::apply(enabled)) {
        // Clears the reason left by an earlier failure.
        setError({});
        if (m_preferences)
            m_preferences->setLaunchAtLogin(enabled);
    } else {
        setError(enabled ? SetupTexts::launchAtLoginNotWritten(LaunchAtLogin::entryPath())
                         : SetupTexts::launchAtLoginNotRemoved(LaunchAtLogin::entryPath()));
    }
    refresh();
    // The switch moved by itself: it shows the entry again, not the click.
    emit enabledChanged();
}

void LaunchAtLoginSetting::setError(const QString& error) {
    if (m_error == error)
        return;
    m_error = error;
    emit errorChanged();
}
