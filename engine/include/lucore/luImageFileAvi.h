#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

#include <memory>

class luAviFile;

/// 16-bit colour body showing one frame of an AVI video.
class LUCORE_API luImageBodyAvi : public luImageBodyRgb16 {
public:
    explicit luImageBodyAvi(luImageFile* file);
    ~luImageBodyAvi() override;
    /// Opens the video and shows its first frame.
    bool load(const std::string& path) override;
    /// Converts the reader's current frame (24, 8 or 16 bits) into the buffer.
    virtual bool decode_frame();
    /// Selects frame n in the reader and shows it; the reader's answer, -1 without a reader.
    virtual int select_frame(int n);
    /// The reader's current frame, -1 without a reader.
    virtual int frame_index();
    /// The reader's number of frames, 0 without a reader.
    virtual int frame_count();

    /// Shows the current frame of `reader`, which the body owns from now on, and
    /// fills the file's header from it; the result of decode_frame().
    bool attach(std::unique_ptr<luAviFile> reader);

private:
    bool decode_bitmap(const unsigned char* dib);
    void fill_header(const unsigned char* dib);

    std::unique_ptr<luAviFile> m_avi;
};

/// One frame of an AVI video as an image; never saved.
class LUCORE_API luImageFileAvi : public luImageFileRgb16 {
public:
    explicit luImageFileAvi(const std::string& path) : luImageFileRgb16(path) {}
    /// Loads the current frame and answers false: AVI frames are not saved this way.
    [[nodiscard]] bool save(const std::string& path, luImageOptions* options) override;
    virtual int frame_index();
    virtual int select_frame(int n);
    virtual int frame_count();

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    luImageBodyAvi m_body{this};
};
