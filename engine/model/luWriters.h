#pragma once

#include "lucore/luImageBodyAdapter.h"

#include <string>

// The writers of the save dispatcher. Each takes its pixels from the adapter
// (which carries the source file and the options) and returns false when
// nothing complete could be written.
bool lu_write_fits(luImageBodyAdapter& adapter, const std::string& path);
bool lu_write_jpeg(luImageBodyAdapter& adapter, const std::string& path);
bool lu_write_tiff(luImageBodyAdapter& adapter, const std::string& path);
bool lu_write_bmp(luImageBodyAdapter& adapter, const std::string& path);
