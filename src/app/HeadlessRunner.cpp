#include "app/HeadlessRunner.h"

#include "app/SingleInstance.h"
#include "platform/UnixSignals.h"
#include "server/ServerManager.h"

#include <QCoreApplication>

int runHeadless(QCoreApplication& app, const AppConfig& config) {
    // Installed before the supervisor so a signal during a long orphan
    // clean-up is not lost; it is handled once the event loop runs.
    UnixSignals unixSignals;
    QObject::connect(&unixSignals, &UnixSignals::terminationRequested, &app,
                     &QCoreApplication::quit);

    const InstanceClaim claim = claimInstance(controlEndpoint(config.runtimeDir), unixSignals);
    if (const std::optional<int> status = exitUnlessOwner(claim))
        return *status;

    // Requests wait in the socket's backlog while the supervisor cleans up
    // and starts; they are answered once the event loop runs.
    ServerManager manager(config);
    claim.server->setServerManager(&manager);
    QObject::connect(claim.server.get(), &ControlServer::quitRequested, &app,
                     &QCoreApplication::quit);
    return app.exec();
}
