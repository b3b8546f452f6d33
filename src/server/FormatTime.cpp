#include "server/FormatTime.h"

QString formatTime(double seconds) {
    const int whole = static_cast<int>(seconds);
    const int minutes = whole / 60;
    return QString::asprintf("%d:%02d", minutes, whole - 60 * minutes);
}
