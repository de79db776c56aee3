#pragma once

#include "lucore/luProcessCallback.h"

#include <cstdint>
#include <string>
#include <vector>

// Small FITS fixtures written and read with cfitsio directly, so that the
// engine is checked against an independent reader and writer.
namespace caltest {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    double exposure = -1.0;
    int xbinning = 1;
    int ybinning = 1;

    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

/// An image of one value, with its keys.
Image flat_image(int width, int height, std::uint32_t value, double exposure = -1.0,
                 int binning = 1);

/// Writes unsigned 16-bit FITS (BITPIX 16, BZERO 32768) with EXPTIME when
/// exposure >= 0 and XBINNING/YBINNING.
void write_fits(const std::string& path, const Image& image);
/// Reads the primary image and its EXPTIME, XBINNING and YBINNING; width 0 on failure.
Image read_fits(const std::string& path);

/// Records what the engine reports; cancels once `cancel_after` steps were made.
class Recorder : public luProcessCallback {
public:
    void step() override { ++steps; }
    void message(const std::string& text) override { messages.push_back(text); }
    bool cancelled() override { return cancel_after >= 0 && steps >= cancel_after; }

    int steps = 0;
    int cancel_after = -1;
    std::vector<std::string> messages;
};

} // namespace caltest
