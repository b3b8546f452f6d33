#pragma once

#include <QtGlobal>

// A TCP port, from the configuration to the socket.
using Port = quint16;
