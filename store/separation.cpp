#include "store/separation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <type_traits>

namespace {

// Black-generation percentages by generation code; codes above 3 generate none
// through the curve (grey-component replacement has its own rule).
constexpr std::array<int, 4> kBlackPercent = {100, 50, 35, 20};

// ⌊6400 × log10 2⌋: the density of a 50 % dot, the grey the balance is aimed at.
constexpr int kHalfDotDensity = 1926;
// Grey balance: the mid-tones are lifted by the shortfall of the half-dot
// density's dot below this amount.
constexpr int kGreyBalanceDot = 144;

constexpr int kImpurityMax = 100;

struct SeparationState {
    SeparationTables tables;
    // The rows of an effect run on worker threads, and the first of them to
    // find the tables unbuilt builds them: the others wait for the whole
    // tables rather than read them half made.
    std::atomic<bool> built = false;
    std::mutex building;
    std::atomic<std::uint32_t> serial = 0;
};

SeparationState& State()
{
    static SeparationState state;
    return state;
}

// X / det of the masking arithmetic: (X + det / 2) / det, truncated toward
// zero, so that positive quotients round to nearest.
inline std::int32_t DivDet(std::int32_t x, std::int32_t det)
{
    return (x + det / 2) / det;
}

// The same division for the per-pixel path, by multiplication with a
// reciprocal instead of a hardware divide (three per pixel). With
// magic = ceil(2^48 / det) the quotient is exact for every numerator below
// 2^32 and det below 2^15: the rounding error a·e / 2^48 stays under 1/2.
struct DetDivider {
    std::int32_t half = 0;
    std::uint64_t magic = 0;

