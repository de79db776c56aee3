#pragma once

/// lucore is built with hidden symbols: only what its public headers mark
/// with LUCORE_API (classes and functions) is visible to programs.
#define LUCORE_API __attribute__((visibility("default")))
