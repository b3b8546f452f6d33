#pragma once

// Whether the Tailscale client is installed: a `tailscale` executable on
// the PATH, searched now.
bool isTailscaleOnPath();

// The same answer, kept for a few seconds: a burst of status requests asks
// it many times a second and each search costs a stat per PATH folder.
bool isTailscaleInstalled();

// Drops the kept answer, so the next call searches again (for tests that
// put a client on the PATH or take it away).
void forgetTailscaleInstalled();
