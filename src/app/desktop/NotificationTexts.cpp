#include "app/desktop/NotificationTexts.h"

#include "server/PairingSession.h"
#include "server/ServerTexts.h"

namespace {
const QString kAppName = QStringLiteral("TarvikMac");
// The service's own default time.
constexpr int kDefaultTimeout = -1;
} // namespace

DesktopNotification notificationFor(DesktopEvent event, const QString& detail) {
    switch (event) {
    case DesktopEvent::paired:
        return {QStringLiteral("%1 is now connected").arg(detail),
                QStringLiteral("It can now reach this computer over SSH and Eternal Terminal.")};
    case DesktopEvent::lockedOut:
        return {QStringLiteral("Pairing stopped after %1 wrong codes")
                    .arg(PairingSession::kMaxWrongPairingCodes),
                QStringLiteral("Someone entered wrong pairing codes. Start pairing again to pair "
                               "your phone.")};
    case DesktopEvent::serverStopped: {
        QString last = detail;
        if (last.startsWith(ServerTexts::etserverPrefix()))
            last = last.sliced(ServerTexts::etserverPrefix().size());
        last = last.trimmed();
        return {QStringLiteral("Tarvik Server stopped unexpectedly"),
                last.isEmpty() ? QStringLiteral("It wrote nothing before it ended; see the log in "
                                                "Settings.")
                               : last};
    }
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
                             const NotificationCapabilities& capabilities, const QString& icon) {
    QStringList actions;
    if (capabilities.actions) {
        // "default" is a click on the notification itself.
        actions << QStringLiteral("default") << QStringLiteral("Open Settings")
                << openSettingsAction() << QStringLiteral("Open Settings");
    }
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tarvikmac")}};
    // The summary is plain text for every service.
    return {kAppName,
            uint(0),
            icon,
            notification.summary,
            capabilities.bodyMarkup ? escapeMarkup(notification.body) : notification.body,
            actions,
            hints,
            kDefaultTimeout};
}
