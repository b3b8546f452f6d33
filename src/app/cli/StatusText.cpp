#include "app/cli/StatusText.h"

#include "server/ServerTexts.h"

namespace {
QString field(const QString& label, const QString& value) {
    return (label + u':').leftJustified(11) + value;
}
} // namespace

QStringList formatStatusLines(const StatusResponse& report, const ServerInfo& server) {
    QStringList lines;
    for (const DiagnosticInfo& check : report.diagnostics) {
        const bool optional = !isCriticalCheck(check.id);
        QString line = check.passed ? passMark() : optional ? optionalMark() : failMark();
        line += u' ' + check.name;
        if (optional && !check.passed)
            line += optionalSuffix();
        if (!check.passed && check.message && !check.message->isEmpty()) {
            // A message of several lines keeps them under the check's name.
            QString message = *check.message;
            message.replace(u'\n', QStringLiteral("\n       "));
            line += QStringLiteral(": ") + message;
        }
        lines += line.split(u'\n');
    }
    lines += field(QStringLiteral("Host"), report.hostname);
    lines += field(QStringLiteral("User"), report.username);
    lines += field(QStringLiteral("Address"), report.ip);
    lines += field(QStringLiteral("Tailscale"),
                   report.tailscaleIP ? *report.tailscaleIP : QStringLiteral("not connected"));
    lines += field(QStringLiteral("Ports"),
                   QStringLiteral("server %1 (%2), pairing %3")
                       .arg(server.port)
                       .arg(server.running ? QStringLiteral("running") : QStringLiteral("stopped"))
                       .arg(report.pairingPort));
    lines +=
        field(QStringLiteral("Ready"), report.ready ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!server.etserverFound)
        lines += {ServerTexts::consoleEtserverMissing(), server.startFailure};
    return lines;
}
