#pragma once
// The end of the process once the program's own shut-down is done.
//
// The C library's exit handlers (static destructors, the libraries' own
// clean-up) run after that, and a library can leave them waiting for ever: a
// thread of its own ended while it held a lock that a handler then takes (the
// scanner backend's reader, killed on a cancel, has left the locale lock
// held). A process left like that keeps running with no window. So the end is
// guarded: if the handlers have not ended the process within the bound, it
// ends without them, with the same exit code.

#include <chrono>

// Long enough for the handlers of a large session (the sanitizer's leak check
// among them) on a loaded machine; short enough that a session's end, which
// waits for the process, does not stall for it.
inline constexpr std::chrono::milliseconds kExitHandlersBound{10000};

// Ends the process with `code` through the C library's exit handlers; if they
// have not ended it within `bound`, it ends without the rest of them (after the
// sanitizer's leak check, in a build that has it).
[[noreturn]] void ExitProcess(int code, std::chrono::milliseconds bound = kExitHandlersBound);
