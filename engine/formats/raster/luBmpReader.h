#pragma once

#include <cstdio>
#include <memory>
#include <string>

/// Pixels of a BMP file: three samples per pixel (blue, green, red), the top
/// row of the picture first. Without pixels, `message` says why.
struct luBmpImage {
    std::unique_ptr<unsigned char[]> pixels;
    int xdim = -1;
    int ydim = -1;
    std::string message = "OK";
};

/// Reads an uncompressed BMP (1, 4, 8, 16, 24 or 32 bits per pixel, stored
/// bottom-up or top-down) from the start of `file`. Every size in the headers
/// is checked against the file's size before anything is allocated.
luBmpImage lu_read_bmp(std::FILE* file);
