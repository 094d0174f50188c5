/*
 * Checks the conversion from RGB to CMYK and back against expected bytes stored in the tests. Each
 * test turns a PrintOptionRecord from Record into lookup tables, and the conversions, which take
 * no settings of their own, then work from those tables, so a build has to come before the pixels
 * it is meant for. Separate and Combine convert one pixel and return it by value for comparison,
 * while the row, run and plane routines are held to the same bytes. Tables and print options are
 * shared by all tests, so the fixture clears both after each one.
 */
#include "store/separation.h"

#include "core/print_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace separation_test {

namespace {

using Rgb = std::array<std::uint8_t, 3>;
using Cmyk = std::array<std::uint8_t, 4>;
using Impurities = std::array<std::int16_t, kImpurityCount>;

constexpr Impurities kStandardInks = {10, 0, 33, 5, 45, 10};
// With every impurity at zero the inks do not disturb each other, which makes results easy to
// follow: pure red separates to exactly {0, 255, 255, 0}, where kStandardInks give {0, 255, 244,
// 0}.
constexpr Impurities kPureInks = {0, 0, 0, 0, 0, 0};
constexpr Impurities kSecondInks = {8, 1, 40, 2, 32, 25};

// The defaults describe standard inks at full black strength with tone correction off, so a case
// names only the settings in which it differs.
PrintOptionRecord Record(std::int16_t generation, Impurities imp = kStandardInks,
                         std::int16_t strength = 100, std::int32_t tone_flag = 0,
                         std::int16_t tone_percent = 0)
{
    PrintOptionRecord r;
    r.black_generation = generation;
    r.black_strength = strength;
    r.impurities = imp;
    r.tone_correction = tone_flag;
    r.tone_percent = tone_percent;
    return r;
}

class SeparationTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Both calls are needed. Built tables outlive the record they came from, so tables left
        // behind would go on serving conversions in the next test even after the options were
        // reset.
        SeparationTablesFree();
        PrintOptionsReset();
    }
};

// Converts one pixel with whatever tables are current. The steps 3 and 4 are the bytes per pixel
// of source and destination without a mask byte; the last argument, false, says there is none.
Cmyk Separate(Rgb rgb)
{
    Cmyk out{};
    SeparateRow(1, 3, rgb.data(), 4, out.data(), false);
    return out;
}

// The way back: despite its name, SeparatePixel takes CMYK and writes RGB here, using the same
// current tables as Separate.
Rgb Combine(Cmyk cmyk)
{
    Rgb out{};
    SeparatePixel(out.data(), cmyk.data());
    return out;
}

// The pixels every separation case is checked on: white, black, two greys,
// the primaries and secondaries, and one ordinary colour.
constexpr std::array<Rgb, 11> kProbe = {{{255, 255, 255}, {0, 0, 0}, {128, 128, 128}, {64, 64, 64},
                                         {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255},
                                         {255, 0, 255}, {255, 255, 0}, {200, 120, 40}}};

struct SeparationCase {
    const char* name;
    PrintOptionRecord record;
    std::array<Cmyk, 11> expected;  // for kProbe, worked through the density model by hand
};

