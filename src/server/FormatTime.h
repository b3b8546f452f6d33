#pragma once

#include <QString>

// The pairing countdown's text, "%d:%02d" of whole minutes and seconds:
// 300 reads 5:00, 59 reads 0:59. Fractions are cut toward zero.
QString formatTime(double seconds);
