#pragma once
// A dab with a border in a buffer of its own, and a small model of the two
// shared ink rules written from their definitions, for the per-pixel tests
// of the ink families.

#include <cstdint>
#include <vector>

#include "paint/brush_params.h"
#include "paint/ink_set.h"

namespace inktest {

// Its own cursor over the same fixed table: the model follows the inks'
// reads without calling them.
struct ModelRandom {
    int cursor = 0;
    std::uint8_t Next()
    {
        const std::uint8_t r = RandomByteTable[static_cast<std::size_t>(cursor)];
        cursor = cursor == 256 ? 0 : cursor + 1;
        return r;
    }
};

inline std::uint8_t ModelBlend(int c, int t, int w)
{
    int v = c + ((t - c) * (w + 1) >> 8);
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline std::uint8_t ModelStep(int c, int t, int w, ModelRandom& rnd)
{
    if (c == t)
        return static_cast<std::uint8_t>(c);
    const int d = c < t ? t - c : c - t;
    const int p = (w + 1) * d;
    int s = p / 256;
    if (s < d && (p % 256) >= rnd.Next())
        ++s;
    return static_cast<std::uint8_t>(c < t ? c + s : c - s);
}

inline int ModelBuildUp(int w, ModelRandom& rnd)
{
    const int p = (w + 1) * 8;
    int s = p / 256;
    if (w != 255 && (p % 256) >= rnd.Next())
        ++s;
    return s;
}

// A repeatable spread of bytes for fixtures.
struct Bytes {
    std::uint32_t seed;
    std::uint8_t Next()
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(seed >> 24);
    }
};

// W x H dab of P bytes per pixel inside a border of b pixels.
struct Dab {
    int w, h, p, b;
    std::vector<std::uint8_t> dst;
    std::vector<std::uint8_t> src;
    std::vector<std::uint8_t> mask;
    BrushParams brush;

    Dab(int w_, int h_, int p_, int b_ = 0) : w(w_), h(h_), p(p_), b(b_)
    {
        dst.assign(static_cast<std::size_t>(Cols() * Rows() * p), 0);
        src = dst;
        mask.assign(static_cast<std::size_t>(w * h), 255);
        brush.width = static_cast<std::int16_t>(w);
        brush.height = static_cast<std::int16_t>(h);
        brush.modeBits = p == 4 ? kModeFourChannels : 0;
        brush.tip = mask.data();
    }
    int Cols() const { return w + 2 * b; }
    int Rows() const { return h + 2 * b; }
    std::int16_t Stride() const { return static_cast<std::int16_t>(Cols() * p); }
    // Byte k of the pixel at dab coordinates (x, y); the border is at -b..-1.
    std::size_t Index(int x, int y, int k = 0) const
    {
        return static_cast<std::size_t>(((y + b) * Cols() + x + b) * p + k);
    }
    std::uint8_t& D(int x, int y, int k = 0) { return dst[Index(x, y, k)]; }
    std::uint8_t& S(int x, int y, int k = 0) { return src[Index(x, y, k)]; }
    std::uint8_t& M(int x, int y) { return mask[static_cast<std::size_t>(y * w + x)]; }
    std::uint8_t* DabDst() { return dst.data() + Index(0, 0); }
    const std::uint8_t* DabSrc() { return src.data() + Index(0, 0); }

    // Random pixels in both buffers (the same, as at the start of a dab) and
    // random weights with some zeros.
    void Scatter(std::uint32_t seed, bool zeros = true)
    {
        Bytes r{seed};
        for (auto& v : dst)
            v = r.Next();
        src = dst;
        for (auto& m : mask) {
            m = r.Next();
            if (zeros && m < 40)
                m = 0;
        }
    }
    void Row(const InkCallbackSet& ink, int cx = 20, int cy = 20)
    {
        ink.row(&brush, DabDst(), DabSrc(), Stride(), static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy));
    }
    void First(const InkCallbackSet& ink, int cx = 20, int cy = 20)
    {
        ink.firstDab(&brush, DabDst(), DabSrc(), Stride(), static_cast<std::int16_t>(cx),
                     static_cast<std::int16_t>(cy));
    }
};

}  // namespace inktest
