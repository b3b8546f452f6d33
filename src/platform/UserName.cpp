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
