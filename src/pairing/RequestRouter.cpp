#include "pairing/RequestRouter.h"

#include "pairing/PairingTexts.h"

RequestPlan planRequest(const QString& text, const PairingSnapshot& snapshot) {
    const QString firstLine = requestFirstLine(text);
    RequestPlan plan;
    plan.route = routeRequest(firstLine);
    switch (plan.route) {
    case RequestRoute::status:
        break;
    case RequestRoute::pairing:
        plan.decision = decidePairingRequest(firstLine, text, snapshot);
        break;
    case RequestRoute::notFound:
        plan.decision.response =
            textResponse(PairingTexts::notFound(), PairingTexts::bodyNotFound());
        break;
    }
    return plan;
}
