/*
 * Guards cfitsio's process-wide message stack with one mutex and turns its messages into cards
 * that can stand where a header would.
 */
#include "luFitsErrors.h"

#include <fitsio.h>

namespace lufits {

std::mutex& error_stack_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes the mutex itself. It is not recursive, so code already holding it must call
// fits_clear_errmsg directly.
void forget_errors() {
    std::lock_guard lock(error_stack_mutex());
    fits_clear_errmsg();
}

std::vector<Card> error_cards(const std::string& what, int status) {
    std::vector<Card> cards{{"Error", what}};
    if (status > 0) {
        char text[FLEN_STATUS];
        fits_get_errstatus(status, text);
        cards.emplace_back("cfitsio", "status " + std::to_string(status) + ": " + text);
    }
    char message[FLEN_ERRMSG];
    while (fits_read_errmsg(message))
        cards.emplace_back("cfitsio", message);
    return cards;
}

} // namespace lufits