    explicit DetDivider(std::int32_t det)
        : half(det / 2), magic(((std::uint64_t{1} << 48) + static_cast<std::uint64_t>(det) - 1) /
                               static_cast<std::uint64_t>(det))
    {
    }
    std::int32_t operator()(std::int32_t x) const
    {
        const std::int64_t n = static_cast<std::int64_t>(x) + half;
        const std::uint64_t a = static_cast<std::uint64_t>(n < 0 ? -n : n);
        const auto q = static_cast<std::int32_t>((static_cast<unsigned __int128>(a) * magic) >> 48);
        return n < 0 ? -q : q;
    }
};

inline int Amount(const SeparationTables& t, std::int32_t density)
{
    density = std::clamp<std::int32_t>(density, 0, kDensityMax);
    return t.amount[static_cast<std::size_t>((density + 32) >> 6)];
}

// The inverse of a rising byte curve: each gap between two outputs is bridged
// by a curve through the next point.
void InvertCurve(const ByteTable& forward, ByteTable& inverse)
{
    inverse = ByteTable{};
    inverse[255] = 255;
    for (int i = 1; i <= 254; ++i) {
        inverse[forward[i]] = static_cast<std::uint8_t>(i);
        CurveToTable(inverse, forward[i - 1], forward[i], static_cast<std::uint8_t>(i), forward[i]);
    }
}

void BuildGreyBalance(SeparationTables& t)
{
    const std::int32_t q = DivDet((t.k1 + t.k2 + t.k3) * kHalfDotDensity, t.det);
    // Inks whose neutral density falls (a cyan that darkens red more than
    // green) give a negative q: the dot is then kept where the balance height
    // still fits the byte curve it is drawn into (at most 255).
    const double dot_exact = 256.0 - 256.0 * std::pow(10.0, -static_cast<double>(q) / kDensityUnit);
    const int dot = static_cast<int>(std::floor(std::clamp(dot_exact, -111.0, 256.0)));
    const int n = dot < kGreyBalanceDot ? kGreyBalanceDot - dot : 0;
    t.grey_balance_height = n;

    ByteTable bump{};
    bump[128] = static_cast<std::uint8_t>(n);
    bump[192] = static_cast<std::uint8_t>(n);
    CurveToTable(bump, 0, 0, static_cast<std::uint8_t>(n / 3), 128);
    CurveToTable(bump, 128, 128, static_cast<std::uint8_t>(n), 192);
    CurveToTable(bump, 192, 255, static_cast<std::uint8_t>(n / 2), 255);
    for (int i = 0; i < 256; ++i)
        t.grey[i] = static_cast<std::uint8_t>(std::min(255, i + bump[i]));
    InvertCurve(t.grey, t.grey_inverse);
}

void BuildDensityTables(SeparationTables& t)
{
    for (int i = 0; i < 256; ++i)
        t.density[i] = static_cast<std::int32_t>(
            std::floor(std::log10(256.0 / (256.0 - i)) * kDensityUnit));
    for (int j = 0; j < 256; ++j)
        t.amount[j] = static_cast<std::uint8_t>(std::floor(256.0 - 256.0 * std::pow(10.0, -j / 100.0)));
}

void BuildBlackCurve(SeparationTables& t, int strength)
{
    const int gen = t.black_generation;
    const int percent = gen >= 0 && gen < static_cast<int>(kBlackPercent.size()) ? kBlackPercent[gen] : 0;
    const int p = 255 * percent / 100;
    ByteTable& k = t.black;
    k = ByteTable{};
    if (p == 0) {
        for (int i = 0; i < 256; ++i)
            k[i] = static_cast<std::uint8_t>(i);
    } else if (p != 255) {
        const int knee = 128 + p / 2;
        k[knee] = 128;
        k[255] = 255;
        CurveToTable(k, static_cast<std::uint8_t>(p / 4), static_cast<std::uint8_t>(p), 0,
                     static_cast<std::uint8_t>(knee));
        CurveToTable(k, static_cast<std::uint8_t>(knee), 255, 255, 255);
    }
    for (auto& v : k)
        v = static_cast<std::uint8_t>(std::clamp((v * strength + 50) / 100, 0, 255));
}

void SetImpurities(SeparationTables& t, const PrintOptionRecord& r)
{
    auto imp = [&](int i) {
        return std::clamp<std::int32_t>(r.impurities[static_cast<std::size_t>(i)], 0, kImpurityMax);
    };
    t.a = imp(kMagentaInRed);
    t.b = imp(kYellowInRed);
    t.g = imp(kCyanInGreen);
    t.d = imp(kYellowInGreen);
    t.e = imp(kMagentaInBlue);
    t.f = imp(kCyanInBlue);
    auto adjugate = [&] {
        t.k3 = 10000 - t.e * t.d;
        t.k2 = t.e * t.b - 100 * t.a;
        t.k1 = t.d * t.a - 100 * t.b;
        t.l1 = t.f * t.d - 100 * t.g;
        t.l2 = 10000 - t.f * t.b;
        t.l3 = t.g * t.b - 100 * t.d;
        t.m1 = t.e * t.g - 100 * t.f;
        t.m2 = t.f * t.a - 100 * t.e;
        t.m3 = 10000 - t.g * t.a;
        t.det = ((10000 - t.e * t.d) * 100 + (t.e * t.g - 100 * t.f) * t.b +
                 (t.f * t.d - 100 * t.g) * t.a) / 100;
    };
    adjugate();
    if (t.det <= 0) {
        // Inks that cannot be told apart (or a matrix that turns densities
        // negative) would divide by zero in every pixel: separate as pure inks.
        t.a = t.b = t.g = t.d = t.e = t.f = 0;
        adjugate();
    }
}

// Grey-component replacement lowers black from k while the ink's density is
// below the neutral density of that black. With neutral tables that never fall
// (any real set of inks) the answer is the last entry at or below the density,
// found by bisection; otherwise step down one by one.
inline int LowerBlack(const std::array<std::int32_t, 256>& neutral, bool rising, int k, std::int32_t density)
{
    if (k == 0 || density >= neutral[k])
        return k;
    if (!rising) {
        while (k > 0 && density < neutral[k])
            --k;
        return k;
    }
    const auto first = neutral.begin();
    const auto past = std::upper_bound(first, first + k, density);
    return past == first ? 0 : static_cast<int>(past - first) - 1;
}

// How a pixel's black is made; the row loops are compiled once per mode so
// that the choice is not made again for every pixel.
enum class BlackMode { None, UnderColour, GreyComponent };

template <BlackMode Mode>
[[gnu::always_inline]] inline void RgbToCmykPixel(const SeparationTables& t, const DetDivider& div,
                                                  int red, int green, int blue, std::uint8_t* out)
{
    const std::int32_t dr = t.input_density[red];
    const std::int32_t dg = t.input_density[green];
    const std::int32_t db = t.input_density[blue];
    const std::int32_t dc = div(t.k3 * dr + t.k2 * dg + t.k1 * db);
    const std::int32_t dm = div(t.l1 * dr + t.l2 * dg + t.l3 * db);
    const std::int32_t dy = div(t.m1 * dr + t.m2 * dg + t.m3 * db);

    int c, m, y, k = 0;
    if constexpr (Mode == BlackMode::GreyComponent) {
        k = std::min({t.input_amount[red], t.input_amount[green], t.input_amount[blue]});
        k = LowerBlack(t.neutral_cyan, t.neutral_rising, k, dc);
        k = LowerBlack(t.neutral_magenta, t.neutral_rising, k, dm);
        k = LowerBlack(t.neutral_yellow, t.neutral_rising, k, dy);
        c = Amount(t, dc - t.neutral_cyan[k]);
        m = Amount(t, dm - t.neutral_magenta[k]);
        y = Amount(t, dy - t.neutral_yellow[k]);
    } else {
        c = Amount(t, dc);
        m = Amount(t, dm);
        y = Amount(t, dy);
        if constexpr (Mode == BlackMode::UnderColour) {
            k = t.black[std::min({c, m, y})];
            if (k > 0) {
                c = Amount(t, t.density[c] - t.neutral_cyan[k]);
                m = Amount(t, t.density[m] - t.neutral_magenta[k]);
                y = Amount(t, t.density[y] - t.neutral_yellow[k]);
            }
        }
    }
    out[0] = t.tone[c];
    out[1] = t.tone[m];
    out[2] = t.tone[y];
    out[3] = t.tone[k];
}

// Calls visit with the black mode of the tables as a compile-time constant.
template <class Visit>
void WithBlackMode(const SeparationTables& t, Visit&& visit)
{
    using enum BlackMode;
    switch (t.black_generation) {
    case kBlackNone:
        visit(std::integral_constant<BlackMode, None>{});
        break;
    case kBlackGcr:
        visit(std::integral_constant<BlackMode, GreyComponent>{});
        break;
    default:
        visit(std::integral_constant<BlackMode, UnderColour>{});
        break;
    }
}

inline void CmykToRgbPixel(const SeparationTables& t, int cyan, int magenta, int yellow, int black,
                           std::uint8_t* out)
{
    int c = t.tone_inverse[cyan];
    int m = t.tone_inverse[magenta];
    int y = t.tone_inverse[yellow];
    const int k = t.tone_inverse[black];
    // Black is put back into the inks whatever the current generation: a
    // CMYK image made elsewhere has its black plate even when ours would not.
    if (k > 0) {
        c = Amount(t, t.density[c] + t.neutral_cyan[k]);
        m = Amount(t, t.density[m] + t.neutral_magenta[k]);
        y = Amount(t, t.density[y] + t.neutral_yellow[k]);
    }
    const std::int32_t dc = t.density[c];
    const std::int32_t dm = t.density[m];
    const std::int32_t dy = t.density[y];
    const int ra = Amount(t, (100 * dc + t.a * dm + t.b * dy + 50) / 100);
    const int ga = Amount(t, (t.g * dc + 100 * dm + t.d * dy + 50) / 100);
    const int ba = Amount(t, (t.f * dc + t.e * dm + 100 * dy + 50) / 100);
    out[0] = static_cast<std::uint8_t>(255 - t.grey_inverse[ra]);
    out[1] = static_cast<std::uint8_t>(255 - t.grey_inverse[ga]);
    out[2] = static_cast<std::uint8_t>(255 - t.grey_inverse[ba]);
}

const SeparationTables& Tables()
{
    SeparationState& s = State();
    // Tables that cannot be built stay at their last contents (zeroed before the
    // first build); start-up has already reported the failure.
    if (!s.built.load(std::memory_order_acquire)) {
        const std::lock_guard<std::mutex> lock(s.building);
        if (!s.built.load(std::memory_order_relaxed))
            (void)BuildSeparationTables(*PrintOptionsGet());
    }
    return s.tables;
}

}  // namespace

