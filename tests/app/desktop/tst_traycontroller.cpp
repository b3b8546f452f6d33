#include "app/desktop/DesktopTexts.h"
#include "app/desktop/TrayController.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

// The tray menu on a real supervisor with the stand-in etserver: each
// action does what its panel row does.
class TrayControllerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void menuOrder();
    void serverActionFollowsAndToggles();
    void pairNewDeviceTurnsPairingOnAndOpensThePanel();
    void windowActions_data();
    void windowActions();
    void quitAction();
    void iconFollowsSetup();

private:
    std::unique_ptr<TestWorld> m_world;
    std::unique_ptr<ServerManager> m_manager;
    std::unique_ptr<TrayController> m_tray;
};

void TrayControllerTest::init() {
    m_world = std::make_unique<TestWorld>();
    m_world->setAutoStart(true);
    m_manager = std::make_unique<ServerManager>(m_world->config());
    QTRY_VERIFY(m_manager->isRunning());
    m_tray = std::make_unique<TrayController>(m_manager.get());
}

void TrayControllerTest::cleanup() {
    m_tray.reset();
    if (m_manager)
        m_manager->stopServerForQuit();
    m_manager.reset();
    m_world.reset();
}

void TrayControllerTest::menuOrder() {
    QStringList texts;
    for (const QAction* action : m_tray->menu()->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    const QStringList expected{DesktopTexts::runningOnPort(m_manager->port()),
                               DesktopTexts::stopServer(),
                               DesktopTexts::pairNewDevice(),
                               DesktopTexts::setupAssistant(),
                               DesktopTexts::settings(),
                               DesktopTexts::quit()};
    QCOMPARE(texts, expected);
    QVERIFY(!m_tray->statusAction()->isEnabled());
    QCOMPARE(DesktopTexts::runningOnPort(2022), QStringLiteral("Running on port 2022"));
}

void TrayControllerTest::serverActionFollowsAndToggles() {
    QSignalSpy running(m_manager.get(), &ServerManager::isRunningChanged);
    m_tray->serverAction()->trigger();
    QVERIFY(!m_manager->isRunning());
    QCOMPARE(running.count(), 1);
    QCOMPARE(m_tray->statusAction()->text(), QStringLiteral("Server off"));
    QCOMPARE(m_tray->serverAction()->text(), QStringLiteral("Start Server"));
    // The icon's tooltip tells the server's state under the program's name.
    QCOMPARE(m_tray->toolTip(), QStringLiteral("TarvikMac\nServer off"));

    m_tray->serverAction()->trigger();
    // It starts once the stopped one has gone.
    QTRY_VERIFY(m_manager->isRunning());
    QCOMPARE(running.count(), 2);
    QCOMPARE(m_tray->statusAction()->text(), DesktopTexts::runningOnPort(m_manager->port()));
    QCOMPARE(m_tray->serverAction()->text(), QStringLiteral("Stop Server"));
    QCOMPARE(m_tray->toolTip(),
             QStringLiteral("TarvikMac\nRunning on port %1").arg(m_manager->port()));

    // A change made elsewhere shows too.
    m_manager->stopServer();
    QCOMPARE(m_tray->serverAction()->text(), QStringLiteral("Start Server"));
}

void TrayControllerTest::pairNewDeviceTurnsPairingOnAndOpensThePanel() {
    QSignalSpy panel(m_tray.get(), &TrayController::panelRequested);
    QSignalSpy pairing(m_manager->pairingSession(), &PairingSession::isPairingChanged);
    m_tray->pairAction()->trigger();
    QVERIFY(m_manager->pairingSession()->isPairing());
    QCOMPARE(panel.count(), 1);
    const QString code = m_manager->pairingSession()->pairingCode();
    // Again while pairing: the panel opens, pairing stays on with its code.
    m_tray->pairAction()->trigger();
    QVERIFY(m_manager->pairingSession()->isPairing());
    QCOMPARE(m_manager->pairingSession()->pairingCode(), code);
    QCOMPARE(panel.count(), 2);
    QCOMPARE(pairing.count(), 1);
}

void TrayControllerTest::windowActions_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<SceneActions::Window>("id");
    QTest::newRow("Setup Assistant...")
        << QStringLiteral("setup") << SceneActions::Window::Onboarding;
    QTest::newRow("Settings...") << QStringLiteral("settings") << SceneActions::Window::Settings;
}

void TrayControllerTest::windowActions() {
    QFETCH(QString, which);
    QFETCH(SceneActions::Window, id);
    QSignalSpy windows(m_tray.get(), &TrayController::windowRequested);
    QAction* action = which == u"setup" ? m_tray->setupAction() : m_tray->settingsAction();
    action->trigger();
    QCOMPARE(windows.count(), 1);
    QCOMPARE(windows.first().first().value<SceneActions::Window>(), id);
    QVERIFY(m_manager->isRunning());
}

void TrayControllerTest::quitAction() {
    QSignalSpy quit(m_tray.get(), &TrayController::quitRequested);
    m_tray->quitAction()->trigger();
    QCOMPARE(quit.count(), 1);
}

void TrayControllerTest::iconFollowsSetup() {
    Preferences* preferences = m_manager->preferences();
    QVERIFY(!preferences->hasCompletedOnboarding());
    QCOMPARE(m_tray->iconSymbol(), QStringLiteral("questionmark.circle"));
    preferences->setHasCompletedOnboarding(true);
    QCOMPARE(m_tray->iconSymbol(), QStringLiteral("terminal.fill"));
}

QTEST_MAIN(TrayControllerTest)
#include "tst_traycontroller.moc"
