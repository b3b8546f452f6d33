#include "diagnostics/DiagnosticCheck.h"

#include "diagnostics/DiagnosticTexts.h"

#include <algorithm>

QString checkIdName(CheckId check) {
    switch (check) {
    case CheckId::sshDaemon:
        return QStringLiteral("ssh_daemon");
    case CheckId::sshDirectory:
        return QStringLiteral("ssh_dir");
    case CheckId::authorizedKeys:
        return QStringLiteral("auth_keys");
    case CheckId::server:
        return QStringLiteral("etserver");
    case CheckId::network:
        return QStringLiteral("network");
    case CheckId::tailscale:
        return QStringLiteral("tailscale");
    }
    return {};
}

QList<DiagnosticCheck> initialChecks() {
    const auto row = [](CheckId check, bool canAutoFix, bool isCritical) {
        const DiagnosticTexts::CheckWords words = DiagnosticTexts::checkWords(check);
        return DiagnosticCheck{checkIdName(check),
                               words.name,
                               words.description,
                               DiagnosticStatus::pending(),
                               canAutoFix,
                               isCritical,
                               check};
    };
    return {
        row(CheckId::sshDaemon, false, true),     row(CheckId::sshDirectory, true, true),
        row(CheckId::authorizedKeys, true, true), row(CheckId::server, true, true),
        row(CheckId::network, false, true),       row(CheckId::tailscale, false, false),
    };
}

bool isCriticalCheck(const QString& id) {
    const QList<DiagnosticCheck> checks = initialChecks();
    const auto found = std::find_if(checks.cbegin(), checks.cend(),
                                    [&id](const DiagnosticCheck& check) { return check.id == id; });
    return found == checks.cend() || found->isCritical;
}

bool allCriticalPassed(const QList<DiagnosticCheck>& checks) {
    return std::all_of(checks.cbegin(), checks.cend(), [](const DiagnosticCheck& check) {
        return !check.isCritical || check.status.kind == DiagnosticStatus::Kind::passed;
    });
}
