/*
 * Sums registered frames into one stacked image and, on request, writes an aligned copy of each
 * frame beside it. The first list entry fixes the output size. Frames then arrive from a
 * read-ahead loader in list order, and each is added through its own transform, which fills the
 * aligned copy in the same pass. The stacked image is written last, so a cancelled run leaves no
 * stacked file, though aligned copies already written stay.
 */
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageFileProxy.h"
#include "lucore/luImageMatcher.h"
#include "lucore/luSaveCheck.h"
#include "registration/luFrameWork.h"
#include "registration/luStackAccumulator.h"

#include <filesystem>
#include <memory>

namespace {

/// Frames read ahead of the one being spread.
constexpr std::size_t load_ahead = 2;

/// Folder of the stacked file, the frame's name without extension, "_alg",
/// the stacked file's extension.
std::string aligned_name(const std::string& stacked, const std::string& frame) {
    // A stacked file "/out/sum.fit" and a frame "/raw/m31_001.cr2" give "/out/m31_001_alg.fit":
    // the frame lends only its stem.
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

bool luImageMatcher::stack_files(const std::string& stacked, aligned_list& aligned) {
    const MatcherOptions options = m_options;
    m_aligned_written = true;
    int xdim = 0, ydim = 0;
    // The list must hold at least one entry, since front() is taken unchecked. If this frame
    // cannot be opened, the size stays 0 x 0 and the run ends at the check below.
    if (lu_file_ptr reference = lu_open_frame(aligned.front().first, options.resample())) {
        reference->body();
        xdim = reference->xdim();
        ydim = reference->ydim();
    }
    if (xdim <= 0 || ydim <= 0)
        return false;
    luStackAccumulator sums(xdim, ydim);
    const std::size_t pixels = std::size_t(xdim) * std::size_t(ydim);
    double exposure = 0.0;
    bool has_exposure = false;
    const bool resample = options.resample();
    auto load = [resample](const aligned_list::value_type& entry) {
        return lu_load_frame(entry.first, resample);
    };
    // The loader walks the same list as the loop below, so exactly one next() per pass keeps each
    // frame paired with its transform.
    luLookahead<luLoadedFrame, aligned_list::const_iterator, decltype(load)> frames(
        aligned.cbegin(), aligned.cend(), load_ahead, load);
    for (const auto& [path, transform] : aligned) {
        if (cancelled())
            return false;
        std::unique_ptr<std::uint32_t[]> copy;
        if (options.save_aligned())
            copy.reset(new std::uint32_t[pixels]());
        // A frame that can no longer be read is left out of the stack.
        luLoadedFrame frame = frames.next();
        if (frame.file) {
            // A negative exposure marks a frame that records none; 0 counts as recorded.
            if (frame.exposure >= 0.0) {
                exposure += frame.exposure;
                has_exposure = true;
            }
            if (frame.mono && frame.width > 0 && frame.height > 0)
                sums.add(frame.mono, frame.width, frame.height, transform, options.save_stacked(),
                         copy.get());
            if (copy) {
                const std::string failure =
                    save_aligned(std::move(copy), xdim, ydim, aligned_name(stacked, path));
                // A copy that cannot be written is reported and noted in m_aligned_written, but
                // the stack itself goes on.
                if (!failure.empty()) {
                    message(failure);
                    m_aligned_written = false;
                }
            }
        }
        step();
    }
    if (!options.save_stacked())
        return true;
    // The maximum has to be read before release() below takes the pixels out of the accumulator. A
    // white level of 0 is passed when no normalising is wanted.
    const double white = options.save_normalised() ? double(sums.max()) : 0.0;
    luImageOptions save_options(0.0, white, options.bitpix());
    // Frames that record no exposure add nothing to the sum; with none at all
    // the stack records none either.
    if (has_exposure) {
        const std::string comment =
            "[seconds] Sum of " + std::to_string(aligned.size()) + " exposures.";
        save_options.set_exposure(exposure, comment.c_str());
    }
    luImageFileProxy stack;
    stack.proxy_body()->adopt_image(sums.release(), xdim, ydim);
    std::string failure;
    if (lu_checked_save(stacked, failure, [&] { return stack.save(stacked, &save_options); }))
        return true;
    message(failure);
    return false;
}
