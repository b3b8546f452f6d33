#pragma once

#include "server/PairingEndTexts.h"
#include "server/ServerManager.h"

#include <QObject>
#include <QQmlEngine>
#include <QTcpSocket>
#include <QTest>

// What the view tests reach besides the product's singletons: a second
// supervisor whose etserver cannot start, for the switch that must not
// show a state the supervisor lacks; a third whose pairing codes live
// only a moment; and a phone.
class TestHarness : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(ServerManager* brokenManager READ brokenManager CONSTANT FINAL)
    Q_PROPERTY(ServerManager* shortLivedManager READ shortLivedManager CONSTANT FINAL)
    Q_PROPERTY(int shortLivedPairingPort READ shortLivedPairingPort CONSTANT FINAL)
public:
    static TestHarness* create(QQmlEngine*, QJSEngine*) {
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
        return s_instance;
    }
    static inline TestHarness* s_instance = nullptr;

    TestHarness(ServerManager* brokenManager, ServerManager* shortLivedManager,
                QObject* parent = nullptr)
        : QObject(parent)
        , m_brokenManager(brokenManager)
        , m_shortLivedManager(shortLivedManager) {}

    ServerManager* brokenManager() const { return m_brokenManager; }
    ServerManager* shortLivedManager() const { return m_shortLivedManager; }
    int shortLivedPairingPort() const { return m_shortLivedManager->config().pairingPort; }

    // A phone's pairing request from `source` (a loopback address); the
    // answer's status line, or "" when nobody listens.
    Q_INVOKABLE QString phonePairs(int port, const QString& code, const QString& source) const {
        static const QByteArray key =
            "ssh-ed25519 "
            "AAAAC3NzaC1lZDI1NTE5AAAAIGRlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn"
            "+AgYKD phone";
        QTcpSocket socket;
        if (!socket.bind(QHostAddress(source)))
            return QStringLiteral("bind failed");
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (!socket.waitForConnected(2000))
            return {};
        socket.write("POST /pair?token=" + code.toUtf8() +
                     " HTTP/1.1\r\nX-Device-Name: Panel Phone\r\nContent-Length: " +
                     QByteArray::number(key.size()) + "\r\n\r\n" + key);
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        answer += socket.readAll();
        return QString::fromUtf8(answer.left(answer.indexOf("\r\n")));
    }
    // "expired", "cancelled", ... for a reason pairingEnded carried.
    Q_INVOKABLE QString reasonName(int reason) const {
        return PairingEndTexts::nameOf(PairingEndReason(reason));
    }

private:
    ServerManager* m_brokenManager;
    ServerManager* m_shortLivedManager;
};
