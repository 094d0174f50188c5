#pragma once
// Status codes shared by every module: signed 16-bit, 0 success, negative failure.

#include <cstdint>

using Status = std::int16_t;

constexpr Status kStatusOk = 0;
// A file call failed (read, write, seek, open); the stream layers turn every
// file error into this one code.
constexpr Status kStatusFileError = -1;
// The format cannot do what was asked of it.
constexpr Status kStatusUnsupported = -6015;
constexpr Status kStatusNoMemory = -7001;
// The user cancelled: shown to nobody.
constexpr Status kStatusCancelled = -12345;
