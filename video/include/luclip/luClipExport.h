#pragma once

/// luclip is built with hidden symbols: only what its public headers mark
/// with LUCLIP_API (classes and functions) is visible to programs.
#define LUCLIP_API __attribute__((visibility("default")))
