#include "inputs.h"

#include "lucore/luImageFile.h"

#include <memory>

bool lumkit::can_open(const std::string& path) {
    std::unique_ptr<luImageFile> file(luImageFile::open(path));
    return file != nullptr;
}
