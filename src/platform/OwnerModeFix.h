#pragma once

#include "platform/FileStepError.h"

#include <QString>

#include <sys/types.h>

// Gives a folder or file of this user's the one mode it should have,
// creating it when missing. Works on descriptors opened without following
// a symbolic link, so what is checked is what is changed; contents and
// owner are never touched. Refuses what it must not change.
struct ModeFixResult {
    enum class Kind {
        created,       // it was missing and now exists with the mode
        changed,       // its mode was changed
        unchanged,     // it had the mode already
        symbolicLink,  // a symbolic link is there: neither it nor its target is changed
        notOwned,      // it belongs to another user
        wrongType,     // it is not a folder (or not a regular file)
        folderMissing, // the folder a file should be created in is missing
        failed,        // a system call failed: `failure`
    };
    Kind kind = Kind::failed;
    // The mode bits found before (changed, unchanged, notOwned).
    mode_t foundMode = 0;
    // failed: the step, its path and its errno.
    FileStepError failure = {};
    // The refusal or failure is about the folder a file is in, not the file.
    bool aboutFolder = false;

    bool succeeded() const {
        return kind == Kind::created || kind == Kind::changed || kind == Kind::unchanged;
    }
};

// `path` as a folder with exactly `mode`: created when missing (its parent
// must exist), set to `mode` when it is this user's own folder.
ModeFixResult fixFolderMode(const QString& path, mode_t mode);
// `name` in the folder `folder` as a regular file with exactly `mode`:
// created empty when missing, set to `mode` when it is this user's own
// regular file. The folder itself is not followed when it is a link.
ModeFixResult fixFileMode(const QString& folder, const QString& name, mode_t mode);
// fixFileMode without creating anything.
ModeFixResult fixExistingFileMode(const QString& folder, const QString& name, mode_t mode);
