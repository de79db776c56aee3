#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

/// A JPEG frame: its size and, when decoded, its pixels as blue, green, red
/// (grey replicated into all three samples), the top row first. Without a
/// readable frame the size is -1 and `message` holds libjpeg's reason.
struct luJpegImage {
    std::unique_ptr<unsigned char[]> pixels;
    int xdim = -1;
    int ydim = -1;
    std::string message;
};

/// Reads the frame header of the JPEG in `file` (of `file_bytes` bytes, which
/// bound the pixels it can claim), and with `pixels` decodes it whole: a
/// file that ends before its last row gives no pixels.
luJpegImage lu_read_jpeg(std::FILE* file, std::int64_t file_bytes, bool pixels);
