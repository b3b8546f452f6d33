#include "app/desktop/TrayController.h"

#include "app/desktop/DesktopTexts.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "server/ServerManager.h"
#include "ui/SymbolIcons.h"

#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

TrayController::TrayController(ServerManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_menu(std::make_unique<QMenu>()) {
    m_status = m_menu->addAction(QString());
    m_status->setEnabled(false);
    m_server = m_menu->addAction(QString(), this, &TrayController::toggleServer);
    m_menu->addSeparator();
    const QPalette palette = QGuiApplication::palette();
    m_pair = m_menu->addAction(
        symbolIcon(QStringLiteral("iphone.gen3"), palette.color(QPalette::WindowText)),
        DesktopTexts::pairNewDevice(), this, &TrayController::pairNewDevice);
    m_menu->addSeparator();
    m_setup = m_menu->addAction(DesktopTexts::setupAssistant(), this,
                                [this] { emit windowRequested(SceneActions::Window::Onboarding); });
    m_settings = m_menu->addAction(DesktopTexts::settings(), this, [this] {
        emit windowRequested(SceneActions::Window::Settings);
    });
    m_menu->addSeparator();
    m_quit = m_menu->addAction(DesktopTexts::quit(), this, &TrayController::quitRequested);

    connect(manager, &ServerManager::isRunningChanged, this, &TrayController::updateServerState);
    connect(manager->preferences(), &Preferences::hasCompletedOnboardingChanged, this,
            &TrayController::updateIcon);
    updateServerState();
    updateIcon();
}

TrayController::~TrayController() = default;

void TrayController::show() {
    if (!m_tray) {
        // Made only now: Qt picks its tray route at the first icon.
        m_tray = new QSystemTrayIcon(m_icon, this);
        m_tray->setContextMenu(m_menu.get());
        m_tray->setToolTip(m_toolTip);
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        emit panelToggleRequested();
                });
    }
    m_tray->show();
}

QRect TrayController::iconGeometry() const {
    return m_tray ? m_tray->geometry() : QRect();
}

void TrayController::updateIcon() {
    const ServerManager* manager = m_manager.data();
    if (!manager)
        return;
    m_iconSymbol = manager->preferences()->hasCompletedOnboarding()
                       ? QStringLiteral("terminal.fill")
                       : QStringLiteral("questionmark.circle");
    const QPalette palette = QGuiApplication::palette();
    m_icon = traySymbolIcon(m_iconSymbol, palette.color(QPalette::WindowText),
                            palette.color(QPalette::Window));
    if (m_tray)
        m_tray->setIcon(m_icon);
}

void TrayController::updateServerState() {
    const ServerManager* manager = m_manager.data();
    if (!manager)
        return;
    const bool running = manager->isRunning();
    m_status->setText(running ? DesktopTexts::runningOnPort(manager->port())
                              : DesktopTexts::serverOff());
    m_server->setText(running ? DesktopTexts::stopServer() : DesktopTexts::startServer());
    m_toolTip = DesktopTexts::toolTip(m_status->text());
    if (m_tray)
        m_tray->setToolTip(m_toolTip);
}

void TrayController::toggleServer() {
    ServerManager* manager = m_manager.data();
    if (!manager)
        return;
    if (manager->isRunning())
        manager->stopServer();
    else
        manager->startServer();
}

void TrayController::pairNewDevice() {
    ServerManager* manager = m_manager.data();
    if (!manager)
        return;
    // Pairing on, and the panel open so the code is in view; a pairing
    // already on keeps its code.
    if (!manager->pairingSession()->isPairing())
        manager->pairingSession()->startPairing();
    emit panelRequested();
}
