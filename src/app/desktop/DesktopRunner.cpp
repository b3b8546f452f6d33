#include "app/desktop/DesktopRunner.h"

#include "app/SingleInstance.h"
#include "app/desktop/ColorScheme.h"
#include "app/desktop/DesktopNotifier.h"
#include "app/desktop/DesktopTexts.h"
#include "app/desktop/DesktopWindows.h"
#include "app/desktop/NotificationEvents.h"
#include "app/desktop/ServerExitGuard.h"
#include "app/desktop/TrayController.h"
#include "platform/Console.h"
#include "platform/UnixSignals.h"
#include "server/Preferences.h"
#include "server/ServerManager.h"
#include "ui/SceneActions.h"
#include "ui/SymbolIcons.h"
#include "ui/UiSingletons.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvikMac_UiPlugin)

namespace {
// Tray hosts start late at log-in; look again after this long.
constexpr int kTrayRecheckMs = 5000;

// Keeps the program visible where no tray can show its icon.
class TrayWatch : public QObject {
public:
    TrayWatch(DesktopWindows& windows, QObject* parent)
        : QObject(parent)
        , m_windows(windows) {}

    bool hasTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void check() {
        if (m_reported || hasTray())
            return;
        m_reported = true;
        Console::writeLine(DesktopTexts::noTray());
        m_windows.showWindow(QStringLiteral("settings"));
    }

private:
    DesktopWindows& m_windows;
    bool m_reported = false;
};
} // namespace

int runDesktop(QApplication& app, const AppConfig& config) {
    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app,
                     &QCoreApplication::quit);

    const InstanceClaim claim = claimInstance(controlEndpoint(config.runtimeDir));
    if (const std::optional<int> status = exitUnlessOwner(claim))
        return *status;
    claim.server->setDesktop(true);

    // Windows close and open again; only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(symbolIcon(QStringLiteral("terminal.fill")));
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // A few small, still windows need no GPU: the software renderer draws
    // them without loading an OpenGL driver, which would cost a resident
    // hundred megabytes for a program that sits in the tray all day.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ColorScheme colorScheme;

    ServerManager manager(config);
    endServerAtExit(manager.pidFilePath());
    claim.server->setServerManager(&manager);
    Preferences* preferences = manager.preferences();

    SceneActions sceneActions;
    ServerManagerForeign::s_instance = &manager;
    PreferencesForeign::s_instance = preferences;
    SceneActions::s_instance = &sceneActions;

    DesktopWindows windows([](QQmlEngine& engine) {
        // Where the compiled-in module's qmldir lives; Qt 6.4 does not look
        // there by itself.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    });
    TrayController tray(&manager);
    TrayWatch trayWatch(windows, &app);

    const auto showPanel = [&] { windows.showPanel(tray.iconGeometry()); };
    QObject::connect(&tray, &TrayController::panelToggleRequested, &windows,
                     [&] { windows.togglePanel(tray.iconGeometry()); });
    QObject::connect(&tray, &TrayController::panelRequested, &windows, showPanel);
    QObject::connect(&tray, &TrayController::windowRequested, &windows,
                     &DesktopWindows::showWindow);
    QObject::connect(&tray, &TrayController::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(&sceneActions, &SceneActions::windowRequested, &windows,
                     &DesktopWindows::showWindow);
    QObject::connect(&sceneActions, &SceneActions::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(claim.server.get(), &ControlServer::quitRequested, &app,
                     &QCoreApplication::quit);
    // A second start: the setup window until setup is done, else the panel
    // (or, without a tray, the settings window).
    QObject::connect(claim.server.get(), &ControlServer::activationRequested, &windows, [&] {
        if (!preferences->hasCompletedOnboarding())
            windows.showWindow(QStringLiteral("onboarding"));
        else if (trayWatch.hasTray())
            showPanel();
        else
            windows.showWindow(QStringLiteral("settings"));
    });

    DesktopNotifier notifier;
    NotificationEvents notificationEvents(
        manager, *preferences, [&notifier](const DesktopNotification& n) { notifier.show(n); },
        [] { return QGuiApplication::focusWindow() != nullptr; });
    QObject::connect(&notifier, &DesktopNotifier::openSettingsRequested, &windows,
                     [&windows] { windows.showWindow(QStringLiteral("settings")); });

    tray.show();
    if (!preferences->hasCompletedOnboarding())
        windows.showWindow(QStringLiteral("onboarding"));
    trayWatch.check();
    QTimer::singleShot(kTrayRecheckMs, &trayWatch, [&trayWatch] { trayWatch.check(); });

    return app.exec();
}
