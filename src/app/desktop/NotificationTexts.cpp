#include "app/desktop/NotificationTexts.h"

#include "core/PairingSession.h"
#include "server/ServerTexts.h"

#include <QRegularExpression>

namespace {
const QString kAppName = QStringLiteral("TarvikMac");
// The service's own default time.
constexpr int kDefaultTimeout = -1;
// A body longer than this is cut: a notification is no log.
constexpr qsizetype kLineCharacters = 200;

// "[LEVEL 2027-01-02 14:39:25,249 thread File.cpp:213] ", the logger's prefix.
const QRegularExpression& loggerPrefix() {
    static const QRegularExpression prefix(QStringLiteral(R"(^\[[A-Z]+ [^\]]*\]\s*)"));
    return prefix;
}

// What says nothing of the reason: a stack trace and the logger's words
// around it.
bool isNoise(const QString& line) {
    static const QRegularExpression frame(QStringLiteral(R"(^\[\d+\]\s+0x[0-9a-fA-F]+)"));
    return line.isEmpty() || frame.match(line).hasMatch() ||
           line.startsWith(u"Stack Trace", Qt::CaseInsensitive) ||
           line.startsWith(u"Aborting application.");
}
} // namespace

QString meaningfulLine(const QString& output) {
    const QStringList lines = output.split(u'\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        QString line = it->trimmed();
        if (line.startsWith(ServerTexts::etserverPrefix().trimmed()))
            line = line.sliced(ServerTexts::etserverPrefix().trimmed().size()).trimmed();
        line.remove(loggerPrefix());
        if (line.startsWith(u"Uncaught c++ exception:"))
            line = line.sliced(qsizetype(sizeof "Uncaught c++ exception:") - 1).trimmed();
        if (isNoise(line))
            continue;
        if (line.size() > kLineCharacters)
            line = line.first(kLineCharacters - 1).trimmed() + u'…';
        return line;
    }
    return {};
}

DesktopNotification serverStoppedNotification(const QString& output, int signal) {
    const QString line = meaningfulLine(output);
    QString body;
    if (line.isEmpty() && signal)
        body = QStringLiteral("It was killed by signal %1; see the log in Settings.").arg(signal);
    else if (line.isEmpty())
        body = QStringLiteral("It wrote nothing before it ended; see the log in Settings.");
    else if (signal)
        body = QStringLiteral("%1 (killed by signal %2)").arg(line).arg(signal);
    else
        body = line;
    return {QStringLiteral("Tarvik Server stopped unexpectedly"), body,
            DesktopEvent::serverStopped};
}

DesktopNotification notificationFor(DesktopEvent event, const QString& detail) {
    switch (event) {
    case DesktopEvent::paired:
        return {QStringLiteral("%1 is now connected").arg(detail),
                QStringLiteral("It can now reach this computer over SSH and Eternal Terminal."),
                DesktopEvent::paired};
    case DesktopEvent::lockedOut:
        return {QStringLiteral("Pairing stopped after %1 wrong codes")
                    .arg(PairingSession::kMaxWrongPairingCodes),
                QStringLiteral("Someone entered wrong pairing codes. Start pairing again to pair "
                               "your phone."),
                DesktopEvent::lockedOut};
    case DesktopEvent::serverStopped:
        return serverStoppedNotification(detail, 0);
    }
    return {};
}

NotificationCapabilities capabilitiesFrom(const QStringList& capabilities) {
    return {capabilities.contains(QStringLiteral("actions")),
            capabilities.contains(QStringLiteral("body-markup"))};
}

QString escapeMarkup(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QStringLiteral("&amp;");
        else if (c == u'<')
            escaped += QStringLiteral("&lt;");
        else if (c == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QVariantList notifyArguments(const DesktopNotification& notification,
                             const NotificationCapabilities& capabilities, const QString& icon,
                             uint replacesId) {
    QStringList actions;
    if (capabilities.actions) {
        // "default" is a click on the notification itself.
        actions << QStringLiteral("default") << QStringLiteral("Open Settings")
                << openSettingsAction() << QStringLiteral("Open Settings");
    }
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tarvikmac")}};
    // The summary is plain text for every service.
    return {kAppName,
            replacesId,
            icon,
            notification.summary,
            capabilities.bodyMarkup ? escapeMarkup(notification.body) : notification.body,
            actions,
            hints,
            kDefaultTimeout};
}
