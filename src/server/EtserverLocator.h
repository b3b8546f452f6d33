#pragma once

#include "core/AppConfig.h"

#include <QString>

#include <optional>

// Where etserver is: the explicit override, else beside our own executable,
// else in "etserver_dist" beside it (a build tree), else in the installed
// bundle's "etserver_dist", else on the PATH, where Eternal Terminal's own
// packages install it.
std::optional<QString> locateEtserver(const AppConfig& config);
