#pragma once

#include <QString>

class QLocalServer;

// Removes the socket file an ended program left at `path`; refuses anything
// that is not a socket rather than deleting a file someone put there.
// Returns an empty text when the path is free, else what is wrong.
QString clearStaleSocket(const QString& path);

// Listens on socket file `path`, which only this user may use: the socket
// is born with mode 0600, so there is no moment in which others may connect.
bool listenOwnerOnly(QLocalServer& server, const QString& path);
