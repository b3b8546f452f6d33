#pragma once

#include <QString>

#include <chrono>

// An advisory lock (flock) on a lock file, held while one of our processes
// edits files another of ours may edit too. Other programs do not take it;
// edits still check that the file did not change under them. Taken with a
// bounded wait, so a stuck holder costs a caller seconds, never forever: the
// program takes it on a worker thread, never where its windows run.
class EditLock {
public:
    // Creates the lock file (mode 0600) when missing and waits at most
    // `patience` for the lock.
    EditLock(const QString& lockFile, std::chrono::milliseconds patience);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;

    bool isHeld() const { return m_fd >= 0; }
    // Not held: the errno of the failure, EWOULDBLOCK when another holder
    // kept it for the whole wait.
    int error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};
