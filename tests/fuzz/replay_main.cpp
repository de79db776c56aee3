// Feeds saved inputs to a fuzz target's entry point, as libFuzzer does with a
// corpus, in builds without libFuzzer. Arguments are files or folders (every
// regular file directly inside, in name order). Each input is named before it
// runs, so that a crash names its input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// As the fuzzing runs do: cfitsio attempts absurd allocations on garbage
// headers and copes when they fail.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs_of(const fs::path& arg) {
    std::error_code ec;
    if (!fs::is_directory(arg, ec))
        return {arg};
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(arg, ec))
        if (entry.is_regular_file(ec))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

bool replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::printf("%s (%zu bytes)\n", file.c_str(), bytes.size());
    std::fflush(stdout);
    // A non-null pointer even for an empty input, as libFuzzer passes.
    static const std::uint8_t none = 0;
    const auto* data = bytes.empty() ? &none : reinterpret_cast<const std::uint8_t*>(bytes.data());
    LLVMFuzzerTestOneInput(data, bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }
    std::size_t count = 0;
    bool read_all = true;
    for (int i = 1; i < argc; ++i)
        for (const fs::path& file : inputs_of(argv[i])) {
            read_all = replay(file) && read_all;
            ++count;
        }
    std::printf("%zu inputs replayed\n", count);
    if (count == 0)
        std::fprintf(stderr, "no inputs found\n");
    return read_all && count > 0 ? 0 : 1;
}
