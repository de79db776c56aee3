// Start-up of the command-line program beside a ten-line cfitsio header
// lister: `lumkit --version`, `lumkit header FILE` and `fits_header_lister
// FILE`, each run as a whole process, interleaved, the median of the runs.
//   bench_startup [FILE.fit] [--runs N]   (default: a 16-bit frame it writes)
#include <fitsio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times whole processes from spawn to exit and prints each command's median and its ratio to the
// first command, the cfitsio lister. main takes or writes a FITS file, builds the command list,
// then sends every command through timed_run once per round and keeps the samples per command. The
// programs are looked for in this executable's own directory, and one failed run ends the
// benchmark with exit code 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;

/// Seconds that one run of `args` took, its output thrown away; negative when it failed.
double timed_run(const std::vector<std::string>& args) {
    // The pointers borrow the strings of `args`, which must stay unchanged until the child is
    // spawned.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path; the && chain waits only for a
    // child that was started.
    const bool ran = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 &&
                     waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                     WEXITSTATUS(status) == 0;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    return ran ? took.count() : -1.0;
}

bool write_frame(const std::string& path) {
    fitsfile* f = nullptr;
    int status = 0;
    long size[2] = {640, 480};
    std::vector<unsigned short> px(std::size_t(size[0] * size[1]));
    // Values climb from 1000 to 1996 and start again: pixel 996 gets 1996, pixel 997 gets 1000.
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<unsigned short>(1000 + i % 997);
    // cfitsio calls do nothing once status holds an error, so one check at the end covers the
    // sequence; the leading ! overwrites an existing file.
    fits_create_file(&f, ("!" + path).c_str(), &status);
    fits_create_img(f, USHORT_IMG, 2, size, &status);
    fits_write_img(f, TUSHORT, 1, long(px.size()), px.data(), &status);
    fits_close_file(f, &status);
    return status == 0;
}

// Sorts its own copy, so the caller's samples keep their order. The vector must not be empty; an
// even count gives the upper middle value, index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double load_average() {
    double load = 0.0;
    return getloadavg(&load, 1) == 1 ? load : -1.0;
}

} // namespace

int main(int argc, char** argv) {
    const fs::path here = fs::canonical("/proc/self/exe").parent_path();
    std::string file;
    int runs = 51;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            file = a;
    }
    const fs::path scratch =
        fs::temp_directory_path() / ("lumkit-bench-startup-" + std::to_string(getpid()));
    if (file.empty()) {
        fs::create_directories(scratch);
        file = (scratch / "one.fit").string();
        if (!write_frame(file)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            return 1;
        }
    }
    const std::string lumkit = (here / "lumkit").string();
    // Index 0 is the base of the ratios, and the order must match `names` below.
    const std::vector<std::vector<std::string>> commands = {
        {(here / "fits_header_lister").string(), file},
        {lumkit, "--version"},
        {lumkit, "header", file},
    };
    std::vector<std::vector<double>> times(commands.size());
    std::printf("load average before: %.2f\n", load_average());
    // Rounds are the outer loop, so a drift in machine load falls on all commands alike.
    for (int r = 0; r < runs; ++r)
        for (std::size_t c = 0; c < commands.size(); ++c) {
            const double t = timed_run(commands[c]);
            if (t < 0) {
                std::fprintf(stderr, "failed: %s\n", commands[c][0].c_str());
                return 1;
            }
            times[c].push_back(t);
        }
    const double base = median(times[0]);
    const char* names[] = {"fits_header_lister FILE", "lumkit --version", "lumkit header FILE"};
    for (std::size_t c = 0; c < commands.size(); ++c)
        std::printf("%-26s median %7.2f ms  ratio %.2f\n", names[c], 1000.0 * median(times[c]),
                    median(times[c]) / base);
    std::printf("load average after: %.2f, %d runs each\n", load_average(), runs);
    std::error_code ec;
    // When FILE was given the directory was not created here, and remove_all on a missing path
    // does nothing.
    fs::remove_all(scratch, ec);
    return 0;
}
