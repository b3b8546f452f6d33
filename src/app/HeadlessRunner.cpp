#include "app/HeadlessRunner.h"

#include "app/ProgramInstance.h"
#include "server/ServerManager.h"

#include <QCoreApplication>

int runHeadless(QCoreApplication& app, const AppConfig& config) {
    ProgramInstance instance(app, config);
    if (const std::optional<int> status = instance.exitUnlessOwner())
        return *status;

    // Requests that come meanwhile wait in the socket's backlog; they are
    // answered once the event loop runs, while strays are still being
    // ended and the server started.
    ServerManager manager(config);
    instance.serve(manager);
    return app.exec();
}
