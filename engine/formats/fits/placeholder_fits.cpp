// Placeholder until the FITS classes land.
#include "lucore/luImageFileFits.h"
#include "lufits/luFitsFile.h"
#include "model/luWriters.h"

// Both buffers are handed out with no choice between colour and mono, since load() below fills
// neither.
unsigned short* luImageBodyFits2::imageBufferRGB16() { return m_colour.data(); }
std::uint32_t* luImageBodyFits2::imageBufferMonochrome() { return m_mono.data(); }
double luImageBodyFits2::min_value() { return 0; }
double luImageBodyFits2::max_value() { return 0; }
// Both outputs are set, so the caller does not read uninitialised values.
void luImageBodyFits2::scanMinMax(double& min, double& max) { min = max = 0; }
int luImageBodyFits2::xdim() { return -1; }
int luImageBodyFits2::ydim() { return -1; }
bool luImageBodyFits2::is_signed() { return false; }
void luImageBodyFits2::set_gamma(double) {}
void luImageBodyFits2::set_scale(double) {}
// v stays as the caller left it, so the result has to be tested before v is used.
bool luImageBodyFits2::pixelValueL(int, int, std::uint32_t&) { return false; }
bool luImageBodyFits2::pixelValueRGB16(int, int, unsigned short&, unsigned short&, unsigned short&) { return false; }
bool luImageBodyFits2::load() { return false; }
// The path is kept but not opened; m_fits is still created, so it is not null.
luImageFileFits::luImageFileFits(const std::string& path) : m_path(path), m_fits(new luFitsFile) {}
luImageFileFits::~luImageFileFits() = default;
luImageHeader* luImageFileFits::header() { return &m_header; }
// Returns the member without loading it; the file object keeps ownership.
luImageBody* luImageFileFits::body() { return &m_body; }
int luImageFileFits::xdim() { return -1; }
int luImageFileFits::ydim() { return -1; }
// Negative, so it cannot be taken for a real exposure of 0 seconds.
double luImageFileFits::exposure() { return -1.0; }
void luImageFileFits::set_gamma(double) {}
void luImageFileFits::set_scale(double) {}
bool luImageFileFits::save(const std::string&, luImageOptions*) { return false; }
bool lu_write_fits(luImageBodyAdapter&, const std::string&) { return false; }
