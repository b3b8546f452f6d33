#include "ui/onboarding/OnboardingFlow.h"

#include "platform/UserName.h"
#include "server/PairingCode.h"
#include "server/Preferences.h"
#include "server/ServerManager.h"
#include "ui/onboarding/LaunchAtLogin.h"

OnboardingFlow::OnboardingFlow(QObject* parent)
    : QObject(parent) {
    m_stoppedCheck.setSingleShot(true);
    m_stoppedCheck.setInterval(kStoppedGraceMs);
    connect(&m_stoppedCheck, &QTimer::timeout, this, [this] {
        const bool pairingIsOff = !m_manager || !m_manager->isPairing() || !m_manager->isRunning();
        if (pairingIsOff && m_step.kind == OnboardingStep::Case::pairing &&
            m_step.pairing.kind == PairingState::Kind::waitingForDevice)
            goTo(OnboardingStep::pairingStep(PairingState::stopped()), Motion::EaseInOut);
    });
}

void OnboardingFlow::setManager(ServerManager* manager) {
    if (m_manager == manager)
        return;
    for (const auto& connection : std::as_const(m_managerConnections))
        disconnect(connection);
    m_managerConnections.clear();
    m_manager = manager;
    if (m_manager) {
        m_managerConnections = {
            connect(m_manager, &ServerManager::pairingSucceeded, this,
                    &OnboardingFlow::notePairing),
            connect(m_manager, &ServerManager::isPairingChanged, this,
                    &OnboardingFlow::notePairingMaybeStopped),
            connect(m_manager, &ServerManager::isRunningChanged, this,
                    &OnboardingFlow::notePairingMaybeStopped),
        };
    }
    emit managerChanged();
}

void OnboardingFlow::setPreferences(Preferences* preferences) {
    if (m_preferences == preferences)
        return;
    disconnect(m_launchAtLoginConnection);
    m_preferences = preferences;
    if (m_preferences)
        m_launchAtLoginConnection = connect(m_preferences, &Preferences::launchAtLoginChanged, this,
                                            &OnboardingFlow::applyLaunchAtLogin);
    emit preferencesChanged();
}

OnboardingFlow::Step OnboardingFlow::stepCase() const {
    switch (m_step.kind) {
    case OnboardingStep::Case::welcome:
        return Step::Welcome;
    case OnboardingStep::Case::explanation:
        return Step::Explanation;
    case OnboardingStep::Case::systemCheck:
        return Step::SystemCheck;
    case OnboardingStep::Case::pairing:
        return Step::Pairing;
    case OnboardingStep::Case::success:
        return Step::Success;
    }
    return Step::Welcome;
}

bool OnboardingFlow::isPairingStopped() const {
    return m_step.kind == OnboardingStep::Case::pairing &&
           m_step.pairing.kind == PairingState::Kind::stopped;
}

QString OnboardingFlow::userName() const {
    return currentLoginName();
}

int OnboardingFlow::sshPort() const {
    return m_manager ? m_manager->config().sshProbePort : 22;
}

void OnboardingFlow::restart() {
    m_stoppedCheck.stop();
    goTo(OnboardingStep::welcome(), Motion::None);
}

void OnboardingFlow::goForward() {
    if (m_step.kind == OnboardingStep::Case::welcome)
        goTo(OnboardingStep::explanation(), Motion::EaseInOut);
    else if (m_step.kind == OnboardingStep::Case::explanation)
        goTo(OnboardingStep::systemCheck(), Motion::EaseInOut);
}

void OnboardingFlow::goBack() {
    if (m_step.kind == OnboardingStep::Case::explanation)
        goTo(OnboardingStep::welcome(), Motion::EaseInOut);
    else if (m_step.kind == OnboardingStep::Case::systemCheck)
        goTo(OnboardingStep::explanation(), Motion::EaseInOut);
}

void OnboardingFlow::startPairing() {
    if (!m_manager || m_step.kind != OnboardingStep::Case::systemCheck)
        return;
    // Set directly: no fresh code and no log line, unlike the menu's toggle.
    // Switching it on also brings the listener back if a pairing dropped it.
    m_manager->setIsPairing(true);
    showCurrentCode();
}

void OnboardingFlow::issueNewCode() {
    if (!m_manager || m_step.kind != OnboardingStep::Case::pairing)
        return;
    m_manager->setPairingCode(generatePairingCode());
    showCurrentCode();
}

void OnboardingFlow::resumePairing() {
    if (!m_manager || !isPairingStopped())
        return;
    if (!m_manager->isRunning())
        m_manager->startServer();
    m_manager->setPairingCode(generatePairingCode());
    m_manager->setIsPairing(true);
    showCurrentCode();
    // The server may not have come up: say so again rather than show a
    // code nobody can send.
    notePairingMaybeStopped();
}

void OnboardingFlow::finish() {
    if (m_preferences) {
        m_preferences->setHasCompletedOnboarding(true);
        applyLaunchAtLogin();
    }
    emit closeRequested();
}

void OnboardingFlow::goTo(const OnboardingStep& step, Motion motion) {
    if (step == m_step && motion != Motion::None)
        return;
    m_step = step;
    m_motion = motion;
    emit stepChanged();
}

void OnboardingFlow::showCurrentCode() {
    goTo(OnboardingStep::pairingStep(
             PairingState::waitingForDevice(m_manager->pairingCode(), kCodeLifetimeSeconds)),
         Motion::EaseInOut);
}

void OnboardingFlow::notePairing(const QString& deviceName) {
    if (m_step.kind != OnboardingStep::Case::pairing)
        return;
    m_stoppedCheck.stop();
    goTo(OnboardingStep::success(deviceName), Motion::Spring);
}

void OnboardingFlow::notePairingMaybeStopped() {
    if (!m_manager || m_step.kind != OnboardingStep::Case::pairing ||
        m_step.pairing.kind != PairingState::Kind::waitingForDevice)
        return;
    if (m_manager->isPairing() && m_manager->isRunning())
        m_stoppedCheck.stop();
    else if (!m_stoppedCheck.isActive())
        m_stoppedCheck.start();
}

void OnboardingFlow::applyLaunchAtLogin() {
    if (m_preferences)
        LaunchAtLogin::apply(m_preferences->launchAtLogin());
}
