#pragma once

#include "server/AppConfig.h"

#include <QString>

#include <optional>

// Where etserver is: the explicit override, else beside our own executable,
// else "etserver_dist/etserver" in the data folder, else on the PATH, where
// Eternal Terminal's packages install it.
std::optional<QString> locateEtserver(const AppConfig& config);