Status BuildSeparationTables(const PrintOptionRecord& record)
{
    SeparationState& s = State();
    SeparationTables& t = s.tables;
    SetImpurities(t, record);
    t.black_generation = record.black_generation >= kBlackNone && record.black_generation <= kBlackGcr
                             ? record.black_generation
                             : kBlackNone;
    BuildGreyBalance(t);
    BuildDensityTables(t);
    BuildBlackCurve(t, record.black_strength);
    ToneCurveFromPercent(t.tone, record.tone_correction ? record.tone_percent : 0, true);
    InvertCurve(t.tone, t.tone_inverse);
    for (int v = 0; v < 256; ++v) {
        t.input_amount[v] = t.grey[255 - v];
        t.input_density[v] = t.density[t.input_amount[v]];
    }
    const std::int32_t sum_c = t.k1 + t.k2 + t.k3;
    const std::int32_t sum_m = t.l1 + t.l2 + t.l3;
    const std::int32_t sum_y = t.m1 + t.m2 + t.m3;
    for (int i = 0; i < 256; ++i) {
        t.neutral_cyan[i] = DivDet(sum_c * t.density[i], t.det);
        t.neutral_magenta[i] = DivDet(sum_m * t.density[i], t.det);
        t.neutral_yellow[i] = DivDet(sum_y * t.density[i], t.det);
    }
    t.neutral_rising = sum_c >= 0 && sum_m >= 0 && sum_y >= 0;
    s.serial.fetch_add(1, std::memory_order_relaxed);
    s.built.store(true, std::memory_order_release);
    return kStatusOk;
}

