#include "support/StandInSystemServices.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QStandardPaths>
#include <QTimer>

namespace {

// One entry of systemd's a(sss) list of changes made to unit files.
struct UnitFileChange {
    QString type;
    QString file;
    QString destination;
};

QDBusArgument& operator<<(QDBusArgument& argument, const UnitFileChange& change) {
    argument.beginStructure();
    argument << change.type << change.file << change.destination;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, UnitFileChange& change) {
    argument.beginStructure();
    argument >> change.type >> change.file >> change.destination;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(UnitFileChange)

namespace {

const QString kSystemd = QStringLiteral("org.freedesktop.systemd1.Manager");
const QString kPackageKit = QStringLiteral("org.freedesktop.PackageKit");
const QString kTransaction = QStringLiteral("org.freedesktop.PackageKit.Transaction");
const QString kFirewalld = QStringLiteral("org.fedoraproject.FirewallD1");
const QString kZone = QStringLiteral("org.fedoraproject.FirewallD1.zone");
const QString kConfig = QStringLiteral("org.fedoraproject.FirewallD1.config");
const QString kConfigZone = QStringLiteral("org.fedoraproject.FirewallD1.config.zone");
const QString kZonePath = QStringLiteral("/org/fedoraproject/FirewallD1/config/zone/0");
const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");

QString shown(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return u'[' + value.toStringList().join(QStringLiteral(", ")) + u']';
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    if (value.metaType() == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

QString callText(const QDBusMessage& message) {
    QString interface = message.interface();
    for (const QString& prefix :
         {QStringLiteral("org.freedesktop."), QStringLiteral("org.fedoraproject.")})
        if (interface.startsWith(prefix))
            interface = interface.mid(prefix.size());
    QStringList arguments;
    for (const QVariant& argument : message.arguments())
        arguments << shown(argument);
    return interface + u'.' + message.member() + u'(' + arguments.join(QStringLiteral(", ")) + u')';
}

QVariant noChanges() {
    return QVariant::fromValue(QList<UnitFileChange>());
}

} // namespace

StandInSystemServices::StandInSystemServices()
    : m_connection(QStringLiteral("stand-in-system-services")) {
    qDBusRegisterMetaType<UnitFileChange>();
    qDBusRegisterMetaType<QList<UnitFileChange>>();
}

StandInSystemServices::~StandInSystemServices() {
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-system-services"));
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.terminate();
        m_bus.waitForFinished(3000);
    }
}

bool StandInSystemServices::start(QString* why) {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        *why = QStringLiteral("needs dbus-daemon (package dbus)");
        return false;
    }
    // A session bus's rules: anyone may own any name, as the services'
    // stand-ins must.
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--print-address=1")});
    if (!m_bus.waitForReadyRead(5000)) {
        *why = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    const QByteArray address = m_bus.readLine().trimmed();
    // Before this process first asks for the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    m_connection = QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                 QStringLiteral("stand-in-system-services"));
    if (!m_connection.isConnected() ||
        !m_connection.registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath)) {
        *why = QStringLiteral("could not serve on the test's bus");
        return false;
    }
    for (const QString& name : {QStringLiteral("org.freedesktop.systemd1"), kPackageKit})
        m_connection.registerService(name);
    if (!QDBusConnection::systemBus().isConnected()) {
        *why = QStringLiteral("the program's side could not reach the test's bus");
        return false;
    }
    return true;
}

void StandInSystemServices::setAvahiRuns(bool runs) {
    if (runs)
        m_connection.registerService(QStringLiteral("org.freedesktop.Avahi"));
    else
        m_connection.unregisterService(QStringLiteral("org.freedesktop.Avahi"));
}

void StandInSystemServices::setFirewalldRuns(bool runs) {
    if (runs)
        m_connection.registerService(kFirewalld);
    else
        m_connection.unregisterService(kFirewalld);
}

void StandInSystemServices::reset() {
    consent = Consent::yes;
    consentDelayMs = 50;
    consentAsked = 0;
    installedUnits.clear();
    enabledUnits.clear();
    activeUnits.clear();
    failingUnits.clear();
    unitStarted = nullptr;
    availablePackages.clear();
    installedPackages.clear();
    defaultZone = QStringLiteral("public");
    openPorts.clear();
    openServices.clear();
    permanentPorts.clear();
    calls.clear();
    setFirewalldRuns(false);
    setAvahiRuns(false);
}

QStringList StandInSystemServices::callsOf(const QString& interfacePrefix) const {
    QStringList of;
    for (const QString& call : calls)
        if (call.startsWith(interfacePrefix))
            of << call;
    return of;
}

bool StandInSystemServices::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (!message.interface().startsWith(QStringLiteral("org.freedesktop.systemd1")) &&
        !message.interface().startsWith(kPackageKit) && !message.interface().startsWith(kFirewalld))
        return false;
    // On the test's thread, whichever thread QtDBus hands it over on.
    const auto handOver = [this, message] { dispatch(message); };
    QMetaObject::invokeMethod(this, handOver, Qt::QueuedConnection);
    return true;
}

QString StandInSystemServices::introspect(const QString&) const {
    return {};
}

void StandInSystemServices::dispatch(const QDBusMessage& message) {
    calls << callText(message);
    if (message.interface() == kSystemd)
        return systemd(message);
    if (message.interface().startsWith(kPackageKit))
        return packageKit(message);
    firewalld(message);
}

void StandInSystemServices::reply(const QDBusMessage& message, const QVariantList& arguments) {
    m_connection.send(message.createReply(arguments));
}

void StandInSystemServices::error(const QDBusMessage& message, const QString& name,
                                  const QString& text) {
    m_connection.send(message.createErrorReply(name, text));
}

void StandInSystemServices::emitSignal(const QString& path, const QString& interface,
                                       const QString& name, const QVariantList& arguments) {
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    m_connection.send(signal);
}

void StandInSystemServices::authorize(const QDBusMessage& message, const QString& deniedError,
                                      std::function<void()> granted) {
    ++consentAsked;
    // As systemd and firewalld do: without the flag polkit may not show
    // its dialog, and a password is needed.
    if (!message.isInteractiveAuthorizationAllowed())
        return error(message,
                     QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
                     QStringLiteral("Interactive authentication required."));
    QTimer::singleShot(consentDelayMs, this, [this, message, deniedError, granted] {
        if (consent == Consent::yes)
            return granted();
        error(message, deniedError, QStringLiteral("Access denied"));
    });
}

void StandInSystemServices::systemd(const QDBusMessage& message) {
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    if (member == u"GetUnitFileState") {
        const QString unit = arguments.value(0).toString();
        if (!installedUnits.contains(unit))
            return error(message, QStringLiteral("org.freedesktop.DBus.Error.FileNotFound"),
                         QStringLiteral("No such file or directory"));
        return reply(message, {enabledUnits.contains(unit) ? QStringLiteral("enabled")
                                                           : QStringLiteral("disabled")});
    }
    if (member == u"Subscribe") {
        m_subscribed = true;
        return reply(message);
    }
    if (member == u"Reload")
        return authorize(message, kAccessDenied, [this, message] { reply(message); });
    if (member == u"EnableUnitFiles" || member == u"DisableUnitFiles") {
        return authorize(message, kAccessDenied, [this, message, member, arguments] {
            for (const QString& unit : arguments.value(0).toStringList()) {
                if (!installedUnits.contains(unit))
                    return error(message, QStringLiteral("org.freedesktop.DBus.Error.FileNotFound"),
                                 QStringLiteral("Unit file %1 does not exist.").arg(unit));
            }
            for (const QString& unit : arguments.value(0).toStringList()) {
                if (member == u"EnableUnitFiles")
                    enabledUnits.insert(unit);
                else
                    enabledUnits.remove(unit);
            }
            if (member == u"EnableUnitFiles")
                return reply(message, {true, noChanges()});
            reply(message, {noChanges()});
        });
    }
    if (member == u"StartUnit" || member == u"StopUnit") {
        return authorize(message, kAccessDenied, [this, message, member, arguments] {
            const QString unit = arguments.value(0).toString();
            if (!installedUnits.contains(unit))
                return error(message, QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                             QStringLiteral("Unit %1 not found.").arg(unit));
            const uint id = m_nextJob++;
            const QString job = QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(id);
            reply(message, {QVariant::fromValue(QDBusObjectPath(job))});
            const bool start = member == u"StartUnit";
            QTimer::singleShot(10, this, [this, id, job, unit, start] {
                const bool fails = start && failingUnits.contains(unit);
                if (!fails) {
                    if (start)
                        activeUnits.insert(unit);
                    else
                        activeUnits.remove(unit);
                    if (start && unitStarted)
                        unitStarted(unit);
                }
                // systemd tells only its subscribers.
                if (m_subscribed)
                    emitSignal(QStringLiteral("/org/freedesktop/systemd1"), kSystemd,
                               QStringLiteral("JobRemoved"),
                               {id, QVariant::fromValue(QDBusObjectPath(job)), unit,
                                fails ? QStringLiteral("failed") : QStringLiteral("done")});
            });
        });
    }
    error(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
}

void StandInSystemServices::packageKit(const QDBusMessage& message) {
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    const QString path = message.path();
    if (message.interface() == kPackageKit && member == u"CreateTransaction") {
        const QString transaction = QStringLiteral("/%1_standin").arg(m_nextTransaction++);
        m_transactionHints.insert(transaction, {});
        return reply(message, {QVariant::fromValue(QDBusObjectPath(transaction))});
    }
    if (message.interface() != kTransaction || !m_transactionHints.contains(path))
        return error(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), path);
    const auto finish = [this, path](uint exit) {
        emitSignal(path, kTransaction, QStringLiteral("Finished"), {exit, 0u});
        m_transactionHints.remove(path);
    };
    if (member == u"SetHints") {
        m_transactionHints[path] = arguments.value(0).toStringList();
        return reply(message);
    }
    if (member == u"Resolve") {
        reply(message);
        for (const QString& name : arguments.value(1).toStringList()) {
            if (installedPackages.contains(name))
                emitSignal(path, kTransaction, QStringLiteral("Package"),
                           {1u, name + QStringLiteral(";1.0;amd64;installed:debian"), name});
            else if (availablePackages.contains(name))
                emitSignal(path, kTransaction, QStringLiteral("Package"),
                           {2u, name + QStringLiteral(";1.0;amd64;debian"), name});
        }
        return finish(1);
    }
    if (member == u"InstallPackages") {
        reply(message);
        // PackageKit lets polkit ask only when the client said it may.
        ++consentAsked;
        const bool interactive =
            m_transactionHints.value(path).contains(QStringLiteral("interactive=true"));
        QTimer::singleShot(
            interactive ? consentDelayMs : 0, this, [this, path, arguments, interactive, finish] {
                if (!interactive || consent != Consent::yes) {
                    emitSignal(path, kTransaction, QStringLiteral("ErrorCode"),
                               {48u, QStringLiteral("Failed to obtain authentication.")});
                    return finish(2);
                }
                for (const QString& id : arguments.value(1).toStringList()) {
                    const QString name = id.section(u';', 0, 0);
                    installedPackages.insert(name);
                    // The package brings its unit, enabled and started by its
                    // maintainer scripts as Debian's do.
                    if (name == u"openssh-server") {
                        installedUnits.insert(QStringLiteral("ssh.service"));
                    }
                }
                finish(1);
            });
        return;
    }
    error(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
}

void StandInSystemServices::firewalld(const QDBusMessage& message) {
    const QString member = message.member();
    const QVariantList arguments = message.arguments();
    const QString denied = QStringLiteral("org.fedoraproject.FirewallD1.NotAuthorizedException");
    if (message.interface() == kFirewalld && member == u"getDefaultZone")
        return reply(message, {defaultZone});
    if (message.interface() == kZone && member == u"queryPort")
        return reply(message, {openPorts.contains(arguments.value(1).toString() + u'/' +
                                                  arguments.value(2).toString())});
    if (message.interface() == kZone && member == u"queryService")
        return reply(message, {openServices.contains(arguments.value(1).toString())});
    if (message.interface() == kConfig && member == u"getZoneByName") {
        if (arguments.value(0).toString() != defaultZone)
            return error(message, QStringLiteral("org.fedoraproject.FirewallD1.Exception"),
                         QStringLiteral("INVALID_ZONE"));
        return reply(message, {QVariant::fromValue(QDBusObjectPath(kZonePath))});
    }
    if (message.interface() == kConfigZone && member == u"addPort") {
        return authorize(message, denied, [this, message, arguments] {
            const QString port =
                arguments.value(0).toString() + u'/' + arguments.value(1).toString();
            // As firewalld: a port in the permanent rules already is an error.
            if (permanentPorts.contains(port))
                return error(message, QStringLiteral("org.fedoraproject.FirewallD1.Exception"),
                             QStringLiteral("ALREADY_ENABLED: ") + port);
            permanentPorts.insert(port);
            reply(message);
        });
    }
    if (message.interface() == kFirewalld && member == u"reload") {
        return authorize(message, denied, [this, message] {
            openPorts.unite(permanentPorts);
            reply(message);
        });
    }
    error(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
}
