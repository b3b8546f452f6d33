#include "app/DesktopLauncher.h"
#include "app/ProgramMain.h"

// `tarvikmac`: the core, the headless program and the control commands,
// linked to QtCore alone. A run with windows goes on in the
// desktop executable.
int main(int argc, char* argv[]) {
    return programMain(argc, argv, &execDesktopProgram);
}
