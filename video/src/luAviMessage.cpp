/*
 * Passes a message to the handler the program installed, or to stderr when there is none; one
 * mutex guards the shared handler.
 */
#include "luclip/luAviMessage.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex& handler_mutex() {
    static std::mutex mutex;
    return mutex;
}

luAviMessageHandler& current_handler() {
    static luAviMessageHandler handler;
    return handler;
}

void print_message(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

} // namespace

luAviMessageHandler lu_avi_set_message_handler(luAviMessageHandler handler) {
    std::lock_guard lock(handler_mutex());
    luAviMessageHandler previous = std::move(current_handler());
    current_handler() = std::move(handler);
    return previous;
}

void lu_avi_message(const std::string& text, const std::string& caption) {
    luAviMessageHandler handler;
    {
        // Only the copy is made under the lock: a handler that itself sends a message or installs
        // another handler would otherwise deadlock.
        std::lock_guard lock(handler_mutex());
        handler = current_handler();
    }
    if (handler)
        handler(text, caption);
    else
        print_message(text, caption);
}
