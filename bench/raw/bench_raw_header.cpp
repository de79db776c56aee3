// Showing the header of a camera raw file: `lumkit header FILE` against
// LibRaw's own `raw-identify FILE`, each a process of its own with its
// output to /dev/null, on the shared sample raw files. Counters: the largest
// resident size of the process (max_rss_mb).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

const char* const samples[] = {"RAW_NIKON_D1.NEF", "canon_eos_6d.dng", "QT150_1.QTK"};

std::string sample(int index) {
    const char* dir = std::getenv("LUMKIT_TESTDATA");
    return std::string(dir && *dir ? dir : LUMKIT_TESTDATA_DIR) + "/raw/" + samples[index];
}

/// Runs the program once; its largest resident size in kB, or -1 when it failed.
long run_once(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (r != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss;
}

void time_program(benchmark::State& state, const std::vector<std::string>& argv) {
    long rss = 0;
    for (auto _ : state) {
        const long kb = run_once(argv);
        if (kb < 0) {
            state.SkipWithError((argv[0] + " failed").c_str());
            return;
        }
        rss = std::max(rss, kb);
    }
    state.counters["max_rss_mb"] = double(rss) / 1024.0;
    state.SetLabel(samples[state.range(0)]);
}

void lumkit_header(benchmark::State& state) {
    time_program(state, {LUMKIT_PROGRAM, "header", sample(int(state.range(0)))});
}

void raw_identify(benchmark::State& state) {
    time_program(state, {"/usr/bin/raw-identify", sample(int(state.range(0)))});
}

} // namespace

BENCHMARK(lumkit_header)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(raw_identify)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
