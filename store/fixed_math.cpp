#include "store/fixed_math.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr std::int32_t kQuarterTurn = 900;
constexpr std::int32_t kHalfTurn = 1800;
constexpr std::int32_t kThreeQuarterTurn = 2700;

// round(65536 x sin(k degrees)) for k = 0..89, and exactly 65536 at 90.
constexpr std::array<std::int32_t, 91> kSine = {
    0,     1144,  2287,  3430,  4572,  5712,  6850,  7987,  9121,  10252,
    11380, 12505, 13626, 14742, 15855, 16962, 18064, 19161, 20252, 21336,
    22415, 23486, 24550, 25607, 26656, 27697, 28729, 29753, 30767, 31772,
    32768, 33754, 34729, 35693, 36647, 37590, 38521, 39441, 40348, 41243,
    42126, 42995, 43852, 44695, 45525, 46341, 47143, 47930, 48703, 49461,
    50203, 50931, 51643, 52339, 53020, 53684, 54332, 54963, 55578, 56175,
    56756, 57319, 57865, 58393, 58903, 59396, 59870, 60326, 60764, 61183,
    61584, 61966, 62328, 62672, 62997, 63303, 63589, 63856, 64104, 64332,
    64540, 64729, 64898, 65048, 65177, 65287, 65376, 65446, 65496, 65526,
    65536,
};

// What the linear octant estimate lacks of the true angle, in hundredths of a
// degree, for ratios small/big in steps of 1/45 (one extra zero so the
// interpolation at the ratio 1 reads no further).
constexpr std::array<std::int32_t, 47> kAtanCorrection = {
    0,   22,  42,  64,  86,  106, 128, 148, 168, 188, 206, 226, 244, 262, 278, 294,
    310, 324, 338, 350, 362, 372, 382, 390, 396, 402, 406, 408, 408, 406, 402, 396,
    388, 378, 364, 350, 330, 310, 284, 256, 224, 188, 148, 104, 54,  0,   0,
};
// The ratio small/big is taken in steps of 1/kRatioSteps, kRatioStepsPerEntry to a table entry.
constexpr std::int32_t kRatioSteps = 2250;
constexpr std::int32_t kRatioStepsPerEntry = 50;

int HighBitIndex64(std::int64_t value)
{
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    int bits = 0;
    while (magnitude) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

// Numerator over d rounded to the nearest, halves away from zero as the
// numerator's sign goes.
std::int64_t RoundedQuotient(std::int64_t numerator, std::int64_t d)
{
    std::int64_t h = (d < 0 ? -d : d) / 2;
    return (numerator < 0 ? numerator - h : numerator + h) / d;
}

}  // namespace

std::int32_t FixedSinCos(std::int16_t angle, bool cosine)
{
    std::int32_t a = (-static_cast<std::int32_t>(angle)) % kTenthsPerTurn;
    if (a < 0)
        a += kTenthsPerTurn;
    std::int32_t c;
    if (cosine)
        c = a <= kHalfTurn ? kQuarterTurn - a : a - kThreeQuarterTurn;
    else if (a <= kQuarterTurn)
        c = a;
    else if (a <= kThreeQuarterTurn)
        c = kHalfTurn - a;
    else
        c = a - kTenthsPerTurn;

    std::int32_t m = std::abs(c);
    std::int32_t i = m / 10;
    std::int32_t f = m % 10;
    std::int32_t v = i >= 90 ? kFixedOne : kSine[i] + (f * (kSine[i + 1] - kSine[i]) + 5) / 10;
    return c < 0 ? -v : v;
}

