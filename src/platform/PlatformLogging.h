#pragma once

#include <QLoggingCategory>

// The system layer's own diagnostics: Avahi's states, files not written.
// Debug messages are off unless QT_LOGGING_RULES turns "tarvik.platform.debug" on.
// The fixed console lines never go through it.
Q_DECLARE_LOGGING_CATEGORY(platformLog)
