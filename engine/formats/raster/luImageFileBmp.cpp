#include "lucore/luImageFileBmp.h"
#include "formats/raster/luBmpReader.h"

#include <cstdio>

bool luImageBodyBmp::load(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    luBmpImage image;
    if (f) {
        image = lu_read_bmp(f);
        std::fclose(f);
    } else {
        image.message = "Cannot open the file";
    }
    if (!image.pixels) {
        file()->header()->push_back("Message:", image.message);
        return false;
    }
    set_pixels(image.pixels.release(), image.xdim, image.ydim);
    return true;
}

bool luImageFileBmp::save(const std::string& path, luImageOptions* options) {
    return save_restoring(path, options);
}
