#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lufits {

using Card = std::pair<std::string, std::string>;

/// cfitsio keeps one error-message stack for the whole process. Code that
/// clears it, fails and then reads it back holds this mutex throughout, so
/// that the messages of one open are not mixed with another thread's.
std::mutex& error_stack_mutex();

/// Empties cfitsio's message stack after an error that was dealt with.
void forget_errors();

/// ("Error", what) followed by cfitsio's status text and its message stack,
/// each as ("cfitsio", message); empties the stack.
std::vector<Card> error_cards(const std::string& what, int status);

} // namespace lufits
