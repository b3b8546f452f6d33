#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Whether a graphical session is there to show windows in: an X display or
// a Wayland compositor named by the environment.
bool hasDisplay(const QProcessEnvironment& environment);

// The local sockets through which the named display would be reached, for
// the Qt platform the environment selects. Empty when nothing local can be
// checked (an X display on another host, or a platform such as offscreen
// that needs none): the display is then taken as reachable.
QStringList displaySockets(const QProcessEnvironment& environment);

// Whether one of those sockets accepts a connection, so that Qt will not
// abort on a display that is named but gone (a stale DISPLAY).
bool displayReachable(const QProcessEnvironment& environment);
