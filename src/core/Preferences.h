#pragma once

#include "core/AppConfig.h"

#include <QObject>

#include <memory>

class QSettings;

// The user preferences, read once and written the moment they change.
// One instance serves the whole program, so a change made by one window is
// seen at once by every other part (the tray icon follows setup's end).
class Preferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoStartServer READ autoStartServer WRITE setAutoStartServer NOTIFY
                   autoStartServerChanged FINAL)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
                   setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged FINAL)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY
                   launchAtLoginChanged FINAL)
    Q_PROPERTY(bool showNotifications READ showNotifications WRITE setShowNotifications NOTIFY
                   showNotificationsChanged FINAL)
    // Empty while the settings file keeps every change; otherwise why it
    // does not, for the Settings window (the console has said so too).
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged FINAL)
public:
    explicit Preferences(const AppConfig& config, QObject* parent = nullptr);
    ~Preferences() override;

    bool autoStartServer() const { return m_autoStartServer; }
    void setAutoStartServer(bool enabled);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool completed);
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool enabled);
    bool showNotifications() const { return m_showNotifications; }
    void setShowNotifications(bool enabled);
    QString saveError() const { return m_saveError; }

signals:
    void autoStartServerChanged();
    void hasCompletedOnboardingChanged();
    void launchAtLoginChanged();
    void showNotificationsChanged();
    void saveErrorChanged();

private:
    void store(const QString& key, bool value);
    void setSaveError(const QString& error);

    std::unique_ptr<QSettings> m_settings;
    QString m_path;
    QString m_saveError;
    bool m_autoStartServer = true;
    bool m_hasCompletedOnboarding = false;
    bool m_launchAtLogin = true;
    bool m_showNotifications = true;
};
