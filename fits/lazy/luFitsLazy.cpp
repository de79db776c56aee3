// cfitsio, opened on the first call of one of its functions. Each function
// that lufits and lucore call is defined here, hidden, with cfitsio's own
// prototype, and forwards to the real one. Without the library every call
// fails as cfitsio fails: the status is set and returned, and the reason is
// what fits_get_errstatus and fits_read_errmsg then give.
#include <lucommon/luLazyLibrary.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#pragma GCC visibility push(hidden)
#include <fitsio.h>
#pragma GCC visibility pop

namespace {

using lucommon::lazy_function;

// The library object is built on the first call and then shared by the whole process; C++ makes
// that initialisation of a local static happen once even when threads race for it. The forwarders
// and failed() go through this one object, so the lookup and the reason for its failure have the
// same source.
const lucommon::LazyLibrary& cfitsio() {
    static const lucommon::LazyLibrary library(LUMKIT_CFITSIO_SONAME, "FITS");
    return library;
}

/// cfitsio's message stack, as it stands while the library is missing.
struct MissingMessages {
    // Held for each access to `messages` and `mark` together, since the mark is a position in the
    // queue and means nothing if the two get out of step.
    std::mutex mutex;
    std::deque<std::string> messages;
    // How many of the oldest messages lie below the mark, which are those that ffcmrk() keeps.
    // Whatever takes a message off the front must lower it by one, stopping at 0; 0 also stands
    // for no mark.
    std::size_t mark = 0;
};

MissingMessages& missing_messages() {
    static MissingMessages stack;
    return stack;
}

/// Puts `text` on the stack in pieces of at most FLEN_ERRMSG - 1 characters,
/// cut at spaces where it can be, as cfitsio does with a long file name. Like
/// cfitsio's, the stack keeps the newest 25 messages.
void push_message(std::string text) {
    // The readers copy a message into a buffer of FLEN_ERRMSG characters, so a piece has to leave
    // room for the terminating null.
    constexpr std::size_t longest = FLEN_ERRMSG - 1, kept = 25;
    MissingMessages& stack = missing_messages();
    std::lock_guard lock(stack.mutex);
    while (text.size() > longest) {
        // The search includes index `longest` itself, because a space there still leaves a piece
        // of exactly `longest` characters before it.
        std::size_t cut = text.rfind(' ', longest);
        // A space at index 0 does not count: it would give an empty piece. The text is then cut
        // hard at `longest`, as when there is no space.
        cut = cut == std::string::npos || cut == 0 ? longest : cut;
        stack.messages.push_back(text.substr(0, cut));
        // The space at a cut is dropped, but a hard cut loses nothing. With a limit of 80, a text
        // of 100 characters whose last usable space is at 75 gives a piece of 75 and leaves 24;
        // without spaces it gives 80 and leaves 20.
        text.erase(0, text[cut] == ' ' ? cut + 1 : cut);
    }
    stack.messages.push_back(text);
    // The oldest messages go first, and the mark moves down with them so that it still points
    // between the same two messages: 27 messages with the mark at 3 become 25 with the mark at 1.
    while (stack.messages.size() > kept) {
        stack.messages.pop_front();
        stack.mark = stack.mark ? stack.mark - 1 : 0;
    }
}

/// What each function does when the library or the function is missing.
int failed(const char* name, int* status) {
    // cfitsio's convention of an inherited status: after an earlier error a call does nothing and
    // passes that error on. In a chain of calls sharing one status, only the first failure
    // therefore leaves a message, and its code is not overwritten.
    if (*status > 0)
        return *status;
    // push_message() takes the stack's lock itself, so failed() must not be called with that lock
    // held.
    push_message(cfitsio().missing(name));
    *status = FILE_NOT_OPENED;
    return *status;
}

} // namespace

#pragma GCC visibility push(hidden)

// The pattern of the forwarders: the template argument supplies the prototype, the string is the
// symbol to look up, and a null result leads to the fallback. A new forwarder must use cfitsio's
// short symbol, since fitsio.h maps the long fits_ names to these by macro, and must give the same
// name in the definition, the lookup and the failure.
int ffclos(fitsfile* fptr, int* status) {
    if (auto real = lazy_function<&ffclos>(cfitsio(), "ffclos"))
        return real(fptr, status);
    return failed("ffclos", status);
}

int ffcrim(fitsfile* fptr, int bitpix, int naxis, long* naxes, int* status) {
    if (auto real = lazy_function<&ffcrim>(cfitsio(), "ffcrim"))
        return real(fptr, bitpix, naxis, naxes, status);
    return failed("ffcrim", status);
}

