#include "app/control/ControlLogging.h"

Q_LOGGING_CATEGORY(controlLog, "tarvik.app.control", QtInfoMsg)
