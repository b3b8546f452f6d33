#pragma once

#include "ui/EngineObjects.h"

#include <QObject>
#include <QQmlEngine>

// What a view asks of the application shell: open a window, or quit. The
// shell owns the one instance and stores it on each engine; the type has no
// default constructor, so QML cannot make a second one nobody listens to.
class SceneActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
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

signals:
    void windowRequested(SceneActions::Window window);
    void quitRequested();
};
