#include "ui/onboarding/SetupCheck.h"

#include "diagnostics/DiagnosticTexts.h"
#include "ui/onboarding/SetupPrompts.h"
#include "ui/onboarding/SetupTexts.h"

namespace {

CheckState serverRowState(const DiagnosticStatus& status, const SetupFacts& facts) {
    const StartFailure& failure = facts.startFailure;
    switch (failure.kind) {
    case StartFailure::Kind::fifoOtherUser:
    case StartFailure::Kind::fifoInUse: {
        const QString why = describeStartFailure(failure);
        return CheckState::failed(SetupTexts::serverCouldNotStart(),
                                  sessionProblemPrompt(facts.info, why), why);
    }
    case StartFailure::Kind::portInUse: {
        if (!facts.portHolder)
            return CheckState::failed(SetupTexts::serverPortInUse(facts.serverPort),
                                      portInUsePrompt(facts.info, facts.serverPort));
        const PortHolder& holder = *facts.portHolder;
        const QString process =
            SetupTexts::portHolderProcess(holder.command, holder.pid, holder.user, holder.unit);
        return CheckState::failed(SetupTexts::serverPortInUse(facts.serverPort),
                                  portInUsePrompt(facts.info, facts.serverPort, process),
                                  SetupTexts::portHeldBy(facts.serverPort, process));
    }
    case StartFailure::Kind::notFound: {
        const QString hint = describeStartFailure(failure);
        return CheckState::failed(SetupTexts::etserverNotInstalled(),
                                  etserverMissingPrompt(facts.info, hint), hint);
    }
    case StartFailure::Kind::none:
        // It runs, but no phone's session can reach it.
        if (!status.message.isEmpty() && status.message != DiagnosticTexts::serverNotRunning() &&
            status.message != DiagnosticTexts::serverManagerMissing())
            return CheckState::failed(SetupTexts::noSessionCanStart(),
                                      sessionProblemPrompt(facts.info, status.message),
                                      status.message);
        break;
    case StartFailure::Kind::couldNotLaunch:
    case StartFailure::Kind::exitedEarly:
        break;
    }
    return CheckState::failed(SetupTexts::serverCouldNotStart(),
                              serverCrashPrompt(facts.info, -1, facts.logs),
                              describeStartFailure(failure));
}

} // namespace

QList<CheckItem> setupChecks(qint64 serverPort, const QString& localIP) {
    return {
        {CheckId::sshDaemon, SetupTexts::remoteLoginName(), SetupTexts::remoteLoginPassed(),
         CheckState::pending()},
        {CheckId::sshDirectory, SetupTexts::sshKeysName(), SetupTexts::sshKeysPassed(),
         CheckState::pending()},
        {CheckId::server, SetupTexts::serverName(), SetupTexts::serverPassed(serverPort),
         CheckState::pending()},
        {CheckId::network, SetupTexts::networkName(), SetupTexts::networkPassed(localIP),
         CheckState::pending()},
    };
}

CheckState setupStateFor(CheckId id, const DiagnosticStatus& status, const SetupFacts& facts) {
    if (status.kind == DiagnosticStatus::Kind::passed)
        return CheckState::passed();
    switch (id) {
    case CheckId::sshDaemon:
        return CheckState::failed(SetupTexts::remoteLoginFailed(),
                                  remoteLoginPrompt(facts.info, facts.sshPort));
    case CheckId::sshDirectory:
        // The report's finding, in the page's words.
        if (status.foundMode)
            return CheckState::failed(SetupTexts::sshDirectoryWrongMode(),
                                      wrongPermissionsPrompt(facts.info, *status.foundMode));
        return CheckState::failed(DiagnosticTexts::sshDirectoryMissing(),
                                  missingDirectoryPrompt(facts.info));
    case CheckId::server:
        return serverRowState(status, facts);
    case CheckId::network:
        return CheckState::failed(SetupTexts::networkMissing(), noNetworkPrompt(facts.info));
    case CheckId::authorizedKeys:
    case CheckId::tailscale:
        break;
    }
    return CheckState::failed(status.message, {});
}

QString passedMessageFor(CheckId id, const DiagnosticStatus& status) {
    if (id != CheckId::network || status.kind != DiagnosticStatus::Kind::passed ||
        status.passedAddress.isEmpty())
        return {};
    return SetupTexts::networkPassed(status.passedAddress);
}
