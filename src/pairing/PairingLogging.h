#pragma once

#include <QLoggingCategory>

// The pairing listener's own diagnostics: where each request goes.
// Debug messages are off unless QT_LOGGING_RULES turns "tarvik.pairing.debug" on.
// The fixed console lines never go through it.
Q_DECLARE_LOGGING_CATEGORY(pairingLog)
