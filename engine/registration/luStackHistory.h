#pragma once

#include "lucore/luImageFile.h"
#include "lucore/luImageHeaderFits.h"

#include <cstddef>
#include <string>

/// What a stacked file keeps of its origin: the header of the reference
/// frame, onto which every frame was aligned (its sky coordinates hold for
/// the stack), and HISTORY cards that say how the frames were combined.
class luStackHistory {
public:
    void take_reference(luImageFile& reference);
    /// Gives `stack` the reference's header and the HISTORY of a run that
    /// combined `frames` frames with the process-wide stacking options.
    void stamp(luImageFile& stack, std::size_t frames);

private:
    luImageHeaderFits m_header;
    std::string m_reference;
};
