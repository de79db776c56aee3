#pragma once

#include "lucore/luImageFile.h"

#include <memory>

class luAviFile;

/// 16-bit colour body showing one frame of an AVI video.
class luImageBodyAvi : public luImageBodyRgb16 {
public:
    explicit luImageBodyAvi(luImageFile* file);
    ~luImageBodyAvi() override;
    bool load(const std::string& path) override;
    virtual bool decode_frame();
    virtual int select_frame(int n);
    virtual int frame_index();
    virtual int frame_count();

private:
    std::unique_ptr<luAviFile> m_avi;
};

/// One frame of an AVI video as an image; never saved.
class luImageFileAvi : public luImageFileRgb16 {
public:
    explicit luImageFileAvi(const std::string& path) : luImageFileRgb16(path) {}
    bool save(const std::string& path, luImageOptions* options) override;
    virtual int frame_index();
    virtual int select_frame(int n);
    virtual int frame_count();

protected:
    luImageBodyRgb16& pixels() override { return m_body; }

private:
    luImageBodyAvi m_body{this};
};
