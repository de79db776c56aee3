#pragma once

/// lufits is built with hidden symbols: only what its public headers mark
/// with LUFITS_API (classes and functions) is visible to programs.
#define LUFITS_API __attribute__((visibility("default")))
