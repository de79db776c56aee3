// Master dark and light calibration: lumkit against Siril (siril-cli) on the
// same synthetic 3000 x 2000 frames, each run as one process, with wall time
// and peak memory (wait4). Siril's steps are those of the peer harness:
// "stack dark_ rej s 100 100 -nonorm" (a plain mean) and "preprocess light_".
// The data (about 1.5 GB) goes to $LUMKIT_BENCH_DIR or a folder under /tmp.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

// Times whole lumkit and Siril processes on one shared set of generated frames and reports wall
// time and peak memory for each command. The first call of data() builds everything: frames,
// Siril's sequences and masters, then lumkit's masters, because the calibration commands read
// those masters. Each benchmark then starts a command through run(), hands its Run to report(),
// which feeds the measured seconds back as manual time and keeps the highest peak, and ends with
// finish(), which publishes the counters. Set-up therefore costs real time but does not enter the
// figures.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int frames = 20;
// 3000 x 2000 x 4 bytes is 24,000,000 bytes, about 22.9 MiB; finish() divides peaks by this.
constexpr double frame_mib = 3000.0 * 2000.0 * 4.0 / (1024.0 * 1024.0); // one 32-bit frame

struct Run {
    double seconds = 0;
    double peak_mib = 0;
    // Stays -1 when the process could not be started, so a failed spawn reads as a failure.
    int status = -1;
};

// Runs one command to its end. argv[0] must be a path, since posix_spawn does not search PATH; the
// log receives both stdout and stderr.
Run run(const std::vector<std::string>& argv, const std::string& log = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer.
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Comes after the open of descriptor 1, so that stderr follows stdout into the log; in the
    // other order it would keep the parent's stdout.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The clock starts before the spawn, so process start-up and loading count as part of the
    // command.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Run r;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 gives the usage of this one child, where getrusage would mix in the earlier ones.
        wait4(pid, &status, 0, &usage);
        // A child ended by a signal has no exit code and is reported as -1.
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Linux gives ru_maxrss in KiB, so 1024 turns it into MiB.
        r.peak_mib = usage.ru_maxrss / 1024.0;
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return r;
}

std::string bin(const std::string& name) {
    return std::string(LUMKIT_BIN_DIR) + "/" + name;
}

/// The frames, Siril's work folder with its sequences and masters, and ours.
struct Data {
    fs::path root;
    std::vector<std::string> bias, dark, flat, light, dark40;

    // The frame sets come first, as both prepare steps read them. The 40 darks get a folder of
    // their own, which keeps them out of the 20-frame dark sequence that Siril converts from the
    // whole "dark" folder.
    Data() {
        const char* env = std::getenv("LUMKIT_BENCH_DIR");
        // The variable's value is used as the folder itself; the subfolder name is added only to
        // the temporary directory.
        root = env ? fs::path(env) : fs::temp_directory_path() / "lumkit-bench-calibration";
        fs::create_directories(root / "siril" / "home");
        bias = make("bias", frames, {});
        dark = make("dark", frames, {"--exposure", "60"});
        flat = make("flat", frames, {});
        light = make("lights", frames, {"--exposure", "60", "--calibration-signatures"});
        dark40 = make("dark", 40, {"--exposure", "60", "--prefix", "dark40"});
        prepare_siril();
        prepare_ours();
    }

