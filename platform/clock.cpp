/*
 * Answers ticks from the installed source, or from the steady clock when none is set.
 */
#include "platform/clock.h"

#include <chrono>
#include <utility>

namespace {

struct State {
    ClockSource source;
} state;

}  // namespace

std::uint32_t TickCount()
{
    if (state.source)
        return state.source();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    // Keeping only the low 32 bits produces the wrap.
    return static_cast<std::uint32_t>(ms.count());
}

void SetClockSource(ClockSource source) { state.source = std::move(source); }