void SeparationTablesFree()
{
    State().serial.fetch_add(1, std::memory_order_relaxed);
    State().built.store(false, std::memory_order_release);
}

std::uint32_t SeparationTablesSerial()
{
    return State().serial.load(std::memory_order_relaxed);
}

const SeparationTables& SeparationTablesGet()
{
    return Tables();
}

void SeparateRow(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* source,
                 std::ptrdiff_t target_step, std::uint8_t* target, bool has_mask)
{
    const SeparationTables& t = Tables();
    const DetDivider div(t.det);
    const int skip = has_mask ? 1 : 0;
    WithBlackMode(t, [&](auto mode) {
        std::ptrdiff_t s = 0, d = 0;
        for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
            const std::uint8_t* in = source + s;
            std::uint8_t* out = target + d;
            const std::uint8_t mask = in[0];
            const int r = in[skip], g = in[skip + 1], b = in[skip + 2];
            if (has_mask)
                out[0] = mask;
            RgbToCmykPixel<decltype(mode)::value>(t, div, r, g, b, out + skip);
        }
    });
}

void SeparatePlanes3(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
                     const std::uint8_t* green, const std::uint8_t* blue,
                     std::ptrdiff_t target_step, std::uint8_t* cyan, std::uint8_t* magenta,
                     std::uint8_t* yellow, std::uint8_t* black)
{
    const SeparationTables& t = Tables();
    const DetDivider div(t.det);
    WithBlackMode(t, [&](auto mode) {
        std::ptrdiff_t s = 0, d = 0;
        for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
            std::uint8_t out[4];
            RgbToCmykPixel<decltype(mode)::value>(t, div, red[s], green[s], blue[s], out);
            cyan[d] = out[0];
            magenta[d] = out[1];
            yellow[d] = out[2];
            black[d] = out[3];
        }
    });
}

void SeparatePixel(std::uint8_t* rgb, const std::uint8_t* cmyk)
{
    std::uint8_t out[3];
    CmykToRgbPixel(Tables(), cmyk[0], cmyk[1], cmyk[2], cmyk[3], out);
    rgb[0] = out[0];
    rgb[1] = out[1];
    rgb[2] = out[2];
}

void SeparatePixelRun(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* source,
                      std::ptrdiff_t target_step, std::uint8_t* target, bool has_mask)
{
    const SeparationTables& t = Tables();
    const int skip = has_mask ? 1 : 0;
    std::ptrdiff_t s = 0, d = 0;
    for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
        const std::uint8_t* in = source + s;
        std::uint8_t* to = target + d;
        const std::uint8_t mask = in[0];
        std::uint8_t out[3];
        CmykToRgbPixel(t, in[skip], in[skip + 1], in[skip + 2], in[skip + 3], out);
        if (has_mask)
            to[0] = mask;
        to[skip] = out[0];
        to[skip + 1] = out[1];
        to[skip + 2] = out[2];
    }
}

void SeparatePlanes4(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* cyan,
                     const std::uint8_t* magenta, const std::uint8_t* yellow,
                     const std::uint8_t* black, std::ptrdiff_t target_step, std::uint8_t* red,
                     std::uint8_t* green, std::uint8_t* blue)
{
    const SeparationTables& t = Tables();
    std::ptrdiff_t s = 0, d = 0;
    for (std::size_t i = 0; i < count; ++i, s += source_step, d += target_step) {
        std::uint8_t out[3];
        CmykToRgbPixel(t, cyan[s], magenta[s], yellow[s], black[s], out);
        red[d] = out[0];
        green[d] = out[1];
        blue[d] = out[2];
    }
}
