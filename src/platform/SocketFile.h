#pragma once

#include <QString>

// Removes the socket file an ended program left at `path`; refuses anything
// that is not a socket rather than deleting a file someone put there.
// Returns an empty text when the path is free, else what is wrong.
QString clearStaleSocket(const QString& path);
