#include "ui/onboarding/SystemCheckRun.h"

#include "core/PairingSession.h"
#include "diagnostics/DiagnosticEngine.h"
#include "diagnostics/FixTexts.h"
#include "server/ApplicableFixes.h"
#include "server/EtserverSupervisor.h"
#include "server/FixRunner.h"
#include "server/ServerManager.h"
#include "ui/onboarding/SetupPrompts.h"
#include "ui/onboarding/SetupTexts.h"

#include <QTimer>

namespace {

SystemCheckRun::RowState rowState(CheckState::Kind kind) {
    switch (kind) {
    case CheckState::Kind::pending:
        return SystemCheckRun::RowState::Pending;
    case CheckState::Kind::checking:
        return SystemCheckRun::RowState::Checking;
    case CheckState::Kind::passed:
        return SystemCheckRun::RowState::Passed;
    case CheckState::Kind::failed:
        return SystemCheckRun::RowState::Failed;
    }
    return SystemCheckRun::RowState::Pending;
}

} // namespace

SystemCheckRun::SystemCheckRun(QObject* parent)
    : QAbstractListModel(parent) {}

SystemCheckRun::~SystemCheckRun() {
    stop();
}

void SystemCheckRun::setManager(ServerManager* manager) {
    if (m_manager == manager)
        return;
    if (ServerManager* const previous = m_manager.data())
        previous->fixRunner()->disconnect(this);
    m_manager = manager;
    if (manager)
        connect(manager->fixRunner(), &FixRunner::finished, this, &SystemCheckRun::fixFinished);
    emit managerChanged();
}

QString SystemCheckRun::fixDescription() const {
    return m_fix ? FixTexts::describe(*m_fix) : QString();
}

void SystemCheckRun::offerFixFor(CheckId id, const DiagnosticStatus& status,
                                 const SetupFacts& facts) {
    m_fix.reset();
    const ServerManager* const manager = m_manager.data();
    const FixRunner* const runner = manager ? manager->fixRunner() : nullptr;
    for (const FixOffer& offer : checkFixes(id, status, facts.portHolder)) {
        if (runner && runner->canRun(offer)) {
            m_fix = offer;
            break;
        }
    }
    emit fixChanged();
}

void SystemCheckRun::fix() {
    ServerManager* const manager = m_manager.data();
    if (!canFix() || m_isFixing || !manager)
        return;
    m_isFixing = true;
    m_fixGeneration = m_generation;
    m_fixProblem.clear();
    emit fixChanged();
    manager->fixRunner()->run(*m_fix);
}

void SystemCheckRun::fixFinished(const FixOffer& offer, const FixOutcome& outcome) {
    if (offer.check == CheckId::network && m_isFixingNetwork)
        return networkFixFinished(offer, outcome);
    if (!m_isFixing || !m_fix || offer.id != m_fix->id)
        return;
    m_isFixing = false;
    // The page went away or started over meanwhile: that run decides.
    if (m_fixGeneration != m_generation || !hasFailure()) {
        emit fixChanged();
        return;
    }
    switch (outcome.kind) {
    case FixOutcome::Kind::done: {
        const int index = m_failedIndex;
        m_failedIndex = -1;
        m_fix.reset();
        m_currentCheckIndex = index;
        emit fixChanged();
        emit progressChanged();
        runNextCheck();
        return;
    }
    case FixOutcome::Kind::cancelled:
        // The card stays as it was.
        break;
    case FixOutcome::Kind::refused:
    case FixOutcome::Kind::failed:
        m_fixProblem = outcome.reason;
        break;
    }
    emit fixChanged();
}

QString SystemCheckRun::failedMessage() const {
    return hasFailure() ? m_checks[m_failedIndex].state.message : QString();
}

QString SystemCheckRun::failedPrompt() const {
    return hasFailure() ? m_checks[m_failedIndex].state.prompt : QString();
}

QString SystemCheckRun::failedDetail() const {
    return hasFailure() ? m_checks[m_failedIndex].state.detail : QString();
}

int SystemCheckRun::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_checks.size());
}

QVariant SystemCheckRun::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_checks.size())
        return {};
    const CheckItem& item = m_checks[index.row()];
    switch (role) {
    case CheckIdRole:
        return QVariant::fromValue(item.id);
    case NameRole:
        return item.name;
    case SuccessMessageRole:
        return item.successMessage;
    case StateRole:
        return QVariant::fromValue(rowState(item.state.kind));
    default:
        return {};
    }
}

