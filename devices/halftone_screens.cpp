/*
 * Works out a frequency and an angle for each ink plate, from a table or from a single ruling, and
 * keeps the chosen set in two option records. ScreensFromTable and ConventionalScreens only
 * compute; their result is kept once it is passed to HalftoneScreensStore. The store functions
 * write both records together and must keep them in step, because HalftoneScreensStored reads the
 * print option record alone while ScreenChoiceStored looks at both.
 */
#include "devices/halftone_screens.h"

#include <algorithm>
#include <cstdint>

#include "core/option_record.h"

namespace {

// The plates of the table screens are turned by an angle whose tangent is a
// ratio of small whole numbers, so that their dots fall on whole device dots.
constexpr std::int16_t kTableAngleCyan = 1844;
// The tangent of 71.57 degrees is very nearly 3 and that of 18.44 degrees very nearly 1/3.
constexpr std::int16_t kTableAngleMagenta = 7157;
// At 1270 dpi and 105..119 lines the recommended pair is closer to 20 and 70 degrees.
constexpr std::int16_t kTableAngleCyan1270 = 1998;
// Here the tangents are close to 11/4 and 4/11.
constexpr std::int16_t kTableAngleMagenta1270 = 7002;
constexpr std::int16_t kAngleYellow = 0;
constexpr std::int16_t kAngleBlack = 4500;
constexpr std::int16_t kConventionalAngleCyan = 1500;
constexpr std::int16_t kConventionalAngleMagenta = 7500;

// Must match the position of 1270 in kScreenResolutions, or the special angles would go to another
// resolution.
constexpr int kIndex1270 = 6;

// One band of a resolution's table: rulings below `below` get these
// frequencies (cyan and magenta, yellow, black); the last band takes the rest.
struct Band {
    int below;
    std::int16_t cm;
    std::int16_t y;
    std::int16_t k;
};
// Also marks a row's last band. Rows with fewer than four bands are filled up with zeros, and the
// search stops at this mark before it reaches them.
constexpr int kNoLimit = 1 << 30;
// In such a row a ruling of kScreenRulingDefault stays 250, which is above all the limits and so
// selects the last band.
constexpr int kNoDefault = 0;

struct ResolutionScreens {
    int defaultRuling;
    // Limits must rise from band to band, since the first one above the ruling ends the search.
    std::array<Band, 4> bands;
};

// Indexed as kScreenResolutions; the last entry also serves any other index.
constexpr std::array<ResolutionScreens, kScreenResolutionCount> kTable = {{
    {kNoDefault, {{{kNoLimit, 4743, 5000, 5303}}}},                                              // 300
    {66, {{{60, 4743, 5000, 5303}, {85, 6325, 6667, 7071}, {kNoLimit, 9487, 10000, 10607}}}},    // 600
    {70, {{{65, 5020, 5290, 5610}, {85, 6690, 7060, 7480}, {kNoLimit, 10040, 10580, 11230}}}},   // 635
    {90, {{{120, 8925, 9407, 9978}, {kNoLimit, 13380, 14100, 14960}}}},                          // 846
    {100, {{{120, 9487, 10000, 10607}, {175, 12649, 13333, 14142}, {kNoLimit, 18974, 20000, 21213}}}},  // 1200
    {kNoDefault, {{{kNoLimit, 6426, 6096, 5747}}}},                                              // 1219
    {100,
     {{{90, 8026, 8458, 8992},
       {105, 10040, 9769, 8992},
       {120, 10850, 11546, 12829},
       {kNoLimit, 13387, 14111, 14967}}}},  // 1270
    {133,
     {{{90, 8433, 8889, 9428},
       {110, 10119, 10667, 11314},
       {140, 12649, 13333, 14242},
       {kNoLimit, 16865, 17778, 18856}}}},  // 1600
    {kNoDefault, {{{100, 8923, 8465, 7981}, {115, 10710, 11289, 11974}, {kNoLimit, 13384, 13026, 11971}}}},  // 1693
    {kNoDefault, {{{kNoLimit, 10719, 11278, 11963}}}},                                                     // 2032
    {150, {{{120, 9486, 10000, 10607}, {165, 15178, 16000, 16971}, {kNoLimit, 18974, 20000, 21213}}}},    // 2400
    {kNoDefault, {{{90, 6426, 6096, 5747}, {kNoLimit, 12852, 12192, 11495}}}},                            // 2438
    {133, {{{115, 10040, 9407, 8980}, {145, 13387, 12700, 11974}, {kNoLimit, 16064, 16933, 17961}}}},     // 2540
    {kNoDefault, {{{kNoLimit, 17135, 16256, 15326}}}},                                                     // 3251
    {kNoDefault, {{{120, 10707, 11287, 11971}, {150, 13384, 14108, 14964}, {kNoLimit, 17856, 18821, 19964}}}},  // 3386
}};

std::int16_t Hundredths(int ruling)
{
    // The product is limited before it is narrowed to 16 bits: a ruling of 328 gives 32767, not a
    // wrapped negative number.
    return static_cast<std::int16_t>(std::clamp(ruling * 100, -32768, 32767));
}

}  // namespace

