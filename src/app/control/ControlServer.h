#pragma once

#include "platform/FileStepError.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class LocalServer;
class ServerManager;

// The running program's end of the control socket: accepts connections
// from this user only (checked by peer credentials on every connection) and
// hands each to a ControlConnection, which answers its requests on the
// supervisor.
class ControlServer : public QObject {
    Q_OBJECT
public:
    explicit ControlServer(QObject* parent = nullptr);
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

signals:
    // A second start of the program handed over to this one.
    void activationRequested();
    // A client asked the program to quit; the reply has been sent.
    void quitRequested();

private:
    void acceptConnection(int descriptor);

    LocalServer* m_server = nullptr;
    QPointer<ServerManager> m_manager;
    bool m_desktop = false;
};