int ffdkey(fitsfile* fptr, const char* keyname, int* status) {
    if (auto real = lazy_function<&ffdkey>(cfitsio(), "ffdkey"))
        return real(fptr, keyname, status);
    return failed("ffdkey", status);
}

// The fallback clears the handle before failed() runs, so the caller gets null rather than an
// uninitialised pointer, even when the status already held an error.
int ffdkinit(fitsfile** fptr, const char* filename, int* status) {
    if (auto real = lazy_function<&ffdkinit>(cfitsio(), "ffdkinit"))
        return real(fptr, filename, status);
    *fptr = nullptr;
    return failed("ffdkinit", status);
}

// This is the open call that takes the name as a plain disk file, without cfitsio's extended
// syntax, which is what luFitsFile promises for its paths. The handle is nulled on failure as in
// ffdkinit().
int ffdkopn(fitsfile** fptr, const char* filename, int iomode, int* status) {
    if (auto real = lazy_function<&ffdkopn>(cfitsio(), "ffdkopn"))
        return real(fptr, filename, iomode, status);
    *fptr = nullptr;
    return failed("ffdkopn", status);
}

// The fallback nulls the handle but leaves the caller's buffer pointer and size untouched, so the
// memory stays the caller's to release.
int ffomem(fitsfile** fptr, const char* name, int mode, void** buffptr, size_t* buffsize,
           size_t deltasize, void* (*mem_realloc)(void* p, size_t newsize), int* status) {
    if (auto real = lazy_function<&ffomem>(cfitsio(), "ffomem"))
        return real(fptr, name, mode, buffptr, buffsize, deltasize, mem_realloc, status);
    *fptr = nullptr;
    return failed("ffomem", status);
}

int fffree(void* value, int* status) {
    if (auto real = lazy_function<&fffree>(cfitsio(), "fffree"))
        return real(value, status);
    return failed("fffree", status);
}

int ffgcno(fitsfile* fptr, int casesen, char* templt, int* colnum, int* status) {
    if (auto real = lazy_function<&ffgcno>(cfitsio(), "ffgcno"))
        return real(fptr, casesen, templt, colnum, status);
    return failed("ffgcno", status);
}

// As with the other reading calls, the fallback writes neither `array` nor `anynul`; callers must
// look at the status before using any output.
int ffgcv(fitsfile* fptr, int datatype, int colnum, LONGLONG firstrow, LONGLONG firstelem,
          LONGLONG nelem, void* nulval, void* array, int* anynul, int* status) {
    if (auto real = lazy_function<&ffgcv>(cfitsio(), "ffgcv"))
        return real(fptr, datatype, colnum, firstrow, firstelem, nelem, nulval, array, anynul,
                    status);
    return failed("ffgcv", status);
}

int ffgdesll(fitsfile* fptr, int colnum, LONGLONG rownum, LONGLONG* length, LONGLONG* heapaddr,
             int* status) {
    if (auto real = lazy_function<&ffgdesll>(cfitsio(), "ffgdesll"))
        return real(fptr, colnum, rownum, length, heapaddr, status);
    return failed("ffgdesll", status);
}

int ffghadll(fitsfile* fptr, LONGLONG* headstart, LONGLONG* datastart, LONGLONG* dataend,
             int* status) {
    if (auto real = lazy_function<&ffghadll>(cfitsio(), "ffghadll"))
        return real(fptr, headstart, datastart, dataend, status);
    return failed("ffghadll", status);
}

// This call has no status to set, so the fallback reports through the number: cfitsio counts HDUs
// from 1, and 0 can be none of them. No message is pushed either.
int ffghdn(fitsfile* fptr, int* chdunum) {
    if (auto real = lazy_function<&ffghdn>(cfitsio(), "ffghdn"))
        return real(fptr, chdunum);
    *chdunum = 0;
    return 0;
}

int ffghdt(fitsfile* fptr, int* exttype, int* status) {
    if (auto real = lazy_function<&ffghdt>(cfitsio(), "ffghdt"))
        return real(fptr, exttype, status);
    return failed("ffghdt", status);
}

int ffpscl(fitsfile* fptr, double scale, double zeroval, int* status) {
    if (auto real = lazy_function<&ffpscl>(cfitsio(), "ffpscl"))
        return real(fptr, scale, zeroval, status);
    return failed("ffpscl", status);
}

int ffgiet(fitsfile* fptr, int* imgtype, int* status) {
    if (auto real = lazy_function<&ffgiet>(cfitsio(), "ffgiet"))
        return real(fptr, imgtype, status);
    return failed("ffgiet", status);
}

int ffgiprll(fitsfile* fptr, int maxaxis, int* imgtype, int* naxis, LONGLONG* naxes, int* status) {
    if (auto real = lazy_function<&ffgiprll>(cfitsio(), "ffgiprll"))
        return real(fptr, maxaxis, imgtype, naxis, naxes, status);
    return failed("ffgiprll", status);
}

