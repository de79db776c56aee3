#pragma once

#include "lucore/luImageHeader.h"

#include <string>

/// Leaves the reason of a failed read in the file's header as its
/// ("Message:", text) pair, once: the factory shows the header's pairs when
/// the file cannot be opened, and a save reports it when the pixels cannot
/// be loaded.
void lu_note_read_failure(luImageHeader& header, const std::string& text);

/// The text of the header's last ("Message:", ...) pair, or "".
std::string lu_read_failure(const luImageHeader& header);
