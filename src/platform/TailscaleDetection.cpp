#include "platform/TailscaleDetection.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {
constexpr int kAnswerLifetimeMs = 5000;
} // namespace

bool isTailscaleOnPath() {
    return !QStandardPaths::findExecutable(QStringLiteral("tailscale")).isEmpty();
}

bool isTailscaleInstalled() {
    static bool installed = false;
    static QDeadlineTimer fresh; // starts expired
    if (fresh.hasExpired()) {
        installed = isTailscaleOnPath();
        fresh.setRemainingTime(kAnswerLifetimeMs);
    }
    return installed;
}
