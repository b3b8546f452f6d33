#pragma once

#include <QString>

// Qt ends the process with exit() when the X connection breaks (the X
// server went first at log-out), without the quit path that stops
// etserver. Registers, once, an exit handler that ends the server which
// `pidFile` names and removes the file; after a normal quit the file is
// gone already and the handler does nothing.
void endServerAtExit(const QString& pidFile);
