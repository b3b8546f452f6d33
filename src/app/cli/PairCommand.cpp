// `tarvikmac pair`: this terminal becomes the screen that shows the code.
#include "app/cli/BigDigits.h"
#include "app/cli/CliCommands.h"
#include "app/cli/CliSupport.h"
#include "app/control/ControlPayloads.h"
#include "app/control/ControlTexts.h"
#include "core/PairingEndTexts.h"
#include "platform/BootClock.h"
#include "platform/Terminal.h"
#include "platform/UnixSignals.h"
#include "server/FormatTime.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {
constexpr int kUnpairReplyMs = 3'000;
// The program ends the session when the code expires; should its word not
// come this long after our own countdown, we end it.
constexpr int kExpiryGraceSeconds = 3;
constexpr int kExitCancelled = 130;

// What an ended session's reason reads as.
QString endedText(const QString& reasonName) {
    if (reasonName == codeReplacedReason())
        return ControlTexts::pairingCodeReplaced();
    const std::optional<PairingEndReason> reason = PairingEndTexts::reasonNamed(reasonName);
    return reason ? PairingEndTexts::textFor(*reason) : PairingEndTexts::cancelled();
}

void showCode(const PairingInfo& info) {
    Terminal::writeLine(ControlTexts::pairingHeading());
    Terminal::writeLine(QString());
    const QChar glyph = Terminal::usesUtf8() ? QChar(0x2588) : QChar(u'#');
    for (const QString& row : renderBigDigits(info.code, glyph))
        Terminal::writeLine(QStringLiteral("  ") + row);
    Terminal::writeLine(QString());
    // Once plainly, on a line of its own, for scripts and screen readers.
    Terminal::writeLine(info.code);
    Terminal::writeLine(ControlTexts::pairingAddress(info.address, info.pairingPort));
}

// The rest of the session, driven by the event loop.
class PairSession {
public:
    PairSession(QCoreApplication& app, ControlClient& client, qint64 expiresInMs)
        : m_app(app)
        , m_client(client)
        , m_interactive(Terminal::isInteractive())
        , m_deadlineMs(bootClockMs() + expiresInMs)
        , m_remaining(secondsUntil(m_deadlineMs))
        , m_lifetime(m_remaining) {}

    int run() {
        showCountdown();
        m_timer.setInterval(1000);
        QObject::connect(&m_timer, &QTimer::timeout, &m_app, [this] { tick(); });
        QObject::connect(&m_signals, &UnixSignals::terminationRequested, &m_app, [this] {
            finish(kExitCancelled, ControlTexts::pairingCancelled(), true);
        });
        QObject::connect(&m_client, &ControlClient::messageReceived, &m_app,
                         [this](const ControlMessage& message) { handle(message); });
        QObject::connect(&m_client, &ControlClient::disconnected, &m_app, [this] {
            if (m_waitingForUnpair)
                return leave();
            finish(1, ControlTexts::connectionLost(), false);
        });
        m_timer.start();
        m_client.listen();
        return m_app.exec();
    }

private:
    // Whole seconds left, rounded up, on the clock that counts suspend and
    // never jumps: a stopped terminal or a changed wall clock shows the
    // time really left.
    static int secondsUntil(qint64 deadlineMs) {
        return int((std::max<qint64>(0, deadlineMs - bootClockMs()) + 999) / 1000);
    }

    void tick() {
        if (m_remaining > 0) {
            m_remaining = secondsUntil(m_deadlineMs);
            showCountdown();
        } else if (++m_overdue > kExpiryGraceSeconds) {
            finish(1, PairingEndTexts::expired(), true);
        }
    }

    void showCountdown() {
        const QString line = ControlTexts::expiresIn(formatTime(m_remaining));
        if (m_interactive)
            Terminal::write(QStringLiteral("\r\x1b[K") + line);
        else if ((m_remaining % 60 == 0 || m_remaining == m_lifetime) &&
                 std::exchange(m_lastLogged, m_remaining) != m_remaining)
            Terminal::writeLine(line); // a log file gets one line a minute
    }

    void handle(const ControlMessage& message) {
        if (message.kind != ControlMessage::Kind::event) {
            if (m_waitingForUnpair)
                leave(); // the reply to our "unpair"
            return;
        }
        if (message.name == pairedEvent()) {
            const QString device =
                decodeTextField(message.payload, QStringLiteral("device")).value_or(QString());
            finish(0, ControlTexts::pairedWith(device), false);
        } else if (message.name == pairingEndedEvent()) {
            const QString reason =
                decodeTextField(message.payload, QStringLiteral("reason")).value_or(QString());
            finish(1, endedText(reason), false);
        }
    }

    // Ends the session once; `unpair` switches pairing mode off first.
    void finish(int status, const QString& message, bool unpair) {
        if (m_finishing)
            return;
        m_finishing = true;
        m_timer.stop();
        if (m_interactive)
            Terminal::write(QStringLiteral("\n"));
        m_status = status;
        m_message = message;
        if (!unpair)
            return leave();
        m_waitingForUnpair = true;
        m_client.send(ControlCommand::unpair);
        // Should the reply not come, the program still switches pairing
        // mode off when this connection closes.
        QTimer::singleShot(kUnpairReplyMs, &m_app, [this] { leave(); });
    }

    void leave() {
        if (m_left)
            return;
        m_left = true;
        if (m_status == 0)
            Terminal::writeLine(m_message);
        else
            Terminal::writeError(m_message);
        m_app.exit(m_status);
    }

    QCoreApplication& m_app;
    ControlClient& m_client;
    UnixSignals m_signals;
    QTimer m_timer;
    const bool m_interactive;
    const qint64 m_deadlineMs;
    int m_remaining;
    const int m_lifetime;
    int m_lastLogged = -1;
    int m_overdue = 0;
    bool m_finishing = false;
    bool m_waitingForUnpair = false;
    bool m_left = false;
    int m_status = 1;
    QString m_message;
};
} // namespace

int runPairCommand(QCoreApplication& app, const ControlEndpoint& endpoint) {
    ControlClient client;
    const std::optional<QByteArray> payload =
        CliSupport::connectAndAsk(client, endpoint, ControlCommand::pair);
    if (!payload)
        return 1;
    const std::optional<PairingInfo> info = decodePairingInfo(*payload);
    if (!info)
        return CliSupport::badReply();
    showCode(*info);
    PairSession session(app, client, info->expiresInMs);
    return session.run();
}
