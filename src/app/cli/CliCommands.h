#pragma once

#include "app/control/ControlEndpoint.h"
#include "core/AppConfig.h"

class QCoreApplication;

// The commands that talk to the running TarvikMac. Each returns the exit
// status: 0 done, 1 when TarvikMac is not running or the request failed.
int runStatusCommand(const ControlEndpoint& endpoint, bool json);
int runStartCommand(const ControlEndpoint& endpoint);
int runStopCommand(const ControlEndpoint& endpoint);
int runLogsCommand(QCoreApplication& app, const ControlEndpoint& endpoint, bool follow);
int runQuitCommand(const ControlEndpoint& endpoint);
// In PairCommand.cpp.
int runPairCommand(QCoreApplication& app, const ControlEndpoint& endpoint);
// In DevicesCommand.cpp: lists the paired phones, or removes the one named
// by `toRemove`. Exit statuses in DevicesExit (DeviceText.h).
int runDevicesCommand(const ControlEndpoint& endpoint, const AppConfig& config,
                      const QString& toRemove, bool yes);

// In FixCommand.cpp: lists what the checks found that can be fixed, asks,
// and carries out the fixes that need no password (all of them with `yes`);
// prints the commands for the rest.
namespace FixExit {
inline constexpr int done = 0; // everything that needs no password is fixed
inline constexpr int failed = 1;
inline constexpr int notConfirmed = 4;
} // namespace FixExit
int runFixCommand(const ControlEndpoint& endpoint, const AppConfig& config, bool yes);
