#pragma once

#include "app/ControlClient.h"
#include "app/ControlEndpoint.h"

#include <optional>

// What every command does first and last: reach the program, send one
// request, report a failure in one line.
namespace CliSupport {

inline constexpr int kConnectTimeoutMs = 5'000;
inline constexpr int kRequestTimeoutMs = 20'000;

// Connects, or prints why not; the exit status to return in that case.
std::optional<int> connectOrExplain(ControlClient& client, const ControlEndpoint& endpoint);

// Sends the request and returns the JSON of its "ok", or prints the error
// or the missing reply and returns nothing.
std::optional<QByteArray> ask(ControlClient& client, ControlCommand command);

} // namespace CliSupport
