#pragma once

#include "platform/FileStepError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

// A file's bytes together with what tells a later look whether it changed.
struct FileSnapshot {
    QByteArray bytes;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedNs = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;

    // Same file, same size, same time, same bytes.
    bool sameAs(const FileSnapshot& other) const;
};

struct SnapshotRead {
    enum class Outcome { read, missing, notRegular, failed };
    Outcome outcome = Outcome::failed;
    FileSnapshot snapshot;
    int error = 0; // failed: errno
};
// Reads a regular file (at most `limit` bytes, else `failed` with EFBIG).
// A symbolic link at `path` is followed; the caller decides beforehand
// whether it may be.
SnapshotRead readSnapshot(const QString& path, qint64 limit);

// Where an edit of `path` must land so a symbolic link there stays a link:
// the file it finally points to. `path` itself when it is no link; empty
// when the link leads nowhere.
QString editablePath(const QString& path);

struct ReplaceResult {
    enum class Outcome {
        replaced,
        changed, // the file is no longer what `read` saw; nothing was written
        failed,
    };
    Outcome outcome = Outcome::failed;
    std::optional<FileStepError> failure; // failed: the step, on the file being replaced
};
// Replaces the regular file at `path` with `bytes`, atomically: a temporary
// file beside it with the same mode and owner, fsync, a last look that the
// file is still what `read` saw, rename, fsync of the folder. A crash at
// any moment leaves either the old or the new file, never a mix. Lines
// another program appended to the old file in the moment between the last
// look and the rename are carried over to the new one: at once, and where
// a writer still holds the old file open, once more a moment later (from
// this thread's event loop where one runs, else after a pause here).
// `beforeLastLook` runs just before that look (tests change the file there).
ReplaceResult replaceIfUnchanged(const QString& path, const FileSnapshot& read,
                                 const QByteArray& bytes,
                                 const std::function<void()>& beforeLastLook = {});

// Writes `bytes` to `path` atomically with `mode` (a temporary file beside
// it, every write and the fsync checked, rename, fsync of the folder). On
// failure the file at `path` is as it was and no temporary file stays.
// `skip` leaves out the folder's fsync, for a caller to whom a crash that
// loses the rename (and leaves the old file whole) is recovered anyway.
enum class FolderSync { sync, skip };
ReplaceResult writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode,
                                  FolderSync folderSync = FolderSync::sync);

// The temporary files the two functions above leave beside `path` when
// they are killed before their rename: removed, and their names returned.
// Only regular files of ours with that name's shape go.
QStringList removeStaleTemporaries(const QString& path);
