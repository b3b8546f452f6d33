#pragma once

#include "platform/FileStepError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QSocketNotifier;

// One end of a Unix stream socket, on the event loop or waited on. Written
// on the C library rather than QtNetwork, so that the command line and the
// headless program load no network library of Qt's: that alone was a fifth
// of a command's start.
//
// Bytes written are queued and sent as the peer takes them; bytes read are
// buffered up to setReadBufferSize(), beyond which they stay in the kernel,
// where the peer feels them.
class LocalSocket : public QObject {
    Q_OBJECT
public:
    enum class State {
        unconnected,
        connected,
        closing, // disconnectFromServer() while replies are still queued
    };

    explicit LocalSocket(QObject* parent = nullptr);
    // Adopts `descriptor`, a connected non-blocking socket (from
    // LocalServer::accepted()).
    LocalSocket(int descriptor, QObject* parent);
    ~LocalSocket() override;

    // Nothing once connected, else the step that failed: unaddressable,
    // open (the socket) or connect (ENOENT: no socket file; ECONNREFUSED:
    // one nobody listens on).
    std::optional<FileStepError> connectTo(const QString& path, int timeoutMs);

    State state() const { return m_state; }

    // Unread bytes held here at most; 0 is no limit.
    void setReadBufferSize(qint64 size);
    qint64 bytesAvailable() const { return m_readBuffer.size(); }
    QByteArray read(qint64 maxSize);
    QByteArray readAll();

    void write(const QByteArray& data);
    // Sends what the kernel takes now; false when nothing could be sent.
    bool flush();
    qint64 bytesToWrite() const { return m_writeBuffer.size(); }

    // Closes once the queue is sent (at once when it is empty).
    void disconnectFromServer();
    // Closes now; the queue is dropped.
    void abort();

    // Blocking: each returns false when its time ran out or the connection
    // ended first.
    bool waitForReadyRead(int timeoutMs);
    bool waitForBytesWritten(int timeoutMs);
    bool waitForDisconnected(int timeoutMs);

signals:
    void readyRead();
    void bytesWritten(qint64 bytes);
    void disconnected();

private:
    struct Intake {
        bool arrived = false; // new bytes in the buffer
        bool ended = false;   // the peer's end of stream, or a reset
    };

    void adopt(int descriptor);
    bool hasRoom() const;
    // Takes what the kernel has, within the buffer's limit.
    Intake readFromKernel();
    // The same, then readyRead() for new bytes, then the end if it came;
    // true when new bytes came.
    bool takeFromKernel();
    void onReadable();
    void onWritable();
    // Sends queued bytes until the kernel takes no more.
    qint64 sendQueued();
    void updateNotifiers();
    void closeNow();
    // Waits for `events` on the socket; false when the time is up.
    bool pollFor(short events, int timeoutMs) const;

    int m_fd = -1;
    State m_state = State::unconnected;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    qint64 m_readLimit = 0;
    bool m_emittingReadyRead = false;
};
