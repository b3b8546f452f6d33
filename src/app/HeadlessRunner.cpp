#include "app/HeadlessRunner.h"

#include "platform/UnixSignals.h"
#include "server/ServerManager.h"

#include <QCoreApplication>

int runHeadless(QCoreApplication& app, const AppConfig& config) {
    // Installed before the supervisor so a signal during a long orphan
    // clean-up is not lost; it is handled once the event loop runs.
    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app,
                     &QCoreApplication::quit);
    ServerManager manager(config);
    return app.exec();
}
