#include "ui/onboarding/SetupCheck.h"

#include "diagnostics/LocalChecks.h"
#include "ui/onboarding/SetupPrompts.h"
#include "ui/onboarding/SetupTexts.h"

namespace {

bool mentionsAddressInUse(const QString& text) {
    return text.contains(SetupTexts::addressInUse()) ||
           text.contains(SetupTexts::addressInUseCode());
}

} // namespace

QList<CheckItem> setupChecks(qint64 serverPort, const QString& localIP) {
    return {
        {QStringLiteral("ssh_daemon"), SetupTexts::remoteLoginName(),
         SetupTexts::remoteLoginPassed(), CheckState::pending()},
        {QStringLiteral("ssh_dir"), SetupTexts::sshKeysName(), SetupTexts::sshKeysPassed(),
         CheckState::pending()},
        {QStringLiteral("etserver"), SetupTexts::serverName(), SetupTexts::serverPassed(serverPort),
         CheckState::pending()},
        {QStringLiteral("network"), SetupTexts::networkName(), SetupTexts::networkPassed(localIP),
         CheckState::pending()},
    };
}

CheckState sshDaemonState(bool reachable, const QString& info, quint16 sshPort) {
    if (reachable)
        return CheckState::passed();
    return CheckState::failed(SetupTexts::remoteLoginFailed(), remoteLoginPrompt(info, sshPort));
}

CheckState sshDirectoryState(const QString& homeDir, const QString& info) {
    // The same rule as the phone's report, judged from a single look.
    const std::optional<uint> mode = sshDirectoryMode(homeDir);
    if (!mode)
        return CheckState::failed(SetupTexts::sshDirectoryMissing(), missingDirectoryPrompt(info));
    if (*mode == kSshDirectoryMode)
        return CheckState::passed();
    return CheckState::failed(SetupTexts::sshDirectoryWrongMode(),
                              wrongPermissionsPrompt(info, *mode));
}

CheckState serverState(bool isRunning, const QString& startOutput, const QString& logs, qint64 port,
                       const QString& info) {
    // etserver reports a taken port at once but dies only seconds later:
    // a start that said so has failed even while the process still runs.
    if (isRunning && !startOutput.contains(SetupTexts::addressInUse()))
        return CheckState::passed();
    if (isRunning || mentionsAddressInUse(logs))
        return CheckState::failed(SetupTexts::serverPortInUse(port), portInUsePrompt(info, port));
    return CheckState::failed(SetupTexts::serverCouldNotStart(), serverCrashPrompt(info, -1, logs));
}

QString latestStartOutput(const QString& logs, const QString& startLine) {
    const qsizetype at = logs.lastIndexOf(startLine);
    return at < 0 ? QString() : logs.mid(at);
}

CheckState networkState(const QString& localIP, const QString& info) {
    if (networkStatusFor(localIP).kind == DiagnosticStatus::Kind::passed)
        return CheckState::passed();
    return CheckState::failed(SetupTexts::networkMissing(), noNetworkPrompt(info));
}
