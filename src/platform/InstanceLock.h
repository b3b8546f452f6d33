#pragma once

#include <QString>

#include <optional>

// An exclusive advisory lock (flock) on a file, held for the life of the
// object: whoever holds it owns the control socket beside it. The kernel
// drops it when the process ends, however it ends, so it never goes stale.
class InstanceLock {
public:
    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting and writes our pid into the file.
    // False when another process holds it or the file cannot be opened
    // (error() then gives the errno: the file is path()).
    bool tryLock();
    bool isLocked() const { return m_fd >= 0; }
    int error() const { return m_error; }
    QString path() const { return m_path; }
    // The pid the current holder wrote, if it can be read.
    std::optional<qint64> holderPid() const;

private:
    QString m_path;
    int m_error = 0;
    int m_fd = -1;
};
