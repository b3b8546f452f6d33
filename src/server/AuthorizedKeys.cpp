#include "server/AuthorizedKeys.h"

#include "platform/DurableAppend.h"
#include "platform/SystemError.h"

#include <QFileInfo>

namespace {
constexpr mode_t kSshDirMode = 0700;
constexpr mode_t kKeyFileMode = 0600;

QString stepText(FileStepError::Step step) {
    switch (step) {
    case FileStepError::Step::inspect:
        return QStringLiteral("Could not inspect");
    case FileStepError::Step::create:
        return QStringLiteral("Could not create");
    case FileStepError::Step::setPermissions:
        return QStringLiteral("Could not set permissions of");
    case FileStepError::Step::open:
        return QStringLiteral("Could not open");
    case FileStepError::Step::write:
        return QStringLiteral("Could not write to");
    case FileStepError::Step::close:
        return QStringLiteral("Could not close");
    }
    return {};
}

KeyFileError errorFor(const FileStepError& failure) {
    const QString step = stepText(failure.step);
    const QString reason = systemErrorText(failure.error);
    return {
        QStringLiteral("%1 %2: %3 (errno %4)").arg(step, failure.path, reason).arg(failure.error),
        QStringLiteral("%1 %2: %3").arg(step, QFileInfo(failure.path).fileName(), reason)};
}
} // namespace

QByteArray authorizedKeysEntry(const QString& publicKey, const QDate& date) {
    return QStringLiteral("\n# Tarvik Terminal - Added on %1\n%2\n")
        .arg(date.toString(QStringLiteral("yyyy-MM-dd")), publicKey)
        .toUtf8();
}

std::optional<KeyFileError> appendAuthorizedKey(const QString& homeDir, const QString& publicKey,
                                                const QDate& date) {
    const QString sshDir = homeDir + QStringLiteral("/.ssh");
    const QString keyFile = sshDir + QStringLiteral("/authorized_keys");
    if (const std::optional<FileStepError> failure = ensureFolder(sshDir, kSshDirMode))
        return errorFor(*failure);
    if (const std::optional<FileStepError> failure =
            appendDurably(keyFile, authorizedKeysEntry(publicKey, date), kKeyFileMode))
        return errorFor(*failure);
    return std::nullopt;
}
