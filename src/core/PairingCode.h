#pragma once

#include <QString>

#include <functional>

// Six digits, each drawn uniformly from the kernel's secure random source.
QString generatePairingCode();

// The same rule over any 32-bit source, so the rejection step can be tested.
QString generatePairingCode(const std::function<quint32()>& draw);
