#pragma once

#include "diagnostics/FixOffer.h"
#include "diagnostics/FixOutcome.h"
#include "server/NetworkWarnings.h"
#include "ui/onboarding/SetupCheck.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class DiagnosticEngine;
class ServerManager;

// The setup check page's run: four of the readiness checks the phone's
// report runs, one after another, with a pause before each, a pause
// between rows and a longer one before the page calls it good, worded the
// page's own way. The run stops at the first failure. The server row
// starts a stopped server first. Stopping (the page went away, the window
// closed) cancels everything still to come, so a page the user left never
// starts the server.
class SystemCheckRun : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ServerManager* manager READ manager WRITE setManager NOTIFY managerChanged FINAL)
    Q_PROPERTY(int currentCheckIndex READ currentCheckIndex NOTIFY progressChanged FINAL)
    Q_PROPERTY(bool allPassed READ allPassed NOTIFY progressChanged FINAL)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString failedMessage READ failedMessage NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString failedPrompt READ failedPrompt NOTIFY progressChanged FINAL)
    // What to do about the failure, when the card says more than its line.
    Q_PROPERTY(QString failedDetail READ failedDetail NOTIFY progressChanged FINAL)
    // Whether the failure card offers "Fix", and what that does.
    Q_PROPERTY(bool canFix READ canFix NOTIFY fixChanged FINAL)
    Q_PROPERTY(QString fixDescription READ fixDescription NOTIFY fixChanged FINAL)
    Q_PROPERTY(bool isFixing READ isFixing NOTIFY fixChanged FINAL)
    // Why the last fix was not done; empty otherwise.
    Q_PROPERTY(QString fixProblem READ fixProblem NOTIFY fixChanged FINAL)
    // Once the network row has passed: what may still keep a phone out (a
    // firewall, no DNS-SD daemon), the commands that would mend it, and
    // the fix this program can carry out itself.
    Q_PROPERTY(QString networkWarning READ networkWarning NOTIFY networkChanged FINAL)
    Q_PROPERTY(QString networkCommands READ networkCommands NOTIFY networkChanged FINAL)
    Q_PROPERTY(bool canFixNetwork READ canFixNetwork NOTIFY networkChanged FINAL)
    Q_PROPERTY(QString networkFixDescription READ networkFixDescription NOTIFY networkChanged FINAL)
    Q_PROPERTY(bool isFixingNetwork READ isFixingNetwork NOTIFY networkChanged FINAL)
    Q_PROPERTY(QString networkFixProblem READ networkFixProblem NOTIFY networkChanged FINAL)

public:
    enum Role { CheckIdRole = Qt::UserRole + 1, NameRole, SuccessMessageRole, StateRole };
    Q_ENUM(Role)
    // What a row's StateRole holds, for the views.
    enum class RowState { Pending, Checking, Passed, Failed };
    Q_ENUM(RowState)

    // Pauses of the run, in milliseconds.
    static constexpr int kPauseBeforeCheckMs = 300;
    static constexpr int kCheckDelayMs = 400;
    static constexpr int kCelebrationDelayMs = 800;

    explicit SystemCheckRun(QObject* parent = nullptr);
    ~SystemCheckRun() override;

    ServerManager* manager() const { return m_manager; }
    void setManager(ServerManager* manager);
    int currentCheckIndex() const { return m_currentCheckIndex; }
    bool allPassed() const { return m_allPassed; }
    bool hasFailure() const { return m_failedIndex >= 0; }
    QString failedMessage() const;
    QString failedPrompt() const;
    QString failedDetail() const;
    QList<CheckItem> checks() const { return m_checks; }
    bool canFix() const { return hasFailure() && m_fix.has_value(); }
    QString fixDescription() const;
    bool isFixing() const { return m_isFixing; }
    QString fixProblem() const { return m_fixProblem; }
    QString networkWarning() const;
    QString networkCommands() const;
    bool canFixNetwork() const { return networkFix().has_value(); }
    QString networkFixDescription() const;
    bool isFixingNetwork() const { return m_isFixingNetwork; }
    QString networkFixProblem() const { return m_networkFixProblem; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Builds the rows afresh and runs them: the page came on screen.
    Q_INVOKABLE void start();
    // Every row pending again and the run from the first ("Try Again").
    Q_INVOKABLE void restartChecks();
    // Cancels what is still to come; the rows keep what they show.
    Q_INVOKABLE void stop();
    // Carries out the failed check's fix; once it is done, the run goes on
    // from that check, which runs again.
    Q_INVOKABLE void fix();
    // Carries out the network warning's fix; the warning is looked at
    // again afterwards.
    Q_INVOKABLE void fixNetwork();

signals:
    void managerChanged();
    void progressChanged();
    void fixChanged();
    void networkChanged();

private:
    void runNextCheck();
    void performCheck(int index);
    void handleCheckResult(int index, const CheckState& result);
    void setRowState(int index, const CheckState& state);
    void setSuccessMessage(int index, const QString& message);
    // Runs the readiness check of row `index` on this run's engine.
    void runReadinessCheck(int index);
    void checkServer(int index);
    SetupFacts facts() const;
    // The fix the card offers for that result, if this program can carry
    // it out.
    void offerFixFor(CheckId id, const DiagnosticStatus& status, const SetupFacts& facts);
    void fixFinished(const FixOffer& offer, const FixOutcome& outcome);
    void networkFixFinished(const FixOffer& offer, const FixOutcome& outcome);
    void lookAtNetwork();
    std::optional<FixOffer> networkFix() const;
    // Runs `step` after `ms` unless the run was stopped or restarted since.
    void later(int ms, std::function<void()> step);

    QPointer<ServerManager> m_manager;
    QList<CheckItem> m_checks;
    int m_currentCheckIndex = 0;
    bool m_allPassed = false;
    int m_failedIndex = -1;
    // Bumped by every start, restart and stop: steps of an older run
    // find a different number and do nothing.
    quint64 m_generation = 0;
    // This run's checks; a stop drops it with whatever it still runs.
    DiagnosticEngine* m_engine = nullptr;
    // The fix for the check that failed last.
    std::optional<FixOffer> m_fix;
    bool m_isFixing = false;
    // The run a fix under way belongs to.
    quint64 m_fixGeneration = 0;
    QString m_fixProblem;
    NetworkWarnings* m_networkWarnings = nullptr;
    std::optional<NetworkFindings> m_networkFindings;
    bool m_isFixingNetwork = false;
    QString m_networkFixProblem;
};
