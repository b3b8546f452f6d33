#pragma once

#include <QProcessEnvironment>

// Whether a graphical session is there to show windows in: an X display or
// a Wayland compositor named by the environment.
bool hasDisplay(const QProcessEnvironment& environment);
