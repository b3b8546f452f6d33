#pragma once

#include <QByteArray>
#include <QString>

// A small file that only a regular file may answer. What sits at the path
// is never followed (a symbolic link) and never waited on: opening a FIFO
// for reading blocks until a writer comes, for good if none does.
struct RegularFileRead {
    enum class Outcome { read, missing, notRegular, symbolicLink, failed };
    Outcome outcome = Outcome::failed;
    // read: the first `limit` + 1 bytes at most, so a caller sees "too long".
    QByteArray bytes;
    // failed: the errno of the call that failed.
    int error = 0;
};

RegularFileRead readRegularFile(const QString& path, qint64 limit);
