#pragma once

#include "ui/onboarding/OnboardingStep.h"

#include "core/PairingEndReason.h"
#include <QObject>
#include <QPointer>

#include <QDateTime>
#include <QtQml/qqmlregistration.h>

class PairingSession;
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
    // When the code shown stops working; the page counts down to it.
    Q_PROPERTY(QDateTime pairingExpiresAt READ pairingExpiresAt NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isPairingStopped READ isPairingStopped NOTIFY stepChanged FINAL)
    // Why pairing stopped under the page, as the page says it.
    Q_PROPERTY(QString pairingEndText READ pairingEndText NOTIFY stepChanged FINAL)
    // The window is on screen. An expired code is renewed only then: a
    // closed window changes no code.
    Q_PROPERTY(bool isShown READ isShown WRITE setIsShown NOTIFY isShownChanged FINAL)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY stepChanged FINAL)
    // Why the login entry could not follow "Launch at login"; empty when it did.
    Q_PROPERTY(
        QString launchAtLoginError READ launchAtLoginError NOTIFY launchAtLoginErrorChanged FINAL)
    // For the manual setup view.
    Q_PROPERTY(QString userName READ userName CONSTANT FINAL)
    Q_PROPERTY(int sshPort READ sshPort NOTIFY managerChanged FINAL)

public:
    enum class Step { Welcome, Explanation, SystemCheck, Pairing, Success };
    Q_ENUM(Step)
    // How the last change should be animated.
    enum class Motion { None, EaseInOut, Spring };
    Q_ENUM(Motion)

    explicit OnboardingFlow(QObject* parent = nullptr);

    ServerManager* manager() const { return m_manager; }
    void setManager(ServerManager* manager);
    Preferences* preferences() const { return m_preferences; }
    void setPreferences(Preferences* preferences);

    OnboardingStep step() const { return m_step; }
    Step stepCase() const;
    Motion motion() const { return m_motion; }
    QString pairingCode() const { return m_step.pairing.code; }
    QDateTime pairingExpiresAt() const { return m_step.pairing.expiresAt; }
    bool isPairingStopped() const;
    QString pairingEndText() const { return m_step.pairing.endedBecause; }
    bool isShown() const { return m_isShown; }
    void setIsShown(bool shown);
    QString deviceName() const { return m_step.deviceName; }
    QString launchAtLoginError() const { return m_launchAtLoginError; }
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
    // A new code with a full lifetime (the code on screen expired).
    Q_INVOKABLE void issueNewCode();
    // After pairing stopped under the page: the server if needed and a new
    // pairing session.
    Q_INVOKABLE void resumePairing();
    // "Done": setup completed, the window closes.
    Q_INVOKABLE void finish();

signals:
    void managerChanged();
    void preferencesChanged();
    void stepChanged();
    void closeRequested();
    void isShownChanged();
    void launchAtLoginErrorChanged();

private:
    void goTo(const OnboardingStep& step, Motion motion);
    // The manager's pairing session, or null without a manager.
    PairingSession* pairingSession() const;
    void showCurrentCode();
    // resumePairing() once the server's start is decided.
    void continuePairing();
    void notePairingEnded(PairingEndReason reason);
    // False when the entry could not follow the preference: the box is
    // unticked again and the page says why.
    bool applyLaunchAtLogin();
    void setLaunchAtLoginError(const QString& error);

    QPointer<ServerManager> m_manager;
    QPointer<Preferences> m_preferences;
    OnboardingStep m_step;
    Motion m_motion = Motion::None;
    bool m_isShown = true;
    QList<QMetaObject::Connection> m_managerConnections;
    QMetaObject::Connection m_launchAtLoginConnection;
    QString m_launchAtLoginError;
    bool m_revertingLaunchAtLogin = false;
};
