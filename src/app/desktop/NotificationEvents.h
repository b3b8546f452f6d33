#pragma once

#include "app/desktop/NotificationTexts.h"

#include <QObject>

#include <functional>

class Preferences;
class ServerManager;

// Turns what the supervisor reports into notifications, while the user
// wants them and none of our windows has the focus (a window in front
// already shows what happened). A stopped server is told only while no
// window of ours is open: each shows the server's state and its failure.
class NotificationEvents : public QObject {
    Q_OBJECT
public:
    using Shower = std::function<void(const DesktopNotification&)>;
    using WindowCheck = std::function<bool()>;

    NotificationEvents(ServerManager& manager, Preferences& preferences, Shower show,
                       WindowCheck windowHasFocus, WindowCheck windowShown = {},
                       QObject* parent = nullptr);

private:
    void raise(const DesktopNotification& notification);

    Preferences& m_preferences;
    Shower m_show;
    WindowCheck m_windowHasFocus;
    WindowCheck m_windowShown;
};
