/*
 * Offers luAviWriter through plain integer handles, resolved by two tables. A file handle leads to
 * a shared writer, a stream handle to a writer and a stream number, so two handles may name the
 * same stream. Streams and formats must be set up before the first frame or text, because the
 * writer accepts neither once data has begun. A failed creation still hands out a handle, but with
 * an empty entry, and adding frames through it returns false.
 */
#include "luclip/luAviDll.h"

#include "luAviWriter.h"

#include <cstring>
#include <map>
#include <memory>

namespace {

/// A stream handle: the file it belongs to and its number there.
struct StreamRef {
    // Shared, so a stream handle left open keeps the writer object alive after the file handle is
    // gone.
    std::shared_ptr<luAviWriter> file;
    int stream;
};

// The handle tables. A lookup of an absent handle adds an empty entry, and a
// new handle is the number of entries + 1, so handles are never reused
// between AVIDLL_Init and AVIDLL_Exit.
std::map<int, std::shared_ptr<luAviWriter>>& files() {
    static std::map<int, std::shared_ptr<luAviWriter>> table;
    return table;
}

std::map<int, std::shared_ptr<StreamRef>>& streams() {
    static std::map<int, std::shared_ptr<StreamRef>> table;
    return table;
}

template <class T>
int add_entry(std::map<int, std::shared_ptr<T>>& table, std::shared_ptr<T> value) {
    const int handle = static_cast<int>(table.size()) + 1;
    table[handle] = std::move(value);
    return handle;
}

// Dropping the last reference to a writer destroys it, and its destructor finishes the file;
// whether that worked is not reported here.
void empty_tables() {
    streams().clear();
    files().clear();
}

constexpr int max_side = 32767;

/// Bytes of the header and palette in front of a bitmap's pixels; 0 when not plausible.
std::size_t format_bytes(const AVIDLL_BITMAPINFOHEADER* h) {
    if (!h || h->biSize < sizeof(AVIDLL_BITMAPINFOHEADER) || h->biSize > 1024 || h->biClrUsed > 256)
        return 0;
    // A 40-byte header with 256 colours gives 40 + 4 * 256 = 1064.
    return h->biSize + 4 * std::size_t(h->biClrUsed);
}

luAviStreamSettings video_settings(int rate, unsigned long bufsize, int width, int height) {
    luAviStreamSettings s;
    s.type = "vids";
    s.handler = std::string(4, '\0');
    s.rate = static_cast<std::uint32_t>(rate);
    s.suggested_buffer = static_cast<std::uint32_t>(std::min<unsigned long>(bufsize, 0xffffffffu));
    s.right = static_cast<std::int16_t>(width);
    s.bottom = static_cast<std::int16_t>(height);
    return s;
}

luAviStreamSettings text_settings(int width, int top, int height) {
    luAviStreamSettings s;
    s.type = "txts";
    s.handler = "DRAW";
    s.rate = 60;
    s.suggested_buffer = 4;
    s.top = static_cast<std::int16_t>(top);
    s.right = static_cast<std::int16_t>(width);
    s.bottom = static_cast<std::int16_t>(top + height);
    // The writer does not begin a file while a stream's format is empty, so filling it here spares
    // text streams a call to AVIDLL_SetOptions.
    s.format = {4, 0, 0, 0};
    return s;
}

bool in_side_range(int v) {
    return v >= 0 && v <= max_side;
}

} // namespace

bool AVIDLL_Init() {
    empty_tables();
    return true;
}

bool AVIDLL_FileOpenWrite(int& file, const char* path) {
    std::shared_ptr<luAviWriter> writer;
    if (path)
        writer = luAviWriter::create(path);
    const bool ok = writer != nullptr;
    file = add_entry(files(), std::move(writer));
    return ok;
}

bool AVIDLL_CreateStream(int file, int& stream, int rate, unsigned long bufsize, int width,
                         int height) {
    std::shared_ptr<luAviWriter> writer = files()[file];
    std::shared_ptr<StreamRef> ref;
    if (writer && rate > 0 && in_side_range(width) && in_side_range(height)) {
        const int n = writer->add_stream(video_settings(rate, bufsize, width, height));
        if (n >= 0)
            ref = std::make_shared<StreamRef>(StreamRef{writer, n});
    }
    const bool ok = ref != nullptr;
    stream = add_entry(streams(), std::move(ref));
    return ok;
}

bool AVIDLL_SetOptions(int stream, int& compressed, const AVIDLL_BITMAPINFOHEADER* format) {
    std::shared_ptr<StreamRef> ref = streams()[stream];
    // Both handles share one StreamRef, so frames may go in through either.
    compressed = add_entry(streams(), ref);
    const std::size_t size = format_bytes(format);
    return ref && size > 0 && ref->file->set_format(ref->stream, "DIB ", format, size);
}

bool AVIDLL_AddFrame(int stream, int index, const AVIDLL_BITMAPINFOHEADER* frame) {
    std::shared_ptr<StreamRef> ref = streams()[stream];
    const std::size_t offset = format_bytes(frame);
    if (!ref || offset == 0)
        return false;
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(frame) + offset;
    // The caller must supply biSizeImage bytes right behind the palette, and index must be the
    // stream's next sample number.
    return ref->file->write_sample(ref->stream, index, pixels, frame->biSizeImage, true);
}

bool AVIDLL_SetText(int file, int stream, [[maybe_unused]] const char* text, int width, int top,
                    int height) {
    std::shared_ptr<luAviWriter> writer = files()[file];
    // Checking each value before the sum keeps it from overflowing: 32000 and 1000 pass singly,
    // but their sum 33000 is refused.
    if (!writer || !in_side_range(width) || !in_side_range(top) || !in_side_range(height) ||
        top + height > max_side)
        return false;
    const int n = writer->add_stream(text_settings(width, top, height));
    if (n < 0)
        return false;
    streams()[stream] = std::make_shared<StreamRef>(StreamRef{writer, n});
    return true;
}

bool AVIDLL_AddText(int stream, int index, const char* text) {
    std::shared_ptr<StreamRef> ref = streams()[stream];
    if (!ref || !text)
        return false;
    // The terminating zero is stored too, so "abc" takes 4 bytes.
    return ref->file->write_sample(ref->stream, index, text, std::strlen(text) + 1, true);
}

bool AVIDLL_CloseStream(int s1, int s2, int s3) {
    // Zero means no handle. Entries are emptied, not erased, since new handle numbers come from
    // the table size.
    for (int s : {s1, s2, s3})
        if (s != 0)
            streams()[s].reset();
    return true;
}

bool AVIDLL_CloseFile(int file) {
    std::shared_ptr<luAviWriter>& writer = files()[file];
    // Finishes explicitly because stream handles may still hold the writer; their later samples
    // are then refused. A handle already closed reports true.
    const bool ok = !writer || writer->finish();
    writer.reset();
    return ok;
}

bool AVIDLL_Exit() {
    empty_tables();
    return true;
}

void AVIDLL_RemoveUnfinished() {
    lu_remove_unfinished_files();
}
