#include "lucore/luFrameMemory.h"

#include <malloc.h>

void lu_keep_freed_frames() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}
