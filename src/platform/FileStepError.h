#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <cerrno>

// The file step that failed, on which path, with the errno it gave. Plain
// data: each surface's texts file says it in its own words.
struct FileStepError {
    Q_GADGET
public:
    enum class Step {
        inspect,        // stat
        create,         // a missing file or folder, or the new copy
        setPermissions, // of the file or folder itself
        open,
        read,
        append, // to the end of the file itself
        close,
        remove, // unlink
        // The new copy that replaces the file:
        setMode,
        setOwner,
        write,
        rename,
        // A socket's own steps (its descriptor is `open`, its file `create`):
        connect,
        listen,
        // What was found there rather than a call that failed; error is 0, or
        // the errno that told it (ENXIO, EFBIG):
        notRegular,    // a FIFO, device or folder
        symbolicLink,  // a link where none is followed
        notSocket,     // anything but a socket where one belongs
        danglingLink,  // a link that leads nowhere
        tooLarge,      // over the size its reader takes
        undecodable,   // bytes that are not what such a file holds
        keptChanging,  // changed under every attempt to edit it
        unaddressable, // a path empty or too long for a socket's address
    };
    Q_ENUM(Step)
    Step step = Step::open;
    QString path;
    int error = 0; // errno

    friend bool operator==(const FileStepError&, const FileStepError&) = default;
};

// A socket path with no address: with the errno bind() or connect() would
// give it (ENOENT when empty, else ENAMETOOLONG).
inline FileStepError unaddressable(const QString& path) {
    return {FileStepError::Step::unaddressable, path, path.isEmpty() ? ENOENT : ENAMETOOLONG};
}
