#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class QQmlEngine;
class QQuickWindow;

// The three scenes: the tray panel and the windows "onboarding" (Setup) and
// "settings" (Settings). Each is made on first use and kept; opening an
// open window raises it. Closing one ends nothing but the window.
class DesktopWindows : public QObject {
    Q_OBJECT
public:
    explicit DesktopWindows(QQmlEngine* engine, QObject* parent = nullptr);
    ~DesktopWindows() override;

    // "onboarding" or "settings": shown centred the first time, raised and
    // activated every time.
    void showWindow(const QString& id);
    // The panel at the icon's geometry (or at the pointer when that is
    // empty), inside the screen's available area.
    void showPanel(const QRect& iconGeometry);
    void togglePanel(const QRect& iconGeometry);
    void hidePanel();

    // The window with that id ("panel", "onboarding", "settings"), if made.
    QQuickWindow* window(const QString& id) const;

private:
    QQuickWindow* ensureWindow(const QString& id);
    void placePanel();
    void raise(QQuickWindow* window);

    QQmlEngine* m_engine = nullptr;
    QHash<QString, QPointer<QQuickWindow>> m_windows;
    QHash<QString, bool> m_placed;
    QElapsedTimer m_panelHidden;
    QRect m_panelAnchor;
};
