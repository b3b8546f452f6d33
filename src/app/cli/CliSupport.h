#pragma once

#include "app/cli/ControlClient.h"
#include "app/control/ControlEndpoint.h"

#include <optional>

// What every command does first and last: reach the program, send one
// request, report a failure in one line.
namespace CliSupport {

// Sends the request and returns the JSON of its "ok", or prints the error
// or the missing reply and returns nothing.
std::optional<QByteArray> ask(ControlClient& client, ControlCommand command,
                              const QString& argument = {});

// The same for a request sent earlier with ControlClient::send(): the
// program answers requests in the order they came.
std::optional<QByteArray> awaitAnswer(ControlClient& client);

// Connects; when the program cannot be reached, prints why and returns false.
bool connect(ControlClient& client, const ControlEndpoint& endpoint);

// Connects and asks; when the program cannot be reached, prints why (how
// to start it, when none runs) and returns nothing.
std::optional<QByteArray> connectAndAsk(ControlClient& client, const ControlEndpoint& endpoint,
                                        ControlCommand command);

// stop and quit: connects, or tells that no TarvikMac runs (nothing is
// left to do, so the caller exits 0), or prints why it cannot reach it.
enum class Reach { connected, noneRunning, failed };
Reach connectUnlessNoneRuns(ControlClient& client, const ControlEndpoint& endpoint);

// Prints that the reply made no sense; the exit status for that case.
int badReply();

// Asks `question` on the terminal: true when the answer is "y" or "yes".
// Otherwise prints `declined`, or `noTerminal` when there is none to ask on,
// and returns false.
bool confirm(const QString& question, const QString& noTerminal, const QString& declined);

} // namespace CliSupport
