#pragma once
// The program's millisecond clock. Tests install their own source so that
// timers, throttles and time-outs run without waiting.

#include <cstdint>
#include <functional>

using ClockSource = std::function<std::uint32_t()>;

// Milliseconds since an arbitrary start, wrapping at 32 bits like the classic tick count.
std::uint32_t TickCount();

// Installs a clock (an empty function restores the steady system clock).
void SetClockSource(ClockSource source);

// True when `now` has reached `due`, across the 32-bit wrap.
inline bool TickReached(std::uint32_t now, std::uint32_t due)
{
    return static_cast<std::int32_t>(now - due) >= 0;
}
