#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

// What a view asks of the application shell: open a window by its id
// ("onboarding", "settings"), or quit. The shell owns the one instance and
// sets it before the first window loads.
class SceneActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static SceneActions* create(QQmlEngine*, QJSEngine*) {
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
        return s_instance;
    }
    static inline SceneActions* s_instance = nullptr;

    Q_INVOKABLE void openWindow(const QString& id) { emit windowRequested(id); }
    Q_INVOKABLE void quit() { emit quitRequested(); }

signals:
    void windowRequested(const QString& id);
    void quitRequested();
};
