#pragma once

#include <QLoggingCategory>

// The program's own diagnostics: the single instance and the desktop shell.
// Debug messages are off unless QT_LOGGING_RULES turns "tarvik.app.debug" on.
// The fixed console lines never go through it.
Q_DECLARE_LOGGING_CATEGORY(appLog)
