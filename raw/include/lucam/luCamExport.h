#pragma once

/// lucam is built with hidden symbols: only what its public headers mark
/// with LUCAM_API (classes and functions) is visible to programs.
#define LUCAM_API __attribute__((visibility("default")))
