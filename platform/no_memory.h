#pragma once
// The standard library reports a failed allocation by throwing; the engines
// report it as the store does, with kStatusNoMemory. Each engine's entry point
// runs its steps through CatchNoMemory, so running out of memory inside a
// std::vector gives the caller -7001 and never ends the program.

#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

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

// Sizes a vector to n copies of value, answering false instead of throwing
// when memory runs out: for an engine that must release what it holds before
// it answers kStatusNoMemory.
template <class T, class A>
bool TryAssign(std::vector<T, A>& v, std::size_t n, const std::type_identity_t<T>& value = T{}) noexcept
{
    try {
        v.assign(n, value);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Reserves room for n elements, answering false instead of throwing.
template <class T, class A>
bool TryReserve(std::vector<T, A>& v, std::size_t n) noexcept
{
    try {
        v.reserve(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
