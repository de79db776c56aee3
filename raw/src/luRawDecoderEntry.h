#pragma once

#include "lucam/luRawFile.h"

#include <string>

// LibRaw, with the libraries it brings, lives in a module of its own that
// lucam loads on the first raw file, so that programs that read no camera raw
// never load it. The module hands lucam this table of its entry points.
namespace lucam {

struct DecoderEntry {
    bool (*open)(luRawFile& file, std::string path, luRawFile::bayer_opt opt);
    unsigned short* (*image_rgb)(luRawFile& file);
    unsigned short* (*decode_file)(luRawFile& file, std::string path, luRawFile::bayer_opt opt);
};

/// The module's table, loaded on the first call; null, with the loader's
/// reason in `problem`, when the module or LibRaw cannot be loaded.
const DecoderEntry* decoder_entry(std::string& problem);

} // namespace lucam

extern "C" const lucam::DecoderEntry* lu_raw_decoder_entry();
