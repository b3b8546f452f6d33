#pragma once

#include "ui/onboarding/OnboardingStep.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class Preferences;
class ServerManager;

// The setup window's step machine: which page shows, and everything a page
// asks for that reaches beyond it (pairing mode, a fresh code, noticing a
// pairing, finishing). The pages only show and report.
class OnboardingFlow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ServerManager* manager READ manager WRITE setManager NOTIFY managerChanged FINAL)
    Q_PROPERTY(Preferences* preferences READ preferences WRITE setPreferences NOTIFY
                   preferencesChanged FINAL)
    Q_PROPERTY(Step step READ stepCase NOTIFY stepChanged FINAL)
    Q_PROPERTY(Motion motion READ motion NOTIFY stepChanged FINAL)
    Q_PROPERTY(QString pairingCode READ pairingCode NOTIFY stepChanged FINAL)
    Q_PROPERTY(double pairingExpiresIn READ pairingExpiresIn NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isPairingStopped READ isPairingStopped NOTIFY stepChanged FINAL)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY stepChanged FINAL)
    // For the manual setup view.
    Q_PROPERTY(QString userName READ userName CONSTANT FINAL)
    Q_PROPERTY(int sshPort READ sshPort NOTIFY managerChanged FINAL)

public:
    enum class Step { Welcome, Explanation, SystemCheck, Pairing, Success };
    Q_ENUM(Step)
    // How the last change should be animated.
    enum class Motion { None, EaseInOut, Spring };
    Q_ENUM(Motion)

    static constexpr double kCodeLifetimeSeconds = 300;
    // Pairing mode goes off for a moment in the middle of a successful
    // pairing too; only if it stays off this long has pairing stopped.
    static constexpr int kStoppedGraceMs = 500;

    explicit OnboardingFlow(QObject* parent = nullptr);

    ServerManager* manager() const { return m_manager; }
    void setManager(ServerManager* manager);
    Preferences* preferences() const { return m_preferences; }
    void setPreferences(Preferences* preferences);

    OnboardingStep step() const { return m_step; }
    Step stepCase() const;
    Motion motion() const { return m_motion; }
    QString pairingCode() const { return m_step.pairing.code; }
    double pairingExpiresIn() const { return m_step.pairing.expiresIn; }
    bool isPairingStopped() const;
    QString deviceName() const { return m_step.deviceName; }
    QString userName() const;
    int sshPort() const;

    // The window came on screen: back to welcome, without animation.
    Q_INVOKABLE void restart();
    // welcome → explanation → system check.
    Q_INVOKABLE void goForward();
    // explanation → welcome, system check → explanation.
    Q_INVOKABLE void goBack();
    // The checks passed: pairing mode on, the code the manager holds.
    Q_INVOKABLE void startPairing();
    // The countdown ran out: a new code.
    Q_INVOKABLE void issueNewCode();
    // After pairing stopped under the page: the server if needed, pairing
    // mode on and a new code.
    Q_INVOKABLE void resumePairing();
    // "Done": setup completed, the window closes.
    Q_INVOKABLE void finish();

signals:
    void managerChanged();
    void preferencesChanged();
    void stepChanged();
    void closeRequested();

private:
    void goTo(const OnboardingStep& step, Motion motion);
    void showCurrentCode();
    void notePairing(const QString& deviceName);
    void notePairingMaybeStopped();
    void applyLaunchAtLogin();

    QPointer<ServerManager> m_manager;
    QPointer<Preferences> m_preferences;
    OnboardingStep m_step;
    Motion m_motion = Motion::None;
    QTimer m_stoppedCheck;
    QList<QMetaObject::Connection> m_managerConnections;
    QMetaObject::Connection m_launchAtLoginConnection;
};
