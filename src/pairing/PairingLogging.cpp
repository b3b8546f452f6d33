#include "pairing/PairingLogging.h"

Q_LOGGING_CATEGORY(pairingLog, "tarvik.pairing", QtInfoMsg)
