#pragma once

#include "app/control/ControlProtocol.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>

class ControlServer;
class DiagnosticEngine;
class LocalSocket;
class PairingSession;
class ServerManager;

// One client of the control socket. Reads request lines and answers them
// strictly in order, one reply each; a request whose answer takes time (the
// status checks) holds back the ones behind it. Its server owns it and
// deletes it once it reports that the client has gone.
class ControlConnection : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `socket`; reads nothing before begin().
    ControlConnection(LocalSocket* socket, ControlServer* server);
    ~ControlConnection() override;

    // Answers what has arrived and goes on as more comes. finished() may
    // come from inside this call.
    void begin();

signals:
    // The client has gone; nothing more is sent. Emitted from inside the
    // connection's own call: delete it later, not at once.
    void finished(ControlConnection* connection);

private:
    // Reads and answers requests while the client takes its replies.
    void readRequests();
    bool repliesBacklogged() const;
    void processNext();
    void handle(ControlCommand command, const QString& argument);
    void reply(const QByteArray& line);
    // The asynchronous request in progress has been answered.
    void finishRequest(const QByteArray& line);
    void sendEvent(const QString& name, const QByteArray& json);
    void clientGone();

    // One per request; each sends exactly one reply, at once or later.
    void answerActivate();
    void answerStatus(ServerManager& manager);
    // Runs every check on a fresh engine, then replies with what `answer`
    // makes of them (the manager may be gone by then).
    void answerAfterChecks(
        ServerManager& manager,
        std::function<QByteArray(const DiagnosticEngine&, const ServerManager*)> answer);
    void answerServer(ServerManager& manager, bool changed);
    void answerStart(ServerManager& manager);
    void answerStop(ServerManager& manager);
    void answerLogs(ServerManager& manager, bool follow);
    void answerPair(ServerManager& manager);
    void answerUnpair(ServerManager& manager);
    void answerQuit();
    void answerDevices(ServerManager& manager);
    void answerRemoveDevice(ServerManager& manager, const QString& fingerprint);
    // In FixRequests.cpp.
    void answerFixes(ServerManager& manager);
    void answerFix(ServerManager& manager, const QString& name);

    // The pairing this connection asked for.
    void watchPairing(PairingSession& session);
    void endPairingSession(const QString& eventName, const QByteArray& json);

    LocalSocket* m_socket;
    QPointer<ControlServer> m_server;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_following = false;
    bool m_reading = false;
    bool m_dropping = false; // a follower too far behind, on its way out
    bool m_watchingPairing = false;
    bool m_inPairingSession = false;
    QString m_sessionCode;
};