// Calls that only work on text, such as this one, ffmkky(), ffpsvc() and ffs2tm(), need the
// library as much as those that take a file, and fail the same way without it.
int ffgknm(char* card, char* name, int* length, int* status) {
    if (auto real = lazy_function<&ffgknm>(cfitsio(), "ffgknm"))
        return real(card, name, length, status);
    return failed("ffgknm", status);
}

int ffgky(fitsfile* fptr, int datatype, const char* keyname, void* value, char* comm, int* status) {
    if (auto real = lazy_function<&ffgky>(cfitsio(), "ffgky"))
        return real(fptr, datatype, keyname, value, comm, status);
    return failed("ffgky", status);
}

int ffgncl(fitsfile* fptr, int* ncols, int* status) {
    if (auto real = lazy_function<&ffgncl>(cfitsio(), "ffgncl"))
        return real(fptr, ncols, status);
    return failed("ffgncl", status);
}

int ffgnrwll(fitsfile* fptr, LONGLONG* nrows, int* status) {
    if (auto real = lazy_function<&ffgnrwll>(cfitsio(), "ffgnrwll"))
        return real(fptr, nrows, status);
    return failed("ffgnrwll", status);
}

// `firstelem` is passed on unchanged and cfitsio counts it from 1, unlike the 0-based positions of
// luFitsFile::FloatValues.
int ffgpv(fitsfile* fptr, int datatype, LONGLONG firstelem, LONGLONG nelem, void* nulval,
          void* array, int* anynul, int* status) {
    if (auto real = lazy_function<&ffgpv>(cfitsio(), "ffgpv"))
        return real(fptr, datatype, firstelem, nelem, nulval, array, anynul, status);
    return failed("ffgpv", status);
}

int ffgtcl(fitsfile* fptr, int colnum, int* typecode, long* repeat, long* width, int* status) {
    if (auto real = lazy_function<&ffgtcl>(cfitsio(), "ffgtcl"))
        return real(fptr, colnum, typecode, repeat, width, status);
    return failed("ffgtcl", status);
}

// On success cfitsio allocates the string in `header`, to be released with fffree(). The fallback
// leaves `header` unset, so it must not be freed after a failure.
int ffhdr2str(fitsfile* fptr, int exclude_comm, char** exclist, int nexc, char** header, int* nkeys,
              int* status) {
    if (auto real = lazy_function<&ffhdr2str>(cfitsio(), "ffhdr2str"))
        return real(fptr, exclude_comm, exclist, nexc, header, nkeys, status);
    return failed("ffhdr2str", status);
}

// `hdunum` is absolute and starts at 1 for the primary HDU, whereas luFitsFile numbers that one 0;
// the caller has to convert.
int ffmahd(fitsfile* fptr, int hdunum, int* exttype, int* status) {
    if (auto real = lazy_function<&ffmahd>(cfitsio(), "ffmahd"))
        return real(fptr, hdunum, exttype, status);
    return failed("ffmahd", status);
}

int ffmkky(const char* keyname, char* keyval, const char* comm, char* card, int* status) {
    if (auto real = lazy_function<&ffmkky>(cfitsio(), "ffmkky"))
        return real(keyname, keyval, comm, card, status);
    return failed("ffmkky", status);
}

int ffmrhd(fitsfile* fptr, int hdumov, int* exttype, int* status) {
    if (auto real = lazy_function<&ffmrhd>(cfitsio(), "ffmrhd"))
        return real(fptr, hdumov, exttype, status);
    return failed("ffmrhd", status);
}

int ffpcom(fitsfile* fptr, const char* comm, int* status) {
    if (auto real = lazy_function<&ffpcom>(cfitsio(), "ffpcom"))
        return real(fptr, comm, status);
    return failed("ffpcom", status);
}

int ffphis(fitsfile* fptr, const char* history, int* status) {
    if (auto real = lazy_function<&ffphis>(cfitsio(), "ffphis"))
        return real(fptr, history, status);
    return failed("ffphis", status);
}

int ffpkys(fitsfile* fptr, const char* keyname, const char* value, const char* comm, int* status) {
    if (auto real = lazy_function<&ffpkys>(cfitsio(), "ffpkys"))
        return real(fptr, keyname, value, comm, status);
    return failed("ffpkys", status);
}

int ffppr(fitsfile* fptr, int datatype, LONGLONG firstelem, LONGLONG nelem, void* array,
          int* status) {
    if (auto real = lazy_function<&ffppr>(cfitsio(), "ffppr"))
        return real(fptr, datatype, firstelem, nelem, array, status);
    return failed("ffppr", status);
}

