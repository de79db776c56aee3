#pragma once

#include "lucore/luImageFile.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace lumkit {

/// Opens `path` through the image model with a clean error header, so that
/// a failure is never explained by what an earlier file left there.
std::unique_ptr<luImageFile> open_image(const std::string& path);

/// True when the image model opens `path` (the engine will then read it).
bool can_open(const std::string& path);

/// The positions, from `first` on, of the `paths` that the image model does
/// not open, in order; the headers are read several at once. The error header
/// is left as it was: can_open() on one of them gives its reason.
std::vector<std::size_t> unopenable(const std::vector<std::string>& paths, std::size_t first);

/// Clears the error header before the engine opens `path` itself.
void forget_earlier_errors();

/// Why `path` did not open, for the user: the engine's message, and the
/// extensions lumkit reads when the name has none of them.
std::string open_failure(const std::string& path);

/// `text`, the reason `path` did not open, with the extensions lumkit reads
/// when the name has none of them.
std::string with_format_hint(const std::string& path, std::string text);

/// Why `path`, which exists, is no file that can be read (a folder, a FIFO,
/// no permission), before a reader that could block on it opens it; empty
/// when it is one or does not exist (the reader then says so itself).
std::string present_but_unreadable(const std::string& path);

/// The text shown when memory ran out: the size of the last image opened
/// through open_image, else of the first of `inputs` that opens.
std::string out_of_memory_text(const std::vector<std::string>& inputs);

/// Inputs whose outputs would get the same name: each group of two or more
/// inputs with the same file name stem, as "A and B" ("A, B and C").
/// Empty when every input has a name of its own.
std::vector<std::string> same_name_inputs(const std::vector<std::string>& inputs);

/// Prints the groups of same_name_inputs for `command` on standard error and
/// returns true when there were any.
bool refuse_same_names(const std::string& command, const std::vector<std::string>& inputs,
                       const std::string& folder);

} // namespace lumkit
