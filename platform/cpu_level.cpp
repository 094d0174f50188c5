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
