#pragma once
// Plain per-pixel forms of the Gaussian blur and the unsharp mask, as their
// definitions give them, for the tests of everything built on the blur.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/operations/effects_fixture.h"

namespace blur_reference {

// The spread of each radius, as the blur's definition gives it.
constexpr int kSpreadTable[65] = {1,   1,   1,   2,   4,   5,   8,   10,  13,  16,  20,  23,  28,  32,  37,  42,  48,
                                  53,  60,  66,  73,  80,  88,  95,  104, 112, 121, 130, 140, 149, 160, 170, 181, 192,
                                  204, 215, 228, 240, 253, 266, 280, 293, 308, 322, 337, 352, 368, 383, 400, 416, 433,
                                  450, 468, 485, 504, 522, 541, 560, 580, 599, 620, 640, 661, 682, 704};

struct Kernel {
    int radius = 0;
    std::vector<int> w;  // w[0] = 64
    int total = 0;
};

inline Kernel ReferenceKernel(int radius)
{
    Kernel k;
    k.radius = std::clamp(radius, 2, 64);
    k.w.push_back(64);
    k.total = 64;
    for (int i = 1; i <= k.radius; ++i) {
        k.w.push_back(static_cast<int>(64.0 * std::pow(2.0, -double(i * i) / kSpreadTable[k.radius])));
        k.total += 2 * k.w.back();
    }
    return k;
}

// One pass over a line of values with its ends replicated.
inline std::vector<int> BlurLine(const std::vector<int>& in, const Kernel& k)
{
    const int n = static_cast<int>(in.size());
    std::vector<int> out(in.size());
    for (int x = 0; x < n; ++x) {
        long sum = 0;
        for (int i = -k.radius; i <= k.radius; ++i)
            sum += long{k.w[static_cast<std::size_t>(std::abs(i))]} * in[static_cast<std::size_t>(std::clamp(x + i, 0, n - 1))];
        out[static_cast<std::size_t>(x)] = static_cast<int>(sum / k.total);
    }
    return out;
}

inline int Weight(std::uint8_t m) { return m == 0 ? 0 : m + 1; }

inline std::uint8_t Blend(int old, int now, int w) { return static_cast<std::uint8_t>((old * (256 - w) + now * w) >> 8); }

// The blur of the rectangle as the two passes make it: rows, then columns of
// what the rows left, each pass written through the mask (null: no mask).
inline Picture ReferenceBlur(const Picture& in, const Rect16& rect, int radius, const std::vector<std::uint8_t>* mask)
{
    const Kernel k = ReferenceKernel(radius);
    Picture out = in;
    auto weightAt = [&](int x, int y) { return mask ? Weight((*mask)[static_cast<std::size_t>(y) * in.width + x]) : 256; };
    for (int c = 0; c < in.channels; ++c) {
        for (int y = rect.top; y < rect.bottom; ++y) {
            std::vector<int> line;
            for (int x = rect.left; x < rect.right; ++x)
                line.push_back(out.at(x, y, c));
            const std::vector<int> b = BlurLine(line, k);
            for (int x = rect.left; x < rect.right; ++x)
                out.at(x, y, c) = Blend(out.at(x, y, c), b[static_cast<std::size_t>(x - rect.left)], weightAt(x, y));
        }
        for (int x = rect.left; x < rect.right; ++x) {
            std::vector<int> line;
            for (int y = rect.top; y < rect.bottom; ++y)
                line.push_back(out.at(x, y, c));
            const std::vector<int> b = BlurLine(line, k);
            for (int y = rect.top; y < rect.bottom; ++y)
                out.at(x, y, c) = Blend(out.at(x, y, c), b[static_cast<std::size_t>(y - rect.top)], weightAt(x, y));
        }
    }
    return out;
}

// The unsharp mask of a whole image: the blur, then each byte pushed away from it.
inline Picture ReferenceUnsharp(const Picture& in, int amount, int radius, int threshold,
                         const std::vector<std::uint8_t>* mask = nullptr)
{
    const Rect16 all{0, 0, static_cast<std::int16_t>(in.width), static_cast<std::int16_t>(in.height)};
    Picture out = ReferenceBlur(in, all, radius, mask);
    const int a = 100 - 49 * std::clamp(amount, 0, 100) / 100;
    for (std::size_t i = 0; i < out.bytes.size(); ++i) {
        const int o = in.bytes[i], b = out.bytes[i];
        out.bytes[i] = std::abs(b - o) <= threshold
                           ? static_cast<std::uint8_t>(o)
                           : static_cast<std::uint8_t>(std::clamp((a * o - (100 - a) * b) / (2 * a - 100), 0, 255));
    }
    return out;
}

}  // namespace blur_reference
