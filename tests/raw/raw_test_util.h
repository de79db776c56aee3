#pragma once

#include "lucam/luRawFile.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rawtest {

/// Samples of one decode, or empty when the decode failed.
struct Decoded {
    int xdim = -1;
    int ydim = -1;
    std::unique_ptr<unsigned short[]> samples;
    std::map<std::string, std::string> meta;
    std::vector<std::string> keys;
    long time = 0;

    unsigned short at(int row, int col, int sample) const {
        return samples[(std::size_t(row) * xdim + col) * 3 + sample];
    }
};

/// Opens and decodes `path` with `opt` under the decoder's lock.
Decoded decode(const std::string& path, luRawFile::bayer_opt opt);

/// A 16-bit binary PPM as dcraw_emu writes it, as interleaved red, green, blue.
struct Ppm {
    int xdim = 0;
    int ydim = 0;
    std::vector<unsigned short> rgb;
};
bool read_ppm16(const std::string& path, Ppm& out);

/// Runs dcraw_emu with the settings the library uses for `opt` (4, 5 or 6),
/// writing `out`; true when it succeeded.
bool run_dcraw_emu(const std::string& path, luRawFile::bayer_opt opt, const std::string& out);

/// Restores the process-wide default option when a test ends.
class DefaultOption {
public:
    DefaultOption() : m_saved(luRawFile::default_bayer_opt()) {}
    ~DefaultOption() { luRawFile::set_default_bayer_opt(m_saved); }

private:
    luRawFile::bayer_opt m_saved;
};

} // namespace rawtest
