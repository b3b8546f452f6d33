#pragma once

// Whether the Tailscale client is installed: a `tailscale` executable on
// the PATH, searched now.
bool isTailscaleOnPath();

// The same answer, kept for a few seconds: a burst of status requests asks
// it many times a second and each search costs a stat per PATH folder.
bool isTailscaleInstalled();
