#pragma once
// The colour-space steps of the tone tables on pixels: hue, saturation and
// brightness through three tables, chroma gains, and any RGB step on ink
// pixels. None of the trips from RGB to HSB, to luma and chroma, or from ink
// to RGB and back is exact in 8 bits, so each keeps the bytes of a pixel
// whose values the step leaves as they were: an adjustment at its neutral
// values changes nothing, and a grey keeps its level under a change of
// saturation. Both the applied effect and the live preview use them.

#include <cstddef>
#include <cstdint>
#include <functional>

// Count RGB pixels, step bytes apart (red first), through the hue (0..251),
// saturation and brightness tables. With a mask (same step), pixels whose
// mask byte is 0 are left alone.
void HsbThroughTables(std::uint8_t* rgb, std::size_t count, std::ptrdiff_t step, const std::uint8_t* mask,
                      const std::uint8_t* hue, const std::uint8_t* saturation, const std::uint8_t* brightness);

// The two chroma channels of count RGB pixels scaled by gain1 and gain2 (256 =
// 1.0) and kept inside the RGB cube at constant luma. With a mask (same
// step), pixels whose mask byte is 0 are left alone.
void ScaleChroma(std::uint8_t* rgb, std::size_t count, std::ptrdiff_t step, const std::uint8_t* mask, int gain1,
                 int gain2);

// Runs work on the RGB of count ink pixels, step bytes apart (a mask byte
// first with hasMask), in place: work sees the RGB at the pixels' place and
// the same step. A pixel whose RGB work does not change keeps its inks.
using RgbWork = std::function<void(std::uint8_t* rgb, std::size_t count, std::ptrdiff_t step)>;
void InkThroughRgb(std::uint8_t* ink, std::size_t count, std::ptrdiff_t step, bool hasMask, const RgbWork& work);
