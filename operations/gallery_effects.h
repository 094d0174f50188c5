#pragma once
// The makers of the effect gallery's classes, one per family of kinds; each
// answers null for a kind that is not its own. MakeGalleryEffect asks them in
// turn.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "operations/effect_preview.h"

// The middle cell's strength and the step between the nine cells, re-centred
// on the selected cell when the step changes: the steps run 1, 2, 5, 10, and
// a range that would leave 1..100 starts at 0 instead (at the top too).
struct GalleryCentredSteps {
    static constexpr std::array<int, 4> kSteps = {1, 2, 5, 10};
    static constexpr int kMiddleCell = 4;
    static constexpr int kLowest = 1;
    static constexpr int kHighest = 100;
    int level;
    int step;

    int StrengthOf(int cell) const { return (cell - kMiddleCell) * step + level; }
    bool CanGrow() const { return step < kSteps.back(); }
    bool CanShrink() const { return step > kSteps.front(); }
    // Moves the step one place up or down, centred on the selected cell.
    void Move(int selected, bool up)
    {
        const auto at = std::find(kSteps.begin(), kSteps.end(), step);
        if (at == kSteps.end() || (up && !CanGrow()) || (!up && !CanShrink()))
            return;
        level = StrengthOf(selected);
        step = up ? *(at + 1) : *(at - 1);
        if (level - kMiddleCell * step < kLowest || level + kMiddleCell * step > kHighest)
            level = kMiddleCell * step;
    }
};

// The emboss block for a light from the angle in degrees: size 3, gain 100 %,
// bias 50 %.
std::vector<std::byte> GalleryEmbossBlock(int degrees);

std::unique_ptr<CEffectPreview> MakeGalleryToneEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                      const Rect16& area, const Rect16& sourceRect);
std::unique_ptr<CEffectPreview> MakeGalleryFilterEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                        const Rect16& area, const Rect16& sourceRect);
std::unique_ptr<CEffectPreview> MakeGalleryTextureEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                         const Rect16& area, const Rect16& sourceRect);
std::unique_ptr<CEffectPreview> MakeGalleryTransformEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                           const Rect16& area, const Rect16& sourceRect);
