#pragma once

#include <QString>

// Makes `path` usable as a folder for this user's private sockets and
// locks: creates it with mode 0700 when missing (parents with the default
// mode), and refuses a symbolic link, something that is not a folder, a
// folder of another user, or one that group or others may write to (they
// could replace the socket in it). Returns an empty text on success, else
// what is wrong.
QString ensurePrivateDirectory(const QString& path);