std::int16_t FixedAtan2(std::int16_t x, std::int16_t y, std::int16_t fullTurn)
{
    if (x == 0 && y == 0)
        return 0;
    std::int32_t ax = std::abs(static_cast<std::int32_t>(x));
    std::int32_t ay = std::abs(static_cast<std::int32_t>(y));
    std::int32_t turn = fullTurn;
    std::int32_t e = turn / 8;
    std::int32_t u = e / 45;

    std::int32_t big = ax > ay ? ax : ay;
    std::int32_t small = ax > ay ? ay : ax;
    std::int32_t base = (small * e + (big - 1) / 2) / big;
    std::int32_t t = (kRatioSteps * small + (big - 1) / 2) / big;
    std::int32_t k = t / kRatioStepsPerEntry;
    std::int32_t g = t - kRatioStepsPerEntry * k;
    auto w = static_cast<std::int16_t>((kRatioStepsPerEntry - g) * kAtanCorrection[k] + g * kAtanCorrection[k + 1]);
    base += (u * w + 2499) / 5000;

    std::int32_t angle;
    if (x >= 0 && y >= 0)
        angle = ay <= ax ? base : 2 * e - base;
    else if (x < 0 && y >= 0)
        angle = ay >= ax ? base + 2 * e : 4 * e - base;
    else if (x < 0)
        angle = ay <= ax ? base + 4 * e : 6 * e - base;
    else
        angle = ay >= ax ? base + 6 * e : turn - base;
    // Just below the positive x axis the octant estimate rounds to 0 and the
    // placement gives the full turn, which is the same direction as 0.
    if (angle >= turn && turn > 0)
        angle -= turn;
    return static_cast<std::int16_t>(angle);
}

std::uint16_t FixedSqrt(std::uint32_t value, int shift)
{
    std::uint64_t x = shift >= 0 && shift < 32 ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) << shift)
                                                : 0;
    std::uint64_t c = 32768;
    while (c > x)
        c >>= 1;
    while (c * c > x)
        c >>= 1;
    std::uint64_t r = 0;
    for (; c >= 1; c >>= 1) {
        std::uint64_t s = (r + c) * (r + c);
        if (s == x)
            return static_cast<std::uint16_t>(r + c);
        if (s < x)
            r += c;
    }
    return static_cast<std::uint16_t>(r);
}

int HighBitIndex(std::int32_t value)
{
    return HighBitIndex64(value);
}

std::uint16_t FixedDistance(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, int shift)
{
    auto dx = static_cast<std::int16_t>(x2 - x1);
    auto dy = static_cast<std::int16_t>(y2 - y1);
    // Two squares of 16-bit values reach 2^31: the sum is exact as unsigned.
    std::uint32_t sum = static_cast<std::uint32_t>(dx * dx) + static_cast<std::uint32_t>(dy * dy);
    return FixedSqrt(sum, shift);
}

int SegmentsIntersect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t x3,
                      std::int16_t y3, std::int16_t x4, std::int16_t y4, std::int16_t* x, std::int16_t* y)
{
    // 64-bit throughout: the side tests reach beyond 32 bits for coordinates
    // near the ends of the 16-bit range.
    std::int64_t a1 = std::int64_t{y2} - y1;
    std::int64_t b1 = std::int64_t{x1} - x2;
    std::int64_t c1 = std::int64_t{x2} * y1 - std::int64_t{x1} * y2;
    std::int64_t r3 = a1 * x3 + b1 * y3 + c1;
    std::int64_t r4 = a1 * x4 + b1 * y4 + c1;
    if (r3 != 0 && r4 != 0 && (r3 < 0) == (r4 < 0))
        return -1;

    std::int64_t a2 = std::int64_t{y4} - y3;
    std::int64_t b2 = std::int64_t{x3} - x4;
    std::int64_t c2 = std::int64_t{x4} * y3 - std::int64_t{x3} * y4;
    std::int64_t r1 = a2 * x1 + b2 * y1 + c2;
    std::int64_t r2 = a2 * x2 + b2 * y2 + c2;
    if (r1 != 0 && r2 != 0 && (r1 < 0) == (r2 < 0))
        return -1;

    std::int64_t d = a1 * b2 - a2 * b1;

    // The crossing point has always been computed with the constants scaled
    // down this way, so points keep the values they had.
    int p = std::max(HighBitIndex64(a1), HighBitIndex64(b1)) + HighBitIndex64(c2);
    int q = std::max(HighBitIndex64(a2), HighBitIndex64(b2)) + HighBitIndex64(c1);
    int m = std::max(p, q);
    if (m > 30) {
        c1 >>= m - 30;
        c2 >>= m - 30;
        d >>= m - 30;
    }
    if (d == 0)
        return 0;

    *x = static_cast<std::int16_t>(RoundedQuotient(b1 * c2 - b2 * c1, d));
    *y = static_cast<std::int16_t>(RoundedQuotient(a2 * c1 - a1 * c2, d));
    return 1;
}
