// Mutation sweep of the FITS reader: for every file, `--mutants` copies with a
// few random bytes changed are opened and their pixels read, each in a child
// process, so that a crash or a hang is counted instead of ending the sweep.
#include "lufits/luFitsFile.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// These values double as the child's exit status, the only thing it reports back to the parent.
enum Outcome { read_whole = 0, pixels_refused = 1, open_refused = 2 };

struct Counts {
    int read = 0, pixels_refused = 0, open_refused = 0, crashes = 0, hangs = 0;
};

/// What the reader does with the file at `path`, as the child's exit status.
[[noreturn]] void read_in_child(const std::string& path, unsigned seconds) {
    ::alarm(seconds);
    // The child leaves through _exit(), which does not flush stdio. Table text still buffered in
    // the parent when it forked is therefore not printed a second time.
    luFitsFile fits;
    if (!fits.open(path, true))
        ::_exit(open_refused);
    // Colour images are read as 16-bit samples and others as 32-bit; a null result counts as
    // refused pixels. The unique_ptr frees the array.
    const bool ok = fits.is_colour()
                        ? std::unique_ptr<unsigned short[]>(fits.image_short()) != nullptr
                        : std::unique_ptr<std::uint32_t[]>(fits.image_long()) != nullptr;
    ::_exit(ok ? read_whole : pixels_refused);
}

// Replaces the whole content of the shared memory file. Truncating first removes the tail of a
// longer file written before.
bool write_all(int fd, const std::vector<char>& bytes) {
    if (::ftruncate(fd, 0) != 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pwrite may write less than asked, so the loop continues from `done` until every byte is
        // in place.
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

/// Runs one mutant; false when it could not be run at all.
bool run(int fd, const std::string& path, const std::vector<char>& bytes, unsigned seconds,
         Counts& counts, std::vector<char>& crashed) {
    if (!write_all(fd, bytes))
        return false;
    // Each mutant gets a fresh process, so damage done by one cannot reach the next or the sweep
    // itself.
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
        read_in_child(path, seconds);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal ended the child. SIGALRM comes from the alarm it set for itself and means a hang;
    // any other signal is a crash. Both keep their bytes, and a later one replaces an earlier one.
    if (WIFSIGNALED(status)) {
        (WTERMSIG(status) == SIGALRM ? counts.hangs : counts.crashes) += 1;
        crashed = bytes;
    } else if (WEXITSTATUS(status) == read_whole) {
        ++counts.read;
    } else if (WEXITSTATUS(status) == pixels_refused) {
        ++counts.pixels_refused;
    } else {
        ++counts.open_refused;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Random byte mutants of FITS files through open and pixel read"};
    std::vector<std::string> files;
    int mutants = 3000, max_bytes = 4;
    unsigned seed = 1, seconds = 20;
    std::string keep;
    app.add_option("files", files, "FITS files")->required()->check(CLI::ExistingFile);
    app.add_option("--mutants", mutants, "Mutants per file")->check(CLI::PositiveNumber);
    app.add_option("--bytes", max_bytes, "At most this many bytes changed per mutant")
        ->check(CLI::Range(1, 64));
    app.add_option("--seed", seed, "Random seed");
    app.add_option("--timeout", seconds, "Seconds before a mutant counts as a hang");
    app.add_option("--keep", keep,
                   "Write the last crashing mutant of each file here, with a suffix");
    CLI11_PARSE(app, argc, argv);

    const int fd = ::memfd_create("fits-sweep", MFD_CLOEXEC);
    if (fd < 0) {
        std::perror("memfd_create");
        return 1;
    }
    // The child inherits the descriptor under the same number, so this path leads to the same
    // memory file there. Close-on-exec does not interfere, as nothing calls exec.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // One generator runs through all files, so a file's mutants depend on the seed and also on the
    // files and options before it.
    std::mt19937 random(seed);
    int total_crashes = 0;
    std::printf("file\tmutants\tread\tpixels refused\topen refused\tcrashes\thangs\n");
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> original{std::istreambuf_iterator<char>(in), {}};
        // Also protects the range below: for an empty file, size() - 1 would wrap to a huge
        // number.
        if (original.empty())
            continue;
        Counts counts;
        std::vector<char> crashed;
        std::uniform_int_distribution<std::size_t> where(0, original.size() - 1);
        std::uniform_int_distribution<int> how_many(1, max_bytes), value(0, 255);
        for (int m = 0; m < mutants; ++m) {
            std::vector<char> bytes = original;
            // Positions can repeat and a new value can equal the old one, so a mutant may differ
            // in fewer bytes than were drawn, or in none.
            for (int n = how_many(random); n > 0; --n)
                bytes[where(random)] = static_cast<char>(value(random));
            if (!run(fd, path, bytes, seconds, counts, crashed)) {
                std::perror(file.c_str());
                return 1;
            }
        }
        std::printf("%s\t%d\t%d\t%d\t%d\t%d\t%d\n", file.c_str(), mutants, counts.read,
                    counts.pixels_refused, counts.open_refused, counts.crashes, counts.hangs);
        std::fflush(stdout);
        // The suffix is the number of failures before this file: the first failing file gets
        // ".0.fit", and if it failed 3 times the next gets ".3.fit". Names cannot collide, because
        // a file with something to keep raises the total by at least one.
        if (!keep.empty() && !crashed.empty()) {
            std::ofstream out(keep + "." + std::to_string(total_crashes) + ".fit",
                              std::ios::binary);
            out.write(crashed.data(), std::streamsize(crashed.size()));
        }
        total_crashes += counts.crashes + counts.hangs;
    }
    // 2 reports crashes or hangs, while 1 is returned when the sweep itself could not run.
    return total_crashes == 0 ? 0 : 2;
}
