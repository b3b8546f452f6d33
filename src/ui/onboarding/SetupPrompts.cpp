#include "ui/onboarding/SetupPrompts.h"

#include "diagnostics/DiagnosticTexts.h"
#include "diagnostics/NetworkIdentity.h"
#include "platform/OsRelease.h"
#include "server/LogBuffer.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

constexpr qsizetype kPromptLogCharacters = 500;
constexpr qsizetype kPreviewLines = 3;

QString titled(const QString& title, const QString& info) {
    return QStringLiteral("TarvikMac setup issue: ") + title + QStringLiteral("\n\n") + info;
}

} // namespace

QString systemInfoFrom(const QString& systemName, const QString& version, const QString& hostName) {
    return systemName + QStringLiteral(", TarvikMac ") +
           (version.isEmpty() ? QStringLiteral("unknown") : version) + QStringLiteral("\nHost: ") +
           shortHostLabel(hostName);
}

QString systemInfo() {
    return systemInfoFrom(operatingSystemPrettyName(), QCoreApplication::applicationVersion(),
                          getShortHostName());
}

QString remoteLoginPrompt(const QString& info, quint16 sshPort) {
    return titled(QStringLiteral("Remote Login is disabled."), info) +
           QStringLiteral("\n\nI tried to connect to port ") + QString::number(sshPort) +
           QStringLiteral(" locally and it was refused, which means the SSH daemon isn't "
                          "running.\n\nHelp me install the OpenSSH server (openssh-server) and "
                          "enable the ssh service on this computer so I can connect from my "
                          "iPhone.");
}

QString missingDirectoryPrompt(const QString& info) {
    return titled(DiagnosticTexts::sshDirectoryMissing() + u'.', info) +
           QStringLiteral("\n\nThe ~/.ssh directory is missing. Help me create it with the "
                          "correct permissions (700).");
}

QString wrongPermissionsPrompt(const QString& info, uint permissions) {
    return titled(QStringLiteral("~/.ssh directory has wrong permissions."), info) +
           QStringLiteral("\n\nCurrent permissions: ") + QString::number(permissions, 8) +
           QStringLiteral("\nExpected: 700\n\nHelp me fix the permissions on my ~/.ssh "
                          "directory.");
}

QString noNetworkPrompt(const QString& info) {
    return titled(QStringLiteral("No network connection detected."), info) +
           QStringLiteral("\n\nI couldn't find a usable network interface (WiFi or Ethernet). "
                          "The only IP available is 127.0.0.1.\n\nHelp me troubleshoot why this "
                          "computer doesn't have a network connection.");
}

QString portInUsePrompt(const QString& info, qint64 port, const std::optional<QString>& process) {
    const QString number = QString::number(port);
    QString text =
        titled(QStringLiteral("Port ") + number + QStringLiteral(" is already in use."), info) +
        QStringLiteral("\n\nThe Tarvik server (etserver) couldn't start because port ") + number +
        QStringLiteral(" is occupied.");
    if (process)
        text += QStringLiteral("\n\nProcess using the port:\n") + *process;
    return text + QStringLiteral("\n\nHelp me either free up port ") + number +
           QStringLiteral(" or configure TarvikMac to use a different port.");
}

QString serverCrashPrompt(const QString& info, int exitCode, const std::optional<QString>& logs) {
    QString text = titled(QStringLiteral("The server crashed unexpectedly."), info) +
                   QStringLiteral("\n\netserver exited with code ") + QString::number(exitCode) +
                   QStringLiteral(".");
    if (logs && !logs->isEmpty())
        text += QStringLiteral("\n\nLast log output:\n```\n") +
                lastCharacters(*logs, kPromptLogCharacters) + QStringLiteral("\n```");
    return text +
           QStringLiteral("\n\nHelp me figure out why the server crashed and how to fix it.");
}

QString etserverMissingPrompt(const QString& info, const QString& hint) {
    return titled(QStringLiteral("Eternal Terminal is not installed."), info) +
           QStringLiteral("\n\nTarvikMac could not find the Eternal Terminal server (etserver) it "
                          "starts. ") +
           hint +
           QStringLiteral("\n\nHelp me get etserver onto this computer, or point TarvikMac at an "
                          "installed one.");
}

QString sessionProblemPrompt(const QString& info, const QString& problem) {
    return titled(QStringLiteral("The phone cannot start an Eternal Terminal session."), info) +
           QStringLiteral("\n\nThe phone logs in over SSH and runs etterminal, which hands the "
                          "session to TarvikMac's Eternal Terminal server through its socket "
                          "file. TarvikMac says: ") +
           problem + QStringLiteral("\n\nHelp me fix this so that a session can start.");
}

QString promptPreview(const QString& prompt) {
    const QStringList lines = prompt.split(u'\n');
    QString preview = lines.mid(0, kPreviewLines).join(u'\n');
    if (lines.size() > kPreviewLines)
        preview += QStringLiteral("\n...");
    return preview;
}