    std::vector<std::string> make(const std::string& kind, int count,
                                  std::vector<std::string> extra) {
        // The prefix is looked up by position: "--prefix" has to be the third extra argument with
        // its value right after it. Otherwise the kind names the folder.
        const std::string prefix = extra.size() > 2 && extra[2] == "--prefix" ? extra[3] : kind;
        const fs::path dir = root / prefix;
        std::vector<std::string> names;
        for (int k = 1; k <= count; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%04d.fit",
                          kind == "lights" ? "light" : prefix.c_str(), k);
            names.push_back((dir / name).string());
        }
        // Only the last frame is looked for, so a finished set is reused by later runs. New
        // generator options take effect once the old folder is removed.
        if (!fs::exists(names.back())) {
            std::vector<std::string> argv{bin("lustarfield"),
                                          kind,
                                          "-o",
                                          dir.string(),
                                          "--count",
                                          std::to_string(count),
                                          "--width",
                                          "3000",
                                          "--height",
                                          "2000",
                                          "--hot",
                                          "1800",
                                          "--seed",
                                          "2"};
            argv.insert(argv.end(), extra.begin(), extra.end());
            if (run(argv).status != 0)
                throw std::runtime_error("lustarfield failed");
        }
        return names;
    }

    Run siril(const std::string& name, const std::string& lines) {
        const fs::path work = root / "siril";
        const fs::path script = work / (name + ".ssf");
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before Siril starts.
        std::ofstream(script) << "requires 1.0.0\ncd " << work.string() << "\n" << lines;
        const std::string home = (work / "home").string();
        // env sets the home and XDG folders to keep the user's own Siril settings out, then
        // replaces itself with siril-cli, so the status and peak measured are Siril's.
        return run({"/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                    "XDG_CACHE_HOME=" + home + "/.cache", "/usr/bin/siril-cli", "-d", work.string(),
                    "-s", script.string()},
                   (work / (name + ".log")).string());
    }

    void prepare_siril() {
        std::string lines;
        // The "lights" folder becomes the sequence "light", which the calibration script later
        // names as light_.
        for (const char* set : {"bias", "dark", "flat", "lights"})
            lines += std::string("cd ") + (root / set).string() + "\nconvert " +
                     (std::string(set) == "lights" ? "light" : set) +
                     " -out=" + (root / "siril").string() + "\n";
        // The order matters: the flats need the master bias, and the master flat is stacked from
        // the pp_flat_ sequence that preprocess writes.
        lines += "cd " + (root / "siril").string() + "\n" +
                 "stack bias_ rej s 100 100 -nonorm -out=master_bias\n"
                 "stack dark_ rej s 100 100 -nonorm -out=master_dark\n"
                 "preprocess flat_ -bias=master_bias\n"
                 "stack pp_flat_ rej s 100 100 -nonorm -out=master_flat\n";
        if (siril("prepare", lines).status != 0)
            throw std::runtime_error("siril-cli failed, see " + (root / "siril").string());
    }

    void prepare_ours() {
        fs::create_directories(root / "ours");
        std::vector<std::string> b{bin("lumkit"), "master", "bias", "-q", "-o", ours("mbias.fit")};
        b.insert(b.end(), bias.begin(), bias.end());
        std::vector<std::string> f{bin("lumkit"), "master",          "flat",   "-q",
                                   "-o",          ours("mflat.fit"), "--bias", ours("mbias.fit"),
                                   "--dark",      ours("mdark.fit")};
        f.insert(f.end(), flat.begin(), flat.end());
        // Evaluated left to right: the dark needs the master bias and the flat needs both, and a
        // failure stops the rest.
        if (run(b).status != 0 || master_dark(dark, ours("mdark.fit")).status != 0 ||
            run(f).status != 0)
            throw std::runtime_error("lumkit master failed");
    }

    std::string ours(const std::string& name) const { return (root / "ours" / name).string(); }

    Run master_dark(const std::vector<std::string>& darks, const std::string& out) {
        std::vector<std::string> argv{bin("lumkit"), "master", "dark",   "-q",
                                      "-o",          out,      "--bias", ours("mbias.fit")};
        argv.insert(argv.end(), darks.begin(), darks.end());
        return run(argv);
    }
};

Data& data() {
    // Built on first use, inside whichever benchmark runs first.
    static Data d;
    return d;
}

void report(benchmark::State& state, const Run& r, double& peak) {
    if (r.status != 0)
        state.SkipWithError("the command failed");
    // Under UseManualTime this value is the iteration's time, so work around the command is not
    // counted.
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peak_mib);
}

void finish(benchmark::State& state, double peak) {
    state.counters["peak_MiB"] = peak;
    // A peak of 229 MiB, for example, gives about 10 frames.
    state.counters["peak_frames"] = peak / frame_mib;
}

void BM_MasterDark_lumkit(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state)
        report(state, data().master_dark(data().dark, data().ours("mdark_bench.fit")), peak);
    finish(state, peak);
}

void BM_MasterDark_siril(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state)
        report(state, data().siril("mdark", "stack dark_ rej s 100 100 -nonorm -out=bench_dark\n"),
               peak);
    finish(state, peak);
}

void BM_Calibrate_lumkit(benchmark::State& state) {
    Data& d = data();
    std::vector<std::string> argv{bin("lumkit"),
                                  "calibrate",
                                  "-q",
                                  "-o",
                                  d.ours("cal"),
                                  "--bias",
                                  d.ours("mbias.fit"),
                                  "--dark",
                                  d.ours("mdark.fit"),
                                  "--flat",
                                  d.ours("mflat.fit")};
    argv.insert(argv.end(), d.light.begin(), d.light.end());
    double peak = 0;
    for (auto _ : state)
        report(state, run(argv), peak);
    finish(state, peak);
}

void BM_Calibrate_siril(benchmark::State& state) {
    double peak = 0;
    for (auto _ : state)
        report(state,
               data().siril("calib", "preprocess light_ -dark=master_dark -flat=master_flat\n"),
               peak);
    finish(state, peak);
}

/// Peak memory of a master dark from N frames, as a multiple of one 32-bit frame.
void BM_MasterDarkMemory_lumkit(benchmark::State& state) {
    Data& d = data();
    // Takes the first N of the 40 darks, so N must not exceed 40.
    const std::vector<std::string> darks(d.dark40.begin(), d.dark40.begin() + state.range(0));
    double peak = 0;
    for (auto _ : state)
        report(state, d.master_dark(darks, d.ours("mdark_memory.fit")), peak);
    finish(state, peak);
}

BENCHMARK(BM_MasterDark_lumkit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MasterDark_siril)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Calibrate_lumkit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Calibrate_siril)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// With 10 and 40 frames side by side, peak_frames shows whether memory grows with the frame count.
BENCHMARK(BM_MasterDarkMemory_lumkit)
    ->Arg(10)
    ->Arg(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
