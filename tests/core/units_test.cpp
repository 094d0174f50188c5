/*
 * Checks unit conversion, formatting, parsing, locale defaults and unit names, mostly by looping
 * over a table of cases. Lengths are integers holding the real size times a scale, while pixel
 * counts are whole. Formatting goes from stored to shown unit and parsing goes back, and one test
 * joins both in a round trip. Locale and string source are shared program state, so tests that
 * depend on them set them first and restore them at the end.
 */
#include "core/units.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "platform/strings.h"
#include "platform/system_info.h"

namespace units_test {

namespace {

// Resolutions are in thousandths of a pixel per inch, so this is 72 ppi, where one point is
// exactly one pixel.
constexpr std::uint32_t k72Ppi = 72000;
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Fixes the locale the units see for one test.
class FixedLocale {
public:
    // Any number but kMeasureMetric becomes kMeasureUs, so the -1 in the DefaultUnits table acts
    // as a US locale.
    FixedLocale(int measurementSystem, char decimal)
    {
        LocaleInfo info;
        info.measurement = measurementSystem == kMeasureMetric ? kMeasureMetric : kMeasureUs;
        info.decimal = std::string(1, decimal);
        SetLocaleInfo(info);
    }
    ~FixedLocale() { ResetSystemInfoForTests(); }
};

// The scale matters only with pixels on one side: results from pixels are multiplied by it, values
// going to pixels are divided by it. 640 pixels at 72 ppi are 8.889 inches, which scale 100 turns
// into 889. Between physical units it cancels out.
struct ConvertCase {
    std::int32_t value;
    UnitCode from;
    UnitCode to;
    std::uint32_t resolution;
    std::int32_t scale;
    std::int32_t expected;
};

TEST(UnitsConvertTest, EveryPairOfTheTable)
{
    // Codes 5 and 6 are pixels per inch and per centimetre, so they divide by 2.54 where inches to
    // centimetres multiply: 300 from 5 to 6 is 118.11, hence 118. Opposite a resolution, code 3
    // also counts as per centimetre, so 5 to 3 gives 118 too.
    const ConvertCase cases[] = {
        {72, 1, 2, k72Ppi, 1, 1},         {7200, 1, 2, k72Ppi, 100, 100},  {144, 1, 3, k72Ppi, 1, 5},
        {12, 1, 4, k72Ppi, 1, 1},         {72, 1, 7, k72Ppi, 1, 72},       {7200, 1, 7, k72Ppi, 100, 72},
        {100, 2, 1, k72Ppi, 1, 7200},     {100, 2, 3, k72Ppi, 1, 254},     {3, 2, 4, k72Ppi, 1, 18},
        {300, 2, 6, k72Ppi, 1, 118},      {100, 2, 7, k72Ppi, 100, 72},    {254, 3, 1, k72Ppi, 1, 7200},
        {254, 3, 2, k72Ppi, 1, 100},      {254, 3, 4, k72Ppi, 1, 600},     {118, 3, 5, k72Ppi, 1, 300},
        {254, 3, 7, k72Ppi, 100, 72},     {6, 4, 1, k72Ppi, 1, 72},        {60, 4, 2, k72Ppi, 1, 10},
        {600, 4, 3, k72Ppi, 1, 254},      {6, 4, 7, k72Ppi, 1, 72},        {300, 5, 3, k72Ppi, 1, 118},
        {300, 5, 6, k72Ppi, 1, 118},      {118, 6, 2, k72Ppi, 1, 300},     {118, 6, 5, k72Ppi, 1, 300},
        {72, 7, 1, k72Ppi, 1, 72},        {640, 7, 2, k72Ppi, 100, 889},   {72, 7, 3, k72Ppi, 100, 254},
        {72, 7, 4, k72Ppi, 1, 6},         {300, 7, 2, 300000, 1, 1},
    };
    for (const ConvertCase& c : cases)
        EXPECT_EQ(UnitsConvert(c.value, c.from, c.to, c.resolution, c.scale), c.expected)
            << c.value << " from " << c.from << " to " << c.to;
}

TEST(UnitsConvertTest, PairsWithoutAConversionPassTheValue)
{
    // The rows with resolution 0 and scale 0 still return their input, so passing through takes
    // precedence over the 0 that a real conversion gives for such arguments.
    const ConvertCase cases[] = {
        {123, 2, 2, k72Ppi, 1, 123}, {123, 0, 3, k72Ppi, 1, 123}, {123, 3, 0, k72Ppi, 1, 123},
        {123, 5, 2, k72Ppi, 1, 123}, {123, 7, 5, k72Ppi, 1, 123}, {123, 8, 1, k72Ppi, 1, 123},
        {-5, 6, 6, 0, 0, -5},        {123, 5, 7, 0, 0, 123},      {kMin, 1, 1, k72Ppi, 1, kMin},
    };
    for (const ConvertCase& c : cases)
        EXPECT_EQ(UnitsConvert(c.value, c.from, c.to, c.resolution, c.scale), c.expected)
            << c.value << " from " << c.from << " to " << c.to;
}

TEST(UnitsConvertTest, RoundingHalvesAwayFromZeroAndLimits)
{
    // A result beyond 32 bits stops at the limit instead of wrapping: kMax inches times 72 points
    // stays kMax, and kMin stays kMin.
    const ConvertCase cases[] = {
        // 0.5 of an inch at 2 pixels per inch.
        {1, 7, 2, 2000, 1, 1},
        {-1, 7, 2, 2000, 1, -1},
        // Negative values round like positive ones, not towards zero.
        {-640, 7, 2, k72Ppi, 100, -889},
        {-100, 2, 3, k72Ppi, 1, -254},
        {-144, 1, 3, k72Ppi, 1, -5},
        // No resolution or scale to divide by.
        {640, 7, 2, 0, 100, 0},
        {100, 2, 7, k72Ppi, 0, 0},
        // The resolution is unsigned: 3 000 ppi.
        {1, 2, 7, 3000000000u, 1, 3000000},
        {kMax, 2, 1, k72Ppi, 1, kMax},
        {kMin, 2, 1, k72Ppi, 1, kMin},
    };
    for (const ConvertCase& c : cases)
        EXPECT_EQ(UnitsConvert(c.value, c.from, c.to, c.resolution, c.scale), c.expected)
            << c.value << " from " << c.from << " to " << c.to;
}

// digits counts integer and fraction digits together: 8.889 is 8.89 with 3 and 8.9 with 2.
// separatorWritten is the expected return value, 1 when the text holds a decimal separator.
struct FormatCase {
    const char* what;
    std::int32_t value;
    std::int32_t scale;
    int digits;
    UnitCode stored;
    UnitCode shown;
    const char* text;
    int separatorWritten;
};

TEST(UnitsFormatTest, Table)
{
    FixedLocale locale(0, '.');
    // An integer part longer than digits gives an empty text, but digits 0 asks for the integer
    // part alone, so 12345 at scale 100 gives 123. 9.99 with two digits rounds to 10, which uses
    // up both digits and leaves no separator.
    const FormatCase cases[] = {
        {"640 pixels in inches", 640, 100, 3, 7, 2, "8.89", 1},
        {"rounded to two digits", 640, 100, 2, 7, 2, "8.9", 1},
        {"rounding carries into the integer", 999, 100, 2, 0, 0, "10", 0},
        {"integer part too long", 99999, 1, 3, 0, 0, "", 0},
        {"zero keeps its fraction digits", 0, 100, 3, 2, 2, "0.00", 1},
        {"negative", -150, 100, 3, 2, 2, "-1.50", 1},
        {"integer part only", 12345, 100, 0, 2, 2, "123", 0},
        {"half rounds up with no digits", 50, 100, 0, 2, 2, "1", 0},
        {"four fraction digits", 1234, 1000, 5, 2, 2, "1.2340", 1},
        {"pixels shown whole", 100, 100, 3, 2, 7, "72", 0},
        {"scale 0", 100, 0, 3, 2, 2, "", 0},
        {"negative scale", 100, -10, 3, 2, 2, "", 0},
        {"five integer digits", 12345, 1, 5, 0, 0, "12345", 0},
        {"centimetres from inches", 100, 100, 3, 2, 3, "2.54", 1},
    };
    for (const FormatCase& c : cases) {
        std::string text = "junk";
        const int result = UnitsFormatValue(text, c.value, c.scale, c.digits, c.stored, c.shown, k72Ppi);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_EQ(result, c.separatorWritten) << c.what;
    }
}

TEST(UnitsFormatTest, UsesTheLocalesSeparator)
{
    FixedLocale locale(0, ',');
    std::string text;
    EXPECT_EQ(UnitsFormatValue(text, 640, 100, 3, 7, 2, k72Ppi), 1);
    EXPECT_EQ(text, "8,89");
}

struct ParseCase {
    const char* text;
    std::int32_t scale;
    UnitCode stored;
    UnitCode shown;
    std::int32_t expected;
};

TEST(UnitsParseTest, Table)
{
    FixedLocale locale(0, '.');
    // Empty text and a lone minus read as 0, not as kUnitsNotANumber. Leading zeros do not count
    // towards the integer digits, so 000012 passes while 123456 fails. With pixels shown and
    // inches stored, 72.5 / 72 * 100 = 100.69 gives 101.
    const ParseCase cases[] = {
        {"12.7", 1, 0, 0, 13},
        {"12.7", 10, 0, 0, 127},
        {"-0.5", 1, 0, 0, -1},
        {"", 1, 0, 0, 0},
        {"-", 1, 0, 0, 0},
        {"1.25", 10, 0, 0, 13},
        {".5", 100, 0, 0, 50},
        {"000012", 1, 0, 0, 12},
        {"0000001", 1, 0, 0, 1},
        {"99999", 1, 0, 0, 99999},
        {"-00.25", 100, 0, 0, -25},
        {"123456", 1, 0, 0, kUnitsNotANumber},
        {"1.2.3", 1, 0, 0, kUnitsNotANumber},
        {"1 2", 1, 0, 0, kUnitsNotANumber},
        {" 12", 1, 0, 0, kUnitsNotANumber},
        {"12a", 1, 0, 0, kUnitsNotANumber},
        {"--1", 1, 0, 0, kUnitsNotANumber},
        {"+1", 1, 0, 0, kUnitsNotANumber},
        {"1-", 1, 0, 0, kUnitsNotANumber},
        {"12,7", 1, 0, 0, kUnitsNotANumber},
        {"8.89", 100, 7, 2, 640},
        {"2.54", 100, 2, 3, 100},
        {"72", 100, 2, 7, 100},
        {"72.5", 100, 2, 7, 101},
    };
    for (const ParseCase& c : cases)
        EXPECT_EQ(UnitsParseValue(c.text, c.scale, c.stored, c.shown, k72Ppi), c.expected)
            << '"' << c.text << "\" scale " << c.scale;
}

TEST(UnitsParseTest, UsesTheLocalesSeparator)
{
    FixedLocale locale(0, ',');
    EXPECT_EQ(UnitsParseValue("12,7", 1, 0, 0, k72Ppi), 13);
    EXPECT_EQ(UnitsParseValue("12.7", 1, 0, 0, k72Ppi), kUnitsNotANumber);
}

TEST(UnitsParseTest, OverlongTextIsNotANumber)
{
    FixedLocale locale(0, '.');
    // Exactly kUnitsMaxParseChars characters. The zeros keep the value at 7, so one more zero can
    // fail only because of the length.
    const std::string longest = std::string(kUnitsMaxParseChars - 1, '0') + "7";
    EXPECT_EQ(UnitsParseValue(longest, 1, 0, 0, k72Ppi), 7);
    EXPECT_EQ(UnitsParseValue("0" + longest, 1, 0, 0, k72Ppi), kUnitsNotANumber);
}

// What the format writes, the parser reads back to the same stored value.
TEST(UnitsParseTest, FormattedValuesReadBack)
{
    FixedLocale locale(0, '.');
    // 997 shares no factor with 100, so the 201 values cover every possible pair of fraction
    // digits. The integer part stays below 1000, so six digits leave at least three for the
    // fraction, and scale 100 needs two.
    for (std::int32_t v = -99999; v <= 99999; v += 997) {
        std::string text;
        UnitsFormatValue(text, v, 100, 6, kUnitInches, kUnitInches, k72Ppi);
        EXPECT_EQ(UnitsParseValue(text, 100, kUnitInches, kUnitInches, k72Ppi), v) << text;
    }
}

TEST(UnitsLocaleTest, DefaultUnits)
{
    struct Case {
        int system;
        UnitCode lengthUnit;
        UnitCode length;
        UnitCode resolution;
    };
    // The length default follows the measurement system alone. The resolution default follows the
    // length unit passed in, so centimetres give pixels per centimetre even in a US locale.
    const Case cases[] = {
        {1, kUnitInches, kUnitInches, kUnitPixelsPerInch},
        {1, kUnitCentimetres, kUnitInches, kUnitPixelsPerCentimetre},
        {1, kUnitPoints, kUnitInches, kUnitPixelsPerInch},
        {0, kUnitPixels, kUnitCentimetres, kUnitPixelsPerCentimetre},
        {0, kUnitInches, kUnitCentimetres, kUnitPixelsPerInch},
        {-1, kUnitPicas, kUnitInches, kUnitPixelsPerInch},
    };
    for (const Case& c : cases) {
        FixedLocale locale(c.system, '.');
        EXPECT_EQ(UnitsLocaleDefault(), c.length) << c.system;
        EXPECT_EQ(UnitsResolutionDefault(c.lengthUnit), c.resolution) << c.system << " " << c.lengthUnit;
    }
}

TEST(UnitsNameTest, NamesComeFromTheProgramsTexts)
{
    std::map<std::uint32_t, std::string> texts = {
        {0, "?"},          {3102, "pixels"}, {3103, "inches"}, {3104, "cm"},
        {3105, "points"},  {3106, "picas"},  {3121, "pixels/inch"}, {3122, "pixels/cm"},
    };
    SetStringSource([&](std::uint32_t id) -> std::optional<std::string> {
        const auto it = texts.find(id);
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    });
    const std::pair<UnitCode, const char*> cases[] = {
        {1, "points"}, {2, "inches"},      {3, "cm"},        {4, "picas"},
        {5, "pixels/inch"}, {6, "pixels/cm"}, {7, "pixels"}, {0, "?"}, {8, "?"},
    };
    for (const auto& [unit, name] : cases)
        EXPECT_EQ(UnitsLoadName(unit), name) << unit;
    // The source holds a reference to the local map, so it must be removed before the map goes out
    // of scope.
    SetStringSource(nullptr);
}

}  // namespace

}  // namespace units_test
