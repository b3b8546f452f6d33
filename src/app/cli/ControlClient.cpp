#include "app/cli/ControlClient.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <cerrno>
#include <utility>

ControlClient::ControlClient(QObject* parent)
    : QObject(parent) {
    // Read as soon as bytes arrive: once the program closes the connection,
    // what was not read yet is gone.
    connect(&m_socket, &LocalSocket::readyRead, this, [this] {
        m_buffer += m_socket.readAll();
        if (m_listening)
            deliverLines();
    });
    connect(&m_socket, &LocalSocket::disconnected, this, [this] { reportDisconnected(); });
}

ControlClient::ConnectResult ControlClient::connectTo(const QString& socketPath, int timeoutMs) {
    const std::optional<FileStepError> failure = m_socket.connectTo(socketPath, timeoutMs);
    if (!failure)
        return ConnectResult::connected;
    if (failure->step == FileStepError::Step::connect &&
        (failure->error == ENOENT || failure->error == ECONNREFUSED))
        return ConnectResult::notRunning;
    m_failure = {ControlFailure::Kind::cannotReach, *failure};
    return ConnectResult::failed;
}

std::optional<ControlMessage> ControlClient::request(ControlCommand command, int timeoutMs,
                                                     const QString& argument) {
    send(command, argument);
    return awaitReply(timeoutMs);
}

std::optional<ControlMessage> ControlClient::awaitReply(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        while (const std::optional<QByteArray> line = takeControlLine(m_buffer)) {
            const std::optional<ControlMessage> message = parseControlMessage(*line);
            if (!message) {
                m_failure = {ControlFailure::Kind::badReply, {}};
                return std::nullopt;
            }
            if (message->kind != ControlMessage::Kind::event)
                return message;
            m_kept.append(*message);
        }
        // The readyRead handler moves what arrives into the buffer.
        const bool arrived =
            !deadline.hasExpired() && m_socket.waitForReadyRead(int(deadline.remainingTime()));
        if (arrived || m_buffer.contains('\n'))
            continue;
        m_failure = {m_socket.state() == LocalSocket::State::connected
                         ? ControlFailure::Kind::noAnswer
                         : ControlFailure::Kind::connectionLost,
                     {}};
        return std::nullopt;
    }
}

void ControlClient::send(ControlCommand command, const QString& argument) {
    m_socket.write(requestLine(command, argument));
    m_socket.flush();
}

void ControlClient::listen() {
    if (m_listening)
        return;
    m_listening = true;
    // From the event loop, so that a handler may end it.
    QTimer::singleShot(0, this, [this] {
        const QList<ControlMessage> kept = std::exchange(m_kept, {});
        for (const ControlMessage& message : kept)
            emit messageReceived(message);
        deliverLines();
        if (m_socket.state() == LocalSocket::State::unconnected)
            reportDisconnected();
    });
}

void ControlClient::deliverLines() {
    while (const std::optional<QByteArray> line = takeControlLine(m_buffer)) {
        if (const std::optional<ControlMessage> message = parseControlMessage(*line))
            emit messageReceived(*message);
    }
}

bool ControlClient::waitForDisconnected(int timeoutMs) {
    if (m_socket.state() == LocalSocket::State::unconnected)
        return true;
    return m_socket.waitForDisconnected(timeoutMs);
}

void ControlClient::reportDisconnected() {
    if (!m_listening || m_reportedDisconnect)
        return;
    m_reportedDisconnect = true;
    emit disconnected();
}
