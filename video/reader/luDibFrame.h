#pragma once

#include "luclip/luAviDll.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVFrame;
struct SwsContext;

/// A packed 24-bit bitmap (header, then blue, green, red rows bottom row
/// first, each padded to 4 bytes) made from decoded frames of any pixel format.
class luDibFrame {
public:
    luDibFrame();
    ~luDibFrame();
    luDibFrame(const luDibFrame&) = delete;
    luDibFrame& operator=(const luDibFrame&) = delete;

    /// `frame` as a width x height bitmap (scaled when its size differs); null
    /// when it cannot be converted. Valid until the next call.
    const AVIDLL_BITMAPINFOHEADER* convert(const AVFrame* frame, int width, int height);

    /// The pixel area of a width x height bitmap for the caller to fill; null
    /// when it cannot be had. bitmap() then hands it out.
    std::uint8_t* pixels(int width, int height);
    const AVIDLL_BITMAPINFOHEADER* bitmap() const {
        return reinterpret_cast<const AVIDLL_BITMAPINFOHEADER*>(m_block.get());
    }

    /// The header of a width x height bitmap of `bits` bits per pixel without palette.
    static AVIDLL_BITMAPINFOHEADER header(int width, int height, int bits);
    /// Bytes of one padded row of `bits` bits per pixel.
    static std::size_t row_bytes(int width, int bits) {
        return (std::size_t(width) * bits + 31) / 32 * 4;
    }

private:
    bool allocate(int width, int height);
    const AVFrame* to_bgr24(const AVFrame* frame, int width, int height);
    void fill_rows(const AVFrame* bgr);

    std::unique_ptr<std::uint32_t[]> m_block;
    int m_width = 0;
    int m_height = 0;
    /// What the conversion was set up for.
    struct Source {
        int format, width, height, range, space;
        bool operator==(const Source&) const = default;
    };
    SwsContext* m_sws = nullptr;
    Source m_source{-1, 0, 0, 0, 0};
    AVFrame* m_bgr = nullptr;
};
