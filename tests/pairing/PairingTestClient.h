#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>

// A loopback client on the test's own event loop: connects, writes its
// segments with pauses between them, and gathers the bytes until the
// listener closes. Given a `source` in 127.0.0.0/8, or an IPv6 address of
// the loopback link, it connects from that address, so one test can be
// several hosts.
class PairingTestClient : public QObject {
    Q_OBJECT
public:
    explicit PairingTestClient(quint16 port, QList<QByteArray> segments = {}, int pauseMs = 0,
                               const QHostAddress& source = {})
        : m_segments(std::move(segments))
        , m_pauseMs(pauseMs) {
        connect(&m_socket, &QTcpSocket::connected, this, &PairingTestClient::writeNext);
        connect(&m_socket, &QTcpSocket::readyRead, this,
                [this] { m_received += m_socket.readAll(); });
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
            if (m_socket.isOpen()) // not after a reset
                m_received += m_socket.readAll();
            m_closedAfterMs = m_clock.elapsed();
            emit closed();
        });
        m_clock.start();
        if (!source.isNull())
            m_socket.bind(source);
        const bool overIpv6 = source.protocol() == QAbstractSocket::IPv6Protocol;
        m_socket.connectToHost(overIpv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost,
                               port);
    }

    // Waits for the listener to close the connection.
    bool waitClosed(int timeoutMs = 10'000) {
        if (m_closedAfterMs >= 0)
            return true;
        QSignalSpy spy(this, &PairingTestClient::closed);
        return spy.wait(timeoutMs);
    }
    QByteArray received() const { return m_received; }
    qint64 closedAfterMs() const { return m_closedAfterMs; }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

signals:
    void closed();

private:
    void writeNext() {
        if (m_segments.isEmpty())
            return;
        m_socket.write(m_segments.takeFirst());
        m_socket.flush();
        if (!m_segments.isEmpty())
            QTimer::singleShot(m_pauseMs, this, &PairingTestClient::writeNext);
    }

    QTcpSocket m_socket;
    QList<QByteArray> m_segments;
    int m_pauseMs;
    QByteArray m_received;
    QElapsedTimer m_clock;
    qint64 m_closedAfterMs = -1;
};

// One request, one answer.
inline QByteArray exchange(quint16 port, const QByteArray& request,
                           const QHostAddress& source = {}) {
    PairingTestClient client(port, {request}, 0, source);
    client.waitClosed();
    return client.received();
}
