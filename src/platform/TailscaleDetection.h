#pragma once

// Whether the Tailscale client is installed: a `tailscale` executable on
// the PATH. Read afresh on every call.
bool isTailscaleInstalled();
