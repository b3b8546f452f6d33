#include "platform/UserName.h"

#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>

QString currentLoginName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}
