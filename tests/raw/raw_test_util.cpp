/*
 * Decodes a file through the library and offers an independent result to compare it with. decode()
 * gathers pixels, size, metadata and time into one value that no longer needs the decoder.
 * run_dcraw_emu() has LibRaw's command-line program write a PPM, which read_ppm16() then loads in
 * the same interleaved layout.
 */
#include "raw_test_util.h"

#include "testsupport.h"

#include <cstdio>
#include <fstream>
#include <mutex>

namespace rawtest {

Decoded decode(const std::string& path, luRawFile::bayer_opt opt) {
    Decoded d;
    // Held until the metadata and time are read as well, since other users share the decoder.
    std::lock_guard lock(luRawFile::decoder_mutex());
    luRawFile raw;
    if (!raw.open(path, opt, true))
        return d;
    d.samples.reset(raw.image_rgb());
    d.xdim = raw.xdim();
    d.ydim = raw.ydim();
    for (const auto& [key, value] : raw) {
        d.keys.push_back(key);
        d.meta.emplace(key, value);
    }
    d.time = raw.image_time();
    return d;
}

bool read_ppm16(const std::string& path, Ppm& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out.xdim >> out.ydim >> maxval;
    // Exactly one whitespace byte separates the header from the samples; skipping more could
    // swallow sample bytes.
    in.get();
    if (!in || magic != "P6" || maxval != 65535)
        return false;
    const std::size_t n = std::size_t(out.xdim) * out.ydim * 3;
    std::vector<unsigned char> bytes(n * 2);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    if (std::size_t(in.gcount()) != bytes.size())
        return false;
    out.rgb.resize(n);
    // PPM stores the high byte first: 0x12, 0x34 becomes 0x1234.
    for (std::size_t i = 0; i < n; ++i)
        out.rgb[i] = static_cast<unsigned short>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return true;
}

bool run_dcraw_emu(const std::string& path, luRawFile::bayer_opt opt, const std::string& out) {
    const char* quality = opt == luRawFile::Debayer_bilinear    ? "0"
                          : opt == luRawFile::Debayer_gradients ? "1"
                                                                : "3";
    // -4: linear 16-bit without auto-brightness; -o 1: sRGB; -t 0: no rotation;
    // -c 0: no maximum adjustment. No -w or -a: the camera's default multipliers.
    const auto r = lutest::run({"/usr/bin/dcraw_emu", "-4", "-q", quality, "-o", "1", "-t", "0",
                                "-c", "0", "-Z", out, path});
    return r.status == 0;
}

} // namespace rawtest
