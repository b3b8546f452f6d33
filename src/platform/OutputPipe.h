#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>

class QSocketNotifier;
class QTimer;

// A pipe that a child process writes its output into, read at most once
// per interval: the first bytes after a quiet spell are read at once, and
// what follows them within the interval is read in one go at its end. A
// child that writes a line at a time then costs a wake-up per interval,
// not one per line. The pipe is made large, so that a busy child rarely
// waits for us.
class OutputPipe : public QObject {
    Q_OBJECT
public:
    explicit OutputPipe(std::chrono::milliseconds interval, QObject* parent = nullptr);
    ~OutputPipe() override;
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;

    // Makes the pipe; false (with errno set) when the system refused.
    bool open();
    // The end the child writes to: to be made its output in the child,
    // between fork and exec (dup2 there clears its close-on-exec flag).
    int writeEnd() const { return m_writeEnd; }
    // Once the child has started: only the child holds the write end.
    void closeWriteEnd();
    // Reads everything there is now, and the end when the writers are gone.
    void readNow();

signals:
    void received(const QByteArray& bytes);
    // Every writer has closed its end and all was read.
    void finished();

private:
    void readable();
    void closeReadEnd();

    std::chrono::milliseconds m_interval;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pause = nullptr;
};
