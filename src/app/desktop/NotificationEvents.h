#pragma once

#include "app/desktop/NotificationTexts.h"

#include <QObject>

#include <functional>

class Preferences;
class ServerManager;

// Turns what the supervisor reports into notifications, while the user
// wants them and none of our windows has the focus (a window in front
// already shows what happened).
class NotificationEvents : public QObject {
    Q_OBJECT
public:
    using Shower = std::function<void(const DesktopNotification&)>;
    using FocusCheck = std::function<bool()>;

    NotificationEvents(ServerManager& manager, Preferences& preferences, Shower show,
                       FocusCheck windowHasFocus, QObject* parent = nullptr);

private:
    void raise(DesktopEvent event, const QString& detail);

    Preferences& m_preferences;
    Shower m_show;
    FocusCheck m_windowHasFocus;
};
