#include "app/DesktopLauncher.h"

#include "app/StartTexts.h"
#include "platform/SystemError.h"
#include "platform/Terminal.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {
constexpr char kDesktopName[] = "tarvikmac-desktop";

QString ownDirectory() {
    // Our own file, not argv[0]: the command may have come through $PATH.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}
} // namespace

QString desktopExecutable() {
    const QString here = ownDirectory();
    for (const QString& candidate : {here + u'/' + QLatin1String(kDesktopName),
                                     here + u'/' + QStringLiteral(TARVIK_LIBEXEC_FROM_BINDIR) +
                                         u'/' + QLatin1String(kDesktopName)}) {
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    }
    return QDir::cleanPath(here + u'/' + QStringLiteral(TARVIK_LIBEXEC_FROM_BINDIR) + u'/' +
                           QLatin1String(kDesktopName));
}

std::optional<int> execDesktopProgram(int& /*argc*/, char* argv[],
                                      const std::function<AppConfig()>& /*configuration*/) {
    const QString path = desktopExecutable();
    const QByteArray file = QFile::encodeName(path);
    ::execv(file.constData(), argv);
    Terminal::writeLine(StartTexts::desktopMissing(path, systemErrorText(errno)));
    return std::nullopt;
}
