#pragma once

// The C library's heap, for a program that idles most of its life.
namespace HeapTrim {

// Caps the number of malloc arenas. Every thread that allocates gets an
// arena of its own by default, and each keeps what it freed; the few
// threads Qt starts do too little to need one each. Call before any thread
// starts.
void limitArenas();

// Gives the pages that freed memory left in the heap back to the system,
// after a burst of allocation (a window and its scene) has been freed.
void releaseFreePages();

} // namespace HeapTrim
