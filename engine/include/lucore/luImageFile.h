#pragma once

#include "lucore/luCoreExport.h"

#include "lucore/luImageBody.h"
#include "lucore/luImageHeaderExif.h"
#include "lucore/luImageOptions.h"

#include <mutex>
#include <string>

/// An opened image file of any format. Created by open(); the caller owns it
/// and deletes it through the virtual destructor. The file owns its header
/// and its body; body() loads the pixels on first use.
class LUCORE_API luImageFile {
public:
    virtual ~luImageFile();
    virtual const std::string& path() const = 0;
    virtual luImageHeader* header() = 0;
    virtual luImageBody* body() = 0;
    virtual int xdim() = 0;
    virtual int ydim() = 0;
    virtual int bitpix() = 0;
    /// Seconds, -1.0 when the file records none.
    virtual double exposure() { return -1.0; }
    virtual int xbinning() { return 1; }
    virtual int ybinning() { return 1; }
    virtual void set_gamma(double g) = 0;
    virtual void set_scale(double s) = 0;
    /// Writes the image in the format of the path's extension (see luImageBodyAdapter).
    [[nodiscard]] virtual bool save(const std::string& path, luImageOptions* options) = 0;

    /// The file object for `path` chosen by its extension, or null.
    static luImageFile* open(const std::string& path);
    /// True when the extension is one the factory knows.
    static bool isSupported(const std::string& path);
    /// The messages of the last failed open on the calling thread: threads
    /// opening files at once each keep their own. Read it under errors_mutex().
    static luImageHeader& errors();
    static std::mutex& errors_mutex();
};

/// Lower-cased extension of a path's file name, with its dot ("" when none).
LUCORE_API std::string lu_lower_extension(const std::string& path);

/// The extensions the factory opens, separated by spaces, for messages.
LUCORE_API std::string lu_image_extensions_text();

/// Shared rules of the 8- and 16-bit interleaved colour files: path first,
/// an EXIF header, dimensions from the body when loaded, else from the header.
template <class Body, int Bits> class LUCORE_API luImageFileInterleaved : public luImageFile {
public:
    explicit luImageFileInterleaved(const std::string& path) : m_path(path) {}

    const std::string& path() const override { return m_path; }
    luImageHeader* header() override { return &m_header; }
    luImageBody* body() override;
    int xdim() override;
    int ydim() override;
    int bitpix() override { return Bits; }
    void set_gamma(double g) override;
    void set_scale(double s) override;

protected:
    virtual Body& pixels() = 0;
    /// Runs the save dispatcher, then puts the pristine buffer back (JPEG, BMP, TIFF).
    [[nodiscard]] bool save_restoring(const std::string& path, luImageOptions* options);
    /// Runs the save dispatcher directly.
    [[nodiscard]] bool save_direct(const std::string& path, luImageOptions* options);

    std::string m_path;
    luImageHeaderExif m_header;
};

using luImageFileRgb = luImageFileInterleaved<luImageBodyRgb, 8>;
using luImageFileRgb16 = luImageFileInterleaved<luImageBodyRgb16, 16>;
