#include "server/RestartBudget.h"

#include <algorithm>

std::optional<int> nextRestartDelayMs(const QList<qint64>& restartsMs, qint64 nowMs) {
    const auto recent = std::count_if(restartsMs.cbegin(), restartsMs.cend(),
                                      [nowMs](qint64 at) { return nowMs - at < kRestartWindowMs; });
    if (recent >= kMaxRestarts)
        return std::nullopt;
    return kFirstRestartDelayMs << recent;
}
