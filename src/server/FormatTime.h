#pragma once

#include <QString>

// The pairing countdown's text, "%d:%02d" of whole minutes and seconds:
// 300 reads 5:00, 59 reads 0:59. Fractions are cut toward zero.
QString formatTime(double seconds);

// The server's uptime: "42s", "1m 1s", "1h 2m 5s"; hours are not folded
// into days (25h 1m 1s). Fractions are cut toward zero.
QString formatUptime(double seconds);