QHash<int, QByteArray> SystemCheckRun::roleNames() const {
    return {{CheckIdRole, "checkId"},
            {NameRole, "name"},
            {SuccessMessageRole, "successMessage"},
            {StateRole, "checkState"}};
}

void SystemCheckRun::start() {
    stop();
    beginResetModel();
    const ServerManager* const manager = m_manager.data();
    m_checks = manager ? setupChecks(manager->port(), manager->pairingSession()->localIP())
                       : QList<CheckItem>();
    endResetModel();
    restartChecks();
}

void SystemCheckRun::restartChecks() {
    stop();
    m_failedIndex = -1;
    m_fix.reset();
    m_isFixing = false;
    m_fixProblem.clear();
    emit fixChanged();
    m_networkFindings.reset();
    // An answer for the run before is not this run's.
    delete m_networkWarnings;
    m_networkWarnings = nullptr;
    m_isFixingNetwork = false;
    m_networkFixProblem.clear();
    emit networkChanged();
    m_allPassed = false;
    m_currentCheckIndex = 0;
    for (int i = 0; i < m_checks.size(); ++i)
        setRowState(i, CheckState::pending());
    emit progressChanged();
    runNextCheck();
}

void SystemCheckRun::stop() {
    ++m_generation;
    if (m_engine) {
        m_engine->disconnect(this);
        m_engine->deleteLater();
        m_engine = nullptr;
    }
}

void SystemCheckRun::later(int ms, std::function<void()> step) {
    const quint64 generation = m_generation;
    QTimer::singleShot(ms, this, [this, generation, step = std::move(step)] {
        if (generation == m_generation)
            step();
    });
}

void SystemCheckRun::runNextCheck() {
    const int index = m_currentCheckIndex;
    if (index >= m_checks.size()) {
        later(kCelebrationDelayMs, [this] {
            m_allPassed = true;
            emit progressChanged();
        });
        return;
    }
    setRowState(index, CheckState::checking());
    later(kPauseBeforeCheckMs, [this, index] { performCheck(index); });
}

void SystemCheckRun::performCheck(int index) {
    if (!m_manager)
        return handleCheckResult(index, CheckState::passed());
    if (m_checks[index].id == CheckId::server)
        return checkServer(index);
    runReadinessCheck(index);
}

void SystemCheckRun::runReadinessCheck(int index) {
    if (!m_engine)
        m_engine = new DiagnosticEngine(m_manager->diagnosticInputs(), this);
    const CheckId id = m_checks[index].id;
    const quint64 generation = m_generation;
    connect(m_engine, &DiagnosticEngine::checkFinished, this,
            [this, index, id, generation](CheckId finished, const DiagnosticStatus& status) {
                if (finished != id || generation != m_generation || !m_manager)
                    return;
                m_engine->disconnect(this);
                if (const QString passed = passedMessageFor(id, status); !passed.isEmpty())
                    setSuccessMessage(index, passed);
                const SetupFacts known = facts();
                offerFixFor(id, status, known);
                handleCheckResult(index, setupStateFor(id, status, known));
            });
    m_engine->runCheck(id);
}

void SystemCheckRun::checkServer(int index) {
    ServerManager* const manager = m_manager.data();
    if (!manager)
        return handleCheckResult(index, CheckState::passed());
    if (manager->isRunning()) {
        // Started earlier (at launch, from the panel): judged by that
        // start, which may have failed to open the port.
        runReadinessCheck(index);
        return;
    }
    manager->startServer();
    // etserver reports a taken port only after its launch.
    later(EtserverSupervisor::kStartSettleMs, [this, index] {
        if (m_manager)
            runReadinessCheck(index);
    });
}

SetupFacts SystemCheckRun::facts() const {
    SetupFacts facts;
    facts.info = systemInfo();
    const ServerManager* const manager = m_manager.data();
    if (!manager)
        return facts;
    facts.sshPort = manager->config().sshProbePort;
    facts.serverPort = manager->port();
    facts.startFailure = manager->lastStartFailure();
    facts.logs = manager->logs();
    if (facts.startFailure.kind == StartFailure::Kind::portInUse)
        facts.portHolder = serverPortHolder(Port(facts.serverPort));
    return facts;
}

