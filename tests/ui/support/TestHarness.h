#pragma once

#include "server/ServerManager.h"
#include "ui/EngineObjects.h"
#include "ui/SceneActions.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

// What the view tests reach besides the product's singletons: a second
// supervisor whose etserver cannot start, for the switch that must not
// show a state the supervisor lacks; and what the shell's own SceneActions
// received, as C++ sees it, so a view that asks an object nobody listens
// to fails.
class TestHarness : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ServerManager* brokenManager READ brokenManager CONSTANT FINAL)
    Q_PROPERTY(QVariantList requestedWindows READ requestedWindows NOTIFY requestsChanged FINAL)
    Q_PROPERTY(int quitRequests READ quitRequests NOTIFY requestsChanged FINAL)
public:
    static TestHarness* create(QQmlEngine* engine, QJSEngine*) {
        return EngineObjects::singleton<TestHarness>(engine);
    }

    TestHarness(ServerManager* brokenManager, SceneActions* shellActions, QObject* parent = nullptr)
        : QObject(parent)
        , m_brokenManager(brokenManager) {
        connect(shellActions, &SceneActions::windowRequested, this,
                [this](SceneActions::Window window) {
                    m_requestedWindows.append(static_cast<int>(window));
                    emit requestsChanged();
                });
        connect(shellActions, &SceneActions::quitRequested, this, [this] {
            ++m_quitRequests;
            emit requestsChanged();
        });
    }

    ServerManager* brokenManager() const { return m_brokenManager; }
    QVariantList requestedWindows() const { return m_requestedWindows; }
    int quitRequests() const { return m_quitRequests; }
    Q_INVOKABLE void clearRequests() {
        m_requestedWindows.clear();
        m_quitRequests = 0;
        emit requestsChanged();
    }

signals:
    void requestsChanged();

private:
    ServerManager* m_brokenManager;
    QVariantList m_requestedWindows;
    int m_quitRequests = 0;
};
