#include "platform/PlatformLogging.h"

Q_LOGGING_CATEGORY(platformLog, "tarvik.platform", QtInfoMsg)
