#pragma once

#include "core/PairingEndTexts.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"
#include "ui/EngineObjects.h"
#include "ui/SceneActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

// What the view tests reach besides the product's singletons: a second
// supervisor whose etserver cannot start, for the switch that must not
// show a state the supervisor lacks; a third whose pairing codes live
// only a moment; a phone; and what the shell's own SceneActions received,
// as C++ sees it, so a view that asks an object nobody listens to fails.
class TestHarness : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ServerManager* brokenManager READ brokenManager CONSTANT FINAL)
    Q_PROPERTY(ServerManager* shortLivedManager READ shortLivedManager CONSTANT FINAL)
    Q_PROPERTY(int shortLivedPairingPort READ shortLivedPairingPort CONSTANT FINAL)
    Q_PROPERTY(QVariantList requestedWindows READ requestedWindows NOTIFY requestsChanged FINAL)
    Q_PROPERTY(int quitRequests READ quitRequests NOTIFY requestsChanged FINAL)
public:
    static TestHarness* create(QQmlEngine* engine, QJSEngine*) {
        return EngineObjects::singleton<TestHarness>(engine);
    }

    TestHarness(ServerManager* brokenManager, ServerManager* shortLivedManager,
                SceneActions* shellActions, QObject* parent = nullptr)
        : QObject(parent)
        , m_brokenManager(brokenManager)
        , m_shortLivedManager(shortLivedManager) {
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
    ServerManager* shortLivedManager() const { return m_shortLivedManager; }
    int shortLivedPairingPort() const { return m_shortLivedManager->config().pairingPort; }
    QVariantList requestedWindows() const { return m_requestedWindows; }
    int quitRequests() const { return m_quitRequests; }
    Q_INVOKABLE void clearRequests() {
        m_requestedWindows.clear();
        m_quitRequests = 0;
        emit requestsChanged();
    }

    // A phone's pairing request from `source` (a loopback address); the
    // answer's status line, or "" when nobody listens.
    Q_INVOKABLE QString phonePairs(int port, const QString& code, const QString& source) const {
        static const QByteArray key =
            "ssh-ed25519 "
            "AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn"
            "+AgYKD phone";
        return QString::fromUtf8(pairFrom(quint16(port), code, source, "Panel Phone", key));
    }
    // Files a view reads, changed behind its back.
    Q_INVOKABLE bool fileExists(const QString& path) const { return QFileInfo::exists(path); }
    Q_INVOKABLE bool removePath(const QString& path) const {
        return QFileInfo(path).isDir() ? QDir(path).removeRecursively()
                                       : !QFileInfo::exists(path) || QFile::remove(path);
    }
    Q_INVOKABLE bool writeText(const QString& path, const QString& text) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return writeFile(path, text.toUtf8());
    }

    // "expired", "cancelled", ... for a reason pairingEnded carried.
    Q_INVOKABLE QString reasonName(int reason) const {
        return PairingEndTexts::nameOf(PairingEndReason(reason));
    }

signals:
    void requestsChanged();

private:
    ServerManager* m_brokenManager;
    ServerManager* m_shortLivedManager;
    QVariantList m_requestedWindows;
    int m_quitRequests = 0;
};
