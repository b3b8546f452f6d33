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
        const ServerManager* const manager = m_manager.data();
        const bool pairingIsOff = !manager || !manager->isPairing() || !manager->isRunning();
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
    const ServerManager* const manager = m_manager.data();
    return manager ? manager->config().sshProbePort : 22;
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
    ServerManager* const manager = m_manager.data();
    if (!manager || m_step.kind != OnboardingStep::Case::systemCheck)
        return;
    // Set directly: no fresh code and no log line, unlike the menu's toggle.
    // Switching it on also brings the listener back if a pairing dropped it.
    manager->setIsPairing(true);
    showCurrentCode();
}

void OnboardingFlow::issueNewCode() {
    ServerManager* const manager = m_manager.data();
    if (!manager || m_step.kind != OnboardingStep::Case::pairing)
        return;
    manager->setPairingCode(generatePairingCode());
    showCurrentCode();
}

void OnboardingFlow::resumePairing() {
    ServerManager* const manager = m_manager.data();
    if (!manager || !isPairingStopped())
        return;
    if (!manager->isRunning())
        manager->startServer();
    manager->setPairingCode(generatePairingCode());
    manager->setIsPairing(true);
    showCurrentCode();
    // The server may not have come up: say so again rather than show a
    // code nobody can send.
    notePairingMaybeStopped();
}

void OnboardingFlow::finish() {
    if (Preferences* const preferences = m_preferences.data()) {
        preferences->setHasCompletedOnboarding(true);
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
    const ServerManager* const manager = m_manager.data();
    if (!manager)
        return;
    goTo(OnboardingStep::pairingStep(
             PairingState::waitingForDevice(manager->pairingCode(), kCodeLifetimeSeconds)),
         Motion::EaseInOut);
}

void OnboardingFlow::notePairing(const QString& deviceName) {
    if (m_step.kind != OnboardingStep::Case::pairing)
        return;
    m_stoppedCheck.stop();
    goTo(OnboardingStep::success(deviceName), Motion::Spring);
}

void OnboardingFlow::notePairingMaybeStopped() {
    const ServerManager* const manager = m_manager.data();
    if (!manager || m_step.kind != OnboardingStep::Case::pairing ||
        m_step.pairing.kind != PairingState::Kind::waitingForDevice)
        return;
    if (manager->isPairing() && manager->isRunning())
        m_stoppedCheck.stop();
    else if (!m_stoppedCheck.isActive())
        m_stoppedCheck.start();
}

void OnboardingFlow::applyLaunchAtLogin() {
    if (const Preferences* const preferences = m_preferences.data())
        LaunchAtLogin::apply(preferences->launchAtLogin());
}
