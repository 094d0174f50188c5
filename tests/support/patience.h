#pragma once
// How long a test waits at most for what the window system, a window
// manager, a helper program or another thread does. A wait ends as soon as
// its condition holds, so the limit costs nothing when all is well; it is
// long because the tests also run on a loaded two-core machine, where a
// window manager may take many seconds to place, size and expose a window.

// In milliseconds.
inline constexpr int kPatienceMs = 60'000;
// The same for a wait that looks again on a timer of 10 ms: a turn takes at
// least that long, so this many turns last at least kPatienceMs.
inline constexpr int kPatienceTurns = kPatienceMs / 10;
