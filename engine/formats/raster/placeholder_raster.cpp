// Placeholder until the raster readers land: nothing opens, nothing is written.
#include "lucore/luImageFileBmp.h"
#include "lucore/luImageFileJpg.h"
#include "lucore/luImageFileTiff.h"
#include "model/luWriters.h"

// False is the loaders' answer for pixels that could not be read; the buffer is left untouched.
bool luImageBodyJpg::load(const std::string&) { return false; }
luImageFileJpg::luImageFileJpg(const std::string& path) : luImageFileRgb(path) {}
// The same value luImageFileRaw::exposure returns when the header has no exposure time.
double luImageFileJpg::exposure() { return -1.0; }
bool luImageFileJpg::save(const std::string& path, luImageOptions* o) { return save_restoring(path, o); }
bool luImageBodyBmp::load(const std::string&) { return false; }
bool luImageFileBmp::save(const std::string& path, luImageOptions* o) { return save_restoring(path, o); }
bool luImageBodyTiff::load(const std::string&) { return false; }
luImageFileTiff::luImageFileTiff(const std::string& path) : luImageFileRgb16(path) {}
luImageBody* luImageFileTiff::body() { return luImageFileRgb16::body(); }
bool luImageFileTiff::save(const std::string& path, luImageOptions* o) { return save_restoring(path, o); }
// Adds no pairs, so the header keeps whatever it already held.
void luImageHeaderExif::read(const std::string&) {}
bool lu_write_jpeg(luImageBodyAdapter&, const std::string&) { return false; }
// luTiffWriter.cpp defines this same function, so a program can link only one of the two.
bool lu_write_tiff(luImageBodyAdapter&, const std::string&) { return false; }
bool lu_write_bmp(luImageBodyAdapter&, const std::string&) { return false; }
