/*
 * Builds repeatable test pictures, hands files to ImageMagick and Pillow, and brings the library's
 * and Pillow's pixels into one form, interleaved red, green, blue bytes, so that tests can compare
 * them directly. Failures come back as values (false, null, an empty string, or `ok` left false)
 * and not as test failures, so the caller has to check them. The error header is shared by the
 * whole process and is read under its mutex.
 */
#include "raster_fixtures.h"

#include "testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace rastertest {

std::string rgb_pattern(int xdim, int ydim, int seed) {
    std::string rgb(std::size_t(xdim) * ydim * 3, '\0');
    for (int y = 0; y < ydim; ++y)
        for (int x = 0; x < xdim; ++x) {
            const std::size_t i = (std::size_t(y) * xdim + x) * 3;
            // Masking with 255 wraps the sums into byte range; with seed 0, pixel (1, 0) is 7, 63,
            // 133.
            rgb[i] = char((x * 7 + y * 3 + seed) & 255);
            rgb[i + 1] = char((x * 3 + y * 11 + 60 + seed) & 255);
            rgb[i + 2] = char((x * 13 + y * 5 + 120 + seed) & 255);
        }
    return rgb;
}

std::vector<unsigned short> rgb16_pattern(int xdim, int ydim) {
    std::vector<unsigned short> rgb(std::size_t(xdim) * ydim * 3);
    // Bits 16 to 31 of the product are kept: i = 1 gives 2654435761 >> 16 = 40503.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned short>((i * 2654435761u) >> 16);
    return rgb;
}

bool magick(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    return lutest::run(argv).status == 0;
}

Pillow pillow_read(const std::string& path, const std::string& extra) {
    lutest::TempDir dir;
    const std::string raw = dir.file("pixels.raw");
    const std::string code = "import sys\n"
                             "from PIL import Image\n"
                             "im = Image.open(sys.argv[1])\n"
                             "print(im.size[0], im.size[1], im.mode)\n"
                             "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\n" +
                             extra;
    const lutest::CommandResult r = lutest::run_python(code, {path, raw});
    Pillow p;
    if (r.status != 0)
        return p;
    // The first line of output holds size and mode, and the rest is what `extra` printed. The
    // pixels come through the raw file, so they cannot mix with this text.
    const std::size_t eol = r.out.find('\n');
    std::istringstream first(r.out.substr(0, eol));
    first >> p.xdim >> p.ydim >> p.mode;
    p.info = eol == std::string::npos ? std::string() : r.out.substr(eol + 1);
    p.rgb = lutest::read_file(raw);
    p.ok = true;
    return p;
}

std::string body_rgb(luImageFile& file) {
    luImageBody* body = file.body();
    const unsigned char* bgr = body->imageBufferRGB();
    if (!bgr)
        return {};
    std::string rgb(std::size_t(body->xdim()) * body->ydim() * 3, '\0');
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = char(bgr[i + 2]);
        rgb[i + 1] = char(bgr[i + 1]);
        rgb[i + 2] = char(bgr[i]);
    }
    return rgb;
}

std::unique_ptr<luImageFile> open(const std::string& path) {
    return std::unique_ptr<luImageFile>(luImageFile::open(path));
}

std::string error_value(const std::string& key) {
    // The value is copied into the result before the lock is released.
    std::lock_guard lock(luImageFile::errors_mutex());
    auto it = luImageFile::errors().find(key);
    return it == luImageFile::errors().end() ? std::string() : it->second;
}

Difference compare(const std::string& a, const std::string& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) {
        // 256 is above the largest possible byte difference, 255, so unequal or empty inputs
        // exceed any limit meant for real pictures.
        d.max = 256;
        return d;
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int e = std::abs(int((unsigned char)a[i]) - int((unsigned char)b[i]));
        d.max = std::max(d.max, e);
        sum += e;
    }
    d.mean = sum / double(a.size());
    return d;
}

} // namespace rastertest
