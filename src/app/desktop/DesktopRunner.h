#pragma once

#include "core/AppConfig.h"

class QApplication;

// Runs TarvikMac as a desktop program: the supervisor, the tray icon with
// its panel and menu, the setup and settings windows. Quit from the menu,
// SIGINT, SIGTERM, SIGHUP or a "quit" on the control socket ends etserver
// before the process exits. When a TarvikMac of this user already runs,
// asks it to show itself and returns 0 at once.
int runDesktop(QApplication& app, const AppConfig& config);
