#pragma once

#include <QString>

#include <functional>

// Six digits, each drawn uniformly from the kernel's secure random source.
QString generatePairingToken();

// The same rule over any 32-bit source, so the rejection step can be tested.
QString generatePairingToken(const std::function<quint32()>& draw);
