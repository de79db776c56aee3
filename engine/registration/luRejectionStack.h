#pragma once

#include "lucore/luImageMatcher.h"
#include "lucore/luStackMethod.h"

#include <string>

/// Stacks the aligned frames by a combining method other than the sum: each
/// frame is read once, resampled bilinearly onto the reference grid and
/// written to a temporary file (32-bit float, NaN where the frame does not
/// reach); the
/// files are then read back in bands of rows and every pixel is combined
/// from the frames that reach it. Memory holds one band of every frame and
/// the result, whatever the number of frames.
///
/// With save_aligned the temporary files are kept as NAME_alg beside the
/// stack; otherwise they are removed, also when the run fails or is
/// cancelled. False when the stack cannot be written (reported through the
/// callback's message()); `aligned_written` is cleared when an aligned copy
/// cannot be kept.
bool lu_rejection_stack(const std::string& stacked, const luImageMatcher::aligned_list& aligned,
                        const luImageMatcher::MatcherOptions& options,
                        const luStackMethodOptions& method, luProcessCallback* callback,
                        bool& aligned_written);
