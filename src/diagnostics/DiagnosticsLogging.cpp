#include "diagnostics/DiagnosticsLogging.h"

Q_LOGGING_CATEGORY(diagnosticsLog, "tarvik.diagnostics", QtInfoMsg)
