/*
 * Listens on a free loopback port that the system picks (port 0), and counts and discards incoming
 * connections as the event loop runs; tests aim a probe at the port and read the count.
 */
#pragma once

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback listener standing in for sshd; counts the connections it sees.
class FakeSshd : public QObject {
public:
    FakeSshd() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->deleteLater();
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};
