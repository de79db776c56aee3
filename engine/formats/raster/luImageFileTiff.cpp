/*
 * Connects the TIFF reader to the image classes. The constructor reads dates and layout without
 * decoding, so the size and header are known early; body loads the pixels on demand and then
 * updates the header from them. Source data of 8 bits is held as 16-bit samples and marked as such
 * in the header.
 */
#include "lucore/luImageFileTiff.h"
#include "formats/raster/luReadFailure.h"
#include "formats/raster/luTiffOpen.h"
#include "formats/raster/luTiffReader.h"

#include <sys/stat.h>

namespace {

std::uint64_t file_bytes(const std::string& path) {
    struct stat st {};
    // A size of 0 leaves no room for pixels, so lu_tiff_layout refuses the file.
    return stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

} // namespace

bool luImageBodyTiff::load(const std::string& path) {
    // Frees the old pixels before the new ones are read, so the two are not held together.
    free_pixels();
    std::string why;
    luTiffPixels px;
    if (TIFF* tif = lu_tiff_open(path, &why)) {
        px = lu_read_tiff(tif, file_bytes(path));
        // Replaces the text from opening, so `why` tells of the step that failed last.
        why = px.why;
        TIFFClose(tif);
    }
    const luTiffLayout& l = px.layout;
    if (!px.data) {
        m_failed = true;
        lu_note_read_failure(*file()->header(), why);
        return false;
    }
    m_failed = false;
    set_pixels(px.data.release(), int(l.xdim), int(l.ydim));
    if (!l.from_8_bits()) {
        // Bilevel images get the full 16-bit range; the others here use the reader's min and max.
        set_range(l.kind == luTiffLayout::bilevel ? 0.0 : px.min,
                  l.kind == luTiffLayout::bilevel ? 65535.0 : px.max);
        return true;
    }
    set_range(0.0, 65535.0);
    mark_widened();
    return true;
}

// Adds the note once, however often the pixels are loaded again.
void luImageBodyTiff::mark_widened() {
    static const luImageHeader::Pair note{"MakerNote",
                                          "Image data converted from 8bit to 16bit on import"};
    luImageHeader* header = file()->header();
    for (const auto& pair : *header)
        if (pair == note)
            return;
    header->push_back(note.first, note.second);
}

luImageFileTiff::luImageFileTiff(const std::string& path) : luImageFileRgb16(path) {
    m_header.read(path);
    std::string why;
    if (TIFF* tif = lu_tiff_open(path, &why)) {
        // Comes before the layout check, so a file whose pixels are refused still gets its dates.
        lu_tiff_read_times(tif, m_header);
        const luTiffLayout l = lu_tiff_layout(tif, file_bytes(path));
        why = l.refusal;
        if (why.empty()) {
            m_probe_xdim = int(l.xdim);
            m_probe_ydim = int(l.ydim);
            // What a load would give the header, known without the pixels.
            m_header.set_bitpix(16);
            m_header.set_xdim(m_probe_xdim);
            m_header.set_ydim(m_probe_ydim);
        }
        TIFFClose(tif);
    }
    if (m_probe_xdim < 1)
        lu_note_read_failure(m_header, why);
}

luImageBody* luImageFileTiff::body() {
    // A failed load leaves no samples, so the next call tries again.
    if (!m_body.samples()) {
        m_body.load(m_path);
        m_header.set_bitpix(16);
        m_header.set_xdim(m_body.xdim());
        m_header.set_ydim(m_body.ydim());
    }
    return &m_body;
}

int luImageFileTiff::xdim() {
    return m_body.samples() || m_body.failed() ? m_body.xdim() : m_probe_xdim;
}

int luImageFileTiff::ydim() {
    return m_body.samples() || m_body.failed() ? m_body.ydim() : m_probe_ydim;
}

bool luImageFileTiff::save(const std::string& path, luImageOptions* options) {
    return save_restoring(path, options);
}
