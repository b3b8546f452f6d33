#pragma once

#include <QLoggingCategory>

// The windows' own diagnostics.
// Debug messages are off unless QT_LOGGING_RULES turns "tarvik.ui.debug" on.
// The fixed console lines never go through it.
Q_DECLARE_LOGGING_CATEGORY(uiLog)
