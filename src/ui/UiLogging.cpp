#include "ui/UiLogging.h"

Q_LOGGING_CATEGORY(uiLog, "tarvik.ui", QtInfoMsg)
