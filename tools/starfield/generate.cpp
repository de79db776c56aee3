/*
 * Runs one job from parameters to files on disk. generate fixes the name prefix, makes the
 * folders, builds the scene and the sensor once, and lists a name and time for each frame. Worker
 * threads then build the frames from that read-only data: source signal, response, dark and hot
 * counts, binning, noise, and last the FITS file. Noise streams depend on the seed, kind and frame
 * number, so the thread count does not change the pixels. The truth file is written once all
 * frames have succeeded.
 */
#include "generate.h"

#include "fitsout.h"
#include "random.h"
#include "scene.h"
#include "sensor.h"
#include "truth.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <thread>

namespace starfield {

namespace {

// The kind is added to this, giving streams 10 to 13, clear of 1, 2 and 3 used for the catalogue,
// geometry and hot pixels.
constexpr std::uint64_t noise_stream = 10;

std::string date_obs(const Params& p, int k) {
    const auto start =
        std::chrono::sys_days{std::chrono::year{2026} / 1 / 15} + std::chrono::hours{21};
    // Frames start one exposure plus 5 s apart, rounded to whole seconds: at 60 s, k = 1 starts at
    // 21:01:05.
    const std::time_t t = std::chrono::system_clock::to_time_t(start) +
                          static_cast<std::time_t>(std::llround(k * (p.exposure + 5.0)));
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000", &utc);
    return text;
}

std::string file_name(const Params& p, int k) {
    char number[16];
    std::snprintf(number, sizeof number, "_%04d.fit", k + 1);
    return p.prefix + number;
}

/// Mean of the Poisson part of each sensor pixel (signal, dark current, hot pixels).
std::vector<float> expected_counts(const Params& p, const Sensor& s, std::vector<float> signal) {
    // The response scales only the light from the source, so it comes before the dark and hot
    // counts.
    if (!s.response.empty())
        for (std::size_t i = 0; i < signal.size(); ++i)
            signal[i] *= s.response[i];
    const bool dark = p.kind != Kind::light || p.signatures;
    const auto dark_counts = static_cast<float>(dark ? p.dark_current * p.exposure : 0.0);
    for (float& v : signal)
        v += dark_counts;
    for (const HotPixel& h : s.hot)
        signal[std::size_t(h.y) * p.width + h.x] += static_cast<float>(h.rate * p.exposure);
    return signal;
}

/// The noiseless signal before the camera: sky and stars for lights, the
/// flat-field lamp for flats, nothing for bias and dark frames.
std::vector<float> source_signal(const Params& p, const Scene& scene, int k) {
    if (p.kind == Kind::light)
        return render_signal(p, scene, k);
    const float level = p.kind == Kind::flat ? static_cast<float>(p.level) : 0.0f;
    return std::vector<float>(std::size_t(p.width) * p.height, level);
}

/// Block means of binning x binning sensor pixels.
std::vector<float> bin(const Params& p, const std::vector<float>& img) {
    const int b = p.binning;
    if (b == 1)
        return img;
    // Columns and rows that do not fill a block are dropped: a width of 1025 with b = 2 gives 512.
    const int w = p.width / b, h = p.height / b;
    std::vector<float> out(std::size_t(w) * h);
    const float scale = 1.0f / static_cast<float>(b * b);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float sum = 0;
            for (int j = 0; j < b; ++j)
                for (int i = 0; i < b; ++i)
                    sum += img[std::size_t(y * b + j) * p.width + x * b + i];
            out[std::size_t(y) * w + x] = sum * scale;
        }
    return out;
}

void add_noise(const Params& p, int k, std::vector<float>& counts) {
    Random rng(p.seed, noise_stream + static_cast<std::uint64_t>(p.kind), k);
    const bool pedestal = p.kind != Kind::light || p.signatures;
    const double bias = pedestal ? p.bias : 0.0;
    for (float& v : counts) {
        const double adu = bias + rng.poisson(v) + p.read_noise * rng.normal();
        // Whole ADU within 16 bits for every bitpix, which lets write_fits convert to unsigned
        // short without overflow.
        v = static_cast<float>(std::clamp(std::round(adu), 0.0, 65535.0));
    }
}

std::string make_frame(const Params& p, const Scene& scene, const Sensor& sensor, int k,
                       const FrameRecord& rec) {
    // Kept unchanged, as expected_counts works on a copy: the true sky below comes from it without
    // response, dark counts or noise.
    const std::vector<float> signal = source_signal(p, scene, k);
    // Binning comes before noise, so read noise applies once to each output pixel and is not
    // averaged down.
    std::vector<float> counts = bin(p, expected_counts(p, sensor, signal));
    add_noise(p, k, counts);
    const FitsKeys keys{p.exposure, rec.date_obs, p.binning,
                        p.kind == Kind::light ? p.object : names_of(p.kind).prefix,
                        names_of(p.kind).imagetyp};
    const int w = p.width / p.binning, h = p.height / p.binning;
    std::string error = write_fits((std::filesystem::path(p.out) / rec.file).string(), counts, w, h,
                                   p.bitpix, keys);
    if (error.empty() && !p.truth_sky.empty())
        error = write_fits((std::filesystem::path(p.truth_sky) / rec.file).string(), bin(p, signal),
                           w, h, -32, keys);
    return error;
}

Scene scene_for(const Params& p) {
    if (p.kind == Kind::light)
        return make_scene(p);
    Scene scene;
    scene.frames.resize(p.count);
    return scene;
}

/// Runs make_frame for every frame on a few threads; the first error in frame order wins.
std::string make_frames(const Params& p, const Scene& scene, const Sensor& sensor,
                        const std::vector<FrameRecord>& records) {
    std::vector<std::string> errors(records.size());
    std::atomic<int> next{0};
    // Each index is handed out once, so a worker writes errors[k] without a lock.
    auto work = [&] {
        for (int k = next++; k < static_cast<int>(records.size()); k = next++)
            errors[k] = make_frame(p, scene, sensor, k, records[k]);
    };
    const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    // With threads = 0, 16 cores and 3 frames this gives min(16, 8) = 8, then 3. The calling
    // thread is one of them, so the loop starts n - 1 others.
    const int n = std::clamp(p.threads > 0 ? p.threads : static_cast<int>(std::min(hw, 8u)), 1,
                             std::max(p.count, 1));
    std::vector<std::thread> pool;
    for (int i = 1; i < n; ++i)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
    for (const std::string& e : errors)
        if (!e.empty())
            return e;
    return {};
}

} // namespace

int generate(const Params& given) {
    Params p = given;
    if (p.prefix.empty())
        p.prefix = names_of(p.kind).prefix;
    std::error_code ec;
    // ec is not looked at: a folder that cannot be made shows up as a write error of a frame.
    std::filesystem::create_directories(p.out, ec);
    if (!p.truth_sky.empty())
        std::filesystem::create_directories(p.truth_sky, ec);
    const Scene scene = scene_for(p);
    const Sensor sensor = make_sensor(p, p.kind == Kind::flat || p.signatures);
    std::vector<FrameRecord> records;
    for (int k = 0; k < p.count; ++k)
        records.push_back({file_name(p, k), date_obs(p, k)});
    std::string error = make_frames(p, scene, sensor, records);
    if (error.empty())
        error = write_truth(p, scene, sensor, records);
    if (!error.empty()) {
        std::cerr << "lustarfield: " << error << "\n";
        return 1;
    }
    return 0;
}

} // namespace starfield
