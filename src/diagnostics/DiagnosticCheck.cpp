#include "diagnostics/DiagnosticCheck.h"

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
    const auto row = [](CheckId check, const char16_t* name, const char16_t* description,
                        bool canAutoFix, bool isCritical) {
        return DiagnosticCheck{checkIdName(check),
                               QString::fromUtf16(name),
                               QString::fromUtf16(description),
                               DiagnosticStatus::pending(),
                               canAutoFix,
                               isCritical,
                               check};
    };
    return {
        row(CheckId::sshDaemon, u"Remote Login", u"SSH daemon is running and accepting connections",
            false, true),
        row(CheckId::sshDirectory, u"SSH Directory",
            u"~/.ssh directory exists with correct permissions", true, true),
        row(CheckId::authorizedKeys, u"Authorized Keys", u"SSH authorized_keys file is configured",
            true, true),
        row(CheckId::server, u"Tarvik Server", u"Eternal Terminal server is running", true, true),
        row(CheckId::network, u"Network", u"Your Mac is accessible on the network", false, true),
        row(CheckId::tailscale, u"Tailscale", u"Connect from anywhere with Tailscale", false,
            false),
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
