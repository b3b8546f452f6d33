#pragma once

#include "app/control/ControlFailure.h"
#include "app/control/ControlProtocol.h"
#include "platform/LocalSocket.h"

#include <QList>
#include <QObject>

#include <optional>

// The command line's end of the control socket. Requests are answered one
// at a time; request() waits for the reply, while the events of "follow"
// and "pair" arrive through messageReceived() once listen() was called.
// The blocking calls are for a command-line process, which has no window
// or listener to keep answering; the program itself uses only connectTo()
// with no wait, send() and listen() (the instance claim does).
class ControlClient : public QObject {
    Q_OBJECT
public:
    enum class ConnectResult {
        connected,
        notRunning, // no socket, or a socket nobody listens on
        failed,     // anything else, for example no permission; see failure()
    };

    explicit ControlClient(QObject* parent = nullptr);

    // notRunning for no socket file or one nobody listens on.
    ConnectResult connectTo(const QString& socketPath, int timeoutMs);
    // Sends the request and waits for its "ok" or "error"; nothing when no
    // reply came in time, the connection ended or the reply made no sense
    // (failure() then says which). Events that arrive first are kept.
    std::optional<ControlMessage> request(ControlCommand command, int timeoutMs,
                                          const QString& argument = {});
    // Sends without waiting; the reply is the next awaitReply()'s, or comes
    // through messageReceived() after listen().
    void send(ControlCommand command, const QString& argument = {});
    // Waits for the next "ok" or "error", as request() does.
    std::optional<ControlMessage> awaitReply(int timeoutMs);
    // From now on every message, kept ones first, goes to messageReceived().
    void listen();
    // Waits until the program closes the connection; false on timeout.
    bool waitForDisconnected(int timeoutMs);

    ControlFailure failure() const { return m_failure; }

signals:
    void messageReceived(const ControlMessage& message);
    void disconnected();

private:
    // Emits every complete line of the buffer as a message.
    void deliverLines();
    // Once, and only after listen().
    void reportDisconnected();

    LocalSocket m_socket;
    QByteArray m_buffer;
    QList<ControlMessage> m_kept;
    ControlFailure m_failure;
    bool m_listening = false;
    bool m_reportedDisconnect = false;
};
