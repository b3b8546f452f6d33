#pragma once

#include <QString>

// Who a wrong-code allowance belongs to, from a request's source address
// (as PairingConnection gives it). One host on IPv6 picks addresses from
// its /64 at will, so the /64 is one guesser, written "prefix::/64" (with
// its %scope when it has one); an IPv4 address is one guesser by itself.
// Text that is no address stands for itself.
QString guessingSource(const QString& address);
