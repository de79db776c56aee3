// Placeholder until AVI reading lands: nothing opens.
#include "lucore/luImageFileAvi.h"

class luAviFile {};

luImageBodyAvi::luImageBodyAvi(luImageFile* file) : luImageBodyRgb16(file) {}
luImageBodyAvi::~luImageBodyAvi() = default;
// Returns false without looking at the path, so the RGB16 base is never given pixels from here.
bool luImageBodyAvi::load(const std::string&) { return false; }
bool luImageBodyAvi::decode_frame() { return false; }
int luImageBodyAvi::select_frame(int) { return -1; }
int luImageBodyAvi::frame_index() { return -1; }
// A count of 0 agrees with the index of -1: a loop over the frames runs no times.
int luImageBodyAvi::frame_count() { return 0; }
bool luImageFileAvi::save(const std::string&, luImageOptions*) { return false; }
int luImageFileAvi::frame_index() { return -1; }
int luImageFileAvi::select_frame(int) { return -1; }
int luImageFileAvi::frame_count() { return 0; }
