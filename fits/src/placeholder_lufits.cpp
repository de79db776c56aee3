// Placeholder until lufits lands.
#include "lufits/luFitsFile.h"

luFits::~luFits() = default;
// Stores the four values unchecked.
void luFitsImgParam::set_params(int bitpix, int naxis, int xdim, int ydim) { m_bitpix = bitpix; m_naxis = naxis; m_xdim = xdim; m_ydim = ydim; }
struct luFitsFile::Impl {};
luFitsFile::luFitsFile() : m_impl(nullptr) {}
luFitsFile::~luFitsFile() = default;
// Opening fails whatever the path, and the two image readers below match it by returning null, so
// a caller has to handle both results.
bool luFitsFile::open(std::string, bool) { return false; }
std::uint32_t* luFitsFile::image_long() { return nullptr; }
unsigned short* luFitsFile::image_short() { return nullptr; }
bool luFitsFile::obs_time(int&, int&, int&, int&, int&, int&) { return false; }
// Appends without looking for an equal key, so duplicates stay, in the order of the calls.
void luFitsFile::push_back(const std::string& k, const std::string& v) { m_cards.emplace_back(k, v); }
// Neither overload touches a file or its arguments; both report failure.
bool luFitsFile::saveToFile(const std::string&, std::uint32_t*, saveOptions*) { return false; }
bool luFitsFile::saveToFile(const std::string&, unsigned short*, saveOptions*) { return false; }
