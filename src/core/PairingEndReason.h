#pragma once

#include <QObject>

namespace PairingEndReasons {
Q_NAMESPACE

// Why a pairing session ended; the views and the command line say so.
enum class PairingEndReason {
    paired,            // a phone's key was stored
    expired,           // the code's lifetime ran out
    cancelled,         // the user stopped it
    tooManyWrongCodes, // too many wrong codes in this session
    serverStopped,     // the server went, and the listener with it
};
Q_ENUM_NS(PairingEndReason)

} // namespace PairingEndReasons

using PairingEndReasons::PairingEndReason;
