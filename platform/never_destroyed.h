#pragma once
// Module state that lives for the whole process: built at compile time (so no
// constructor of another file can reach it before it exists) and never
// destroyed (so no destructor of another file, run by the exit handlers in an
// order the link decides, can reach it after it is gone). For the tables that
// other modules' objects give memory and images back to.

template <class T>
union NeverDestroyed {
    T value;
    constexpr NeverDestroyed() : value() {}
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    ~NeverDestroyed() {}
};
