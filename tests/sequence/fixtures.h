#pragma once

#include "lucore/luProcessCallback.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Fixtures of the sequence tests: FITS frames with known pixels, a callback
// that records what the engine reports, and the outside readers' answers.
namespace seqtest {

using Pixel = std::function<std::uint32_t(int x, int y)>;
using Cards = std::vector<std::pair<std::string, std::string>>;

/// Writes an unsigned 16-bit FITS file of w x h values (first row = y 0).
void write_fits16(const std::string& path, int w, int h, const Pixel& value,
                  const Cards& cards = {});

/// Counts steps, keeps messages, and answers cancelled() once `cancel_after`
/// steps are done; `events` has all three reports in the order they came.
class Recorder : public luProcessCallback {
public:
    explicit Recorder(int cancel_after = -1) : m_cancel_after(cancel_after) {}
    void step() override {
        m_steps_seen = ++steps;
        events.push_back("step");
    }
    void message(const std::string& text) override {
        messages.push_back(text);
        events.push_back("message " + text);
    }
    void skipped(const std::string& item, const std::string& reason) override {
        events.push_back("skipped " + item + (reason.empty() ? "" : " because " + reason));
    }
    /// Asked from the engine's own threads too.
    bool cancelled() override { return m_cancel_after >= 0 && m_steps_seen >= m_cancel_after; }

    int steps = 0;
    std::vector<std::string> messages;
    std::vector<std::string> events;

private:
    int m_cancel_after;
    std::atomic<int> m_steps_seen{0};
};

/// ffprobe's view of the first video stream (codec_name, width, height,
/// r_frame_rate, nb_read_frames, pix_fmt), empty when ffprobe rejects the file.
std::map<std::string, std::string> probe_video(const std::string& avi);

/// Every decoded frame of the video as top-down bgr24 bytes, by ffmpeg.
std::string decode_bgr24(const std::string& avi);

/// The file names in `dir` (no folders), sorted.
std::vector<std::string> files_in(const std::string& dir);

} // namespace seqtest
