#pragma once

#include "platform/FileStepError.h"

#include <QString>

#include <optional>

// Removes the socket file an ended program left at `path`; refuses anything
// that is not a socket rather than deleting a file someone put there.
// Nothing when the path is free, else what is wrong.
std::optional<FileStepError> clearStaleSocket(const QString& path);
