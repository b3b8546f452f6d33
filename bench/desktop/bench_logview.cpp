// The Logs tab while etserver writes fast: a 10,000-character log that
// gets one 80-character line at a time and is cut at its front, as the
// supervisor keeps it. Prints the CPU time per update and frame of the
// tab's in-place update, and of replacing the whole text, which a plain
// binding of the text to the log would do.
#include "ui/SymbolIcons.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <ctime>

Q_IMPORT_QML_PLUGIN(TarvikMac_UiPlugin)

namespace {
constexpr int kUpdates = 300;
constexpr qsizetype kWindow = 10000;

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString nextLog(const QString& log, int line) {
    QString next = log + QStringLiteral("[etserver] [INFO] connection %1 ").arg(line, 6) +
                   QString(50, u'x') + u'\n';
    return next.size() > kWindow ? next.right(kWindow) : next;
}

double run(QQmlEngine& engine, bool inPlace) {
    QQmlComponent component(&engine);
    component.setData("import TarvikMac.Ui\nLogsTab { width: 500; height: 360; logs: \"\" }",
                      QUrl());
    QQuickWindow window;
    window.resize(500, 360);
    auto* tab = qobject_cast<QQuickItem*>(component.create());
    if (!tab) {
        std::printf("%s\n", qPrintable(component.errorString()));
        return 0;
    }
    tab->setParentItem(window.contentItem());
    window.show();
    QObject* text = tab->findChild<QObject*>(QStringLiteral("logText"));
    QSignalSpy frames(&window, &QQuickWindow::frameSwapped);

    QString log;
    for (int line = 0; log.size() < kWindow; ++line)
        log = nextLog(log, line);
    tab->setProperty("logs", log);
    frames.wait(500);

    const double start = cpuSeconds();
    for (int update = 0; update < kUpdates; ++update) {
        log = nextLog(log, 1000 + update);
        if (inPlace)
            tab->setProperty("logs", log);
        else
            text->setProperty("text", log);
        frames.wait(100);
    }
    const double perUpdate = (cpuSeconds() - start) / kUpdates;
    delete tab;
    return perUpdate;
}
} // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    std::printf("%d appended lines to a %lld-character log, CPU per update and frame:\n", kUpdates,
                static_cast<long long>(kWindow));
    std::printf("  in place (the Logs tab):  %.2f ms\n", 1000 * run(engine, true));
    std::printf("  whole text replaced:      %.2f ms\n", 1000 * run(engine, false));
    return 0;
}
