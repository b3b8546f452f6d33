#include "ui/onboarding/ColorScheme.h"

bool prefersDarkScheme(const QString& override, int portalPreference, const QColor& windowColor) {
    if (override == u"dark")
        return true;
    if (override == u"light")
        return false;
    if (portalPreference == 1)
        return true;
    if (portalPreference == 2)
        return false;
    return windowColor.lightnessF() < 0.5;
}
