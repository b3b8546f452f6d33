#include "app/HeadlessRunner.h"

#include "app/ProgramInstance.h"
#include "server/ServerManager.h"

#include <QCoreApplication>

int runHeadless(QCoreApplication& app, const AppConfig& config) {
    ProgramInstance instance(app, config);
    if (const std::optional<int> status = instance.exitUnlessOwner())
        return *status;

    // Requests wait in the socket's backlog while the supervisor cleans up
    // and starts; they are answered once the event loop runs.
    ServerManager manager(config);
    instance.serve(manager);
    return app.exec();
}
