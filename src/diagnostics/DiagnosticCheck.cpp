#include "diagnostics/DiagnosticCheck.h"

#include <algorithm>

QList<DiagnosticCheck> initialChecks() {
    const auto row = [](const char16_t* id, const char16_t* name, const char16_t* description,
                        bool canAutoFix, bool isCritical) {
        return DiagnosticCheck{QString::fromUtf16(id),
                               QString::fromUtf16(name),
                               QString::fromUtf16(description),
                               DiagnosticStatus::pending(),
                               canAutoFix,
                               isCritical};
    };
    return {
        row(u"ssh_daemon", u"Remote Login", u"SSH daemon is running and accepting connections",
            false, true),
        row(u"ssh_dir", u"SSH Directory", u"~/.ssh directory exists with correct permissions", true,
            true),
        row(u"auth_keys", u"Authorized Keys", u"SSH authorized_keys file is configured", true,
            true),
        row(u"etserver", u"Tarvik Server", u"Eternal Terminal server is running", true, true),
        row(u"network", u"Network", u"Your Mac is accessible on the network", false, true),
        row(u"tailscale", u"Tailscale", u"Connect from anywhere with Tailscale", false, false),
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
