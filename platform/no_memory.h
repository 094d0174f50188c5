#pragma once
// The standard library reports a failed allocation by throwing; the engines
// report it as the store does, with kStatusNoMemory. Each engine's entry point
// runs its steps through CatchNoMemory, so running out of memory inside a
// std::vector gives the caller -7001 and never ends the program.

#include <new>
#include <utility>

#include "platform/status.h"

template <class Step, class... Args>
Status CatchNoMemory(Step&& step, Args&&... args) noexcept
{
    try {
        return std::forward<Step>(step)(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
}
