#pragma once

#include "lucore/luImageBodyAdapter.h"

#include <cstdint>
#include <memory>

/// Saves pixels computed by the calibration through the save dispatcher of
/// their source file: the writers take the file's header, exposure and
/// binning, and the computed pixels instead of the file's own. The computed
/// buffer is not owned; conversions to the other pixel types are made on
/// demand with the adapter's rules.
class luComputedAdapter : public luImageBodyAdapter {
public:
    /// 32-bit monochrome values, one per pixel of `file`.
    luComputedAdapter(luImageFile* file, std::uint32_t* mono);
    /// 8-bit colour samples (blue, green, red), three per pixel of `file`.
    luComputedAdapter(luImageFile* file, unsigned char* rgb);

    unsigned short* rgb16_buffer() override;
    unsigned char* rgb_buffer() override;
    /// The computed values unchanged: the master options (0 .. 65535) map them onto themselves.
    std::uint32_t* mono_buffer() override;

private:
    std::size_t count() const;

    std::uint32_t* m_mono_src = nullptr;
    unsigned char* m_rgb_src = nullptr;
    std::unique_ptr<std::uint32_t[]> m_mono;
    std::unique_ptr<unsigned short[]> m_rgb16;
    std::unique_ptr<unsigned char[]> m_rgb;
};
