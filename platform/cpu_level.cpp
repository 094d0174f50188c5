/*
 * Asks the processor which instruction sets it has and keeps the answers in function statics, so
 * later calls only read them.
 */
#include "platform/cpu_level.h"

CpuLevel CpuBest()
{
#if VISTRL_HAVE_AVX2_LEVEL
    static const CpuLevel best = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? CpuLevel::kAvx2 : CpuLevel::kBaseline;
    }();
    return best;
#else
    return CpuLevel::kBaseline;
#endif
}

bool CpuSupports(CpuLevel level)
{
    switch (level) {
    case CpuLevel::kBaseline: return true;
    case CpuLevel::kAvx2: return CpuBest() == CpuLevel::kAvx2;
    case CpuLevel::kAvx512Vbmi:
#if VISTRL_HAVE_AVX2_LEVEL
    {
        static const bool vbmi = [] {
            __builtin_cpu_init();
            // All four features are required because VISTRL_TARGET_AVX512VBMI compiles for all
            // four. CpuBest never answers this level, so callers have to ask for it here.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
        }();
        return vbmi;
    }
#else
        return false;
#endif
    }
    return false;
}
