#pragma once

#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFile.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/// One opened image of a calibration run with its 32-bit monochrome pixels
/// (the adapter's mono_buffer() without options); closed on destruction.
class luCalFrame {
public:
    luCalFrame() = default;
    luCalFrame(const luCalFrame&) = delete;
    luCalFrame& operator=(const luCalFrame&) = delete;
    /// Takes over `other`'s file and pixels; `other` is left closed.
    luCalFrame& operator=(luCalFrame&& other) noexcept;

    /// Opens the file (header only); false when the factory refuses it.
    bool open(const std::string& path);
    /// Loads the monochrome pixels; null when the body cannot be read.
    std::uint32_t* mono();
    /// Loads the pixels as 16-bit values, in half the memory of mono(), when
    /// the file is monochrome FITS of unsigned 16- or 8-bit values (the values
    /// mono() would give); null for any other file, whose pixels mono() reads.
    const std::uint16_t* mono16();
    void close();

    bool is_open() const { return m_file != nullptr; }
    luImageFile* file() const { return m_file.get(); }
    int width() const { return m_file->xdim(); }
    int height() const { return m_file->ydim(); }
    std::size_t pixels() const;
    bool same_size(int w, int h) const { return width() == w && height() == h; }

private:
    std::unique_ptr<luImageFile> m_file;
    std::unique_ptr<luImageBodyAdapter> m_adapter;
    std::uint32_t* m_mono = nullptr;
    std::unique_ptr<std::uint16_t[]> m_mono16;
};

/// Opens `path` and loads its pixels; false (and closed) when either fails.
bool lu_open_mono(luCalFrame& frame, const std::string& path);
/// The same, as 16-bit values where mono16() has them.
bool lu_open_mono16(luCalFrame& frame, const std::string& path);
