#include "lucore/luImageStacker.h"

#include "calibration/luComputedAdapter.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

/// Opens `path` and takes its 8-bit colour pixels; false when either fails.
bool open_rgb(const std::string& path, std::unique_ptr<luImageFile>& file,
              std::unique_ptr<luImageBodyAdapter>& adapter, unsigned char*& rgb) {
    file.reset(luImageFile::open(path));
    if (!file)
        return false;
    adapter = std::make_unique<luImageBodyAdapter>(file.get());
    rgb = adapter->rgb_buffer();
    return rgb != nullptr;
}

} // namespace

bool luImageStacker::diff_images(const std::string& a, const std::string& b,
                                 const std::string& out) {
    std::unique_ptr<luImageFile> file_a, file_b;
    std::unique_ptr<luImageBodyAdapter> adapter_a, adapter_b;
    unsigned char *pa = nullptr, *pb = nullptr;
    if (!open_rgb(a, file_a, adapter_a, pa)) {
        message("Cannot open " + a);
        return false;
    }
    if (!open_rgb(b, file_b, adapter_b, pb)) {
        message("Cannot open " + b);
        return false;
    }
    if (file_a->xdim() != file_b->xdim() || file_a->ydim() != file_b->ydim()) {
        message("Error, images must have same x and y dimensions");
        return false;
    }
    const std::size_t samples = 3 * std::size_t(file_a->xdim()) * std::size_t(file_a->ydim());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        pa[i] = static_cast<unsigned char>(std::abs(int(pa[i]) - int(pb[i])));
        sum += pa[i];
    }
    if (sum != 0)
        message(" >>> " + a + " is different from " + b + ", see " + out);
    luComputedAdapter adapter(file_a.get(), pa);
    adapter.save(out);
    return true;
}
