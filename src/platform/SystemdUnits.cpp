#include "platform/SystemdUnits.h"

#include "platform/PlatformLogging.h"
#include "platform/SystemBusCall.h"
#include "platform/SystemServiceTexts.h"

#include <QDBusConnection>
#include <QDBusObjectPath>

namespace {

const QString kService = QStringLiteral("org.freedesktop.systemd1");
const QString kPath = QStringLiteral("/org/freedesktop/systemd1");
const QString kManager = QStringLiteral("org.freedesktop.systemd1.Manager");

bool namesMissingUnit(const QString& errorName) {
    return errorName == u"org.freedesktop.systemd1.NoSuchUnit" ||
           errorName == u"org.freedesktop.DBus.Error.FileNotFound";
}

} // namespace

SystemdUnits::SystemdUnits(QObject* parent)
    : QObject(parent) {}

void SystemdUnits::enableAndStart(const QStringList& units, Done done) {
    QList<Step> steps;
    // Not runtime-only, and never over a masked or foreign link.
    steps << managerCall(QStringLiteral("EnableUnitFiles"), {units, false, false})
          << managerCall(QStringLiteral("Reload"), {});
    for (const QString& unit : units)
        steps << unitJob(QStringLiteral("StartUnit"), unit);
    runSteps(std::move(steps), std::move(done));
}

void SystemdUnits::stopAndDisable(const QString& unit, Done done) {
    runSteps({unitJob(QStringLiteral("StopUnit"), unit),
              managerCall(QStringLiteral("DisableUnitFiles"), {QStringList{unit}, false}),
              managerCall(QStringLiteral("Reload"), {})},
             std::move(done));
}

void SystemdUnits::isInstalled(const QString& unit, std::function<void(std::optional<bool>)> done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager,
                                                       QStringLiteral("GetUnitFileState"));
    call.setArguments({unit});
    sendOnSystemBus(call, this, [done = std::move(done)](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage)
            return done(true);
        if (namesMissingUnit(reply.errorName()))
            return done(false);
        done(std::nullopt);
    });
}

void SystemdUnits::runSteps(QList<Step> steps, Done done) {
    if (steps.isEmpty())
        return done(PrivilegedOutcome::done());
    Step first = steps.takeFirst();
    first([this, steps = std::move(steps),
           done = std::move(done)](const PrivilegedOutcome& outcome) mutable {
        if (outcome.kind != PrivilegedOutcome::Kind::done)
            return done(outcome);
        runSteps(std::move(steps), std::move(done));
    });
}

SystemdUnits::Step SystemdUnits::managerCall(const QString& method, const QVariantList& arguments) {
    return [this, method, arguments](Done next) {
        sendOnSystemBus(
            privilegedCall(kService, kPath, kManager, method, arguments), this,
            [next = std::move(next)](const QDBusMessage& reply) { next(outcomeOfReply(reply)); });
    };
}

SystemdUnits::Step SystemdUnits::unitJob(const QString& method, const QString& unit) {
    return [this, method, unit](Done next) {
        subscribe([this, method, unit, next = std::move(next)]() mutable {
            // Replace whatever job the unit has queued, as systemctl does.
            const QDBusMessage call = privilegedCall(kService, kPath, kManager, method,
                                                     {unit, QStringLiteral("replace")});
            ++m_jobCallsInFlight;
            sendOnSystemBus(call, this,
                            [this, unit, next = std::move(next)](const QDBusMessage& reply) {
                                --m_jobCallsInFlight;
                                const PrivilegedOutcome outcome = outcomeOfReply(reply);
                                if (outcome.kind != PrivilegedOutcome::Kind::done ||
                                    reply.arguments().isEmpty()) {
                                    if (m_jobCallsInFlight == 0)
                                        m_endedEarly.clear();
                                    return next(outcome);
                                }
                                const QString job =
                                    reply.arguments().constFirst().value<QDBusObjectPath>().path();
                                m_jobs.insert(job, next);
                                const QString early = m_endedEarly.take(job);
                                if (m_jobCallsInFlight == 0)
                                    m_endedEarly.clear();
                                if (!early.isEmpty())
                                    settleJob(job, unit, early);
                            });
        });
    };
}

void SystemdUnits::subscribe(std::function<void()> then) {
    if (m_subscribed)
        return then();
    QDBusConnection::systemBus().connect(kService, kPath, kManager, QStringLiteral("JobRemoved"),
                                         this,
                                         SLOT(jobRemoved(uint, QDBusObjectPath, QString, QString)));
    // Without a subscriber systemd keeps its job signals to itself.
    sendOnSystemBus(
        QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Subscribe")),
        this, [this, then = std::move(then)](const QDBusMessage&) {
            m_subscribed = true;
            then();
        });
}

void SystemdUnits::jobRemoved(uint, const QDBusObjectPath& job, const QString& unit,
                              const QString& result) {
    if (m_jobs.contains(job.path()))
        settleJob(job.path(), unit, result);
    else if (m_jobCallsInFlight > 0)
        // Other clients' jobs end here too; kept only while ours may be.
        m_endedEarly.insert(job.path(), result);
}

void SystemdUnits::settleJob(const QString& job, const QString& unit, const QString& result) {
    const Done next = m_jobs.take(job);
    qCDebug(platformLog) << "systemd job" << job << "for" << unit << "ended:" << result;
    if (result == u"done")
        return next(PrivilegedOutcome::done());
    next(PrivilegedOutcome::failed(SystemServiceTexts::jobEnded(unit, result)));
}
