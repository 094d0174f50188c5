/*
 * Converts runs of pixels between RGB and hue/saturation/brightness, luma/chroma and CMYK, and
 * pulls chroma back into the range RGB can show. The arithmetic here is integer with fixed scales
 * and explicit rounding, and no state is kept between calls. The planar converters take a pointer
 * per channel and separate source and target steps, so they serve planes and interleaved pixels
 * alike. The gamut limiter uses the same inverse matrix as the luma/chroma decoder, and the table
 * builder runs it over 256 lumas. CMYK work is passed on to the separation functions.
 */
#include "store/color_space.h"

#include "store/separation.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Hue offsets of the sextants whose maximum is green and blue.
constexpr int kHueGreen = 2 * kHueSixth;
constexpr int kHueBlue = 4 * kHueSixth;
// 42 × 255: the hue interpolation works in 1/(42 × 255) steps.
constexpr int kHueScale = kHueSixth * 255;

// Luma/chroma matrix in 1/32768 (forward) and its inverse in 1/16384.
constexpr int kLumaR = 9798, kLumaG = 19235, kLumaB = 3736;
// The chroma rows add up to -1 and 1, so gray gets neutral chroma; the luma weights add up to
// 32769, which takes white to 255.
constexpr int kC1R = 16384, kC1G = -7560, kC1B = -8825;
constexpr int kC2R = 6641, kC2G = -16384, kC2B = 9744;
constexpr int kInvY = 16384;
constexpr int kRedC1 = 18663, kRedC2 = 10623;
constexpr int kGreenC1 = -5302, kGreenC2 = -11085;
constexpr int kBlueC1 = -21647, kBlueC2 = 29226;

// A component of the inverse leaves -0.5 .. 255.5 beyond these sums (in 1/16384).
constexpr std::int64_t kGamutHigh = 4186112;
constexpr std::int64_t kGamutLow = -8192;
constexpr std::int64_t kGamutTop = 4177920;  // 255 × 16384

// Divides by 32768 to the nearest integer, exact halves going down. Adding 32767 and not 32768
// matters: pure red sums to 16384 × 255 in the first chroma and just stays at 127, where 128 would
// wrap the stored byte to 0.
inline int LumaChromaForward(int v)
{
    return (2 * v + 32767) >> 16;
}

// Turns a sum in 1/16384 into a rounded byte. Both ends are clamped because luma and chroma bytes
// can combine into colors outside RGB.
inline std::uint8_t LumaChromaComponent(int v)
{
    if (v <= 0)
        return 0;
    return static_cast<std::uint8_t>(std::min(255, (4 * v + 32767) >> 16));
}

// The share x / d of a sextant's 42 steps, rounded to nearest. Division truncates toward zero, so
// the half takes the sign of x: with d = 200, x = 50 gives 11 and x = -50 gives -11. d must not be
// 0.
inline int HueTerm(int x, int d)
{
    const int half = x >= 0 ? d / 2 : -(d / 2);
    return (half + x * kHueSixth) / d;
}

// Scales u and t down so that the component whose chroma weights are (wu, wt)
// stays inside the gamut at luma sum l.
inline void LimitComponent(std::int64_t& u, std::int64_t& t, std::int64_t l, int wu, int wt)
{
    // o is what chroma adds to the component, so o + l is its whole value in 1/16384.
    const std::int64_t o = wu * u + wt * t;
    if (o + l <= kGamutHigh && o + l >= kGamutLow)
        return;
    // The sum is now outside on one side. Below, chroma may take away at most l; above, it may add
    // at most 255 less the luma.
    const std::int64_t target = o + l < kGamutTop + 1 ? l : kGamutTop - l;
    // k is that room divided by the size of o, in 1/32768; the added 1 keeps the divisor above 0.
    // For red with luma 200, u = 88 and t = 0, o is 1642344, target 901120 and k = 901120 / 51 =
    // 17669, so u becomes 47 and red ends near 253. One factor for both chromas roughly keeps
    // their ratio, and so the hue.
    const std::int64_t k = target / (std::llabs(o / 32767) + 1);
    u = (2 * u * k + 32767) >> 16;
    t = (2 * t * k + 32767) >> 16;
}

inline std::uint8_t ChromaByte(std::int64_t v)
{
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v + kChromaNeutral, 0, 255));
}

}  // namespace

