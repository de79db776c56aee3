/*
 * Opens an image by its extension: open() asks make_file() for a reader and keeps it if its width
 * is at least 1, otherwise it tries the file as camera raw. A reader that fails leaves its header
 * text in errors(), and a successful open clears it. The interleaved template at the end loads
 * pixels on the first call of body(), which its size, gamma and scale methods go through.
 */
#include "lucore/luImageFile.h"
#include "lucore/luImageBodyAdapter.h"
#include "lucore/luImageFileAvi.h"
#include "lucore/luImageFileBmp.h"
#include "lucore/luImageFileFits.h"
#include "lucore/luImageFileJpg.h"
#include "lucore/luImageFileRaw.h"
#include "lucore/luImageFileTiff.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <memory>

namespace {

// Each thread has its own header, so a failed open on one thread does not replace the message
// another thread is about to read.
luImageHeaderError& error_header() {
    thread_local luImageHeaderError header;
    return header;
}

/// Only regular files (or links to them) are opened: a folder has no pixels,
/// and a FIFO or device would block the readers that open it.
bool path_is_file(const std::string& path) {
    // The error_code overload turns a failed lookup, such as a missing path, into false instead of
    // an exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(path), ec);
}

// isSupported() searches this list. Raw extensions without a branch in make_file(), such as
// ".nef", are still opened, through try_camera_raw(). The ".gz" names are absent because
// reader_extension() turns them into ".fit".
const std::array<const char*, 20> known_extensions = {
    ".jpg", ".bmp", ".tif", ".tiff", ".fit", ".fts", ".fits", ".fits3p", ".zip", ".fz",
    ".crw", ".cr2", ".nef", ".mrw",  ".orf", ".raf", ".dcr",  ".srf",    ".pef", ".avi"};

bool is_fits_extension(const std::string& ext) {
    return ext == ".fit" || ext == ".fts" || ext == ".fits" || ext == ".fits3p" || ext == ".zip" ||
           ext == ".fz";
}

/// The extension that chooses the reader: the last one, except that the
/// names archives give to gzip-compressed FITS (".fits.gz", ".fit.gz",
/// ".fts.gz") count as FITS.
std::string reader_extension(const std::string& path) {
    const std::string ext = lu_lower_extension(path);
    if (ext != ".gz")
        return ext;
    const std::string name = std::filesystem::path(path).filename().string();
    // Cuts the three characters of ".gz": "m31.fits.gz" becomes "m31.fits", whose extension
    // ".fits" selects ".fit". The name is longer than three here, since lu_lower_extension() gives
    // nothing for a name that is only ".gz".
    const std::string inner = lu_lower_extension(name.substr(0, name.size() - 3));
    return inner == ".fit" || inner == ".fits" || inner == ".fts" ? ".fit" : ext;
}

/// The class for a listed extension; null for an unlisted one (camera raw only).
std::unique_ptr<luImageFile> make_file(const std::string& ext, const std::string& path) {
    if (ext == ".jpg")
        return std::make_unique<luImageFileJpg>(path);
    if (ext == ".bmp")
        return std::make_unique<luImageFileBmp>(path);
    if (ext == ".tif" || ext == ".tiff")
        return std::make_unique<luImageFileTiff>(path);
    if (is_fits_extension(ext))
        return std::make_unique<luImageFileFits>(path);
    if (ext == ".avi")
        return std::make_unique<luImageFileAvi>(path);
    if (ext == ".crw" || ext == ".cr2")
        return std::make_unique<luImageFileRaw>(path);
    return nullptr;
}

void clear_errors() {
    std::lock_guard lock(luImageFile::errors_mutex());
    error_header().clear();
}

// Copies the pairs, because the reader that owns the header is destroyed before the caller can ask
// for the errors. An empty header leaves the stored text as it is.
void report_failure(luImageFile& file) {
    luImageHeader* header = file.header();
    if (!header || header->size() == 0)
        return;
    std::lock_guard lock(luImageFile::errors_mutex());
    error_header().clear();
    for (const auto& pair : *header)
        error_header().push_back(pair.first, pair.second);
}

/// A file with a camera raw extension that the decoder refuses says why,
/// unless an earlier reader of the file already did.
void report_raw_failure(const luImageFileRaw& raw) {
    static const std::array<const char*, 9> raw_extensions = {
        ".crw", ".cr2", ".nef", ".mrw", ".orf", ".raf", ".dcr", ".srf", ".pef"};
    const std::string ext = lu_lower_extension(raw.path());
    if (std::find(raw_extensions.begin(), raw_extensions.end(), ext) == raw_extensions.end())
        return;
    std::lock_guard lock(luImageFile::errors_mutex());
    if (error_header().size() == 0)
        error_header().push_back("Message:", raw.error());
}

// The width decides whether decoding worked. On success release() passes ownership to the caller
// of open().
luImageFile* try_camera_raw(const std::string& path) {
    auto raw = std::make_unique<luImageFileRaw>(path);
    if (raw->xdim() < 1) {
        report_raw_failure(*raw);
        return nullptr;
    }
    clear_errors();
    return raw.release();
}

} // namespace

