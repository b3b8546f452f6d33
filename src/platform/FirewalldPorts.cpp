#include "platform/FirewalldPorts.h"

#include "platform/SystemBusCall.h"
#include "platform/SystemServiceTexts.h"

#include <QDBusObjectPath>

namespace {

const QString kService = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kPath = QStringLiteral("/org/fedoraproject/FirewallD1");
const QString kInterface = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kZone = QStringLiteral("org.fedoraproject.FirewallD1.zone");
const QString kConfigPath = QStringLiteral("/org/fedoraproject/FirewallD1/config");
const QString kConfig = QStringLiteral("org.fedoraproject.FirewallD1.config");
const QString kConfigZone = QStringLiteral("org.fedoraproject.FirewallD1.config.zone");

QDBusMessage plainCall(const QString& path, const QString& interface, const QString& method,
                       const QVariantList& arguments = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(arguments);
    return call;
}

// A port already in the permanent rules (added earlier, never reloaded):
// firewalld refuses to add it twice; the reload still opens it.
bool isAlreadyEnabled(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage &&
           reply.errorName() == u"org.fedoraproject.FirewallD1.Exception" &&
           reply.errorMessage().startsWith(u"ALREADY_ENABLED");
}

bool isReturn(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// A port a zone may open through a predefined service instead.
QString serviceOf(const FirewallPort& port) {
    if (port == FirewallPort{5353, QStringLiteral("udp")})
        return QStringLiteral("mdns");
    return {};
}

} // namespace

FirewalldPorts::FirewalldPorts(QObject* parent)
    : QObject(parent) {}

void FirewalldPorts::find(const QList<FirewallPort>& ports, Found found) {
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    hasOwner.setArguments({kService});
    sendOnSystemBus(hasOwner, this, [this, ports, found](const QDBusMessage& owned) {
        if (!isReturn(owned) || !owned.arguments().constFirst().toBool())
            return found(std::nullopt);
        sendOnSystemBus(plainCall(kPath, kInterface, QStringLiteral("getDefaultZone")), this,
                        [this, ports, found](const QDBusMessage& zone) {
                            if (!isReturn(zone))
                                return found(std::nullopt);
                            Finding finding;
                            finding.zone = zone.arguments().constFirst().toString();
                            queryPorts(finding.zone, ports, finding, found);
                        });
    });
}

void FirewalldPorts::queryPorts(const QString& zone, QList<FirewallPort> left, Finding finding,
                                Found found) {
    if (left.isEmpty())
        return found(finding);
    const FirewallPort port = left.takeFirst();
    const QDBusMessage query = plainCall(kPath, kZone, QStringLiteral("queryPort"),
                                         {zone, QString::number(port.number), port.protocol});
    sendOnSystemBus(
        query, this,
        [this, zone, port, left = std::move(left), finding = std::move(finding),
         found](const QDBusMessage& reply) mutable {
            if (!isReturn(reply))
                return found(std::nullopt);
            if (reply.arguments().constFirst().toBool())
                return queryPorts(zone, std::move(left), std::move(finding), found);
            const QString service = serviceOf(port);
            if (service.isEmpty()) {
                finding.closed << port;
                return queryPorts(zone, std::move(left), std::move(finding), found);
            }
            sendOnSystemBus(
                plainCall(kPath, kZone, QStringLiteral("queryService"), {zone, service}), this,
                [this, zone, port, left = std::move(left), finding = std::move(finding),
                 found](const QDBusMessage& byService) mutable {
                    if (!isReturn(byService))
                        return found(std::nullopt);
                    if (!byService.arguments().constFirst().toBool())
                        finding.closed << port;
                    queryPorts(zone, std::move(left), std::move(finding), found);
                });
        });
}

void FirewalldPorts::open(const QString& zone, const QList<FirewallPort>& ports, Done done) {
    const QDBusMessage byName =
        privilegedCall(kService, kConfigPath, kConfig, QStringLiteral("getZoneByName"), {zone});
    sendOnSystemBus(byName, this, [this, ports, done](const QDBusMessage& reply) {
        if (const PrivilegedOutcome outcome = outcomeOfReply(reply);
            outcome.kind != PrivilegedOutcome::Kind::done)
            return done(outcome);
        if (reply.arguments().isEmpty())
            return done(PrivilegedOutcome::failed(SystemServiceTexts::noSuchZone()));
        addPorts(reply.arguments().constFirst().value<QDBusObjectPath>().path(), ports, done);
    });
}

void FirewalldPorts::addPorts(const QString& zonePath, QList<FirewallPort> left, Done done) {
    if (left.isEmpty()) {
        // The permanent rules take effect with the reload.
        return sendOnSystemBus(
            privilegedCall(kService, kPath, kInterface, QStringLiteral("reload")), this,
            [done](const QDBusMessage& reply) { done(outcomeOfReply(reply)); });
    }
    const FirewallPort port = left.takeFirst();
    const QDBusMessage add =
        privilegedCall(kService, zonePath, kConfigZone, QStringLiteral("addPort"),
                       {QString::number(port.number), port.protocol});
    sendOnSystemBus(
        add, this,
        [this, zonePath, left = std::move(left), done](const QDBusMessage& reply) mutable {
            if (const PrivilegedOutcome outcome = outcomeOfReply(reply);
                outcome.kind != PrivilegedOutcome::Kind::done && !isAlreadyEnabled(reply))
                return done(outcome);
            addPorts(zonePath, std::move(left), done);
        });
}
