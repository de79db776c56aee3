#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageFile.h"

#include <cstdint>
#include <memory>
#include <string>

/// Turns any image into 16-bit colour, 8-bit colour or 32-bit monochrome
/// pixels with the black and white levels of the options applied, and picks
/// the writer for an output file by its extension. A getter returns either
/// the source body's own buffer or one that the adapter owns; every getter
/// that converts first frees the buffers made before.
class LUCORE_API luImageBodyAdapter {
public:
    explicit luImageBodyAdapter(luImageFile* file) : m_file(file) {}
    virtual ~luImageBodyAdapter() = default;
    luImageBodyAdapter(const luImageBodyAdapter&) = delete;
    luImageBodyAdapter& operator=(const luImageBodyAdapter&) = delete;

    virtual unsigned short* rgb16_buffer();
    virtual unsigned char* rgb_buffer();
    virtual std::uint32_t* mono_buffer();

    void set_options(luImageOptions* options) { m_options = options; }
    luImageOptions* options() const { return m_options; }
    luImageFile* file() const { return m_file; }

    /// Writes the source image: ".jpg"/".jpeg" JPEG, ".fit"/".fts" FITS,
    /// ".tif"/".tiff" TIFF, ".bmp" BMP, ".psd" PSD; any other extension gives
    /// false and writes nothing. A failure's reason is lu_save_error()
    /// (lucore/luSaveFiles.h).
    [[nodiscard]] bool save(const std::string& path);

private:
    /// The body's own colour buffer, or a levelled copy into `made` with samples 0..top.
    template <class Out> Out* colour_buffer(Out* own, std::unique_ptr<Out[]>& made, double top);
    void free_buffers();
    std::size_t pixel_count() const;
    bool write(const std::string& path);
    bool has_pixels();
    std::string unreadable_reason();

    std::unique_ptr<std::uint32_t[]> m_mono;
    std::unique_ptr<unsigned short[]> m_rgb16;
    std::unique_ptr<unsigned char[]> m_rgb;
    luImageFile* m_file;
    luImageOptions* m_options = nullptr;
};

/// The lowest and highest sample of the file's pixels, whatever buffer its
/// body holds (monochrome values signed when the body says so). False when
/// there are no pixels.
LUCORE_API bool lu_sample_range(luImageFile& file, double& lo, double& hi);
