#include "operations/filter_kernels.h"

#include <cstring>

#include "operations/distortions.h"
#include "operations/effect_layer.h"
#include "operations/rank_filters.h"
#include "operations/row_effects.h"
#include "operations/sharpen_soften.h"
#include "operations/tile_driver.h"

namespace {

std::int16_t FirstWord(EffectBlock b)
{
    return static_cast<std::int16_t>(std::to_integer<int>(b[0]) | std::to_integer<int>(b[1]) << 8);
}

template <Status (*Kernel)(FilterContext*, std::int16_t)>
Status WordKernel(FilterContext* c, EffectBlock block)
{
    if (block.size() < 2)
        return kKernelRefused;
    return Kernel(c, FirstWord(block));
}

template <Status (*Kernel)(FilterContext*, const DistortParams&)>
Status DistortKernel(FilterContext* c, EffectBlock block)
{
    DistortParams p;
    if (block.size() != sizeof(p))
        return kKernelRefused;
    std::memcpy(&p, block.data(), sizeof(p));
    return Kernel(c, p);
}

Status TextureKernel(FilterContext* c, EffectBlock block)
{
    TextureParams p;
    if (block.size() != sizeof(p))
        return kKernelRefused;
    std::memcpy(&p, block.data(), sizeof(p));
    return TextureEffect(c, p);
}

}  // namespace

void FilterKernelsRegister()
{
    EffectRegisterKernel(kEffectZigZag, &WordKernel<&ZigZagEffect>);
    EffectRegisterKernel(kEffectQuake, &WordKernel<&QuakeEffect>);
    EffectRegisterKernel(kEffectSharpenSoften, &SharpenSoftenEffect);
    EffectRegisterKernel(kEffectModeFilter, &ModeFilterEffect);
    EffectRegisterKernel(kEffectMedianFilter, &MedianFilterEffect);
    EffectRegisterKernel(kEffectMinimumFilter, &MinimumFilterEffect);
    EffectRegisterKernel(kEffectMaximumFilter, &MaximumFilterEffect);
    EffectRegisterKernel(kEffectMedianSize, &WordKernel<&MedianSizeEffect>);
    EffectRegisterKernel(kEffectDirectionalBlend, &DirectionalBlendEffect);
    EffectRegisterKernel(kEffectTexture, &TextureKernel);
    EffectRegisterKernel(kEffectTextureSecond, &TextureKernel);
    EffectRegisterKernel(kEffectRadialStrength, &DistortKernel<&RadialRemapStrength>);
    EffectRegisterKernel(kEffectRadialAmount, &DistortKernel<&RadialRemapAmount>);
    EffectRegisterKernel(kEffectWobble, &DistortKernel<&AxisRemapExponent>);
}
