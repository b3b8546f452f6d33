#include "ui/onboarding/SystemCheckRun.h"

#include "diagnostics/SshProbe.h"
#include "server/ServerManager.h"
#include "server/ServerTexts.h"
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

int SystemCheckRun::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_checks.size());
}

QVariant SystemCheckRun::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_checks.size())
        return {};
    const CheckItem& item = m_checks[index.row()];
    switch (role) {
    case CheckIdRole:
        return item.id;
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
    m_checks =
        m_manager ? setupChecks(m_manager->port(), m_manager->localIP()) : QList<CheckItem>();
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
    if (m_probe) {
        m_probe->disconnect(this);
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    disconnect(m_startCapture);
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
    const QString& id = m_checks[index].id;
    if (!m_manager) {
        handleCheckResult(index, CheckState::passed());
    } else if (id == u"ssh_daemon") {
        checkSSHDaemon(index);
    } else if (id == u"ssh_dir") {
        handleCheckResult(index, sshDirectoryState(m_manager->config().homeDir, systemInfo()));
    } else if (id == u"etserver") {
        checkServer(index);
    } else if (id == u"network") {
        handleCheckResult(index, networkState(m_manager->localIP(), systemInfo()));
    } else {
        handleCheckResult(index, CheckState::passed());
    }
}

void SystemCheckRun::checkSSHDaemon(int index) {
    const AppConfig& config = m_manager->config();
    m_probe =
        new SshProbe(config.sshProbeHost, config.sshProbePort, config.sshProbeTimeoutMs, this);
    const quint16 port = config.sshProbePort;
    connect(m_probe, &SshProbe::finished, this, [this, index, port](bool reachable) {
        m_probe->deleteLater();
        m_probe = nullptr;
        handleCheckResult(index, sshDaemonState(reachable, systemInfo(), port));
    });
    m_probe->start();
}

void SystemCheckRun::checkServer(int index) {
    const auto finish = [this, index] {
        disconnect(m_startCapture);
        handleCheckResult(index, serverState(m_manager->isRunning(), m_startOutput,
                                             m_manager->logs(), m_manager->port(), systemInfo()));
    };
    m_startOutput.clear();
    if (m_manager->isRunning()) {
        // Started earlier (at launch, from the panel): judged by what that
        // start logged, which may be a bind error of a server about to die.
        m_startOutput =
            latestStartOutput(m_manager->logs(), ServerTexts::logStarting(m_manager->port()));
        finish();
        return;
    }
    // What this start logs, even if the log is cut or cleared meanwhile.
    m_startCapture = connect(m_manager, &ServerManager::logAppended, this,
                             [this](const QString& text) { m_startOutput += text; });
    m_manager->startServer();
    later(kServerStartWaitMs, [this, finish] {
        if (m_manager)
            finish();
    });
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

void SystemCheckRun::setRowState(int index, const CheckState& state) {
    if (m_checks[index].state == state)
        return;
    m_checks[index].state = state;
    const QModelIndex row = this->index(index);
    emit dataChanged(row, row, {StateRole});
}
