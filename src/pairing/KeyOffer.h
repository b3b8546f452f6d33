#pragma once

#include <QString>

// What an accepted pairing request hands to the supervisor.
struct KeyOffer {
    QString publicKey;  // one OpenSSH key line, trimmed
    QString deviceName; // X-Device-Name, or "iPhone"
};