// Greys show what each black setting does, because they hold all three inks. The primaries stay
// the same under every setting for one ink set without tone correction: at least one ink is zero
// there, so there is no common part to replace by black. The ordinary colour shows a partial
// exchange: {52, 138, 220, 0} without black becomes {0, 118, 215, 54} under grey-component
// replacement, where the smallest ink goes entirely.
TEST_F(SeparationTest, SeparatesGreysAndPrimariesForEveryBlackGeneration)
{
    const std::vector<SeparationCase> cases = {
        {"no black", Record(kBlackNone),
         {{{0, 0, 0, 0}, {254, 249, 247, 0}, {141, 112, 105, 0}, {208, 178, 171, 0}, {0, 255, 244, 0},
           {255, 0, 255, 0}, {254, 251, 0, 0}, {255, 0, 61, 0}, {0, 255, 0, 0}, {5, 0, 255, 0},
           {52, 138, 220, 0}}}},
        {"under-colour removal 50 %", Record(kBlackUcr50),
         {{{0, 0, 0, 0}, {230, 213, 209, 239}, {130, 101, 98, 22}, {182, 149, 144, 94}, {0, 255, 244, 0},
           {255, 0, 255, 0}, {254, 251, 0, 0}, {255, 0, 61, 0}, {0, 255, 0, 0}, {5, 0, 255, 0},
           {52, 138, 219, 1}}}},
        {"under-colour removal 35 %", Record(kBlackUcr35),
         {{{0, 0, 0, 0}, {221, 202, 197, 244}, {118, 94, 86, 43}, {165, 133, 127, 127}, {0, 255, 244, 0},
           {255, 0, 255, 0}, {254, 251, 0, 0}, {255, 0, 61, 0}, {0, 255, 0, 0}, {5, 0, 255, 0},
           {47, 136, 219, 6}}}},
        {"under-colour removal 20 %", Record(kBlackUcr20),
         {{{0, 0, 0, 0}, {218, 199, 194, 245}, {98, 78, 70, 72}, {146, 115, 108, 151}, {0, 255, 244, 0},
           {255, 0, 255, 0}, {254, 251, 0, 0}, {255, 0, 61, 0}, {0, 255, 0, 0}, {5, 0, 255, 0},
           {38, 130, 218, 20}}}},
        {"grey-component replacement", Record(kBlackGcr),
         {{{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 149}, {0, 0, 0, 214}, {0, 255, 244, 0},
           {255, 0, 255, 0}, {254, 251, 0, 0}, {255, 0, 61, 0}, {0, 255, 0, 0}, {5, 0, 255, 0},
           {0, 118, 215, 54}}}},
        {"pure inks, under-colour removal 35 %", Record(kBlackUcr35, kPureInks),
         {{{0, 0, 0, 0}, {0, 0, 0, 255}, {82, 82, 82, 89}, {86, 86, 86, 183}, {0, 255, 255, 0},
           {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0},
           {52, 146, 225, 10}}}},
        {"pure inks, grey-component replacement", Record(kBlackGcr, kPureInks),
         {{{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 143}, {0, 0, 0, 208}, {0, 255, 255, 0},
           {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0},
           {0, 118, 217, 63}}}},
        {"strength 60 with 20 % tone correction", Record(kBlackUcr50, kStandardInks, 60, 1, 20),
         {{{0, 0, 0, 0}, {249, 236, 230, 93}, {86, 60, 54, 5}, {157, 119, 109, 25}, {0, 255, 236, 0},
           {255, 0, 255, 0}, {254, 249, 0, 0}, {255, 0, 27, 0}, {0, 255, 0, 0}, {3, 0, 255, 0},
           {23, 88, 193, 1}}}},
        {"second ink set, grey-component replacement", Record(kBlackGcr, kSecondInks),
         {{{0, 0, 0, 0}, {0, 0, 0, 255}, {0, 0, 0, 147}, {0, 0, 0, 212}, {0, 255, 250, 0},
           {255, 0, 254, 0}, {254, 248, 0, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0},
           {0, 127, 215, 51}}}},
    };
    for (const auto& c : cases) {
        // ASSERT rather than EXPECT, since after a failed build the pixels below would be compared
        // using tables that do not belong to this case.
        ASSERT_EQ(BuildSeparationTables(c.record), kStatusOk);
        // Entry i of expected belongs to kProbe[i], so the two lists must keep the same order. The
        // message casts channels to int because a uint8_t would be streamed as a character.
        for (std::size_t i = 0; i < kProbe.size(); ++i)
            EXPECT_EQ(Separate(kProbe[i]), c.expected[i])
                << c.name << ", RGB " << int(kProbe[i][0]) << "," << int(kProbe[i][1]) << ","
                << int(kProbe[i][2]);
    }
}

