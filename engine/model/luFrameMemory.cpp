#include "lucore/luFrameMemory.h"

#include <malloc.h>

void lu_keep_freed_frames() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    // One arena for every thread: a frame freed by one thread is then reused
    // by the next that reads one, instead of each thread keeping its own.
    mallopt(M_ARENA_MAX, 1);
}
