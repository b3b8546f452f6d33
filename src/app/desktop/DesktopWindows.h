#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

// The three scenes: the tray panel and the windows "onboarding" (Setup) and
// "settings" (Settings). Each is made on first use; opening an open window
// raises it. Closing one ends nothing but the window. The two windows are
// kept once made; the panel, opened briefly and closed most of the day, is
// made anew each time it opens and released with its scene when it hides.
// The QML engine lives while any scene does: with the panel closed and no
// window made, the program holds no scene, no compiled QML and no script
// heap.
class DesktopWindows : public QObject {
    Q_OBJECT
public:
    // `setUpEngine` prepares each new engine (import paths, image providers).
    using EngineSetup = std::function<void(QQmlEngine&)>;
    explicit DesktopWindows(EngineSetup setUpEngine, QObject* parent = nullptr);
    ~DesktopWindows() override;

    // "onboarding" or "settings": shown centred the first time, raised and
    // activated every time.
    void showWindow(const QString& id);
    // The panel at the icon's geometry (or at the pointer when that is
    // empty), inside the screen's available area.
    void showPanel(const QRect& iconGeometry);
    void togglePanel(const QRect& iconGeometry);
    void hidePanel();

    // The window with that id ("panel", "onboarding", "settings"), if it
    // exists now.
    QQuickWindow* window(const QString& id) const;

private:
    QQuickWindow* ensureWindow(const QString& id);
    void placePanel();
    void releasePanel(QQuickWindow* panel);
    void raise(QQuickWindow* window);

    QQmlEngine& engine();
    void releaseUnusedEngine();

    EngineSetup m_setUpEngine;
    std::unique_ptr<QQmlEngine> m_engine;
    QHash<QString, QPointer<QQuickWindow>> m_windows;
    QPointer<QQuickWindow> m_releasedPanel;
    QHash<QString, bool> m_placed;
    QElapsedTimer m_panelHidden;
    QRect m_panelAnchor;
};
