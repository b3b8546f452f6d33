#pragma once

#include "server/AppConfig.h"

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

signals:
    void autoStartServerChanged();
    void hasCompletedOnboardingChanged();
    void launchAtLoginChanged();
    void showNotificationsChanged();

private:
    void store(const QString& key, bool value);

    std::unique_ptr<QSettings> m_settings;
    bool m_autoStartServer = true;
    bool m_hasCompletedOnboarding = false;
    bool m_launchAtLogin = true;
    bool m_showNotifications = true;
};
