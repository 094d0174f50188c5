#pragma once
// Histograms of the selected part of an image and their statistics: counts,
// means, medians, modes and deviations over ranges of bins, and the analysis
// record the automatic image fix reads.

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/status.h"

struct ImageBuffer;
struct ImageRecord;

using Histogram = std::array<std::uint32_t, 256>;

// The grey histogram, and for colour images the colour-difference one.
struct HistogramPair {
    Histogram grey{};
    Histogram difference{};
};

struct HistStats {
    std::uint32_t count = 0;
    std::int16_t mean = 0;
    std::int16_t median = 0;
    std::int16_t mode = 0;
    std::int16_t deviation = 0;  // 0..255
};

// What the automatic fix learns from the histograms, in this byte order:
// kind (3 colourful, 1 mid tones, 0 dark), 255, mode and 255 - deviation of
// the shadows, high point h and its median or mode, median and 255 - |mean -
// median| below h, the mid-tone ratio byte, 255.
struct AutoFixAnalysis {
    std::array<std::uint8_t, 10> bytes{};
};

// The sum of bins first..last.
std::uint32_t HistogramSum(std::span<const std::uint32_t, 256> histogram, int first, int last);
// The statistics of bins first..last; an empty range gives the middle bin
// as mean and median and the last bin as mode.
HistStats HistogramStats(std::span<const std::uint32_t, 256> histogram, int first, int last);

// Adds count pixels of bytes each (mask first, then red, green and blue, or
// one value) to the pair; pixels with a mask byte of 0 are not counted.
void HistogramCount(HistogramPair* pair, const std::uint8_t* pixels, int count, int bytes);

// Counts the selected pixels inside the selection bounds of the image's base
// picture (an indexed pixel by the grey of its palette colour). 0, -7001, or
// the store's status.
Status HistogramOfImage(ImageRecord* image, HistogramPair* pair);

// Fills the analysis from the pair; false (nothing written) when the grey
// histogram is empty.
bool HistogramAnalyse(const HistogramPair& pair, AutoFixAnalysis* analysis);

// The content analysis of the automatic fixes: counts the image, finds where
// the picture lies on its lighter background (the content grid, classified
// against the histogram's high point) and writes that content into the
// image's mask plane, then calls scan with the base buffer and a threshold
// whose low byte is the high point less 32 (at least 32). Answers the first
// failure (-7001 when memory runs out) or the scan's status.
using ContentScan = std::function<Status(const ImageBuffer& buffer, std::uint32_t threshold)>;
Status HistogramOfSelection(ImageRecord* image, const ContentScan& scan);
