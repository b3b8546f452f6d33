#pragma once

#include "pairing/KeyOffer.h"

// Who keeps the key of a pairing request that passed every check. The
// listener asks before it answers the phone, so a key that could not be
// saved is never reported as a successful pairing.
class KeyOfferHandler {
public:
    // True once `offer.publicKey` is stored for `offer.deviceName`; false
    // tells the phone it was not saved. May drop the listener that asks
    // (later, not at once).
    virtual bool storeOfferedKey(const KeyOffer& offer) = 0;

protected:
    virtual ~KeyOfferHandler() = default;
};
