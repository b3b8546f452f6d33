#pragma once

#include <QLoggingCategory>

// The control socket's own diagnostics, a part of "tarvik.app" of its own
// since the folder sits below the program's: the requests it takes and
// refuses. Debug messages are off unless QT_LOGGING_RULES turns
// "tarvik.app.control.debug" on.
Q_DECLARE_LOGGING_CATEGORY(controlLog)
