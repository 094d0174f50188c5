/*
 * Checks how halftone screens are chosen, shown and stored. A resolution becomes a table index,
 * and index and ruling together select four frequencies and four angles, both in hundredths.
 * Conventional screens are built from a single ruling instead. The store tests write screens, dot
 * shape and choice into two shared option records and read them back, so the fixture resets both
 * records around each test.
 */
#include "devices/halftone_screens.h"

#include <gtest/gtest.h>

#include "core/option_record.h"

namespace halftone_screens_test {

namespace {

// Resetting before a test gives it known defaults, and resetting afterwards keeps its stored
// screens and flags from reaching other tests.
class HalftoneScreensTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrintOptionsReset();
        OptionsInitDefaults();
    }
    void TearDown() override
    {
        PrintOptionsReset();
        OptionsInitDefaults();
    }
};

TEST_F(HalftoneScreensTest, TheTableGivesTheRecommendedScreensOfAResolution)
{
    struct Case {
        const char* name;
        int dpi;
        int ruling;
        HalftoneScreens screens;
    };
    // Frequencies are hundredths of a line per inch and angles hundredths of a degree, so 12700 is
    // 127 lines and 4500 is 45 degrees. The ruling only picks a band, and the frequencies returned
    // can differ from it: 60 gives 63.25, 66.67 and 70.71.
    const Case cases[] = {
        // 2540 dpi at its default ruling of 133 lines.
        {"2540 default", 2540, kScreenRulingDefault, {{13387, 13387, 12700, 11974}, {1844, 7157, 0, 4500}}},
        {"2540 below 115", 2540, 114, {{10040, 10040, 9407, 8980}, {1844, 7157, 0, 4500}}},
        {"2540 from 145", 2540, 145, {{16064, 16064, 16933, 17961}, {1844, 7157, 0, 4500}}},
        // 300 dpi has one row and no default ruling.
        {"300 any", 300, kScreenRulingDefault, {{4743, 4743, 5000, 5303}, {1844, 7157, 0, 4500}}},
        // 600 dpi: the bands' edges.
        {"600 at 59", 600, 59, {{4743, 4743, 5000, 5303}, {1844, 7157, 0, 4500}}},
        {"600 at 60", 600, 60, {{6325, 6325, 6667, 7071}, {1844, 7157, 0, 4500}}},
        {"600 at 85", 600, 85, {{9487, 9487, 10000, 10607}, {1844, 7157, 0, 4500}}},
        // 1270 dpi turns cyan and magenta otherwise at 105..119 lines only.
        {"1270 at 104", 1270, 104, {{10040, 10040, 9769, 8992}, {1844, 7157, 0, 4500}}},
        {"1270 at 105", 1270, 105, {{10850, 10850, 11546, 12829}, {1998, 7002, 0, 4500}}},
        {"1270 at 119", 1270, 119, {{10850, 10850, 11546, 12829}, {1998, 7002, 0, 4500}}},
        {"1270 at 120", 1270, 120, {{13387, 13387, 14111, 14967}, {1844, 7157, 0, 4500}}},
        // 3386 dpi, no default: 250 falls in the top band.
        {"3386 default", 3386, kScreenRulingDefault, {{17856, 17856, 18821, 19964}, {1844, 7157, 0, 4500}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreensFromTable(ScreenResolutionIndex(c.dpi), c.ruling), c.screens) << c.name;
}

TEST_F(HalftoneScreensTest, TheRulingFieldShowsTheYellowRulingRounded)
{
    // The third frequency is the one shown: 12700 gives 127, and 6667, from the band that 70 falls
    // in, rounds to 67.
    EXPECT_EQ(ScreenRulingOf(ScreensFromTable(ScreenResolutionIndex(2540), kScreenRulingDefault)), 127);
    EXPECT_EQ(ScreenRulingOf(ScreensFromTable(ScreenResolutionIndex(600), 70)), 67);
}

TEST_F(HalftoneScreensTest, ConventionalScreensShareOneRuling)
{
    const HalftoneScreens s = ConventionalScreens(120);
    EXPECT_EQ(s.frequencies, (std::array<std::int16_t, 4>{12000, 12000, 12000, 12000}));
    EXPECT_EQ(s.angles, (std::array<std::int16_t, 4>{1500, 7500, 0, 4500}));
}

TEST_F(HalftoneScreensTest, AResolutionNotInTheListIsTheFirst)
{
    // Index 0 is also the row of 300 dpi, so an unlisted 720 gets the same screens as 300.
    EXPECT_EQ(ScreenResolutionIndex(720), 0);
    EXPECT_EQ(ScreenResolutionIndex(300), 0);
    EXPECT_EQ(ScreenResolutionIndex(2540), 12);
    EXPECT_EQ(ScreenResolutionIndex(3386), 14);
}

TEST_F(HalftoneScreensTest, StoringWritesBothRecordsAndTheChoiceReadsBack)
{
    const HalftoneScreens s = ConventionalScreens(100);
    const ScreenChoice choices[] = {ScreenChoice::kFromTable, ScreenChoice::kConventional, ScreenChoice::kPrinter,
                                    ScreenChoice::kCustom};
    // The stores follow one another without a reset, so each must clear the bit of the choice
    // before it. A choice numbered 3 sets bit 1 << 2, and kCustom leaves all three low bits clear.
    for (ScreenChoice choice : choices) {
        HalftoneScreensStore(s, 2, choice);
        EXPECT_EQ(ScreenChoiceStored(), choice) << static_cast<int>(choice);
        const std::uint32_t bits = OptionsGet()->printFlags & 0x7u;
        EXPECT_EQ(bits, choice == ScreenChoice::kCustom ? 0u : 1u << (static_cast<int>(choice) - 1));
    }
    EXPECT_EQ(HalftoneScreensStored(), s);
    EXPECT_EQ(OptionsGet()->screenFrequencies, s.frequencies);
    EXPECT_EQ(OptionsGet()->screenAngles, s.angles);
    EXPECT_EQ(PrintOptionsGet()->dot_shape, 2);
    EXPECT_EQ(OptionsGet()->printValue, 2);
}

TEST_F(HalftoneScreensTest, StoringKeepsTheTransferBit)
{
    // Starts with another screen choice set, so the store has to swap that bit for the table's
    // while leaving the transfer bit alone.
    OptionsGet()->printFlags = kPrintFlagApplyTransfer | kPrintFlagPrinterScreens;
    HalftoneScreensStore(ConventionalScreens(80), 0, ScreenChoice::kFromTable);
    EXPECT_EQ(OptionsGet()->printFlags, kPrintFlagApplyTransfer | kPrintFlagTableScreens);
    EXPECT_EQ(PrintOptionsGet()->printer_screens, 0);
}

}  // namespace

}  // namespace halftone_screens_test
