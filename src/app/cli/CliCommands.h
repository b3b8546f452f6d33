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
