#include "app/ProgramMain.h"
#include "app/desktop/DesktopRunner.h"

#include <QApplication>

namespace {
std::optional<int> startDesktop(int& argc, char* argv[],
                                const std::function<AppConfig()>& configuration) {
    QApplication app(argc, argv);
    describeApplication();
    return runDesktop(app, configuration());
}
} // namespace

// `tarvikmac-desktop`: the same program with its windows; `tarvikmac`
// hands a run over to it when a display is usable.
int main(int argc, char* argv[]) {
    return programMain(argc, argv, &startDesktop);
}
