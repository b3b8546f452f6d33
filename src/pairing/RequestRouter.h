#pragma once

#include "pairing/PairingProtocol.h"

#include <QString>

// What one request gets. For a status request only the route: the report
// is built by the checks, and httpStatusResponse() frames it. For the others
// the whole answer.
struct RequestPlan {
    RequestRoute route = RequestRoute::notFound;
    PairingDecision decision;
};

// Routes one decoded request and decides every answer that needs no checks,
// over plain values: the listener and the fuzzer both come through here.
RequestPlan planRequest(const QString& text, const PairingSnapshot& snapshot);
