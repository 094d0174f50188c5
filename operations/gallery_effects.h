#pragma once
// The makers of the effect gallery's classes, one per family of kinds; each
// answers null for a kind that is not its own. MakeGalleryEffect asks them in
// turn.

#include <memory>

#include "operations/effect_preview.h"

std::unique_ptr<CEffectPreview> MakeGalleryToneEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                      const Rect16& area, const Rect16& sourceRect);
std::unique_ptr<CEffectPreview> MakeGalleryFilterEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                        const Rect16& area, const Rect16& sourceRect);
std::unique_ptr<CEffectPreview> MakeGalleryTransformEffect(int kind, EffectPreviewHost* host, ImageRecord* image,
                                                           const Rect16& area, const Rect16& sourceRect);
