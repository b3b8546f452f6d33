#include "app/desktop/DesktopWindows.h"

#include "app/AppLogging.h"
#include "app/desktop/DesktopTexts.h"
#include "app/desktop/PanelPlacement.h"
#include "platform/Console.h"
#include "platform/HeapTrim.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

namespace {
// A click on the tray icon first takes the focus from the open panel,
// which hides it; the click itself arrives a moment later and must not
// open it again.
constexpr qint64 kReopenGuardMs = 300;

QUrl sceneUrl(const QString& id) {
    if (id == u"panel")
        return QUrl(QStringLiteral("qrc:/qt/qml/TarvikMac/Ui/panel/MenuPanel.qml"));
    if (id == u"settings")
        return QUrl(QStringLiteral("qrc:/qt/qml/TarvikMac/Ui/settings/SettingsWindow.qml"));
    if (id == u"onboarding")
        return QUrl(QStringLiteral("qrc:/qt/qml/TarvikMac/Ui/SetupWindow.qml"));
    return {};
}

// Wayland lets no client place its windows; the panel is then an ordinary
// window that the compositor puts where it likes.
bool platformPlacesWindows() {
    return QGuiApplication::platformName().startsWith(u"wayland");
}

QScreen* screenAt(const QPoint& point) {
    QScreen* screen = QGuiApplication::screenAt(point);
    return screen ? screen : QGuiApplication::primaryScreen();
}
} // namespace

DesktopWindows::DesktopWindows(EngineSetup setUpEngine, QObject* parent)
    : QObject(parent)
    , m_setUpEngine(std::move(setUpEngine)) {}

DesktopWindows::~DesktopWindows() {
    // Scenes before their engine, also a panel still waiting to go.
    delete m_releasedPanel.data();
    for (const QPointer<QQuickWindow>& window : std::as_const(m_windows))
        delete window.data();
}

QQmlEngine& DesktopWindows::engine() {
    if (!m_engine) {
        m_engine = std::make_unique<QQmlEngine>();
        m_setUpEngine(*m_engine);
    }
    return *m_engine;
}

void DesktopWindows::releaseUnusedEngine() {
    for (const QPointer<QQuickWindow>& window : std::as_const(m_windows)) {
        if (window)
            return;
    }
    qCDebug(appLog) << "No window left: the QML engine goes";
    m_engine.reset();
    HeapTrim::releaseFreePages();
}

QQuickWindow* DesktopWindows::window(const QString& id) const {
    return m_windows.value(id);
}

QQuickWindow* DesktopWindows::ensureWindow(const QString& id) {
    if (QQuickWindow* existing = m_windows.value(id))
        return existing;
    const QUrl url = sceneUrl(id);
    if (url.isEmpty())
        return nullptr;
    QQmlComponent component(&engine(), url);
    QObject* object = component.isReady() ? component.beginCreate(engine().rootContext()) : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        delete object;
        Console::writeLine(DesktopTexts::windowFailed(id, component.errorString().trimmed()));
        return nullptr;
    }
    if (id == u"panel")
        window->setProperty("placeable", !platformPlacesWindows());
    component.completeCreate();
    m_windows.insert(id, window);
    if (id == u"panel") {
        connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
            if (visible)
                return;
            m_panelHidden.start();
            releasePanel(window);
        });
        connect(window, &QWindow::heightChanged, this, [this, window] {
            if (window->isVisible())
                placePanel();
        });
    }
    return window;
}

void DesktopWindows::releasePanel(QQuickWindow* panel) {
    m_windows.remove(QStringLiteral("panel"));
    // Cached images the scene no longer shows.
    panel->releaseResources();
    // The scene may still be inside its own handler (Escape, focus loss);
    // the engine goes once the window has.
    connect(panel, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, &DesktopWindows::releaseUnusedEngine); });
    m_releasedPanel = panel;
    panel->deleteLater();
}

void DesktopWindows::raise(QQuickWindow* window) {
    window->show();
    window->raise();
    window->requestActivate();
}

void DesktopWindows::showWindow(const QString& id) {
    QQuickWindow* window = ensureWindow(id);
    if (!window)
        return;
    if (!m_placed.value(id)) {
        const QRect area = screenAt(QCursor::pos())->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
        m_placed.insert(id, true);
    }
    raise(window);
}

void DesktopWindows::showPanel(const QRect& iconGeometry) {
    QQuickWindow* panel = ensureWindow(QStringLiteral("panel"));
    if (!panel)
        return;
    m_panelAnchor = iconGeometry;
    placePanel();
    raise(panel);
}

void DesktopWindows::togglePanel(const QRect& iconGeometry) {
    QQuickWindow* panel = window(QStringLiteral("panel"));
    if (panel && panel->isVisible())
        return hidePanel();
    if (m_panelHidden.isValid() && m_panelHidden.elapsed() < kReopenGuardMs) {
        m_panelHidden.invalidate();
        return;
    }
    showPanel(iconGeometry);
}

void DesktopWindows::hidePanel() {
    if (QQuickWindow* panel = window(QStringLiteral("panel")))
        panel->hide();
}

void DesktopWindows::placePanel() {
    QQuickWindow* panel = window(QStringLiteral("panel"));
    if (!panel || platformPlacesWindows())
        return;
    const QPoint pointer = QCursor::pos();
    const bool hasIcon = m_panelAnchor.isValid() && !m_panelAnchor.isEmpty();
    QScreen* screen = screenAt(hasIcon ? m_panelAnchor.center() : pointer);
    panel->setPosition(
        panelPosition(m_panelAnchor, pointer, panel->size(), screen->availableGeometry()));
}
