#pragma once

#include "core/AppConfig.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class LoginPathProbe;

// Whether a phone's session can start through our running etserver: its
// socket file is the one our server listens on, and an SSH login finds
// etterminal. The login's answer comes from a shell run in the background
// and is kept for the next question, so no check waits for it.
class SessionReadiness : public QObject {
    Q_OBJECT
public:
    // How often the login shell is asked at most.
    static constexpr qint64 kRefreshMs = 2000;

    explicit SessionReadiness(const AppConfig& config, QObject* parent = nullptr);

    // Asks the login shell again, unless an ask is under way or the last
    // one is recent; `force` asks at once (a server has just started).
    void refresh(bool force = false);
    // Why no session can start through our server `serverPid`, running for
    // `runningMs`, or empty. `etserver` gives the server's executable, whose
    // folder holds our etterminal: looked up only for the message that
    // names it. The login's PATH is judged by the last answer (none yet: no
    // complaint) and asked again for the next call.
    QString problem(qint32 serverPid, qint64 runningMs,
                    const std::function<std::optional<QString>()>& etserver);
    // The last answer: whether a login finds etterminal; nothing before one.
    std::optional<bool> etterminalFound() const { return m_etterminalFound; }

signals:
    // An answer of the login shell came.
    void loginPathChecked();

private:
    AppConfig m_config;
    QPointer<LoginPathProbe> m_probe;
    std::optional<bool> m_etterminalFound;
    QElapsedTimer m_lastAsked;
    // The last server seen listening on the socket file, and by which of
    // its descriptors.
    qint32 m_boundBy = 0;
    std::optional<int> m_descriptor;
    // The socket last seen listening there, whoever held it.
    std::optional<quint64> m_listener;
};
