/*
 * Inflates the first file of a zip archive into memory and exports that function through a table
 * with a C-named getter. inflate opens the archive, lets first_member choose the entry and checks
 * the sizes the entry claims before read_member takes any data. The claimed size then serves
 * twice, as the limit while reading and as the exact length the data must have at the end.
 */
#include "luFitsGrow.h"
#include "luFitsZipEntry.h"

#include <cstring>
#include <zip.h>

namespace {

using lufits::expansion_limit;
using lufits::grow;

/// The first entry of the archive that is a file, or -1.
zip_int64_t first_member(zip_t* archive, zip_stat_t& st) {
    const zip_int64_t n = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_init(&st);
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        // Names ending in '/' are directories and are passed over, as are entries without a name
        // or whose details cannot be read. With "a/" before "a/b.fit" the result is 1. The name[0]
        // test must come first, since an empty name has no last character.
        if (name && name[0] && name[std::strlen(name) - 1] != '/' &&
            zip_stat_index(archive, zip_uint64_t(i), 0, &st) == 0)
            return i;
    }
    return -1;
}

/// Reads the member chunk by chunk, so that memory grows with the data that
/// really inflate, never with the size the archive claims.
bool read_member(zip_file_t* member, std::uint64_t size, void*& memory, std::size_t& used,
                 std::string& error) {
    std::size_t capacity = 0;
    used = 0;
    for (;;) {
        // Asks for up to 1 MiB beyond the data so far, but at most one byte above the claimed
        // size. For a claim of 10 bytes the limit is 11, so an eleventh byte makes used > size and
        // fails the next round. The spare byte also leaves room for a last read when all claimed
        // data are in, so that a result of 0 means the end of the member and not a full buffer.
        const std::uint64_t want = std::min<std::uint64_t>(used + (1u << 20), size + 1);
        if (used > size || !grow(memory, capacity, std::size_t(want), size + 1)) {
            error = "the zip member holds more data than it claims";
            return false;
        }
        const zip_int64_t got =
            zip_fread(member, static_cast<char*>(memory) + used, capacity - used);
        if (got < 0) {
            error = std::string("the zip member could not be read: ") + zip_file_strerror(member);
            return false;
        }
        if (got == 0)
            break;
        used += std::size_t(got);
    }
    if (used != size) {
        error = "the zip member is shorter than it claims";
        return false;
    }
    return true;
}

bool inflate(const char* path, std::uint64_t file_size, void** memory, std::size_t* size,
             std::string* error) {
    int code = 0;
    zip_t* archive = zip_open(path, ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        *error = std::string("not a readable zip file: ") + zip_error_strerror(&e);
        // The message is copied into *error before this call releases what belongs to e.
        zip_error_fini(&e);
        return false;
    }
    zip_stat_t st;
    // st describes the member only if the index is not negative, so the chain below tests the
    // index before any field of st.
    const zip_int64_t index = first_member(archive, st);
    bool ok = false;
    if (index < 0)
        *error = "the zip file holds no file";
    else if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE) || st.size == 0)
        *error = "the zip member has no size";
    else if (st.comp_size > file_size || st.size > expansion_limit(st.comp_size))
        *error = "the zip member claims more data than the zip file could hold";
    else if (zip_file_t* member = zip_fopen_index(archive, zip_uint64_t(index), 0)) {
        ok = read_member(member, st.size, *memory, *size, *error);
        // The member is closed before the archive it was opened from; zip_discard then drops the
        // archive without writing.
        zip_fclose(member);
    } else {
        *error = std::string("the zip member could not be opened: ") + zip_strerror(archive);
    }
    zip_discard(archive);
    return ok;
}

constexpr lufits::ZipEntry entry{inflate};

} // namespace

extern "C" __attribute__((visibility("default"))) const lufits::ZipEntry* lu_fits_zip_entry() {
    return &entry;
}
