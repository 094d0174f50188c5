#pragma once
// Status codes shared by every module: signed 16-bit, 0 success, negative failure.

#include <cstdint>

// A status result cannot be dropped by accident: every call that gives one
// either handles it or discards it with (void) and a reason. It holds and
// converts to the same signed 16-bit value, so stored files and arithmetic on
// codes are unchanged.
struct [[nodiscard]] Status {
  std::int16_t code = 0;
  constexpr Status() = default;
  constexpr Status(std::int16_t value) : code(value) {}
  constexpr operator std::int16_t() const { return code; }
};

constexpr Status kStatusOk = 0;
// A file call failed (read, write, seek, open); the stream layers turn every
// file error into this one code.
constexpr Status kStatusFileError = -1;
// The format cannot do what was asked of it.
constexpr Status kStatusUnsupported = -6015;
constexpr Status kStatusNoMemory = -7001;
// The user cancelled: shown to nobody.
constexpr Status kStatusCancelled = -12345;