// Looks at the file name alone, so a dot in a folder name does not count. "M31.FITS" gives
// ".fits"; a name without a dot, or with its only dot in front, gives an empty string.
std::string lu_lower_extension(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string ext = name.substr(dot);
    // tolower() is undefined for negative values, so bytes above 127 must arrive as unsigned char.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

luImageFile::~luImageFile() = default;

luImageHeader& luImageFile::errors() {
    return error_header();
}

std::mutex& luImageFile::errors_mutex() {
    static std::mutex mutex;
    return mutex;
}

bool luImageFile::isSupported(const std::string& path) {
    const std::string ext = reader_extension(path);
    return std::find(known_extensions.begin(), known_extensions.end(), ext) !=
           known_extensions.end();
}

// Adds the double extensions by hand, as known_extensions does not hold them.
std::string lu_image_extensions_text() {
    std::string text;
    for (const char* ext : known_extensions) {
        text += ext;
        text += ' ';
    }
    return text + ".fits.gz .fit.gz .fts.gz";
}

// The caller owns the returned object. Null means no regular file, no extension or no reader that
// got pixels; the first two return before the errors are touched.
luImageFile* luImageFile::open(const std::string& path) {
    if (!path_is_file(path))
        return nullptr;
    const std::string ext = reader_extension(path);
    if (ext.empty())
        return nullptr;
    if (auto file = make_file(ext, path)) {
        if (file->xdim() >= 1) {
            clear_errors();
            return file.release();
        }
        report_failure(*file);
    }
    // Reached both by extensions make_file() does not know and by files whose own reader found no
    // pixels.
    return try_camera_raw(path);
}

// Loads on demand: as long as samples() is null, each call tries the file again.
template <class Body, int Bits> luImageBody* luImageFileInterleaved<Body, Bits>::body() {
    Body& b = pixels();
    if (!b.samples())
        b.load(m_path);
    return &b;
}

// The pixels' own size: EXIF dimension keys are no evidence of pixels.
template <class Body, int Bits> int luImageFileInterleaved<Body, Bits>::xdim() {
    return body()->xdim();
}

template <class Body, int Bits> int luImageFileInterleaved<Body, Bits>::ydim() {
    return body()->ydim();
}

template <class Body, int Bits> void luImageFileInterleaved<Body, Bits>::set_gamma(double g) {
    // Called for its side effect: the samples must be loaded before the gamma is set on them.
    body();
    pixels().set_gamma(g);
}

template <class Body, int Bits> void luImageFileInterleaved<Body, Bits>::set_scale(double s) {
    body();
    pixels().set_scale(s);
}

// Saves with the pixels put back afterwards, so what the adapter does to them for the output does
// not show in the open image. The samples are loaded first, so that keep_pristine() has something
// to keep.
template <class Body, int Bits>
bool luImageFileInterleaved<Body, Bits>::save_restoring(const std::string& path,
                                                        luImageOptions* options) {
    body();
    Body& b = pixels();
    b.keep_pristine();
    luImageBodyAdapter adapter(this);
    adapter.set_options(options);
    const bool ok = adapter.save(path);
    b.restore_pristine();
    return ok;
}

// Saves without the pristine copy, so any change the adapter makes to the pixels stays.
template <class Body, int Bits>
bool luImageFileInterleaved<Body, Bits>::save_direct(const std::string& path,
                                                     luImageOptions* options) {
    luImageBodyAdapter adapter(this);
    adapter.set_options(options);
    return adapter.save(path);
}

// The template's members are defined in this source file, so a further body type needs its own
// instantiation here to link.
template class luImageFileInterleaved<luImageBodyRgb, 8>;
template class luImageFileInterleaved<luImageBodyRgb16, 16>;
