#include "platform/TailscaleDetection.h"

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace {
constexpr int kAnswerLifetimeMs = 5000;
} // namespace

bool isTailscaleOnPath() {
    return !QStandardPaths::findExecutable(QStringLiteral("tailscale")).isEmpty();
}

namespace {
// The kept answer; main thread only.
struct InstalledCache {
    bool installed = false;
    QDeadlineTimer fresh; // starts expired
};

InstalledCache& installedCache() {
    static InstalledCache cache;
    return cache;
}
} // namespace

bool isTailscaleInstalled() {
    InstalledCache& cache = installedCache();
    if (cache.fresh.hasExpired()) {
        cache.installed = isTailscaleOnPath();
        cache.fresh.setRemainingTime(kAnswerLifetimeMs);
    }
    return cache.installed;
}

void forgetTailscaleInstalled() {
    installedCache().fresh = QDeadlineTimer();
}
