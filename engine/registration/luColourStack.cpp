/*
 * Stacks a colour run as three monochrome runs and merges the results. The constructor makes a
 * hidden folder with one sink per colour, add() splits each frame into planes and passes them on
 * with the same transform, and finish() completes the sinks before combine() reads their files
 * back. When nothing is to be saved or the folder cannot be made, the sinks stay null and add()
 * does nothing; finish() then returns true in the first case and reports a failure in the second.
 */
#include "registration/luColourStack.h"

#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveCheck.h"
#include "sequence/luColourProxy.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const channel_names[3] = {"red", "green", "blue"};

/// A fresh hidden folder beside the stack; "" when none could be made.
std::string make_folder(const std::string& stacked, int& error) {
    const fs::path out(stacked);
    // A bare file name has an empty parent path, so "m31.fit" gives a pattern starting
    // "./.m31.fit.colour-". Staying in the stack's own directory keeps the planes on the disk that
    // the stack goes to.
    const fs::path dir = out.parent_path().empty() ? fs::path(".") : out.parent_path();
    std::string pattern = (dir / ("." + out.filename().string() + ".colour-XXXXXX")).string();
    // mkdtemp replaces the six X in place, so the pattern itself becomes the folder's name.
    if (mkdtemp(pattern.data()))
        return pattern;
    error = errno;
    return {};
}

/// The options of one colour's stack: its plain values, 32-bit, nothing else.
luImageMatcher::MatcherOptions channel_options(const luImageMatcher::MatcherOptions& run) {
    luImageMatcher::MatcherOptions o(run.resample(), false, true, false);
    // Normalising here would scale each colour by its own top and shift the colour balance;
    // combine() applies one common factor instead.
    o.set_save_normalised(false);
    o.set_bitpix(bitpix_int32);
    return o;
}

/// One colour of the frame as a monochrome frame of its own.
luLoadedFrame channel_frame(const luLoadedFrame& frame, int colour) {
    luLoadedFrame out;
    out.width = frame.width;
    out.height = frame.height;
    const std::size_t n = std::size_t(frame.width) * std::size_t(frame.height);
    const unsigned short* rgb = frame.file->body()->imageBufferRGB16();
    auto plane = std::make_unique<std::uint32_t[]>(n);
    for (std::size_t i = 0; i < n; ++i)
        plane[i] = rgb ? rgb[3 * i + std::size_t(2 - colour)] : frame.mono[i];
    auto file = std::make_unique<luImageFileProxy>();
    file->proxy_body()->adopt_image(std::move(plane), frame.width, frame.height);
    // The mono pointer refers to pixels held through the file, so the two must stay together;
    // moving the unique_ptr does not move the pixels.
    out.mono = file->proxy_body()->imageBufferMonochrome();
    out.file = std::move(file);
    return out;
}

/// The pixels of a colour's stack; null when it cannot be read back.
lu_file_ptr read_channel(const std::string& path, int xdim, int ydim) {
    lu_file_ptr file(luImageFile::open(path));
    // combine() reads xdim x ydim values from each plane without further checks, so a file of
    // another size is refused here.
    if (!file || file->xdim() != xdim || file->ydim() != ydim ||
        !file->body()->imageBufferMonochrome())
        return nullptr;
    return file;
}

} // namespace

luColourStackRun::luColourStackRun(const luImageMatcher::MatcherOptions& options,
                                   const std::string& stacked, int xdim, int ydim,
                                   luProcessCallback* callback)
    : m_options(options), m_stacked(stacked), m_xdim(xdim), m_ydim(ydim) {
    if (!options.save_stacked())
        return;
    int error = 0;
    m_folder = make_folder(stacked, error);
    if (m_folder.empty())
        return;
    for (int k = 0; k < 3; ++k)
        m_channels[std::size_t(k)] = lu_make_mono_stack_sink(channel_options(options),
                                                             channel_path(k), xdim, ydim, callback);
}

luColourStackRun::~luColourStackRun() {
    for (auto& channel : m_channels)
        channel.reset(); // their own temporaries first
    // With an error_code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (!m_folder.empty())
        fs::remove_all(m_folder, ec);
}

std::string luColourStackRun::channel_path(int colour) const {
    return (fs::path(m_folder) / (std::string(channel_names[colour]) + ".fit")).string();
}

std::string luColourStackRun::add(const luLoadedFrame& frame, const luTransform& t,
                                  const std::string& path) {
    // Testing the first sink is enough, since the constructor creates all three or none.
    if (!frame.file || !frame.mono || !m_channels[0])
        return {};
    if (frame.exposure >= 0.0) {
        m_exposure += frame.exposure;
        // The flag tells a sum of 0 seconds from no known exposure at all; negative exposures are
        // not counted.
        m_has_exposure = true;
    }
    for (int k = 0; k < 3; ++k) {
        const std::string failure =
            m_channels[std::size_t(k)]->add(channel_frame(frame, k), t, path);
        if (!failure.empty())
            return failure;
    }
    return {};
}

bool luColourStackRun::finish(std::size_t frames, std::string& failure) {
    if (!m_options.save_stacked())
        return true;
    if (m_folder.empty()) {
        failure = "could not write " + m_stacked + ": no room for its colour stacks beside it";
        return false;
    }
    for (auto& channel : m_channels)
        if (!channel->finish(frames, failure))
            return false;
    return combine(frames, failure);
}

bool luColourStackRun::combine(std::size_t frames, std::string& failure) {
    lu_file_ptr planes[3];
    const std::uint32_t* values[3] = {};
    for (int k = 0; k < 3; ++k) {
        planes[k] = read_channel(channel_path(k), m_xdim, m_ydim);
        if (!planes[k]) {
            failure = "could not write " + m_stacked + ": its " + channel_names[k] +
                      " stack could not be read back";
            return false;
        }
        values[k] = planes[k]->body()->imageBufferMonochrome();
    }
    const std::size_t n = std::size_t(m_xdim) * std::size_t(m_ydim);
    std::uint32_t top = 0;
    // The top is taken over all three colours, so that one factor serves them all.
    for (int k = 0; k < 3; ++k)
        top = std::max(top, *std::max_element(values[k], values[k] + n));
    // With a top of 131070 the factor is 0.5 and a value of 100000 becomes 50000. Unnormalised
    // values keep a factor of 1 and are clipped at 65535 below; an all-zero stack also takes 1,
    // which avoids dividing by zero.
    const double scale = m_options.save_normalised() && top > 0 ? 65535.0 / top : 1.0;
    auto rgb = std::make_unique<unsigned short[]>(3 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k)
            rgb[3 * i + std::size_t(2 - k)] =
                static_cast<unsigned short>(std::min(65535.0, std::round(values[k][i] * scale)));
    luColourProxy stack;
    stack.colour_body().adopt(std::move(rgb), m_xdim, m_ydim);
    m_history.stamp(stack, frames);
    stack.header()->push_back("HISTORY", "Lumkit stack: de-mosaiced, red, green and blue apart");
    luImageOptions save_options(0.0, 65535.0, bitpix_rgb48);
    if (m_has_exposure) {
        const std::string comment = "[seconds] Sum of " + std::to_string(frames) + " exposures.";
        save_options.set_exposure(m_exposure, comment.c_str());
    }
    return lu_checked_save(m_stacked, failure,
                           [&] { return stack.save(m_stacked, &save_options); });
}
