#pragma once

#include "platform/FileStepError.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class ControlConnection;
class LocalServer;
class LocalSocket;
class ServerManager;

// The running program's end of the control socket: accepts connections
// from this user only (checked by peer credentials on every connection) and
// hands each to a ControlConnection, which answers its requests on the
// supervisor. It owns every connection it accepted, answered or refused,
// until the client has gone.
class ControlServer : public QObject {
    Q_OBJECT
public:
    explicit ControlServer(QObject* parent = nullptr);
    // Closes the socket file and drops every client still connected.
    ~ControlServer() override;

    // Listens at `socketPath` with mode 0600, after removing a socket that
    // an ended program left there. The caller must hold the instance lock,
    // which proves that nobody else serves that path. Returns nothing on
    // success, else the step that failed.
    std::optional<FileStepError> listen(const QString& socketPath);

    // The supervisor the requests act on; until it is set, requests get an
    // error reply.
    void setServerManager(ServerManager* manager);
    ServerManager* serverManager() const;
    // Whether this program has windows, for the replies.
    void setDesktop(bool desktop) { m_desktop = desktop; }
    bool isDesktop() const { return m_desktop; }

    // Connections accepted whose client has not gone yet, refused ones
    // included.
    int connectionCount() const { return int(m_connections.size() + m_refused.size()); }

signals:
    // A second start of the program handed over to this one.
    void activationRequested();
    // A client asked the program to quit; the reply has been sent.
    void quitRequested();

private:
    void acceptConnection(int descriptor);
    void refuse(LocalSocket* socket, const QByteArray& reply);
    void connectionFinished(ControlConnection* connection);
    void refusedGone(LocalSocket* socket);

    LocalServer* m_server = nullptr;
    // Children, each deleted from the event loop once its client has gone.
    QList<ControlConnection*> m_connections;
    QList<LocalSocket*> m_refused;
    QPointer<ServerManager> m_manager;
    bool m_desktop = false;
};
