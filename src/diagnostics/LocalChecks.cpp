#include "diagnostics/LocalChecks.h"

#include "diagnostics/DiagnosticTexts.h"
#include "platform/TailscaleDetection.h"

#include <QFile>

#include <sys/stat.h>

#include <optional>

namespace {

// stat() follows links, as the existence test does: a linked ~/.ssh is
// judged by the folder it points to, not by the link's own mode bits.
std::optional<struct stat> statOf(const QString& path) {
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

QString octal(mode_t permissions) {
    return QString::number(permissions, 8);
}

mode_t permissionBits(const struct stat& info) {
    return info.st_mode & 07777;
}

QString sshDirectoryOf(const QString& homeDir) {
    return homeDir + QStringLiteral("/.ssh");
}

} // namespace

std::optional<uint> sshDirectoryMode(const QString& homeDir) {
    // One stat serves every question about the folder.
    const auto info = statOf(sshDirectoryOf(homeDir));
    if (!info || !S_ISDIR(info->st_mode))
        return std::nullopt;
    return permissionBits(*info);
}

DiagnosticStatus checkSSHDirectory(const QString& homeDir) {
    const std::optional<uint> mode = sshDirectoryMode(homeDir);
    if (!mode)
        return DiagnosticStatus::fixable(DiagnosticTexts::sshDirectoryMissing(),
                                         DiagnosticStatus::Finding::missing);
    if (*mode == kSshDirectoryMode)
        return DiagnosticStatus::passed();
    return DiagnosticStatus::fixable(DiagnosticTexts::sshDirectoryWrongMode(octal(mode_t(*mode))),
                                     *mode);
}

DiagnosticStatus checkAuthorizedKeys(const QString& homeDir) {
    const QString directory = sshDirectoryOf(homeDir);
    // A file that is there proves its folder is: the folder is asked about
    // only to tell which of the two is missing.
    const auto info = statOf(directory + QStringLiteral("/authorized_keys"));
    if (!info) {
        return statOf(directory)
                   ? DiagnosticStatus::fixable(DiagnosticTexts::authorizedKeysMissing(),
                                               DiagnosticStatus::Finding::missing)
                   : DiagnosticStatus::fixable(DiagnosticTexts::sshDirectoryMissing(),
                                               DiagnosticStatus::Finding::missing);
    }
    const mode_t mode = permissionBits(*info);
    if (mode == 0600)
        return DiagnosticStatus::passed();
    return DiagnosticStatus::fixable(DiagnosticTexts::authorizedKeysWrongMode(octal(mode)), mode);
}

DiagnosticStatus checkServerRunning(std::optional<bool> isRunning, const QString& problem,
                                    bool isInstalled) {
    if (!isRunning)
        return DiagnosticStatus::fixable(DiagnosticTexts::serverManagerMissing());
    if (*isRunning && !problem.isEmpty())
        return DiagnosticStatus::fixable(problem);
    if (*isRunning)
        return DiagnosticStatus::passed();
    return DiagnosticStatus::fixable(DiagnosticTexts::serverNotRunning(),
                                     isInstalled ? DiagnosticStatus::Finding::serverStopped
                                                 : DiagnosticStatus::Finding::serverNotInstalled);
}

DiagnosticStatus networkStatusFor(const QString& localAddress) {
    if (localAddress == QLatin1String("127.0.0.1"))
        return DiagnosticStatus::failed(DiagnosticTexts::noNetwork());
    return DiagnosticStatus::passed(localAddress);
}

DiagnosticStatus tailscaleStatusFor(bool hasAddress, bool isInstalled) {
    if (hasAddress)
        return DiagnosticStatus::passed();
    if (isInstalled)
        return DiagnosticStatus::failed(DiagnosticTexts::tailscaleNotConnected());
    return DiagnosticStatus::failed(DiagnosticTexts::tailscaleNotInstalled());
}

DiagnosticStatus checkTailscale(const std::optional<QString>& tailscaleAddress) {
    const bool hasAddress = tailscaleAddress.has_value();
    return tailscaleStatusFor(hasAddress, !hasAddress && isTailscaleInstalled());
}
