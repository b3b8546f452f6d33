#include "platform/UserName.h"

#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>

namespace {
QString lookUpLoginName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}
} // namespace

QString currentLoginName() {
    // The real uid cannot change while we run; reading the password
    // database once spares every status request a file read.
    static const QString name = lookUpLoginName();
    return name;
}

std::optional<QString> loginNameOf(quint32 uid) {
    if (const passwd* entry = ::getpwuid(uid); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return std::nullopt;
}

std::optional<QString> currentLoginShell() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell);
    return std::nullopt;
}
