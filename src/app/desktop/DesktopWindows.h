#pragma once

#include "ui/SceneActions.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

// The three scenes: the panel and the windows Setup and Settings. Each is
// made when it opens; opening an open window raises it. Closing one ends
// nothing but the window. Every one, opened briefly and closed most of the
// day, is released with its scene when it hides and made anew the next
// time (Setup and Settings come back where the user left them). The QML
// engine lives while any scene does: with every scene closed, the program
// holds no scene, no compiled QML and no script heap.
class DesktopWindows : public QObject {
    Q_OBJECT
public:
    using Window = SceneActions::Window;
    // `setUpEngine` prepares each new engine (import paths, image
    // providers, the objects its singletons hand out).
    using EngineSetup = std::function<void(QQmlEngine&)>;
    explicit DesktopWindows(EngineSetup setUpEngine, QObject* parent = nullptr);
    ~DesktopWindows() override;

    // Setup or Settings: shown centred the first time, where the user left
    // it after that, raised and activated every time. The panel: as
    // showStandalonePanel(). A window that closes goes, scene and all (and
    // the QML engine with the last one); opening it again makes it anew.
    void showWindow(Window id);
    // The panel at the icon's geometry (or at the pointer when that is
    // empty), inside the screen's available area; it hides on focus loss.
    void showPanel(const QRect& iconGeometry);
    void togglePanel(const QRect& iconGeometry);
    // The panel where there is no tray: an ordinary window, centred, that
    // stays until it is closed.
    void showStandalonePanel();
    void hidePanel();

    // The window with that id, if it exists now.
    QQuickWindow* window(Window id) const;
    // Whether any of the three is on screen.
    bool anyVisible() const;

signals:
    // One of the windows went off screen (closed or hidden).
    void windowHidden(SceneActions::Window id);

private:
    QQuickWindow* ensureWindow(Window id);
    QQuickWindow* ensurePanel(bool standalone);
    void placePanel();
    void centre(QQuickWindow* window);
    void releaseWindow(Window id, QQuickWindow* window);
    void raise(QQuickWindow* window);

    QQmlEngine& engine();
    void releaseUnusedEngine();

    EngineSetup m_setUpEngine;
    std::unique_ptr<QQmlEngine> m_engine;
    QHash<Window, QPointer<QQuickWindow>> m_windows;
    // Closed windows waiting to be deleted.
    QList<QPointer<QQuickWindow>> m_released;
    // Where Setup and Settings were when they last closed.
    QHash<Window, QPoint> m_positions;
    QElapsedTimer m_panelHidden;
    QRect m_panelAnchor;
    bool m_panelStandalone = false;
};
