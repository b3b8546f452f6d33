#pragma once

#include "core/AppConfig.h"

#include <QProcessEnvironment>

// The product's configuration with the TARVIKMAC_* overrides of the
// environment applied (ports, the etserver location, the settings file). They let
// a test or a second installation run beside the user's own instance.
AppConfig configFromEnvironment(AppConfig base, const QProcessEnvironment& environment);
