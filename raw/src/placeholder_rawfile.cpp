// Placeholder until LibRaw decoding lands.
#include "lucam/luRawFile.h"

luRawFile::luRawFile() = default;
luRawFile::~luRawFile() = default;
luRawFile::bayer_opt luRawFile::default_bayer_opt() { return Debayer_gradients; }
void luRawFile::set_default_bayer_opt(bayer_opt) {}
const char* luRawFile::bayer_label(bayer_opt) { return ""; }
// Each call fails whatever the file or arguments, so a caller that tests the result stops before
// the null buffer of image_rgb().
bool luRawFile::open(std::string, bayer_opt, bool) { return false; }
unsigned short* luRawFile::image_rgb() { return nullptr; }
