#include "UiTestSetup.h"

#include "TestHarness.h"
#include "core/Preferences.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"
#include "ui/EngineObjects.h"
#include "ui/SceneActions.h"
#include "ui/SymbolIcons.h"

#include <QQmlEngine>
#include <QStandardPaths>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvikMac_UiPlugin)
Q_IMPORT_QML_PLUGIN(TarvikTestPlugin)

struct UiTestSetup::State {
    TestWorld world;
    TestWorld brokenWorld;
    TestWorld shortLivedWorld;
    std::unique_ptr<ServerManager> manager;
    std::unique_ptr<ServerManager> brokenManager;
    std::unique_ptr<ServerManager> shortLivedManager;
    SceneActions sceneActions{nullptr};
    std::unique_ptr<TestHarness> harness;
};

UiTestSetup::UiTestSetup() = default;
UiTestSetup::~UiTestSetup() = default;

void UiTestSetup::qmlEngineAvailable(QQmlEngine* engine) {
    QStandardPaths::setTestModeEnabled(true);
    if (!m_state) {
        m_state = std::make_unique<State>();
        m_state->world.setAutoStart(true);
        m_state->manager = std::make_unique<ServerManager>(m_state->world.config());
        AppConfig broken = m_state->brokenWorld.config();
        broken.etserverOverride = m_state->brokenWorld.path() + QStringLiteral("/missing/etserver");
        m_state->brokenWorld.setAutoStart(false);
        m_state->brokenManager = std::make_unique<ServerManager>(broken);
        m_state->shortLivedWorld.mutableConfig().pairingLifetime = std::chrono::milliseconds(700);
        m_state->shortLivedWorld.setAutoStart(true);
        m_state->shortLivedManager =
            std::make_unique<ServerManager>(m_state->shortLivedWorld.config());
        m_state->harness = std::make_unique<TestHarness>(
            m_state->brokenManager.get(), m_state->shortLivedManager.get(), &m_state->sceneActions);
    }
    // Every engine the run makes gets the same world.
    EngineObjects::provide(*engine, m_state->manager.get());
    EngineObjects::provide(*engine, m_state->manager->preferences());
    EngineObjects::provide(*engine, &m_state->sceneActions);
    EngineObjects::provide(*engine, m_state->harness.get());
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

void UiTestSetup::cleanupTestCase() {
    if (m_state) {
        m_state->manager->stopServerForQuit();
        m_state->shortLivedManager->stopServerForQuit();
        // Both end on the event loop.
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [this] {
                return m_state->manager->isQuitStopFinished() &&
                       m_state->shortLivedManager->isQuitStopFinished();
            },
            5000);
    }
}
