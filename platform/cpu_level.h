#pragma once
// The instruction sets the hot pixel loops are compiled for: the baseline of
// the distribution (x86-64 with SSE2) and AVX2. A module compiles a loop's
// body once per level (an inline body called from a baseline function and
// from one marked VISTRL_TARGET_AVX2) and takes the machine's at start-up:
// the results are the same bytes whichever runs.

//
// A few byte-moving loops also have a form for the 512-bit byte permutes
// (AVX-512 VBMI), which move and look up 64 bytes in one instruction; the
// rest stop at AVX2.

enum class CpuLevel { kBaseline, kAvx2, kAvx512Vbmi };

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VISTRL_TARGET_AVX2 __attribute__((target("avx2")))
#define VISTRL_TARGET_AVX512VBMI __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))
#define VISTRL_HAVE_AVX2_LEVEL 1
#else
#define VISTRL_TARGET_AVX2
#define VISTRL_TARGET_AVX512VBMI
#define VISTRL_HAVE_AVX2_LEVEL 0
#endif

// The best of the baseline and AVX2 that this machine runs (asked of the
// processor once).
CpuLevel CpuBest();
// Whether this machine runs the level's instructions.
bool CpuSupports(CpuLevel level);
