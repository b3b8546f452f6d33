#pragma once

#include "platform/FileStepError.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// Makes folder `path` with exactly `mode` when nothing is there (parents
// with the default mode); whatever is there already is left as it is.
std::optional<FileStepError> ensureFolder(const QString& path, mode_t mode);

// Appends `bytes` to the regular file `path` in one write followed by
// fsync; anything else there is refused without waiting on it. Creates the
// file with `createMode` only when it is missing; an existing one keeps
// its mode. A failed write takes back whatever part of it landed, so the file
// holds exactly what it held before.
std::optional<FileStepError> appendDurably(const QString& path, const QByteArray& bytes,
                                           mode_t createMode);
