#include "platform/SystemBusCall.h"

#include "platform/SystemServiceTexts.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {
// A password dialog left open is not a failure; a service that hangs is.
constexpr int kPrivilegedCallTimeoutMs = 10 * 60 * 1000;
} // namespace

PrivilegedOutcome outcomeOfError(const QString& errorName, const QString& message) {
    static const QStringList declined = {
        QStringLiteral("org.freedesktop.PolicyKit1.Error.Cancelled"),
        QStringLiteral("org.freedesktop.PolicyKit1.Error.NotAuthorized"),
        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
        QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
        QStringLiteral("org.freedesktop.PackageKit.Transaction.RefusedByPolicy"),
        QStringLiteral("org.fedoraproject.FirewallD1.NotAuthorizedException"),
    };
    if (declined.contains(errorName))
        return PrivilegedOutcome::declined();
    return PrivilegedOutcome::failed(message.isEmpty() ? errorName : message);
}

QDBusMessage privilegedCall(const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call.setArguments(arguments);
    call.setInteractiveAuthorizationAllowed(true);
    return call;
}

void sendOnSystemBus(const QDBusMessage& call, QObject* context,
                     std::function<void(const QDBusMessage&)> done) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        const QDBusMessage error = call.createErrorReply(
            QDBusError::Disconnected, SystemServiceTexts::systemBusUnreachable());
        QMetaObject::invokeMethod(
            context, [error, done = std::move(done)] { done(error); }, Qt::QueuedConnection);
        return;
    }
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, kPrivilegedCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         done(finished->reply());
                     });
}

PrivilegedOutcome outcomeOfReply(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return PrivilegedOutcome::done();
    return outcomeOfError(reply.errorName(), reply.errorMessage());
}
