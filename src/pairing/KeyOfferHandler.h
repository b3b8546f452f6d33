#pragma once

#include "pairing/KeyOffer.h"

#include <functional>

// Who keeps the key of a pairing request that passed every check. The
// listener asks before it answers the phone, so a key that could not be
// saved is never reported as a successful pairing.
class KeyOfferHandler {
public:
    // Stores `offer.publicKey` for `offer.deviceName`, then calls `done`
    // once: true once it is stored, false tells the phone it was not saved.
    // `done` may come in the call or later, from the event loop. May drop
    // the listener that asks (later, not at once).
    virtual void storeOfferedKey(const KeyOffer& offer, std::function<void(bool stored)> done) = 0;

protected:
    virtual ~KeyOfferHandler() = default;
};
