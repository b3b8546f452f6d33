#include "platform/TailscaleDetection.h"

#include <QStandardPaths>

bool isTailscaleInstalled() {
    return !QStandardPaths::findExecutable(QStringLiteral("tailscale")).isEmpty();
}
