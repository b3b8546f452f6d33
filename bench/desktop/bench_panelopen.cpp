// The time to open the tray panel as the desktop program does it: from the
// request to the first frame drawn, by the software renderer on the
// offscreen platform. The panel and its QML engine are released whenever
// the panel hides, so every opening after the first builds the engine and
// the scene again; the first also pays for loading the QML plugins.
#include "app/desktop/DesktopWindows.h"
#include "core/Preferences.h"
#include "server/ServerManager.h"
#include "support/TestSupport.h"
#include "ui/EngineObjects.h"
#include "ui/SceneActions.h"
#include "ui/SymbolIcons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>

#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(TarvikMac_UiPlugin)

namespace {
constexpr int kOpenings = 20;
} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says at each opening that it cannot raise.
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    QApplication app(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    TestWorld world;
    ServerManager manager(world.config());
    SceneActions sceneActions(nullptr);

    DesktopWindows windows([&](QQmlEngine& engine) {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
        EngineObjects::provide(engine, &manager);
        EngineObjects::provide(engine, manager.preferences());
        EngineObjects::provide(engine, &sceneActions);
    });
    QList<double> later;
    for (int i = 0; i < kOpenings; ++i) {
        QElapsedTimer clock;
        clock.start();
        windows.showPanel(QRect(1200, 0, 24, 24));
        QQuickWindow* panel = windows.window(SceneActions::Window::Panel);
        if (!panel) {
            std::printf("the panel did not open\n");
            return 1;
        }
        QSignalSpy drawn(panel, &QQuickWindow::afterRendering);
        if (!drawn.wait(5000)) {
            std::printf("the panel drew no frame\n");
            return 1;
        }
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (i == 0)
            std::printf("panel request to first frame (first opening): %6.1f ms\n", ms);
        else
            later << ms;
        windows.hidePanel();
        // Let the window and its engine go, as the idle program does.
        for (int spin = 0; spin < 5; ++spin)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    std::sort(later.begin(), later.end());
    std::printf("panel request to first frame (later, median of %lld): %6.1f ms (max %.1f ms)\n",
                static_cast<long long>(later.size()), later.at(later.size() / 2), later.last());
    return 0;
}
