#include "platform/SystemError.h"

#include <cstring>

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString pathErrorText(const QString& path, int error) {
    return QStringLiteral("%1: %2").arg(path, systemErrorText(error));
}