void SystemCheckRun::handleCheckResult(int index, const CheckState& result) {
    setRowState(index, result);
    if (result.kind == CheckState::Kind::passed && m_checks[index].id == CheckId::network)
        lookAtNetwork();
    if (result.kind == CheckState::Kind::passed) {
        m_currentCheckIndex = index + 1;
        emit progressChanged();
        later(kCheckDelayMs, [this] { runNextCheck(); });
    } else if (result.kind == CheckState::Kind::failed) {
        m_failedIndex = index;
        emit progressChanged();
        // canFix turns on with the failure.
        emit fixChanged();
    }
}

void SystemCheckRun::setSuccessMessage(int index, const QString& message) {
    if (m_checks[index].successMessage == message)
        return;
    m_checks[index].successMessage = message;
    const QModelIndex row = this->index(index);
    emit dataChanged(row, row, {SuccessMessageRole});
}

void SystemCheckRun::setRowState(int index, const CheckState& state) {
    if (m_checks[index].state == state)
        return;
    m_checks[index].state = state;
    const QModelIndex row = this->index(index);
    emit dataChanged(row, row, {StateRole});
}

void SystemCheckRun::lookAtNetwork() {
    const ServerManager* const manager = m_manager.data();
    if (!manager)
        return;
    if (!m_networkWarnings) {
        const AppConfig& config = manager->config();
        m_networkWarnings = new NetworkWarnings(tarvikPorts(config.serverPort, config.pairingPort),
                                                UfwFiles(), this);
        connect(m_networkWarnings, &NetworkWarnings::finished, this,
                [this](const NetworkFindings& findings) {
                    m_networkFindings = findings;
                    emit networkChanged();
                });
    }
    m_networkWarnings->run();
}

std::optional<FixOffer> SystemCheckRun::networkFix() const {
    const ServerManager* const manager = m_manager.data();
    if (!m_networkFindings || !manager)
        return std::nullopt;
    for (const FixOffer& offer : networkFixes(*m_networkFindings))
        if (manager->fixRunner()->canRun(offer))
            return offer;
    return std::nullopt;
}

QString SystemCheckRun::networkWarning() const {
    if (!m_networkFindings)
        return {};
    const NetworkFindings& findings = *m_networkFindings;
    const QStringList ports = portTexts(findings.closed);
    QStringList lines;
    if (!ports.isEmpty()) {
        switch (findings.firewall) {
        case NetworkFindings::Firewall::ufw:
            lines << (findings.rulesRead ? SetupTexts::ufwKeepsClosed(ports)
                                         : SetupTexts::ufwMayKeepClosed(ports));
            break;
        case NetworkFindings::Firewall::firewalld:
            lines << SetupTexts::firewalldKeepsClosed(findings.zone, ports);
            break;
        case NetworkFindings::Firewall::none:
            break;
        }
    }
    if (findings.dnsSdMissing)
        lines << SetupTexts::dnsSdDaemonOff();
    return lines.join(u'\n');
}

QString SystemCheckRun::networkCommands() const {
    if (!m_networkFindings)
        return {};
    QStringList commands = firewallCommands(*m_networkFindings);
    if (m_networkFindings->dnsSdMissing)
        commands << FixTexts::commandsFor(FixId::startDnsSd);
    return commands.join(u'\n');
}

QString SystemCheckRun::networkFixDescription() const {
    const std::optional<FixOffer> offer = networkFix();
    return offer ? FixTexts::describe(*offer) : QString();
}

void SystemCheckRun::fixNetwork() {
    ServerManager* const manager = m_manager.data();
    const std::optional<FixOffer> offer = networkFix();
    if (!manager || !offer || m_isFixingNetwork || m_isFixing || manager->fixRunner()->isBusy())
        return;
    m_isFixingNetwork = true;
    m_networkFixProblem.clear();
    emit networkChanged();
    manager->fixRunner()->run(*offer);
}

void SystemCheckRun::networkFixFinished(const FixOffer&, const FixOutcome& outcome) {
    m_isFixingNetwork = false;
    switch (outcome.kind) {
    case FixOutcome::Kind::done:
        // Looked at again: the warning goes once nothing is in the way.
        lookAtNetwork();
        break;
    case FixOutcome::Kind::cancelled:
        // The warning stays as it was.
        break;
    case FixOutcome::Kind::refused:
    case FixOutcome::Kind::failed:
        m_networkFixProblem = outcome.reason;
        break;
    }
    emit networkChanged();
}
