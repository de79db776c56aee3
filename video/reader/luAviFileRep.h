#pragma once

#include "luclip/luAviFile.h"

#include "luDibFrame.h"
#include "luFfmpegVideo.h"

#include <cstdint>
#include <memory>
#include <string>

/// The state of an AVI reader: the demuxer and decoder, the current frame and
/// its bitmap, the frame indices and the raw mode.
class luAviFile_rep : public luAviFile {
public:
    explicit luAviFile_rep(const std::string& path);
    ~luAviFile_rep() override;

    void close() override;
    bool is_valid() override { return m_have; }
    std::string& path() override { return m_path; }
    void set_raw_mode(bool on) override { m_raw = on; }
    int frame_count() override { return m_video ? m_video->frame_count() : 0; }
    int height() override { return m_height; }
    int width() override { return m_width; }
    int select_frame(int n) override;
    int frame_index() override { return m_index; }
    const AVIDLL_BITMAPINFOHEADER* frame_dib() override;
    double frame_rate() override { return m_video ? m_video->frame_rate() : 0.0; }
    std::string codec() override { return m_video ? m_video->codec() : std::string(); }

private:
    bool open_stream();
    void fetch(int n);
    const AVIDLL_BITMAPINFOHEADER* normal_dib();
    const AVIDLL_BITMAPINFOHEADER* raw_dib();
    bool build_raw_bitmap();

    std::string m_path;
    std::unique_ptr<luFfmpegVideo> m_video; ///< null without a stream
    luDibFrame m_dib;
    bool m_direct = false;              ///< frames are read straight into the bitmap
    bool m_have = false;                ///< the current frame is available
    const AVFrame* m_current = nullptr; ///< the decoded current frame, when decoded
    const AVIDLL_BITMAPINFOHEADER* m_bitmap = nullptr;
    bool m_converted = false;
    int m_width = 0;
    int m_height = 0;
    int m_first = -1;
    int m_last = -1;
    int m_index = -1;
    bool m_raw = false;
    std::unique_ptr<std::uint32_t[]> m_raw_bitmap;
};
