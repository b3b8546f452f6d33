#pragma once

#include <QLoggingCategory>

// The server layer's own diagnostics: etserver's start and end, settings.
// Debug messages are off unless QT_LOGGING_RULES turns "tarvik.server.debug" on.
// The fixed console lines never go through it.
Q_DECLARE_LOGGING_CATEGORY(serverLog)
