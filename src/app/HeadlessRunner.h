#pragma once

#include "server/AppConfig.h"

class QCoreApplication;

// Runs the supervisor without windows until SIGINT, SIGTERM or SIGHUP; the
// quit path then ends etserver before the process exits.
int runHeadless(QCoreApplication& app, const AppConfig& config);
