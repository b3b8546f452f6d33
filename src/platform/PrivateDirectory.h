#pragma once

#include <QString>

#include <optional>

// Why a folder cannot serve as a private one: plain data, said in the
// surface's own words.
struct PrivateDirectoryProblem {
    enum class Kind {
        inspect,          // lstat failed; error says why
        create,           // mkdir failed; error says why
        symbolicLink,     //
        notFolder,        //
        otherOwner,       // owner is that user's id
        writableByOthers, // mode holds the permission bits
    };
    Kind kind = Kind::inspect;
    QString path;
    int error = 0; // errno
    uint owner = 0;
    uint mode = 0;

    friend bool operator==(const PrivateDirectoryProblem&,
                           const PrivateDirectoryProblem&) = default;
};

// Makes `path` usable as a folder for this user's private sockets and
// locks: creates it with mode 0700 when missing (parents with the default
// mode), and refuses a symbolic link, something that is not a folder, a
// folder of another user, or one that group or others may write to (they
// could replace the socket in it). Nothing on success, else what is wrong.
std::optional<PrivateDirectoryProblem> ensurePrivateDirectory(const QString& path);