void RgbToHsb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
              const std::uint8_t* green, const std::uint8_t* blue, std::ptrdiff_t target_step,
              std::uint8_t* hue, std::uint8_t* saturation, std::uint8_t* brightness)
{
    std::ptrdiff_t s = 0, d = 0;
    for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
        // All three inputs are read before an output is stored, so a run can be converted in place
        // when the steps are equal.
        const int r = red[s], g = green[s], b = blue[s];
        const int mx = std::max({r, g, b});
        const int delta = mx - std::min({r, g, b});
        // Black skips the division by mx. For other pixels sat is 0 only when delta is 0, so the
        // test below also keeps HueTerm from dividing by 0.
        const int sat = mx == 0 ? 0 : (delta * 255 + mx / 2) / mx;
        int h = 0;
        if (sat != 0) {
            // Ties go to red, then green. The pixel 200, 100, 50 gets saturation 191 and hue 14;
            // 200, 50, 100 gets -14, which wraps to the top of the range.
            if (r == mx) {
                h = HueTerm(g - b, delta);
                if (h < 0)
                    h += kHueRange;
            } else if (g == mx) {
                h = HueTerm(b - r, delta) + kHueGreen;
            } else {
                h = HueTerm(r - g, delta) + kHueBlue;
            }
        }
        hue[d] = static_cast<std::uint8_t>(h);
        saturation[d] = static_cast<std::uint8_t>(sat);
        brightness[d] = static_cast<std::uint8_t>(mx);
    }
}

void HsbToRgb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* hue,
              const std::uint8_t* saturation, const std::uint8_t* brightness,
              std::ptrdiff_t target_step, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue)
{
    std::ptrdiff_t s = 0, d = 0;
    for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
        int h = hue[s];
        const int sat = saturation[s];
        const int v = brightness[s];
        int r = v, g = v, b = v;
        if (sat != 0) {
            if (h >= kHueRange)
                h -= kHueRange;
            // f is the place inside the sextant; p is the lowest component, q falls and t rises as
            // f grows. Hue 14, saturation 191 and brightness 200 give p = 50 and t = 100, which is
            // 200, 100, 50 again.
            const int f = h % kHueSixth;
            const int p = ((255 - sat) * v + 128) / 255;
            const int q = ((kHueScale - f * sat) * v + kHueScale / 2) / kHueScale;
            const int t = (v * ((f - kHueSixth) * sat + kHueScale) + kHueScale / 2) / kHueScale;
            switch (h / kHueSixth) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
            }
        }
        red[d] = static_cast<std::uint8_t>(r);
        green[d] = static_cast<std::uint8_t>(g);
        blue[d] = static_cast<std::uint8_t>(b);
    }
}

void RgbToLumaChroma(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
                     const std::uint8_t* green, const std::uint8_t* blue, std::ptrdiff_t target_step,
                     std::uint8_t* luma, std::uint8_t* chroma1, std::uint8_t* chroma2)
{
    std::ptrdiff_t s = 0, d = 0;
    for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
        const int r = red[s], b = blue[s];
        // For 255, 0, 255 the second chroma sums to 16385 × 255 and rounds to 128; one step of
        // green brings it down to 127.
        int g = green[s];
        // Pure magenta would carry the second chroma to 256.
        if (r == 255 && b == 255 && g == 0)
            g = 1;
        luma[d] = static_cast<std::uint8_t>(LumaChromaForward(kLumaR * r + kLumaG * g + kLumaB * b));
        chroma1[d] = static_cast<std::uint8_t>(
            (LumaChromaForward(kC1R * r + kC1G * g + kC1B * b) + kChromaNeutral) & 0xFF);
        chroma2[d] = static_cast<std::uint8_t>(
            (LumaChromaForward(kC2R * r + kC2G * g + kC2B * b) + kChromaNeutral) & 0xFF);
    }
}

void LumaChromaToRgb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* luma,
                     const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                     std::ptrdiff_t target_step, std::uint8_t* red, std::uint8_t* green,
                     std::uint8_t* blue)
{
    std::ptrdiff_t s = 0, d = 0;
    for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
        // With neutral chroma only this term remains, and red, green and blue all come out equal
        // to luma.
        const int y = kInvY * luma[s];
        const int c1 = chroma1[s] - kChromaNeutral;
        const int c2 = chroma2[s] - kChromaNeutral;
        red[d] = LumaChromaComponent(y + kRedC1 * c1 + kRedC2 * c2);
        green[d] = LumaChromaComponent(y + kGreenC1 * c1 + kGreenC2 * c2);
        blue[d] = LumaChromaComponent(y + kBlueC1 * c1 + kBlueC2 * c2);
    }
}

