#pragma once

#include <QColor>
#include <QString>

// Whether the setup window draws dark. In this order: the
// TARVIKMAC_COLOR_SCHEME override ("dark" or "light"), the freedesktop
// appearance setting (1 dark, 2 light, 0 no preference), then the platform
// theme's palette: a dark window colour means a dark desktop.
bool prefersDarkScheme(const QString& override, int portalPreference, const QColor& windowColor);
