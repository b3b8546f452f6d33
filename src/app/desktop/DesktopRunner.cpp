#include "app/desktop/DesktopRunner.h"

#include "app/ProgramInstance.h"
#include "app/desktop/ColorScheme.h"
#include "app/desktop/DesktopNotifier.h"
#include "app/desktop/DesktopTexts.h"
#include "app/desktop/DesktopWindows.h"
#include "app/desktop/NotificationEvents.h"
#include "app/desktop/ServerExitGuard.h"
#include "app/desktop/TrayController.h"
#include "app/desktop/TrayHosts.h"
#include "app/desktop/WaylandDecorations.h"
#include "core/Preferences.h"
#include "platform/Console.h"
#include "server/FixRunner.h"
#include "server/ServerManager.h"
#include "server/SystemAdministratorFixes.h"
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
#include <functional>
#include <utility>

Q_IMPORT_QML_PLUGIN(TarvikMac_UiPlugin)

namespace {
// Tray hosts start late at log-in; look again this often.
constexpr int kTrayRecheckMs = 5000;

using Window = SceneActions::Window;

// Keeps the program within reach where no tray can show its icon: the
// panel, as an ordinary window, whenever none of ours is on screen.
class TrayWatch : public QObject {
public:
    // `trayKnown` hears whether a tray shows the icon after each look.
    TrayWatch(DesktopWindows& windows, TrayController& tray, std::function<void(bool)> trayKnown,
              QObject* parent)
        : QObject(parent)
        , m_windows(windows)
        , m_tray(tray)
        , m_trayKnown(std::move(trayKnown))
        , m_hosts() {
        // An XEmbed tray says nothing when it comes: look now and then.
        m_recheck.setInterval(kTrayRecheckMs);
        connect(&m_recheck, &QTimer::timeout, this, &TrayWatch::check);
    }

    const TrayHosts& hosts() const { return m_hosts; }
    bool hasTray() const { return m_hosts.any(); }
    // The first look, once the hosts have answered; trays that come later
    // are followed from here on.
    void start() {
        connect(&m_hosts, &TrayHosts::trayAppeared, this, &TrayWatch::check);
        check();
    }
    void check() {
        m_trayKnown(hasTray());
        if (hasTray()) {
            m_recheck.stop();
            m_tray.show();
            return;
        }
        if (m_hosts.xembedPossible())
            m_recheck.start();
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
    TrayController& m_tray;
    std::function<void(bool)> m_trayKnown;
    TrayHosts m_hosts;
    QTimer m_recheck;
    bool m_reported = false;
    bool m_panelDismissed = false;
};
} // namespace

int runDesktop(QApplication& app, const AppConfig& config) {
    ProgramInstance instance(app, config);
    if (const std::optional<int> status = instance.exitUnlessOwner())
        return *status;
    instance.control().setDesktop(true);

    // Qt converts and scales large images on its pool's threads; an idle
    // one waiting out its expiry would wake the program half a minute
    // after the window it drew has gone. They end when their work does.
    QThreadPool::globalInstance()->setExpiryTimeout(0);
    // Windows close and open again; only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvikmac"));
    // What a StatusNotifierItem tray lists the icon as (its Title). Every
    // path of ours is set apart from the name; the command keeps its own.
    QCoreApplication::setApplicationName(QStringLiteral("TarvikMac"));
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
        // buffers. Qt 6.4 draws title bars only with it, though: it stays
        // out only where the compositor draws them. Qt then says once that
        // it found no integration, and draws the windows as under X11.
        if (QGuiApplication::platformName().startsWith(u"wayland") &&
            qEnvironmentVariableIsEmpty("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION")) {
            if (const QByteArray integration = bufferIntegrationFor(waylandGlobals());
                !integration.isEmpty())
                qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", integration);
        }
    }
    ColorScheme colorScheme;

    ServerManager manager(config);
    // With windows, polkit's agent can ask for the administrator's
    // password.
    manager.fixRunner()->setAdministratorFixes(std::make_unique<SystemAdministratorFixes>(
        tarvikPorts(config.serverPort, config.pairingPort)));
    endServerAtExit(manager.pidFilePath());
    instance.serve(manager);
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
    // The windows say where the program lives: the tray, or the panel window.
    TrayWatch trayWatch(
        windows, tray, [&sceneActions](bool hasTray) { sceneActions.setTrayAvailable(hasTray); },
        &app);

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
    // A second start: the setup window until setup is done, else the panel
    // (without a tray, as an ordinary window); one that comes while the
    // start below still waits is served once it is done.
    bool started = false;
    bool activationAsked = false;
    const auto activate = [&] {
        if (!started) {
            activationAsked = true;
            return;
        }
        if (!preferences->hasCompletedOnboarding())
            windows.showWindow(Window::Onboarding);
        else if (trayWatch.hasTray())
            showPanel();
        else
            windows.showStandalonePanel();
    };
    QObject::connect(&instance.control(), &ControlServer::activationRequested, &windows, activate);

    DesktopNotifier notifier;
    NotificationEvents notificationEvents(
        manager, *preferences, [&notifier](const DesktopNotification& n) { notifier.show(n); },
        [] { return QGuiApplication::focusWindow() != nullptr; },
        [&windows] { return windows.anyVisible(); });
    QObject::connect(&notifier, &DesktopNotifier::openSettingsRequested, &windows,
                     [&windows] { windows.showWindow(Window::Settings); });

    // What the windows look like and where the program lives depend on the
    // portal's and the tray watcher's answers. They are waited for with the
    // event loop running (the control socket and the pairing listener
    // answer meanwhile), each within its own time limit.
    const auto startOnceAnswered = [&] {
        if (started || !colorScheme.isSettled() || !trayWatch.hosts().isAnswered())
            return;
        started = true;
        sceneActions.setTrayAvailable(trayWatch.hasTray());
        if (!preferences->hasCompletedOnboarding())
            windows.showWindow(Window::Onboarding);
        trayWatch.start();
        if (activationAsked)
            activate();
    };
    QObject::connect(&colorScheme, &ColorScheme::settled, &app, startOnceAnswered);
    QObject::connect(&trayWatch.hosts(), &TrayHosts::answered, &app, startOnceAnswered);
    startOnceAnswered();

    return app.exec();
}
