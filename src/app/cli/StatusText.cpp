#include "app/cli/StatusText.h"

#include "app/control/ControlTexts.h"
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
    lines += field(ControlTexts::statusHost(), report.hostname);
    lines += field(ControlTexts::statusUser(), report.username);
    lines += field(ControlTexts::statusAddress(), report.ip);
    lines += field(ControlTexts::statusTailscale(),
                   report.tailscaleIP ? *report.tailscaleIP : ControlTexts::statusTailscaleOff());
    lines += field(ControlTexts::statusPorts(),
                   ControlTexts::statusPortsValue(server.port, server.running, report.pairingPort));
    lines += field(ControlTexts::statusReady(), ControlTexts::statusReadyValue(report.ready));
    if (!server.etserverFound)
        lines += {ServerTexts::consoleEtserverMissing(), server.startFailure};
    return lines;
}
