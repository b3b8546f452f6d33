#pragma once

#include "core/AppConfig.h"

#include <functional>
#include <optional>

// Starts the program with windows for a run that wants them and has a
// display; `configuration` is read once the application object exists.
// Returns the exit code, or nothing when no windows can be had (the run
// then goes on headless).
using DesktopStart = std::optional<int> (*)(int& argc, char* argv[],
                                            const std::function<AppConfig()>& configuration);

// The one entry of both executables: parses the command line, answers
// --help and --version, runs a control command, or runs the program,
// with windows through `startDesktop` when a display is usable.
int programMain(int argc, char* argv[], DesktopStart startDesktop);

// The application's name and version, for Qt and the command line.
void describeApplication();
