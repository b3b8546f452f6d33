#include "app/AppLogging.h"

Q_LOGGING_CATEGORY(appLog, "tarvik.app", QtInfoMsg)