int ffprec(fitsfile* fptr, const char* card, int* status) {
    if (auto real = lazy_function<&ffprec>(cfitsio(), "ffprec"))
        return real(fptr, card, status);
    return failed("ffprec", status);
}

int ffpsvc(char* card, char* value, char* comm, int* status) {
    if (auto real = lazy_function<&ffpsvc>(cfitsio(), "ffpsvc"))
        return real(card, value, comm, status);
    return failed("ffpsvc", status);
}

int ffs2tm(char* datestr, int* year, int* month, int* day, int* hour, int* minute, double* second,
           int* status) {
    if (auto real = lazy_function<&ffs2tm>(cfitsio(), "ffs2tm"))
        return real(datestr, year, month, day, hour, minute, second, status);
    return failed("ffs2tm", status);
}

int fftkey(const char* keyword, int* status) {
    if (auto real = lazy_function<&fftkey>(cfitsio(), "fftkey"))
        return real(keyword, status);
    return failed("fftkey", status);
}

int fftrec(char* card, int* status) {
    if (auto real = lazy_function<&fftrec>(cfitsio(), "fftrec"))
        return real(card, status);
    return failed("fftrec", status);
}

int ffuky(fitsfile* fptr, int datatype, const char* keyname, void* value, const char* comm,
          int* status) {
    if (auto real = lazy_function<&ffuky>(cfitsio(), "ffuky"))
        return real(fptr, datatype, keyname, value, comm, status);
    return failed("ffuky", status);
}

int fits_is_compressed_image(fitsfile* fptr, int* status) {
    if (auto real = lazy_function<&fits_is_compressed_image>(cfitsio(), "fits_is_compressed_image"))
        return real(fptr, status);
    // The result is a yes or no, not a status, so the code from failed() is dropped: returned as
    // it is, being non-zero, it would read as "compressed". The error still reaches the caller
    // through `status`.
    failed("fits_is_compressed_image", status);
    return 0;
}

// The status text and the message stack.

void ffgerr(int status, char* errtext) {
    if (auto real = lazy_function<&ffgerr>(cfitsio(), "ffgerr"))
        return real(status, errtext);
    // The same text serves for every code, 0 included. It must stay within FLEN_STATUS, the size
    // cfitsio gives for this buffer, 31 characters with the null; this one takes 28.
    std::strcpy(errtext, "the FITS library is missing");
}

// Hands out the oldest message and removes it, so callers can repeat the call until it returns 0.
int ffgmsg(char* err_message) {
    if (auto real = lazy_function<&ffgmsg>(cfitsio(), "ffgmsg"))
        return real(err_message);
    MissingMessages& stack = missing_messages();
    std::lock_guard lock(stack.mutex);
    // Set before the early return, so that the buffer holds a valid empty string when the stack is
    // empty.
    err_message[0] = '\0';
    if (stack.messages.empty())
        return 0;
    // Fits a buffer of FLEN_ERRMSG because push_message(), which alone adds messages, has already
    // cut them to that length.
    std::strcpy(err_message, stack.messages.front().c_str());
    stack.messages.pop_front();
    // One message fewer lies below the mark now; without this step ffcmrk() would keep one that
    // was pushed after it.
    stack.mark = stack.mark ? stack.mark - 1 : 0;
    return int(std::strlen(err_message));
}

void ffcmsg(void) {
    if (auto real = lazy_function<&ffcmsg>(cfitsio(), "ffcmsg"))
        return real();
    MissingMessages& stack = missing_messages();
    std::lock_guard lock(stack.mutex);
    stack.messages.clear();
    // A mark left at 2, say, would make a later ffcmrk() spare the first two messages pushed after
    // this clearing.
    stack.mark = 0;
}

void ffpmrk(void) {
    if (auto real = lazy_function<&ffpmrk>(cfitsio(), "ffpmrk"))
        return real();
    MissingMessages& stack = missing_messages();
    std::lock_guard lock(stack.mutex);
    // The mark is a count, not an entry in the queue, so ffgmsg() never returns it. A second call
    // replaces the earlier mark.
    stack.mark = stack.messages.size();
}

void ffcmrk(void) {
    if (auto real = lazy_function<&ffcmrk>(cfitsio(), "ffcmrk"))
        return real();
    MissingMessages& stack = missing_messages();
    std::lock_guard lock(stack.mutex);
    // Drops the messages pushed since the mark: with the mark at 2 and five messages, the newest
    // three go; with no mark, all go. The minimum keeps resize() from ever growing the queue with
    // empty messages.
    stack.messages.resize(std::min(stack.mark, stack.messages.size()));
}

#pragma GCC visibility pop
