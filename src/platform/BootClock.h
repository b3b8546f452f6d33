#pragma once

#include <QtGlobal>

// Milliseconds on the clock that counts time the system spent suspended
// (CLOCK_BOOTTIME) and never jumps with the wall clock: deadlines that
// must pass while the machine sleeps or the program is stopped run on it.
qint64 bootClockMs();
