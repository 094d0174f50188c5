#pragma once
// The sharpen and soften engines of effect 28. A small hierarchy: the base
// engine does nothing; the smooth engine blurs with a 1-2-1 weighting and the
// box engine with a plain 3 x 3 mean; the sharpen engine pushes every pixel
// away from its smoothed value by a signed amount in per cent, the soften
// engine pulls it toward the box mean. Effect 28 runs an engine's row
// filter through the neighbourhood driver, one channel at a time.
//
// Statuses as the neighbourhood driver's: 0 done, 1 refused (an area smaller
// than the 3 x 3 window, an image the driver does not take), 27 cancelled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "operations/effect_layer.h"
#include "operations/filter_context.h"
#include "platform/resource_table.h"
#include "platform/status.h"

constexpr std::int16_t kEffectSharpenSoften = 28;
constexpr std::uint32_t kTextSharpenSoften = rid::str::kProgressUnsharpMask;
constexpr std::size_t kSharpenSoftenParamsBytes = 6;  // window size, reserved, strength

constexpr int kSharpenAmountLimit = 100;

class FilterEngine {
public:
    virtual ~FilterEngine() = default;
    // Smooths a block of width x height bytes (rows stride bytes apart) into
    // destination: the outer ring is copied, every inner byte filtered.
    virtual void FilterBlock(std::uint8_t* destination, const std::uint8_t* source, int width, int height,
                             int stride);
    // One output row from the rows above, at and below it; the input rows
    // hold one readable byte either side of [0, width).
    virtual void FilterRow(std::uint8_t* output, const std::uint8_t* above, const std::uint8_t* row,
                           const std::uint8_t* below, int width);
    // One row filtered horizontally; the first and last bytes are copied.
    virtual void FilterLine(std::uint8_t* output, const std::uint8_t* input, int count);
    virtual int Margin() const { return 1; }
};

class SmoothEngine : public FilterEngine {
public:
    void FilterBlock(std::uint8_t* destination, const std::uint8_t* source, int width, int height,
                     int stride) override;
    void FilterRow(std::uint8_t* output, const std::uint8_t* above, const std::uint8_t* row,
                   const std::uint8_t* below, int width) override;
    void FilterLine(std::uint8_t* output, const std::uint8_t* input, int count) override;
    int Margin() const override { return 3; }

protected:
    virtual int Vertical(int above, int centre, int below) const { return (above + 2 * centre + below) >> 2; }
};

class BoxEngine : public SmoothEngine {
public:
    void FilterRow(std::uint8_t* output, const std::uint8_t* above, const std::uint8_t* row,
                   const std::uint8_t* below, int width) override;
    void FilterLine(std::uint8_t* output, const std::uint8_t* input, int count) override;

protected:
    int Vertical(int above, int, int below) const override { return (above + below) >> 1; }
};

// Sharpens by amount per cent (-100..100; a negative amount pulls toward the
// smoothing instead): u + trunc((u - s) x amount / 100), clamped to a byte.
class SharpenEngine : public FilterEngine {
public:
    SharpenEngine();
    void SetAmount(int amount);
    int Amount() const { return amount_; }
    void FilterBlock(std::uint8_t* destination, const std::uint8_t* source, int width, int height,
                     int stride) override;
    void FilterRow(std::uint8_t* output, const std::uint8_t* above, const std::uint8_t* row,
                   const std::uint8_t* below, int width) override;
    void FilterLine(std::uint8_t* output, const std::uint8_t* input, int count) override;
    int Margin() const override { return 3; }
    // filtered becomes the sharpened form of unfiltered.
    void Combine(std::uint8_t* filtered, const std::uint8_t* unfiltered, int count) const;

private:
    SmoothEngine smooth_;
    int amount_ = 0;
    // trunc(d x amount / 100) for d = -128..128, and the clamp for -128..383.
    std::int16_t difference_[257] = {};
    std::uint8_t clamp_[512] = {};
};

// Softens by amount per cent (0..100): ((128 - b) u + b s) >> 7, b = amount x 128 / 100.
class SoftenEngine : public FilterEngine {
public:
    void SetAmount(int amount);
    int Amount() const { return amount_; }
    void FilterBlock(std::uint8_t* destination, const std::uint8_t* source, int width, int height,
                     int stride) override;
    void FilterRow(std::uint8_t* output, const std::uint8_t* above, const std::uint8_t* row,
                   const std::uint8_t* below, int width) override;
    void FilterLine(std::uint8_t* output, const std::uint8_t* input, int count) override;
    int Margin() const override { return 3; }
    void Combine(std::uint8_t* filtered, const std::uint8_t* unfiltered, int count) const;

private:
    BoxEngine box_;
    int amount_ = 0;
};

// Effect 28: SharpenSoftenParams (window size, reserved, strength; strength
// above 0 sharpens by it, 0 or below softens by its magnitude).
Status SharpenSoftenEffect(FilterContext* context, EffectBlock block);

// The block of effect 28 for a strength.
std::array<std::byte, kSharpenSoftenParamsBytes> SharpenSoftenBlock(std::int16_t strength);
