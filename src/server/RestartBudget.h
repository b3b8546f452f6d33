#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

// How often a server that ended by itself is started again: soon, at most
// kMaxRestarts times within kWindowMs, with a doubling pause; then no more,
// as a server that keeps dying would only fill the log.
inline constexpr int kMaxRestarts = 3;
inline constexpr qint64 kRestartWindowMs = 60'000;
inline constexpr int kFirstRestartDelayMs = 1000;

// The pause before the next restart, given when the earlier ones happened
// (milliseconds on a monotonic clock) and the time now; nothing once the
// budget is spent.
std::optional<int> nextRestartDelayMs(const QList<qint64>& restartsMs, qint64 nowMs);
