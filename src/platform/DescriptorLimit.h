#pragma once

// The process's limit on open file descriptors (RLIMIT_NOFILE).

// Raises the soft limit to the hard one, as long-running servers do, so
// that a crowd of connections finds room. Returns the soft limit in force
// afterwards.
long raiseOpenFileLimit();

// In a child between fork and exec: puts back the soft limit the process
// had before raiseOpenFileLimit(), as programs that use select() expect.
void restoreInheritedOpenFileLimit();

// The soft limit in force now; a large number when it is unlimited.
long openFileLimit();
