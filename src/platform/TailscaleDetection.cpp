#include "platform/TailscaleDetection.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {
// Searching the PATH costs a stat per folder; a burst of status requests
// asks the same question many times a second.
constexpr int kAnswerLifetimeMs = 5000;
} // namespace

bool isTailscaleInstalled() {
    static bool installed = false;
    static QDeadlineTimer fresh; // starts expired
    if (fresh.hasExpired()) {
        installed = !QStandardPaths::findExecutable(QStringLiteral("tailscale")).isEmpty();
        fresh.setRemainingTime(kAnswerLifetimeMs);
    }
    return installed;
}
