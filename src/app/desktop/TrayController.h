#pragma once

#include "ui/SceneActions.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class ServerManager;

// The tray icon and its context menu. Many Linux trays deliver no left
// click and only show the menu, so the menu offers what the panel's rows
// do. What opens where is the shell's business: this only asks.
class TrayController : public QObject {
    Q_OBJECT
public:
    explicit TrayController(ServerManager* manager, QObject* parent = nullptr);
    ~TrayController() override;

    // Shows the icon, made at the first call (once a tray is there).
    void show();
    // Where the tray drew the icon; empty where the tray does not say
    // (StatusNotifierItem hosts).
    QRect iconGeometry() const;

    QMenu* menu() const { return m_menu.get(); }
    QAction* statusAction() const { return m_status; }
    QAction* serverAction() const { return m_server; }
    QAction* pairAction() const { return m_pair; }
    QAction* setupAction() const { return m_setup; }
    QAction* settingsAction() const { return m_settings; }
    QAction* quitAction() const { return m_quit; }
    // The symbol the icon shows now.
    QString iconSymbol() const { return m_iconSymbol; }
    // What the icon's tooltip says (the program and its server's state).
    QString toolTip() const { return m_toolTip; }

signals:
    // A left click (or the tray's "activate").
    void panelToggleRequested();
    // Open the panel, whatever its state.
    void panelRequested();
    void windowRequested(SceneActions::Window id);
    void quitRequested();

private:
    void updateIcon();
    void updateServerState();
    void toggleServer();
    void pairNewDevice();

    QPointer<ServerManager> m_manager;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_tray = nullptr;
    QAction* m_status = nullptr;
    QAction* m_server = nullptr;
    QAction* m_pair = nullptr;
    QAction* m_setup = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_quit = nullptr;
    QString m_iconSymbol;
    QIcon m_icon;
    QString m_toolTip;
};
