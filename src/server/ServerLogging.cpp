#include "server/ServerLogging.h"

Q_LOGGING_CATEGORY(serverLog, "tarvik.server", QtInfoMsg)
