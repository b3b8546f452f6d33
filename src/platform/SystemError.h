#pragma once

#include <QString>

// How failed system calls read in messages: the C library's text for the
// error number, in the user's locale.
QString systemErrorText(int error);

// "{path}: {text}", for a failed operation on a file or folder.
QString pathErrorText(const QString& path, int error);
