#include "ui/onboarding/SystemCheckRun.h"

#include "core/PairingSession.h"
#include "diagnostics/DiagnosticEngine.h"
#include "server/EtserverSupervisor.h"
#include "server/ServerManager.h"
#include "ui/onboarding/SetupPrompts.h"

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
    m_manager = manager;
    emit managerChanged();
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
                handleCheckResult(index, setupStateFor(id, status, facts()));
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
    return facts;
}

void SystemCheckRun::handleCheckResult(int index, const CheckState& result) {
    setRowState(index, result);
    if (result.kind == CheckState::Kind::passed) {
        m_currentCheckIndex = index + 1;
        emit progressChanged();
        later(kCheckDelayMs, [this] { runNextCheck(); });
    } else if (result.kind == CheckState::Kind::failed) {
        m_failedIndex = index;
        emit progressChanged();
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
