#pragma once

#include <QLoggingCategory>

// The checks' own diagnostics: each check's outcome.
// Debug messages are off unless QT_LOGGING_RULES turns "tarvik.diagnostics.debug" on.
// The fixed console lines never go through it.
Q_DECLARE_LOGGING_CATEGORY(diagnosticsLog)
