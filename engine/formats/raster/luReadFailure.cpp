/*
 * Keeps the reasons of failed reads as header pairs. A text already noted is not added again, and
 * the last pair is the one reported.
 */
#include "formats/raster/luReadFailure.h"

namespace {

const char* const message_key = "Message:";

} // namespace

void lu_note_read_failure(luImageHeader& header, const std::string& text) {
    for (const auto& pair : header)
        if (pair.first == message_key && pair.second == text)
            return;
    header.push_back(message_key, text);
}

std::string lu_read_failure(const luImageHeader& header) {
    std::string last;
    for (const auto& pair : header)
        if (pair.first == message_key)
            last = pair.second;
    return last;
}
