#pragma once

#include "lucore/luCoreExport.h"

/// Frames of a batch are allocated and freed one after the other: this makes
/// the allocator keep their memory for the next frame instead of giving it
/// back to the system and faulting in fresh pages for every frame. Blocks of
/// up to 32 MB (a 16-bit 3000 x 2000 frame widened to 32 bits is 24 MB) come
/// from the heap, which is trimmed only when 512 MB lie free at its top, and
/// all threads share one heap, so that a frame freed by one thread serves the
/// next frame read by another; the peak stays the same. Programs call it once
/// at start, before they start threads.
LUCORE_API void lu_keep_freed_frames();
