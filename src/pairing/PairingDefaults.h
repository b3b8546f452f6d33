#pragma once

#include "platform/Port.h"

// The port the phone connects to for pairing and status.
inline constexpr Port kPairingPort = 8080;
// A connection must deliver its request within this time.
inline constexpr int kRequestTimeoutMs = 10'000;
// The DNS-SD service the phone browses for.
inline constexpr char kServiceType[] = "_tarvik-terminal._tcp";
