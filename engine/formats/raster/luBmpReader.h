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
/// bottom-up or top-down; 16- and 32-bit pixels with their bit-field masks,
/// fields narrower than 8 bits widened by repeating their bits) from the
/// start of `file`. Every size in the headers is checked against the file's
/// size before anything is allocated.
luBmpImage lu_read_bmp(std::FILE* file);

/// Every check of lu_read_bmp without decoding: the size of a file that
/// lu_read_bmp reads whole (`pixels` stays null), or the message.
luBmpImage lu_probe_bmp(std::FILE* file);
