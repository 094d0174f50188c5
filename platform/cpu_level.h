#pragma once
// The instruction sets the hot pixel loops are compiled for: the baseline of
// the distribution (x86-64 with SSE2) and AVX2. A module compiles a loop's
// body once per level (an inline body called from a baseline function and
// from one marked VISTRL_TARGET_AVX2) and takes the machine's at start-up:
// the results are the same bytes whichever runs.

enum class CpuLevel { kBaseline, kAvx2 };

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VISTRL_TARGET_AVX2 __attribute__((target("avx2")))
#define VISTRL_HAVE_AVX2_LEVEL 1
#else
#define VISTRL_TARGET_AVX2
#define VISTRL_HAVE_AVX2_LEVEL 0
#endif

// The best level this machine runs (asked of the processor once).
CpuLevel CpuBest();