TEST_F(SeparationTest, CombinesCmykBackToRgb)
{
    constexpr std::array<Cmyk, 8> probe = {{{0, 0, 0, 0}, {0, 0, 0, 255}, {255, 0, 0, 0}, {0, 255, 0, 0},
                                            {0, 0, 255, 0}, {128, 128, 128, 0}, {50, 100, 150, 100},
                                            {255, 255, 255, 255}}};
    struct Case {
        const char* name;
        PrintOptionRecord record;
        std::array<Rgb, 8> expected;
    };
    // Solid inks come back the same with and without tone correction, and only middle amounts
    // move: {128, 128, 128, 0} gives {140, 120, 109} without it and {98, 77, 68} with it. The
    // darkest channel value expected is 1, not 0.
    const std::vector<Case> cases = {
        // Black goes back into the inks even when the current setting generates none.
        {"no black", Record(kBlackNone),
         {{{255, 255, 255}, {6, 6, 6}, {1, 64, 165}, {165, 1, 38}, {255, 206, 1}, {140, 120, 109},
           {140, 107, 74}, {1, 1, 1}}}},
        {"pure inks", Record(kBlackUcr35, kPureInks),
         {{{255, 255, 255}, {1, 1, 1}, {1, 255, 255}, {255, 1, 255}, {255, 255, 1}, {143, 143, 143},
           {140, 112, 81}, {1, 1, 1}}}},
        {"tone correction 20 %", Record(kBlackUcr50, kStandardInks, 60, 1, 20),
         {{{255, 255, 255}, {6, 6, 6}, {1, 64, 165}, {165, 1, 38}, {255, 206, 1}, {98, 77, 68},
           {84, 57, 33}, {1, 1, 1}}}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(BuildSeparationTables(c.record), kStatusOk);
        for (std::size_t i = 0; i < probe.size(); ++i)
            EXPECT_EQ(Combine(probe[i]), c.expected[i]) << c.name << ", pixel " << i;
    }
}

TEST_F(SeparationTest, TablesOfPureInksMatchTheDensityModel)
{
    ASSERT_EQ(BuildSeparationTables(Record(kBlackUcr50, kPureInks)), kStatusOk);
    const SeparationTables& t = SeparationTablesGet();
    EXPECT_EQ(t.det, 10000);
    EXPECT_EQ(t.grey_balance_height, 17);
    // The three densities fit 6400 × log10(256 / (256 − i)) cut to a whole number. Using 256
    // rather than 255 keeps the last entry finite: i = 255 gives log10(256) × 6400 = 15412.7,
    // stored as 15412.
    EXPECT_EQ(t.density[0], 0);
    EXPECT_EQ(t.density[128], 1926);  // log10(2) × 6400
    EXPECT_EQ(t.density[255], 15412);
    // The amounts fit 256 × (1 − 10^(−j / 100)), cut rather than rounded. For j = 1 that is 5.8,
    // stored as 5, and for j = 100 it is 230.4, stored as 230. One step of j is therefore 64
    // density units.
    const std::array<int, 5> amount_start = {0, 5, 11, 17, 22};
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(t.amount[j], amount_start[j]) << j;
    EXPECT_EQ(t.amount[100], 230);
    EXPECT_EQ(t.amount[255], 255);
    // Masking with pure inks leaves a filter density as it is.
    EXPECT_EQ(t.neutral_cyan[200], t.density[200]);
    // Black curve of 50 % under-colour removal at full strength.
    for (int i = 0; i <= 31; ++i)
        EXPECT_EQ(t.black[i], 0) << i;
    EXPECT_GT(t.black[32 + 40], 0);
    EXPECT_EQ(t.black[191], 128);
    EXPECT_EQ(t.black[255], 255);
    // The grey balance lifts the three-quarter tones by at most 17 and is
    // undone by its inverse (near white several inputs share an output).
    for (int i = 0; i < 256; ++i) {
        EXPECT_GE(t.grey[i], i) << i;
        EXPECT_LE(t.grey[i], i + 17) << i;
        // Comparing grey[inverse] with grey[i], not the inverse with i itself, is what allows for
        // shared outputs: the inverse may return any input that leads to the same value.
        EXPECT_EQ(t.grey[t.grey_inverse[t.grey[i]]], t.grey[i]) << i;
        // Record leaves the tone flag at 0, so both tone tables must map each level to itself.
        EXPECT_EQ(t.tone[i], i);
        EXPECT_EQ(t.tone_inverse[i], i);
    }
}

TEST_F(SeparationTest, StrengthScalesTheBlackCurve)
{
    ASSERT_EQ(BuildSeparationTables(Record(kBlackUcr50, kPureInks, 100)), kStatusOk);
    // Has to keep its own values through the second build, which replaces the current tables;
    // otherwise the half-strength curve would be compared with itself.
    const ByteTable full = SeparationTablesGet().black;
    ASSERT_EQ(BuildSeparationTables(Record(kBlackUcr50, kPureInks, 50)), kStatusOk);
    const ByteTable half = SeparationTablesGet().black;
    // Adding 50 before dividing by 100 rounds to the nearest whole number: a full value of 255
    // gives (12750 + 50) / 100 = 128, where plain division would give 127.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(half[i], (full[i] * 50 + 50) / 100) << i;
}

TEST_F(SeparationTest, InksThatCannotBeToldApartSeparateAsPureInks)
{
    // Every ink showing fully through every filter: the impurity matrix has no
    // inverse, and dividing by its determinant would stop every conversion.
    ASSERT_EQ(BuildSeparationTables(Record(kBlackUcr35, {100, 100, 100, 100, 100, 100})), kStatusOk);
    // Six impurities of 100 make all matrix entries equal and the determinant 0. The value 10000
    // is the one pure inks have, and the grey below matches the pure-ink result for the same black
    // setting.
    EXPECT_EQ(SeparationTablesGet().det, 10000);
    EXPECT_EQ(Separate({128, 128, 128}), (Cmyk{82, 82, 82, 89}));
    // Values beyond the dialog's 0..100 are taken at the bound.
    ASSERT_EQ(BuildSeparationTables(Record(kBlackUcr35, {-50, 0, 0, 0, 0, 0})), kStatusOk);
    EXPECT_EQ(SeparationTablesGet().a, 0);
    EXPECT_EQ(Separate({128, 128, 128}), (Cmyk{82, 82, 82, 89}));
}

// Values on both sides of the known settings build successfully and give the same bytes as
// kBlackNone in the table of cases above.
TEST_F(SeparationTest, UnknownBlackGenerationGeneratesNoBlack)
{
    ASSERT_EQ(BuildSeparationTables(Record(7)), kStatusOk);
    EXPECT_EQ(Separate({0, 0, 0}), (Cmyk{254, 249, 247, 0}));
    ASSERT_EQ(BuildSeparationTables(Record(-1)), kStatusOk);
    EXPECT_EQ(Separate({128, 128, 128}), (Cmyk{141, 112, 105, 0}));
}

TEST_F(SeparationTest, RebuildTakesNewSettingsAndFreeFallsBackToTheProgramRecord)
{
    ASSERT_EQ(BuildSeparationTables(Record(kBlackGcr)), kStatusOk);
    EXPECT_EQ(Separate({0, 0, 0}), (Cmyk{0, 0, 0, 255}));
    ASSERT_EQ(BuildSeparationTables(Record(kBlackNone)), kStatusOk);
    EXPECT_EQ(Separate({0, 0, 0}), (Cmyk{254, 249, 247, 0}));

    *PrintOptionsGet() = Record(kBlackUcr35, kPureInks);
    // Changing the program record does not touch tables already built. Only after they are freed
    // does the next conversion, with no build call before it, take its settings from that record.
    SeparationTablesFree();
    EXPECT_EQ(Separate({128, 128, 128}), (Cmyk{82, 82, 82, 89}));
}

TEST_F(SeparationTest, RowsPlanesAndMaskedRunsAgree)
{
    ASSERT_EQ(BuildSeparationTables(Record(kBlackUcr35)), kStatusOk);
    // Masked interleaved row: the mask byte rides in front of each pixel.
    const std::vector<std::uint8_t> src = {7, 0, 0, 0, 9, 128, 128, 128, 11, 200, 120, 40};
    // The fill value makes a byte that the row routine fails to write stand out. The size is three
    // pixels of five bytes, mask first.
    std::vector<std::uint8_t> dst(15, 0xEE);
    SeparateRow(3, 4, src.data(), 5, dst.data(), true);
    const std::vector<std::uint8_t> want = {7, 221, 202, 197, 244, 9, 118, 94, 86, 43, 11, 47, 136, 219, 6};
    EXPECT_EQ(dst, want);

    // Planar, walked backwards with negative steps.
    const std::array<std::uint8_t, 3> r = {0, 128, 200}, g = {0, 128, 120}, b = {0, 128, 40};
    std::array<std::uint8_t, 3> c{}, m{}, y{}, k{};
    // With steps of −1 the pointers start at the last element, so the run covers indices 2, 1, 0
    // and each result still lands at the index of its source pixel.
    SeparatePlanes3(3, -1, &r[2], &g[2], &b[2], -1, &c[2], &m[2], &y[2], &k[2]);
    EXPECT_EQ(c, (std::array<std::uint8_t, 3>{221, 118, 47}));
    EXPECT_EQ(k, (std::array<std::uint8_t, 3>{244, 43, 6}));

    // And back, masked and planar.
    std::vector<std::uint8_t> back(12, 0);
    SeparatePixelRun(3, 5, want.data(), 4, back.data(), true);
    EXPECT_EQ(back[0], 7);
    EXPECT_EQ(back[4], 9);
    EXPECT_EQ(back[8], 11);
    std::array<std::uint8_t, 3> rr{}, gg{}, bb{};
    SeparatePlanes4(3, 1, c.data(), m.data(), y.data(), k.data(), 1, rr.data(), gg.data(), bb.data());
    for (int i = 0; i < 3; ++i) {
        // The masked run puts pixel i at 4 * i with its mask byte first, hence the + 1 to + 3.
        // Both layouts must agree exactly, since they convert the same ink values with the same
        // tables.
        EXPECT_EQ(rr[i], back[4 * i + 1]) << i;
        EXPECT_EQ(gg[i], back[4 * i + 2]) << i;
        EXPECT_EQ(bb[i], back[4 * i + 3]) << i;
    }
}

TEST_F(SeparationTest, GreysSurviveARoundTripWithoutBlack)
{
    ASSERT_EQ(BuildSeparationTables(Record(kBlackNone, kPureInks)), kStatusOk);
    for (int v = 0; v < 256; ++v) {
        const Rgb back = Combine(Separate({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                           static_cast<std::uint8_t>(v)}));
        // Densities come back through byte-sized dot amounts: a few levels of slack.
        const int tolerance = 3;
        EXPECT_NEAR(back[0], v, tolerance) << v;
        // With equal inks and no black the three channels take identical paths, so they must match
        // exactly even where the level itself is a little off.
        EXPECT_EQ(back[0], back[1]) << v;
        EXPECT_EQ(back[1], back[2]) << v;
    }
}

// One step of the 32-bit FNV-1a hash: xor first, then multiply, wrapping modulo 2^32. The result
// depends on byte order, so the loops that feed it must keep theirs.
std::uint32_t Fnv(std::uint32_t h, std::uint8_t v)
{
    return (h ^ v) * 16777619u;
}

TEST_F(SeparationTest, ColourGridMatchesTheDensityModelBothWays)
{
    // Every 16th level of each channel (17 × 17 × 17 colours), separated and
    // combined again; the digests of the bytes were worked out from the model
    // independently of this code. Covers each black mode, tone correction,
    // and inks whose neutral densities fall (black stepped down one by one).
    struct Case {
        PrintOptionRecord record;
        std::uint32_t separated, combined;
    };
    const std::vector<Case> cases = {
        {Record(kBlackNone), 0x133f378e, 0x1c48524b},
        {Record(kBlackUcr50), 0x1347713d, 0xcba32815},
        {Record(kBlackUcr35), 0xb1ae27e0, 0xebf8f102},
        {Record(kBlackUcr20, kStandardInks, 80, 1, -25), 0xe6915f25, 0x78729d56},
        {Record(kBlackGcr), 0xfcaac48c, 0x21e04d2b},
        {Record(kBlackGcr, kSecondInks, 100, 1, 30), 0x268d24b8, 0xd0ec33ff},
        {Record(kBlackGcr, {100, 100, 0, 0, 0, 0}), 0x2f4c3246, 0xbf706a65},
        {Record(kBlackUcr35, {100, 100, 0, 0, 0, 0}), 0x84b64807, 0x62ea3c07},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        ASSERT_EQ(BuildSeparationTables(cases[n].record), kStatusOk);
        // The standard FNV starting value, set afresh for each case so that one mismatch does not
        // spoil the digests after it.
        std::uint32_t separated = 2166136261u, combined = 2166136261u;
        for (int r = 0; r <= 256; r += 16)
            for (int g = 0; g <= 256; g += 16)
                for (int b = 0; b <= 256; b += 16) {
                    // The loops end at 256 to get 17 evenly spaced steps. Without the limit, the
                    // cast would turn 256 into 0 and the full level would never be tested.
                    const auto level = [](int v) { return static_cast<std::uint8_t>(std::min(v, 255)); };
                    const Cmyk cmyk = Separate({level(r), level(g), level(b)});
                    for (auto v : cmyk)
                        separated = Fnv(separated, v);
                    for (auto v : Combine(cmyk))
                        combined = Fnv(combined, v);
                }
        EXPECT_EQ(separated, cases[n].separated) << "case " << n;
        EXPECT_EQ(combined, cases[n].combined) << "case " << n;
    }
}

}  // namespace

}  // namespace separation_test