int ScreenResolutionIndex(int dotsPerInch)
{
    for (int i = 0; i < kScreenResolutionCount; ++i)
        if (kScreenResolutions[static_cast<std::size_t>(i)] == dotsPerInch)
            return i;
    // An unlisted resolution therefore gets the 300 dpi screens, while an index outside the list
    // gets the last row in ScreensFromTable.
    return 0;
}

HalftoneScreens ScreensFromTable(int resolutionIndex, int ruling)
{
    const int index = (resolutionIndex < 0 || resolutionIndex >= kScreenResolutionCount) ? kScreenResolutionCount - 1
                                                                                         : resolutionIndex;
    const ResolutionScreens& row = kTable[static_cast<std::size_t>(index)];
    // Replaced before the search, so the default picks a band like a typed ruling: at 600 dpi it
    // becomes 66, which is not below 60 but is below 85, and cyan gets 6325.
    if (ruling == kScreenRulingDefault && row.defaultRuling != kNoDefault)
        ruling = row.defaultRuling;
    const Band* band = &row.bands[0];
    for (const Band& b : row.bands) {
        band = &b;
        if (b.below == kNoLimit || ruling < b.below)
            break;
    }
    HalftoneScreens s;
    s.frequencies = {band->cm, band->cm, band->y, band->k};
    s.angles = {kTableAngleCyan, kTableAngleMagenta, kAngleYellow, kAngleBlack};
    // These rulings are exactly the third band of the 1270 row, so angles and frequencies change
    // together. The row's default of 100 lies outside it.
    if (index == kIndex1270 && ruling >= 105 && ruling <= 119) {
        s.angles[kPlateCyan] = kTableAngleCyan1270;
        s.angles[kPlateMagenta] = kTableAngleMagenta1270;
    }
    return s;
}

HalftoneScreens ConventionalScreens(int ruling)
{
    HalftoneScreens s;
    s.frequencies.fill(Hundredths(ruling));
    s.angles = {kConventionalAngleCyan, kConventionalAngleMagenta, kAngleYellow, kAngleBlack};
    return s;
}

// Adding 50 rounds to the nearest line: 11546 gives 115. Conventional screens give back the ruling
// they were made with, as long as it was not clamped.
int ScreenRulingOf(const HalftoneScreens& screens) { return (screens.frequencies[kPlateYellow] + 50) / 100; }

ScreenChoice ScreenChoiceStored()
{
    const PrintOptionRecord& r = *PrintOptionsGet();
    const std::uint32_t flags = OptionsGet()->printFlags;
    // Either record is enough to establish a choice, and the order of the tests settles conflicts:
    // printer before conventional before table.
    if (r.printer_screens || (flags & kPrintFlagPrinterScreens))
        return ScreenChoice::kPrinter;
    if (r.conventional_screens || (flags & kPrintFlagConventionalScreens))
        return ScreenChoice::kConventional;
    // The table choice has no field of its own in the print option record, so only the flag can
    // tell it.
    if (flags & kPrintFlagTableScreens)
        return ScreenChoice::kFromTable;
    return ScreenChoice::kCustom;
}

void HalftoneScreensStore(const HalftoneScreens& screens, int dotShape, ScreenChoice choice)
{
    PrintOptionRecord& r = *PrintOptionsGet();
    OptionRecord& o = *OptionsGet();
    r.screen_frequencies = o.screenFrequencies = screens.frequencies;
    r.screen_angles = o.screenAngles = screens.angles;
    // A shape outside the list moves to the nearest valid one: -1 becomes 0 and 7 becomes 3.
    const auto shape = static_cast<std::int16_t>(std::clamp(dotShape, 0, kDotShapeCount - 1));
    r.dot_shape = o.printValue = shape;
    r.conventional_screens = choice == ScreenChoice::kConventional ? 1 : 0;
    r.printer_screens = choice == ScreenChoice::kPrinter ? 1 : 0;
    // All three bits are cleared first so that at most one is set afterwards; a leftover printer
    // bit would outrank the new choice in ScreenChoiceStored. A custom choice leaves all three
    // clear, and other flags are untouched.
    o.printFlags &= ~(kPrintFlagTableScreens | kPrintFlagConventionalScreens | kPrintFlagPrinterScreens);
    if (choice == ScreenChoice::kFromTable)
        o.printFlags |= kPrintFlagTableScreens;
    else if (choice == ScreenChoice::kConventional)
        o.printFlags |= kPrintFlagConventionalScreens;
    else if (choice == ScreenChoice::kPrinter)
        o.printFlags |= kPrintFlagPrinterScreens;
}

HalftoneScreens HalftoneScreensStored()
{
    const PrintOptionRecord& r = *PrintOptionsGet();
    return {r.screen_frequencies, r.screen_angles};
}

void HalftoneResolutionStore(int dotsPerInch)
{
    // Limited before narrowing to 16 bits, so 40000 is stored as 32767 and zero or a negative
    // number as 1.
    const auto dpi = static_cast<std::int16_t>(std::clamp(dotsPerInch, 1, static_cast<int>(INT16_MAX)));
    PrintOptionsGet()->output_resolution = dpi;
    OptionsGet()->printMeasures[0] = dpi;
}
