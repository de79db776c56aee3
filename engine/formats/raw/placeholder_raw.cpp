// Placeholder until camera raw decoding lands: nothing opens.
#include "lucore/luImageFileRaw.h"

bool luImageBodyRaw::load(const std::string&) { return false; }
luImageFileRaw::luImageFileRaw(const std::string& path) : luImageFileRgb16(path) {}
double luImageFileRaw::exposure() { return -1.0; }
bool luImageFileRaw::save(const std::string& path, luImageOptions* o) { return save_direct(path, o); }
