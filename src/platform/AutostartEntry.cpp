#include "platform/AutostartEntry.h"

#include "platform/DurableAppend.h"
#include "platform/FileReplace.h"
#include "platform/PlatformLogging.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the basedir rules make a missing configuration folder.
constexpr mode_t kFolderMode = 0700;

AutostartEntry::Outcome refused(const FileStepError& failure) {
    return {AutostartEntry::Outcome::Kind::fileSystemRefused, failure};
}

// The first word of the installed entry's Exec line, if there is one.
QString installedCommand(const QString& fileName) {
    const QString installed =
        QStandardPaths::locate(QStandardPaths::ApplicationsLocation, fileName);
    QFile file(installed);
    if (installed.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1String("Exec=")))
            return line.mid(5).section(u' ', 0, 0);
    }
    return {};
}

} // namespace

namespace AutostartEntry {

QString directory() {
    // Qt reads XDG_CONFIG_HOME but takes a relative value as it is, which
    // the basedir rules ignore.
    const QString configHome =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (QDir::isRelativePath(configHome))
        return QDir::homePath() + QStringLiteral("/.config/autostart");
    return configHome + QStringLiteral("/autostart");
}

QString path(const DesktopEntry& entry) {
    return directory() + u'/' + entry.fileName;
}

std::optional<QString> execValue(const QString& program) {
    for (const QChar c : program) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            return std::nullopt;
    }
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (const QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString value;
    if (needsQuotes) {
        QString quoted;
        for (const QChar c : program) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        value = u'"' + quoted + u'"';
    } else {
        value = program;
    }
    // The key file format's own escapes come on top of the quoting.
    value.replace(u'\\', QStringLiteral("\\\\"));
    return value.replace(u'%', QStringLiteral("%%"));
}

std::optional<QString> programCommand(const DesktopEntry& entry, const QString& runningExecutable) {
    const QString running = QFileInfo(runningExecutable).canonicalFilePath();
    const QString command = installedCommand(entry.fileName);
    if (!command.isEmpty()) {
        const QString found =
            QDir::isAbsolutePath(command) ? command : QStandardPaths::findExecutable(command);
        if (!found.isEmpty() && QFileInfo(found).canonicalFilePath() == running)
            return command;
    }
    return execValue(running.isEmpty() ? QFileInfo(runningExecutable).absoluteFilePath() : running);
}

QString text(const DesktopEntry& entry, const QString& command) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=") +
           entry.name + QStringLiteral("\nComment=") + entry.comment + QStringLiteral("\nExec=") +
           command + QStringLiteral("\nIcon=") + entry.icon +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

Outcome apply(const DesktopEntry& entry, bool enabled, const QString& runningExecutable) {
    const QString file = path(entry);
    if (!enabled) {
        // Looked at first: a read-only disk refuses even the unlink of
        // nothing. No folder (or a file in its place) holds no entry.
        const QByteArray native = QFile::encodeName(file);
        struct stat info = {};
        if (::lstat(native.constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            return {};
        if (::unlink(native.constData()) == 0 || errno == ENOENT)
            return {};
        return refused({FileStepError::Step::remove, file, errno});
    }
    const std::optional<QString> command = programCommand(entry, runningExecutable);
    if (!command)
        return {Outcome::Kind::unsafePath, std::nullopt};
    if (const std::optional<FileStepError> failure = ensureFolder(directory(), kFolderMode))
        return refused(*failure);
    // Every write checked before the rename (QSaveFile in Qt 6.4 renames an
    // empty file over the entry when the disk is full).
    const ReplaceResult written = writeFileAtomically(file, text(entry, *command).toUtf8(), 0644);
    if (written.outcome == ReplaceResult::Outcome::replaced)
        return {};
    qCWarning(platformLog).noquote()
        << file << written.failure->step << systemErrorText(written.failure->error);
    return refused(*written.failure);
}

} // namespace AutostartEntry
