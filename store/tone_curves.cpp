/*
 * Draws 256-entry byte tables by recursive halving of quadratic curves and keeps one tone table in
 * a function-local static that the whole module shares. ToneLutBuild turns level and kind into a
 * percentage, bends the identity by a bump of that height, composes the result with a hump for the
 * separation kinds and complements it last. ToneLutApply then maps bytes through that table, so a
 * build has to come first.
 */
#include "store/tone_curves.h"

namespace {

// Percent of full scale of the hump that the separation writers' curves
// are bent by (a hump height of 89).
constexpr int kSeparationHumpPercent = 35;

// Percentages by level 0, 1, 2 and any higher level.
constexpr std::array<int, 4> kPercentSeparation = {5, 10, 15, 20};
constexpr std::array<int, 4> kPercentStrong = {15, 30, 35, 40};
constexpr std::array<int, 4> kPercentMild = {0, 15, 20, 25};

bool IsSeparationKind(int kind)
{
    return kind == 0 || kind == 4 || kind == 5 || kind == 6;
}

struct ToneState {
    ByteTable table{};
    bool has_table = false;
    // Borrowed: the table must stay alive until CurveSetTable replaces the pointer or
    // ToneCurvesReset drops it.
    ByteTable* curve_target = nullptr;
};

ToneState& State()
{
    static ToneState state;
    return state;
}

void Subdivide(ByteTable& t, int x0, int cx, int cy, int x1)
{
    if (x0 + 1 >= x1)
        return;
    const int y0 = t[x0];
    const int y1 = t[x1];
    // The curve's point at its half-way parameter, from which both halves are drawn again. For the
    // 35 % hump's first segment, x 0 to 96 with control (0, 89) and end heights 0 and 89, index 24
    // gets (0 + 178 + 89) >> 2 = 66.
    const int mx = (x0 + 2 * cx + x1) >> 2;
    const int my = (y0 + 2 * cy + y1) >> 2;
    if (mx != x0 && mx != x1)
        t[mx] = static_cast<std::uint8_t>(my);
    Subdivide(t, x0, (x0 + cx) >> 1, (y0 + cy) >> 1, mx);
    Subdivide(t, mx, (x1 + cx) >> 1, (y1 + cy) >> 1, x1);
    // A midpoint can land outside its span, and a deeper call then overwrites an end. At 40
    // percent the left control is 153, the half from 108 to 128 yields 129, and drawing 108 to 129
    // rewrites entry 128.
    t[x0] = static_cast<std::uint8_t>(y0);
    t[x1] = static_cast<std::uint8_t>(y1);
}

// (255 × percent) / 100 as the byte the curve heights are kept in.
std::uint8_t PercentHeight(int percent)
{
    return static_cast<std::uint8_t>(255 * percent / 100);
}

}  // namespace

void CurveToTable(ByteTable& table, std::uint8_t x0, std::uint8_t cx, std::uint8_t cy,
                  std::uint8_t x1)
{
    Subdivide(table, x0, cx, cy, x1);
}

void CurveSetTable(ByteTable* table)
{
    State().curve_target = table;
}

void CurveToTable(std::uint8_t x0, std::uint8_t cx, std::uint8_t cy, std::uint8_t x1)
{
    if (ByteTable* target = State().curve_target)
        Subdivide(*target, x0, cx, cy, x1);
}

int ToneLevelPercent(int level, int kind)
{
    // Negative levels also take the last entry.
    const std::size_t index = level >= 0 && level <= 2 ? static_cast<std::size_t>(level) : 3;
    if (IsSeparationKind(kind))
        return kPercentSeparation[index];
    if (kind == 1)
        return kPercentStrong[index];
    return kPercentMild[index];
}

void ToneCurveFromPercent(ByteTable& table, int percent, bool positive)
{
    // From here the sign picks the direction: 20 percent has a peak of 51, so entry 128 becomes
    // 77, or 179 with positive clear.
    if (!positive)
        percent = -percent;
    const int u = PercentHeight(percent < 0 ? -percent : percent);
    ByteTable bump{};
    // Set before drawing, since Subdivide reads the heights at both ends; entries 0 and 255 stay
    // 0.
    bump[128] = static_cast<std::uint8_t>(u);
    if (positive) {
        Subdivide(bump, 0, (u + (u >> 1)) & 0xFF, u, 128);
        Subdivide(bump, 128, 255 - u, u, 255);
    } else {
        Subdivide(bump, 0, u, u, 128);
        Subdivide(bump, 128, (255 - (u >> 1) - u) & 0xFF, u, 255);
    }
    for (int i = 0; i < 256; ++i) {
        const int v = percent >= 0 ? i - bump[i] : i + bump[i];
        table[i] = static_cast<std::uint8_t>(v & 0xFF);
    }
}

void ToneCurveHump(ByteTable& table, int percent)
{
    const int u = PercentHeight(percent);
    ByteTable bump{};
    bump[96] = static_cast<std::uint8_t>(u);
    bump[128] = static_cast<std::uint8_t>(u);
    Subdivide(bump, 0, 0, u, 96);
    Subdivide(bump, 96, 96, u, 128);
    Subdivide(bump, 128, 255 - u, u, 255);
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>((bump[i] + i) & 0xFF);
}

Status ToneLutBuild(int level, int kind, bool invert, bool positive)
{
    ToneState& s = State();
    ByteTable& t = s.table;
    ToneCurveFromPercent(t, ToneLevelPercent(level, kind), positive);
    if (IsSeparationKind(kind)) {
        ByteTable hump;
        ToneCurveHump(hump, kSeparationHumpPercent);
        // In place and in increasing order, as the tables were always composed:
        // an index that wraps past 255 reads an entry already replaced.
        for (int i = 0; i < 256; ++i)
            t[i] = t[hump[i]];
    }
    if (invert)
        for (auto& v : t)
            v = static_cast<std::uint8_t>(~v);
    s.has_table = true;
    return kStatusOk;
}

void ToneLutApply(std::uint8_t* bytes, std::size_t n)
{
    const ToneState& s = State();
    if (!s.has_table)
        return;
    const ByteTable& t = s.table;
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = t[bytes[i]];
}

void ToneLutFree()
{
    State().has_table = false;
}

const ByteTable* ToneLutTable()
{
    const ToneState& s = State();
    // Points into the static state, so the next build changes what a holder sees.
    return s.has_table ? &s.table : nullptr;
}

void ToneCurvesReset()
{
    State() = ToneState{};
}
