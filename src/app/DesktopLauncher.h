#pragma once

#include "core/AppConfig.h"

#include <QString>

#include <functional>
#include <optional>

// The windows live in an executable of their own, so a run without them
// (headless, the control commands, --version) loads no GUI library at all.
// This finds it beside us (a build folder) or in our libexec folder.
QString desktopExecutable();

// Replaces this process with the desktop executable, same arguments and
// same process id (so the single-instance rules are unchanged). Returns
// only when it could not: a line says why, and nothing is returned.
std::optional<int> execDesktopProgram(int& argc, char* argv[],
                                      const std::function<AppConfig()>& configuration);
