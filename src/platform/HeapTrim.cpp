#include "platform/HeapTrim.h"

#include <malloc.h>

namespace {
// The main thread's arena and one shared by all other threads.
constexpr int kArenas = 2;
} // namespace

namespace HeapTrim {

void limitArenas() {
    mallopt(M_ARENA_MAX, kArenas);
}

void releaseFreePages() {
    malloc_trim(0);
}

} // namespace HeapTrim
