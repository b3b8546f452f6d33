#include "app/desktop/DesktopWindows.h"

#include "app/AppLogging.h"
#include "app/desktop/DesktopTexts.h"
#include "app/desktop/PanelPlacement.h"
#include "platform/Console.h"
#include "platform/HeapTrim.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QPixmapCache>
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

using Window = DesktopWindows::Window;

QUrl sceneUrl(Window id) {
    switch (id) {
    case Window::Panel:
        return QUrl(QStringLiteral("qrc:/qt/qml/TarvikMac/Ui/panel/MenuPanel.qml"));
    case Window::Settings:
        return QUrl(QStringLiteral("qrc:/qt/qml/TarvikMac/Ui/settings/SettingsWindow.qml"));
    case Window::Onboarding:
        return QUrl(QStringLiteral("qrc:/qt/qml/TarvikMac/Ui/SetupWindow.qml"));
    }
    return {};
}

QString windowName(Window id) {
    return QString::fromLatin1(QMetaEnum::fromType<Window>().valueToKey(static_cast<int>(id)));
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
    // Scenes before their engine, also the closed ones still waiting to go.
    for (const QPointer<QQuickWindow>& window : std::as_const(m_released))
        delete window.data();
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
    // The windows' cached pixmaps go with them; the cache would otherwise
    // keep a timer waking the program to age them.
    QPixmapCache::clear();
    HeapTrim::releaseFreePages();
}

QQuickWindow* DesktopWindows::window(Window id) const {
    return m_windows.value(id);
}

bool DesktopWindows::anyVisible() const {
    for (const QPointer<QQuickWindow>& window : std::as_const(m_windows)) {
        if (window && window->isVisible())
            return true;
    }
    return false;
}

QQuickWindow* DesktopWindows::ensurePanel(bool standalone) {
    // A panel made for the other use goes; the next one is made for this.
    if (QQuickWindow* panel = window(Window::Panel); panel && m_panelStandalone != standalone)
        panel->hide();
    m_panelStandalone = standalone;
    return ensureWindow(Window::Panel);
}

QQuickWindow* DesktopWindows::ensureWindow(Window id) {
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
        Console::writeLine(
            DesktopTexts::windowFailed(windowName(id), component.errorString().trimmed()));
        return nullptr;
    }
    if (id == Window::Panel) {
        window->setProperty("standalone", m_panelStandalone);
        window->setProperty("placeable", !m_panelStandalone && !platformPlacesWindows());
    }
    component.completeCreate();
    m_windows.insert(id, window);
    connect(window, &QWindow::visibleChanged, this, [this, window, id](bool visible) {
        if (visible)
            return;
        if (id == Window::Panel)
            m_panelHidden.start();
        releaseWindow(id, window);
        emit windowHidden(id);
    });
    if (id == Window::Panel) {
        connect(window, &QWindow::heightChanged, this, [this, window] {
            if (window->isVisible())
                placePanel();
        });
    }
    return window;
}

void DesktopWindows::releaseWindow(Window id, QQuickWindow* window) {
    m_windows.remove(id);
    // The panel finds its place from the icon every time.
    if (id != Window::Panel)
        m_positions.insert(id, window->position());
    // Cached images the scene no longer shows.
    window->releaseResources();
    // The scene may still be inside its own handler (Escape, focus loss,
    // a button that closes it); the engine goes once the window has.
    connect(window, &QObject::destroyed, this,
            [this] { QTimer::singleShot(0, this, &DesktopWindows::releaseUnusedEngine); });
    m_released.removeAll(nullptr);
    m_released.append(window);
    window->deleteLater();
}

void DesktopWindows::raise(QQuickWindow* window) {
    window->show();
    window->raise();
    window->requestActivate();
}

void DesktopWindows::centre(QQuickWindow* window) {
    const QRect area = screenAt(QCursor::pos())->availableGeometry();
    window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

void DesktopWindows::showWindow(Window id) {
    if (id == Window::Panel)
        return showStandalonePanel();
    QQuickWindow* window = ensureWindow(id);
    if (!window)
        return;
    if (!window->isVisible()) {
        const auto kept = m_positions.constFind(id);
        if (kept != m_positions.cend())
            window->setPosition(*kept);
        else
            centre(window);
    }
    raise(window);
}

void DesktopWindows::showStandalonePanel() {
    QQuickWindow* panel = ensurePanel(true);
    if (!panel)
        return;
    if (!panel->isVisible())
        centre(panel);
    raise(panel);
}

void DesktopWindows::showPanel(const QRect& iconGeometry) {
    QQuickWindow* panel = ensurePanel(false);
    if (!panel)
        return;
    m_panelAnchor = iconGeometry;
    placePanel();
    raise(panel);
}

void DesktopWindows::togglePanel(const QRect& iconGeometry) {
    QQuickWindow* panel = window(Window::Panel);
    if (panel && panel->isVisible())
        return hidePanel();
    if (m_panelHidden.isValid() && m_panelHidden.elapsed() < kReopenGuardMs) {
        m_panelHidden.invalidate();
        return;
    }
    showPanel(iconGeometry);
}

void DesktopWindows::hidePanel() {
    if (QQuickWindow* panel = window(Window::Panel))
        panel->hide();
}

void DesktopWindows::placePanel() {
    QQuickWindow* panel = window(Window::Panel);
    if (!panel || m_panelStandalone || platformPlacesWindows())
        return;
    const QPoint pointer = QCursor::pos();
    const bool hasIcon = m_panelAnchor.isValid() && !m_panelAnchor.isEmpty();
    QScreen* screen = screenAt(hasIcon ? m_panelAnchor.center() : pointer);
    panel->setPosition(
        panelPosition(m_panelAnchor, pointer, panel->size(), screen->availableGeometry()));
}
