#pragma once

#include "server/ServerManager.h"

#include <QObject>
#include <QQmlEngine>

// What the view tests reach besides the product's singletons: a second
// supervisor whose etserver cannot start, for the switch that must not
// show a state the supervisor lacks.
class TestHarness : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ServerManager* brokenManager READ brokenManager CONSTANT FINAL)
public:
    static TestHarness* create(QQmlEngine*, QJSEngine*) {
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
        return s_instance;
    }
    static inline TestHarness* s_instance = nullptr;

    explicit TestHarness(ServerManager* brokenManager, QObject* parent = nullptr)
        : QObject(parent)
        , m_brokenManager(brokenManager) {}

    ServerManager* brokenManager() const { return m_brokenManager; }

private:
    ServerManager* m_brokenManager;
};
