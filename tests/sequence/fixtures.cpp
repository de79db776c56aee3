/*
 * Builds the input frames of the sequence tests and reads results back through ffprobe, ffmpeg and
 * the folder listing. The readers report failure as an empty result instead of throwing or failing
 * the test, so callers have to check for it.
 */
#include "fixtures.h"
#include "testsupport.h"

#include "lufits/luFitsFile.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace seqtest {

void write_fits16(const std::string& path, int w, int h, const Pixel& value, const Cards& cards) {
    // Row-major with y = 0 first; widening w before the multiplication keeps the size from
    // overflowing int.
    std::vector<std::uint32_t> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[std::size_t(y) * w + x] = value(x, y);
    luFitsFile fits;
    fits.params().set_params(20, 2, w, h);
    for (const auto& card : cards)
        fits.push_back(card.first, card.second);
    luFitsFile::saveOptions o;
    o.bitpix = 20;
    fits.saveToFile(path, pixels.data(), &o);
}

std::map<std::string, std::string> probe_video(const std::string& avi) {
    const auto r = lutest::run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                "-show_entries",
                                "stream=codec_name,width,height,r_frame_rate,nb_read_frames,"
                                "pix_fmt",
                                "-of", "default=noprint_wrappers=1", avi});
    std::map<std::string, std::string> fields;
    // At this log level ffprobe writes only errors to stderr, so text there rejects the file even
    // when the exit status is 0.
    if (r.status != 0 || !r.err.empty())
        return fields;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first '=', so "width=24" gives fields["width"] = "24".
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

std::string decode_bgr24(const std::string& avi) {
    const auto r = lutest::run(
        {"ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
    return r.status == 0 ? r.out : std::string();
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty list, not an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace seqtest
