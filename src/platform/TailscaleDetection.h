#pragma once

// Whether the Tailscale client is installed: a `tailscale` executable on
// the PATH. The answer is kept for a few seconds.
bool isTailscaleInstalled();
