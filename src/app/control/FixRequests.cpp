// The control requests that list and carry out fixes, through the running
// program's own runner, so its server start is the one used.
#include "app/control/ControlConnection.h"

#include "app/control/ControlProtocol.h"
#include "app/control/ControlTexts.h"
#include "app/control/FixPayloads.h"
#include "diagnostics/FixTexts.h"
#include "server/ApplicableFixes.h"
#include "server/FixRunner.h"
#include "server/ServerManager.h"

#include <QPointer>
#include <QTimer>

namespace {
// A fix ends within a few seconds; a password prompt may wait on the user
// far longer.
constexpr int kFixLimitMs = 10 * 60'000;
// The checks and the firewall's and the bus's answers.
constexpr int kSurveyLimitMs = 15'000;

QList<FixEntry> entriesFor(const QList<FixOffer>& offers, const FixRunner& runner) {
    QList<FixEntry> entries;
    for (const FixOffer& offer : offers)
        entries.append({fixIdName(offer.id), offer.needsAdministrator, runner.canRun(offer),
                        FixTexts::describe(offer), offer.commands});
    return entries;
}
} // namespace

void ControlConnection::answerFixes(ServerManager& manager) {
    m_busy = true;
    const AppConfig& config = manager.config();
    // Who holds the port matters only when that is why the server is down.
    std::optional<PortHolder> holder;
    if (manager.lastStartFailure().kind == StartFailure::Kind::portInUse)
        holder = serverPortHolder(quint16(manager.port()));
    auto* survey = new FixSurvey(manager.diagnosticInputs(),
                                 tarvikPorts(config.serverPort, config.pairingPort), holder, this);
    auto* limit = new QTimer(survey);
    limit->setSingleShot(true);
    const QPointer<ServerManager> target(&manager);
    connect(survey, &FixSurvey::finished, this,
            [this, survey, target](const QList<FixOffer>& fixes) {
                survey->disconnect(this);
                survey->deleteLater();
                if (!target)
                    return finishRequest(errorLine(ControlTexts::replyNotReady()));
                finishRequest(okLine(encodeFixList(entriesFor(fixes, *target->fixRunner()))));
            });
    connect(limit, &QTimer::timeout, this, [this, survey] {
        survey->disconnect(this);
        survey->deleteLater();
        finishRequest(errorLine(ControlTexts::replyChecksTimedOut()));
    });
    limit->start(kSurveyLimitMs);
    survey->run();
}

void ControlConnection::answerFix(ServerManager& manager, const QString& name) {
    const std::optional<FixId> id = fixIdFromName(name);
    if (!id)
        return reply(errorLine(FixTexts::unknownFix(name)));
    m_busy = true;
    FixRunner* runner = manager.fixRunner();
    auto* waiting = new QObject(this);
    auto* limit = new QTimer(waiting);
    limit->setSingleShot(true);
    connect(runner, &FixRunner::finished, waiting,
            [this, waiting, fixId = *id](const FixOffer& offer, const FixOutcome& outcome,
                                         const DiagnosticStatus& after) {
                if (offer.id != fixId)
                    return;
                waiting->deleteLater();
                waiting->disconnect();
                const bool passes = after.kind == DiagnosticStatus::Kind::passed;
                finishRequest(okLine(encodeFixReport({outcome, passes})));
            });
    connect(limit, &QTimer::timeout, waiting, [this, waiting] {
        waiting->deleteLater();
        waiting->disconnect();
        finishRequest(errorLine(ControlTexts::replyNotReady()));
    });
    limit->start(kFixLimitMs);
    runner->run(fixOffer(*id));
}
