#pragma once

#include "core/AppConfig.h"

class QCoreApplication;

// Runs the supervisor without windows until SIGINT, SIGTERM, SIGHUP or a
// "quit" on the control socket; the quit path then ends etserver before
// the process exits. When a TarvikMac of this user already runs, hands over
// to it and returns 0 at once, starting no supervisor.
int runHeadless(QCoreApplication& app, const AppConfig& config);
