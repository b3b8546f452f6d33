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
#include "ui/EngineObjects.h"
#include "ui/SceneActions.h"
#include "ui/SymbolIcons.h"
#include "ui/onboarding/ApplicationIcon.h"

#include <QApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TarvikMac_UiPlugin)

namespace {
// Tray hosts start late at log-in; look again after this long.
constexpr int kTrayRecheckMs = 5000;

using Window = SceneActions::Window;

// Keeps the program within reach where no tray can show its icon: the
// panel, as an ordinary window, whenever none of ours is on screen.
class TrayWatch : public QObject {
public:
    TrayWatch(DesktopWindows& windows, QObject* parent)
        : QObject(parent)
        , m_windows(windows) {}

    bool hasTray() const { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void check() {
        if (hasTray())
            return;
        if (!m_reported)
            Console::writeLine(DesktopTexts::noTray());
        m_reported = true;
        // A window already open (the setup window at first start) keeps the
        // front; the fallback waits until it goes. Once the user closed it,
        // only starting tarvikmac again brings it back.
        if (!m_windows.anyVisible() && !m_panelDismissed)
            m_windows.showStandalonePanel();
    }
    // Setup or Settings went away: without a tray, leave the user a window
    // to act on.
    void windowHidden(Window id) {
        if (!m_reported)
            return;
        if (id == Window::Panel)
            m_panelDismissed = true;
        else
            QTimer::singleShot(0, this, [this] { check(); });
    }

private:
    DesktopWindows& m_windows;
    bool m_reported = false;
    bool m_panelDismissed = false;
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

    // Qt converts and scales large images on its pool's threads; an idle
    // one waiting out its expiry would wake the program half a minute
    // after the window it drew has gone. They end when their work does.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    // Windows close and open again; only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvikmac"));
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // A few small, still windows need no GPU: the software renderer draws
    // them without loading an OpenGL driver, which would cost a resident
    // hundred megabytes for a program that sits in the tray all day.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // Under Wayland, Qt would still load its EGL buffer integration (and
        // with it Mesa and LLVM, some fifty resident megabytes) although
        // the software renderer only ever hands the compositor shared-memory
        // buffers. Naming no integration keeps it out; Qt says once that it
        // found none, and draws the windows as under X11.
        if (QGuiApplication::platformName().startsWith(u"wayland") &&
            qEnvironmentVariableIsEmpty("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION"))
            qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "shared-memory-only");
    }
    ColorScheme colorScheme;

    ServerManager manager(config);
    endServerAtExit(manager.pidFilePath());
    claim.server->setServerManager(&manager);
    Preferences* preferences = manager.preferences();

    SceneActions sceneActions(nullptr);

    DesktopWindows windows([&](QQmlEngine& engine) {
        // Where the compiled-in module's qmldir lives; Qt 6.4 does not look
        // there by itself.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
        EngineObjects::provide(engine, &manager);
        EngineObjects::provide(engine, preferences);
        EngineObjects::provide(engine, &sceneActions);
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
    QObject::connect(&windows, &DesktopWindows::windowHidden, &trayWatch, &TrayWatch::windowHidden);
    QObject::connect(claim.server.get(), &ControlServer::quitRequested, &app,
                     &QCoreApplication::quit);
    // A second start: the setup window until setup is done, else the panel
    // (without a tray, as an ordinary window).
    QObject::connect(claim.server.get(), &ControlServer::activationRequested, &windows, [&] {
        if (!preferences->hasCompletedOnboarding())
            windows.showWindow(Window::Onboarding);
        else if (trayWatch.hasTray())
            showPanel();
        else
            windows.showStandalonePanel();
    });

    DesktopNotifier notifier;
    NotificationEvents notificationEvents(
        manager, *preferences, [&notifier](const DesktopNotification& n) { notifier.show(n); },
        [] { return QGuiApplication::focusWindow() != nullptr; });
    QObject::connect(&notifier, &DesktopNotifier::openSettingsRequested, &windows,
                     [&windows] { windows.showWindow(Window::Settings); });

    tray.show();
    // The windows say where the program lives: the tray, or the panel window.
    const auto checkTray = [&] {
        sceneActions.setTrayAvailable(trayWatch.hasTray());
        trayWatch.check();
    };
    sceneActions.setTrayAvailable(trayWatch.hasTray());
    if (!preferences->hasCompletedOnboarding())
        windows.showWindow(Window::Onboarding);
    checkTray();
    QTimer::singleShot(kTrayRecheckMs, &trayWatch, checkTray);

    return app.exec();
}
