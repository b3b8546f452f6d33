#include "ui/onboarding/OnboardingFlow.h"

#include "core/PairingEndTexts.h"
#include "core/PairingSession.h"
#include "core/Preferences.h"
#include "platform/UserName.h"
#include "server/ServerManager.h"
#include "ui/onboarding/LaunchAtLogin.h"
#include "ui/onboarding/SetupTexts.h"

OnboardingFlow::OnboardingFlow(QObject* parent)
    : QObject(parent) {}

void OnboardingFlow::setManager(ServerManager* manager) {
    if (m_manager == manager)
        return;
    for (const auto& connection : std::as_const(m_managerConnections))
        disconnect(connection);
    m_managerConnections.clear();
    m_manager = manager;
    if (manager) {
        m_managerConnections = {
            connect(manager->pairingSession(), &PairingSession::pairingEnded, this,
                    &OnboardingFlow::notePairingEnded),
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

void OnboardingFlow::setIsShown(bool shown) {
    if (shown == m_isShown)
        return;
    m_isShown = shown;
    emit isShownChanged();
}

void OnboardingFlow::restart() {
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
    PairingSession* const session = pairingSession();
    if (!session || m_step.kind != OnboardingStep::Case::systemCheck)
        return;
    // A session already on (from the panel) keeps its code and its time.
    if (!session->isPairing())
        session->startPairing();
    showCurrentCode();
}

void OnboardingFlow::issueNewCode() {
    PairingSession* const session = pairingSession();
    if (!session || m_step.kind != OnboardingStep::Case::pairing)
        return;
    session->renewCode();
    showCurrentCode();
}

void OnboardingFlow::resumePairing() {
    ServerManager* const manager = m_manager.data();
    if (!manager || !isPairingStopped())
        return;
    if (!manager->isRunning())
        manager->startServer();
    // Whether the launch worked is told from the event loop.
    if (manager->isStarting()) {
        connect(manager, &ServerManager::isStartingChanged, this, &OnboardingFlow::continuePairing,
                Qt::SingleShotConnection);
        return;
    }
    continuePairing();
}

void OnboardingFlow::continuePairing() {
    ServerManager* const manager = m_manager.data();
    if (!manager || !isPairingStopped())
        return;
    if (!manager->isRunning()) {
        // No code nobody could send: say why instead.
        const QString why = manager->startFailureMessage();
        goTo(OnboardingStep::pairingStep(
                 PairingState::stopped(why.isEmpty() ? PairingEndTexts::serverStopped() : why)),
             Motion::EaseInOut);
        return;
    }
    manager->pairingSession()->startPairing();
    showCurrentCode();
}

void OnboardingFlow::finish() {
    if (m_preferences) {
        m_preferences->setHasCompletedOnboarding(true);
        // The page stays, unticked and saying why, so the failure is seen.
        if (!applyLaunchAtLogin())
            return;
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

PairingSession* OnboardingFlow::pairingSession() const {
    const ServerManager* const manager = m_manager.data();
    return manager ? manager->pairingSession() : nullptr;
}

void OnboardingFlow::showCurrentCode() {
    const PairingSession* const session = pairingSession();
    if (!session)
        return;
    goTo(OnboardingStep::pairingStep(
             PairingState::waitingForDevice(session->pairingCode(), session->pairingExpiresAt())),
         Motion::EaseInOut);
}

void OnboardingFlow::notePairingEnded(PairingEndReason reason) {
    const PairingSession* const session = pairingSession();
    if (!session || m_step.kind != OnboardingStep::Case::pairing)
        return;
    if (reason == PairingEndReason::paired) {
        goTo(OnboardingStep::success(session->lastPairedDevice()), Motion::Spring);
        return;
    }
    if (m_step.pairing.kind != PairingState::Kind::waitingForDevice)
        return;
    // A code on screen that expired is replaced, as long as the window
    // shows it; a window the user closed keeps no code alive.
    if (reason == PairingEndReason::expired && m_isShown) {
        issueNewCode();
        return;
    }
    goTo(OnboardingStep::pairingStep(PairingState::stopped(PairingEndTexts::textFor(reason))),
         Motion::EaseInOut);
}

bool OnboardingFlow::applyLaunchAtLogin() {
    Preferences* const preferences = m_preferences.data();
    if (!preferences || m_revertingLaunchAtLogin)
        return true;
    const bool enabled = preferences->launchAtLogin();
    if (LaunchAtLogin::apply(enabled)) {
        setLaunchAtLoginError({});
        return true;
    }
    if (enabled) {
        setLaunchAtLoginError(SetupTexts::launchAtLoginNotWritten(LaunchAtLogin::entryPath()));
        m_revertingLaunchAtLogin = true;
        preferences->setLaunchAtLogin(false);
        m_revertingLaunchAtLogin = false;
    } else {
        setLaunchAtLoginError(SetupTexts::launchAtLoginNotRemoved(LaunchAtLogin::entryPath()));
    }
    return false;
}

void OnboardingFlow::setLaunchAtLoginError(const QString& error) {
    if (m_launchAtLoginError == error)
        return;
    m_launchAtLoginError = error;
    emit launchAtLoginErrorChanged();
}
