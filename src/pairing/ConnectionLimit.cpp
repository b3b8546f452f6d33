#include "pairing/ConnectionLimit.h"

#include <algorithm>

int connectionLimitFor(long openFileLimit) {
    const long spare = std::max(0L, openFileLimit - kReservedDescriptors);
    return int(std::clamp(spare / kDescriptorsPerConnection, long(kMinConnections),
                          long(kMaxConnections)));
}
