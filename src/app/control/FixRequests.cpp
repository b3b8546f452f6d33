// The control requests that list and carry out fixes, through the running
// program's own runner, so its server start is the one used.
#include "app/control/ControlConnection.h"

#include "app/control/ControlProtocol.h"
#include "app/control/ControlTexts.h"
#include "app/control/FixPayloads.h"
#include "diagnostics/DiagnosticEngine.h"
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

QList<FixEntry> entriesFor(const QList<FixOffer>& offers, const FixRunner& runner) {
    QList<FixEntry> entries;
    for (const FixOffer& offer : offers)
        entries.append({fixIdName(offer.id), offer.needsAdministrator, runner.canRun(offer),
                        FixTexts::describe(offer), offer.commands});
    return entries;
}
} // namespace

void ControlConnection::answerFixes(ServerManager& manager) {
    // Who holds the port matters only when that is why the server is down.
    std::optional<PortHolder> holder;
    if (manager.lastStartFailure().kind == StartFailure::Kind::portInUse)
        holder = serverPortHolder(quint16(manager.port()));
    const NetworkFindings network =
        ufwFindings(tarvikPorts(manager.config().serverPort, manager.config().pairingPort));
    answerAfterChecks(
        manager, [holder, network](const DiagnosticEngine& engine, const ServerManager* live) {
            if (!live)
                return errorLine(ControlTexts::replyNotReady());
            return okLine(encodeFixList(
                entriesFor(applicableFixes(engine.checks(), holder, network), *live->fixRunner())));
        });
}

void ControlConnection::answerFix(ServerManager& manager, const QString& name) {
    const std::optional<FixId> id = fixIdFromName(name);
    if (!id)
        return reply(errorLine(ControlTexts::unknownFix(name)));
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
