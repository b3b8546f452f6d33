#pragma once

#include "ui/EngineObjects.h"

#include <QObject>
#include <QQmlEngine>

// What a view asks of the application shell: open a window, or quit; and
// where the shell lives, so a view can tell the user. The shell owns the one
// instance and stores it on each engine; the type has no default
// constructor, so QML cannot make a second one nobody listens to.
class SceneActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // False while no system tray shows the icon: the program then lives in
    // the panel shown as an ordinary window.
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged FINAL)
public:
    // The windows a view can ask for, by the ids the shell knows them by.
    enum class Window { Onboarding, Settings, Panel };
    Q_ENUM(Window)

    explicit SceneActions(QObject* parent)
        : QObject(parent) {}

    static SceneActions* create(QQmlEngine* engine, QJSEngine*) {
        return EngineObjects::singleton<SceneActions>(engine);
    }

    Q_INVOKABLE void openWindow(SceneActions::Window window) { emit windowRequested(window); }
    Q_INVOKABLE void quit() { emit quitRequested(); }

    bool trayAvailable() const { return m_trayAvailable; }
    void setTrayAvailable(bool available) {
        if (available == m_trayAvailable)
            return;
        m_trayAvailable = available;
        emit trayAvailableChanged();
    }

signals:
    void windowRequested(SceneActions::Window window);
    void quitRequested();
    void trayAvailableChanged();

private:
    bool m_trayAvailable = true;
};