void LimitChromaGamut(const std::uint8_t* mask, std::size_t count, std::ptrdiff_t step,
                      std::uint8_t* luma, std::uint8_t* chroma1, std::uint8_t* chroma2, int scale1,
                      int scale2)
{
    std::ptrdiff_t s = 0;
    for (std::size_t i = 0; i < count; ++i, s += step) {
        // Without a mask every pixel is handled; a zero mask byte leaves the pixel's chroma
        // unscaled as well as unlimited.
        if (mask && mask[s] == 0)
            continue;
        // Wide enough for any 16-bit scale: the products of the rescaling
        // step leave 32 bits for large scales.
        std::int64_t u = (static_cast<std::int64_t>(scale1) * (chroma1[s] - kChromaNeutral)) >> 8;
        // Scales are in 1/256: 256 keeps the chroma, 512 doubles it before limiting.
        std::int64_t t = (static_cast<std::int64_t>(scale2) * (chroma2[s] - kChromaNeutral)) >> 8;
        const std::int64_t l = static_cast<std::int64_t>(kInvY) * luma[s];
        // Each call works on the chroma the one before has reduced. Shrinking moves every
        // component toward luma, so one already brought inside stays there, apart from rounding.
        // Luma itself is never changed.
        LimitComponent(u, t, l, kRedC1, kRedC2);
        LimitComponent(u, t, l, kGreenC1, kGreenC2);
        LimitComponent(u, t, l, kBlueC1, kBlueC2);
        chroma1[s] = ChromaByte(u);
        chroma2[s] = ChromaByte(t);
    }
}

void BuildChromaLimitTable(std::uint8_t* table, std::uint8_t chroma1, std::uint8_t chroma2,
                           int scale, int divisor)
{
    // Divisors below 2, zero and negative ones included, act as 1; every index except 0 then gets
    // luma 255.
    const int e = divisor < 2 ? 1 : divisor;
    for (int i = 0; i < 256; ++i) {
        // Index i stands for luma 256 × i / e, rounded and capped: with divisor 128, index 100
        // gets 200, and with 256 each index gets itself.
        table[3 * i] = static_cast<std::uint8_t>(std::min(255, (e / 2 + 256 * i) / e));
        table[3 * i + 1] = chroma1;
        table[3 * i + 2] = chroma2;
    }
    // Every entry starts with the same chroma, and the limiter cuts it to what that entry's luma
    // allows.
    LimitChromaGamut(nullptr, 256, 3, table, table + 1, table + 2, scale, scale);
}

void TmmRgbToCmyk(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
                  const std::uint8_t* green, const std::uint8_t* blue, std::ptrdiff_t target_step,
                  std::uint8_t* cyan, std::uint8_t* magenta, std::uint8_t* yellow, std::uint8_t* black)
{
    SeparatePlanes3(count, source_step, red, green, blue, target_step, cyan, magenta, yellow, black);
}

void TmmCmykToRgb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* cyan,
                  const std::uint8_t* magenta, const std::uint8_t* yellow, const std::uint8_t* black,
                  std::ptrdiff_t target_step, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue)
{
    SeparatePlanes4(count, source_step, cyan, magenta, yellow, black, target_step, red, green, blue);
}

void TmmRunRgbToCmyk(std::size_t count, int source_pixel_size, const std::uint8_t* source,
                     int target_pixel_size, std::uint8_t* target, bool has_mask)
{
    if (count == 0)
        return;
    // The run goes from the last pixel to the first, so it can widen pixels in a shared buffer:
    // from 3 to 4 bytes, pixel 10 is written at 40 while the unread sources end at 29. A count of
    // 0 must return earlier, or count - 1 would wrap.
    const std::size_t last = count - 1;
    SeparateRow(count, -source_pixel_size, source + last * static_cast<std::size_t>(source_pixel_size),
                -target_pixel_size, target + last * static_cast<std::size_t>(target_pixel_size), has_mask);
}

void TmmRunCmykToRgb(std::size_t count, int source_pixel_size, const std::uint8_t* source,
                     int target_pixel_size, std::uint8_t* target, bool has_mask)
{
    // Going forward suits target pixels no larger than the source: in a shared buffer the writes
    // then stay behind the reads.
    SeparatePixelRun(count, source_pixel_size, source, target_pixel_size, target, has_mask);
}
