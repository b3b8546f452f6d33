#include "server/FixRunner.h"

#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/FileFixes.h"
#include "diagnostics/FixTexts.h"
#include "server/EtserverSupervisor.h"
#include "server/ServerManager.h"

#include <QTimer>

FixRunner::FixRunner(ServerManager* manager, DiagnosticInputs inputs, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_inputs(std::move(inputs)) {
    m_worker.setMaxThreadCount(1);
}

FixRunner::~FixRunner() {
    // Only at the program's end: the runner lives as long as its
    // ServerManager, which the runners hold until their event loop has
    // returned. A file fix is a few local file steps.
    m_worker.waitForDone();
}

void FixRunner::setAdministratorFixes(std::unique_ptr<AdministratorFixes> backend) {
    m_administrator = std::move(backend);
}

bool FixRunner::canRun(const FixOffer& offer) const {
    if (offer.needsAdministrator)
        return m_administrator && m_administrator->handles(offer.id);
    if (offer.id == FixId::startServer)
        return !m_manager.isNull();
    return isFileFix(offer.id);
}

DiagnosticInputs FixRunner::inputs() const {
    return m_manager ? m_manager->diagnosticInputs() : m_inputs;
}

void FixRunner::run(const FixOffer& offer) {
    if (m_busy) {
        // Reported later, as every outcome is.
        QTimer::singleShot(0, this, [this, offer] {
            emit finished(offer, FixOutcome::refused(FixTexts::anotherFixRuns()),
                          DiagnosticStatus::pending());
        });
        return;
    }
    m_busy = true;
    if (offer.needsAdministrator) {
        if (!canRun(offer)) {
            QTimer::singleShot(0, this, [this, offer] {
                conclude(offer, FixOutcome::refused(FixTexts::needsAdministrator(offer.commands)));
            });
            return;
        }
        const QPointer<FixRunner> self(this);
        m_administrator->run(offer, [self, offer](const FixOutcome& outcome) {
            if (self)
                self->conclude(offer, outcome);
        });
        return;
    }
    if (offer.id == FixId::startServer)
        return startServer(offer);
    runFileFix(offer);
}

void FixRunner::runFileFix(const FixOffer& offer) {
    const QString home = inputs().homeDir;
    m_worker.start([this, offer, home] {
        const FixOutcome outcome = ::runFileFix(offer.id, home);
        // Queued to this runner's thread; the destructor waits for this
        // task, and posted calls die with their receiver.
        QMetaObject::invokeMethod(
            this, [this, offer, outcome] { conclude(offer, outcome); }, Qt::QueuedConnection);
    });
}

void FixRunner::startServer(const FixOffer& offer) {
    ServerManager* const manager = m_manager.data();
    if (!manager) {
        QTimer::singleShot(0, this, [this, offer] {
            conclude(offer, FixOutcome::refused(FixTexts::noServerHere()));
        });
        return;
    }
    if (manager->isRunning()) {
        QTimer::singleShot(0, this, [this, offer] {
            conclude(offer, FixOutcome::unchanged(FixTexts::alreadyFine(FixTexts::serverName())));
        });
        return;
    }
    manager->startServer();
    // A taken port shows only once etserver runs: judged when the start
    // has settled, or as soon as it fails.
    auto* settle = new QTimer(this);
    settle->setSingleShot(true);
    const auto decide = [this, settle, offer] {
        settle->disconnect();
        settle->deleteLater();
        ServerManager* const live = m_manager.data();
        if (live && live->isRunning() && !live->lastStartFailure().failed())
            return conclude(offer, FixOutcome::done(FixTexts::serverStarted()));
        conclude(offer, FixOutcome::failed(FixTexts::serverDidNotStart(
                            live ? live->startFailureMessage() : QString())));
    };
    connect(manager, &ServerManager::startFailed, settle, decide);
    connect(settle, &QTimer::timeout, this, decide);
    if (manager->lastStartFailure().failed())
        QTimer::singleShot(0, settle, decide);
    else
        settle->start(EtserverSupervisor::kStartSettleMs);
}

void FixRunner::conclude(const FixOffer& offer, const FixOutcome& outcome) {
    if (outcome.kind != FixOutcome::Kind::done) {
        report(offer, outcome, DiagnosticStatus::pending());
        return;
    }
    if (outcome.changed)
        emit logLine(FixTexts::logFixed(outcome.reason));
    // The check again, as the phone's report would run it now.
    auto* engine = new DiagnosticEngine(inputs(), this);
    connect(engine, &DiagnosticEngine::checkFinished, this,
            [this, engine, offer, outcome](CheckId check, const DiagnosticStatus& status) {
                if (check != offer.check)
                    return;
                engine->disconnect(this);
                engine->deleteLater();
                report(offer, outcome, status);
            });
    engine->runCheck(offer.check);
}

void FixRunner::report(const FixOffer& offer, const FixOutcome& outcome,
                       const DiagnosticStatus& after) {
    m_busy = false;
    emit finished(offer, outcome, after);
}
