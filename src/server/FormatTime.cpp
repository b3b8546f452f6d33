#include "server/FormatTime.h"

QString formatTime(double seconds) {
    const int whole = static_cast<int>(seconds);
    const int minutes = whole / 60;
    return QString::asprintf("%d:%02d", minutes, whole - 60 * minutes);
}

QString formatUptime(double seconds) {
    const qint64 whole = static_cast<qint64>(seconds);
    if (whole >= 3600) {
        return QString::asprintf("%lldh %lldm %llds", whole / 3600, (whole % 3600) / 60,
                                 whole % 60);
    }
    if (whole < 60)
        return QString::asprintf("%llds", whole % 60);
    return QString::asprintf("%lldm %llds", whole / 60, whole % 60);
}
