/*
 * Sums aligned frames and writes the total as the stacked file. Each add spreads one frame through
 * its transform into the shared accumulator and, on request, into an aligned copy that is saved at
 * once. finish turns the sums into an image, stamps its history and saves it; it gives the summed
 * pixels away, so it belongs after the last add.
 */
#include "registration/luStackRun.h"

#include "lucore/luImageFileProxy.h"
#include "lucore/luSaveCheck.h"

#include <filesystem>
#include <memory>

namespace {

/// Folder of the stacked file, the frame's name without extension, "_alg",
/// the stacked file's extension.
std::string aligned_name(const std::string& stacked, const std::string& frame) {
    // Stacked "/out/sum.fit" and frame "/in/a.raw" give "/out/a_alg.fit".
    const std::filesystem::path out(stacked), in(frame);
    const std::string name = in.stem().string() + "_alg" + out.extension().string();
    return (out.parent_path() / name).string();
}

/// Saves an aligned copy with default options; the reason when it fails.
std::string save_aligned(std::unique_ptr<std::uint32_t[]> pixels, int xdim, int ydim,
                         const std::string& path) {
    luImageFileProxy copy;
    copy.proxy_body()->adopt_image(std::move(pixels), xdim, ydim);
    std::string failure;
    return lu_checked_save(path, failure, [&] { return copy.save(path, nullptr); }) ? std::string()
                                                                                    : failure;
}

} // namespace

luStackRun::luStackRun(const luImageMatcher::MatcherOptions& options, const std::string& stacked,
                       int xdim, int ydim)
    : m_options(options), m_stacked(stacked), m_sums(xdim, ydim) {}

std::string luStackRun::add(const luLoadedFrame& frame, const luTransform& t,
                            const std::string& path) {
    // A frame without a file is skipped, and the empty string reports no error.
    if (!frame.file)
        return {};
    // A negative exposure means none is recorded; 0 counts as recorded and sets the flag.
    if (frame.exposure >= 0.0) {
        m_exposure += frame.exposure;
        m_has_exposure = true;
    }
    const int xdim = m_sums.xdim(), ydim = m_sums.ydim();
    std::unique_ptr<std::uint32_t[]> copy;
    // The trailing () zero-fills the buffer, so without mono pixels the saved copy is all zeros.
    if (m_options.save_aligned())
        copy.reset(new std::uint32_t[std::size_t(xdim) * std::size_t(ydim)]());
    if (frame.mono && frame.width > 0 && frame.height > 0)
        m_sums.add(frame.mono, frame.width, frame.height, t, m_options.save_stacked(), copy.get());
    if (!copy)
        return {};
    return save_aligned(std::move(copy), xdim, ydim, aligned_name(m_stacked, path));
}

bool luStackRun::finish(std::size_t frames, std::string& failure) {
    if (!m_options.save_stacked())
        return true;
    // The maximum is read before release() below gives the pixels away; without normalising, white
    // stays 0.
    const double white = m_options.save_normalised() ? double(m_sums.max()) : 0.0;
    luImageOptions save_options(0.0, white, m_options.bitpix());
    // Frames that record no exposure add nothing to the sum; with none at all
    // the stack records none either.
    if (m_has_exposure) {
        const std::string comment = "[seconds] Sum of " + std::to_string(frames) + " exposures.";
        save_options.set_exposure(m_exposure, comment.c_str());
    }
    const int xdim = m_sums.xdim(), ydim = m_sums.ydim();
    luImageFileProxy stack;
    stack.proxy_body()->adopt_image(m_sums.release(), xdim, ydim);
    // Stamping comes before the save so that the header and HISTORY reach the file.
    m_history.stamp(stack, frames);
    return lu_checked_save(m_stacked, failure,
                           [&] { return stack.save(m_stacked, &save_options); });
}
