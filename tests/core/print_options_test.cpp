/*
 * Checks how the program's single print option record is filled and changed. StockSettings builds
 * a stored print block, InitPrintDefaults copies it into the record that PrintOptionsGet returns,
 * and the tests read the fields back. The defaults are taken once until PrintOptionsReset, so a
 * test that needs them afresh must reset first. The separation setters work on whatever record
 * they are given, which lets the last test use a local one.
 */
#include "core/print_options.h"

#include <gtest/gtest.h>

namespace print_options_test {

namespace {

class PrintOptionsTest : public ::testing::Test {
protected:
    // The record outlives a test, so it is put back here. Otherwise defaults taken by one test
    // would make the next InitPrintDefaults return false.
    void TearDown() override { PrintOptionsReset(); }
};

// The print block as the option record holds it after its own defaults.
PrintStoredSettings StockSettings()
{
    PrintStoredSettings s;
    // Point i holds 10 * i, so point 3 is 30 and point 10 is 100. A curve copied to the wrong
    // place or shifted by a point shows up in the reads below.
    for (auto& curve : s.transfer_curves)
        for (int i = 0; i < kTransferPoints; ++i)
            curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * i);
    s.print_flags = 0;
    s.dot_shape = 0;
    s.screen_angles = {1843, 7157, 0, 4500};
    s.screen_frequencies = {13387, 13387, 12700, 11974};
    // These three arrive as black_generation, black_strength and third_separation_value, and the
    // pair below as ink_set and tone_percent.
    s.separation_values = {2, 100, 300};
    s.separation_mode = {2, 0};
    s.print_values = {1, 1, 1, 1, 0, 0};
    s.print_measures = {2540, 2540};
    return s;
}

TEST_F(PrintOptionsTest, StartValuesBeforeTheDefaults)
{
    const PrintOptionRecord& r = *PrintOptionsGet();
    EXPECT_EQ(r.output_kind, 0);
    EXPECT_EQ(r.after_output_kind, 1);
    EXPECT_EQ(r.start_value_a, 2);
    EXPECT_EQ(r.start_value_b, 1);
    EXPECT_EQ(r.page_width, 612);
    EXPECT_EQ(r.page_height, 792);
    EXPECT_EQ(r.hex_data, 0);
    EXPECT_EQ(r.scale_across, 100);
    EXPECT_EQ(r.scale_down, 100);
    EXPECT_EQ(r.copies, 1);
    EXPECT_EQ(r.start_flag, 1);
    EXPECT_EQ(r.start_value_c, 0);
    EXPECT_EQ(r.tone_correction, 0);
    EXPECT_EQ(PrintOptionsGet(), &r);  // one record for the program
}

TEST_F(PrintOptionsTest, DefaultsComeFromTheStoredPrintBlock)
{
    // Both mirrors start at zero, so finding the values in them afterwards proves that they were
    // written. The other tests leave this argument out.
    std::array<std::int16_t, 3> mirrored_values{};
    std::array<std::int16_t, kImpurityCount> mirrored_impurities{};
    ASSERT_TRUE(InitPrintDefaults(StockSettings(), {&mirrored_values, &mirrored_impurities}));

    const PrintOptionRecord& r = *PrintOptionsGet();
    EXPECT_EQ(r.page_width, 612);
    EXPECT_EQ(r.page_height, 792);
    EXPECT_EQ(r.copies, 1);
    EXPECT_EQ(r.screen_angles, (std::array<std::int16_t, 4>{1843, 7157, 0, 4500}));
    EXPECT_EQ(r.screen_frequencies, (std::array<std::int16_t, 4>{13387, 13387, 12700, 11974}));
    EXPECT_EQ(r.output_resolution, 2540);
    EXPECT_EQ(r.after_resolution, 2540);
    EXPECT_EQ(r.print_values, (std::array<std::int32_t, 6>{1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(r.transfer_curves[kPlateBlack][10], 100);
    EXPECT_EQ(r.transfer_curves[kPlateCyan][3], 30);
    EXPECT_EQ(r.conventional_screens, 0);
    EXPECT_EQ(r.printer_screens, 0);
    EXPECT_EQ(r.apply_transfer, 0);
    EXPECT_EQ(r.black_generation, kBlackUcr35);
    EXPECT_EQ(r.black_strength, 100);
    EXPECT_EQ(r.third_separation_value, 300);
    EXPECT_EQ(r.ink_set, 2);
    EXPECT_EQ(r.tone_percent, 0);
    // The ink set brings its impurity preset, and the option record gets copies.
    const std::array<std::int16_t, kImpurityCount> standard = {10, 0, 33, 5, 45, 10};
    EXPECT_EQ(r.impurities, standard);
    EXPECT_EQ(mirrored_impurities, standard);
    EXPECT_EQ(mirrored_values, (std::array<std::int16_t, 3>{2, 100, 300}));
}

TEST_F(PrintOptionsTest, PrintFlagBitsSetTheScreenAndTransferFlags)
{
    struct Case {
        std::uint32_t flags;
        std::int32_t conventional, printer, apply;
    };
    // Bit 0x1 sets none of the three flags. 0xE is 0x2 + 0x4 + 0x8 and sets them together.
    const std::array<Case, 5> cases = {{{0x1, 0, 0, 0}, {0x2, 1, 0, 0}, {0x4, 0, 1, 0}, {0x8, 0, 0, 1},
                                        {0xE, 1, 1, 1}}};
    for (const auto& c : cases) {
        // Without the reset the second case would be refused, because the first has already taken
        // the defaults.
        PrintOptionsReset();
        PrintStoredSettings s = StockSettings();
        s.print_flags = c.flags;
        ASSERT_TRUE(InitPrintDefaults(s));
        const PrintOptionRecord& r = *PrintOptionsGet();
        EXPECT_EQ(r.conventional_screens, c.conventional) << c.flags;
        EXPECT_EQ(r.printer_screens, c.printer) << c.flags;
        EXPECT_EQ(r.apply_transfer, c.apply) << c.flags;
    }
}

TEST_F(PrintOptionsTest, DefaultsAreTakenOncePerRun)
{
    ASSERT_TRUE(InitPrintDefaults(StockSettings()));
    // A change made through the pointer goes into the live record and must survive the refused
    // second call.
    PrintOptionsGet()->black_generation = kBlackGcr;
    PrintStoredSettings other = StockSettings();
    other.screen_angles = {1, 2, 3, 4};
    EXPECT_FALSE(InitPrintDefaults(other));
    EXPECT_EQ(PrintOptionsGet()->screen_angles[0], 1843);
    EXPECT_EQ(PrintOptionsGet()->black_generation, kBlackGcr);
}

TEST_F(PrintOptionsTest, InkSetsBringTheirImpurityPresets)
{
    PrintOptionRecord r;
    PrintSetSeparationMode(r, 3, -20);
    EXPECT_EQ(r.ink_set, 3);
    EXPECT_EQ(r.tone_percent, -20);
    EXPECT_EQ(r.impurities, (std::array<std::int16_t, kImpurityCount>{8, 1, 40, 2, 32, 25}));
    // Set 3 was applied just before, so the first pass also shows that its preset is replaced.
    // Sets without a preset of their own, such as 4 and -1, get the standard one.
    for (std::int16_t set : {0, 1, 2, 4, -1}) {
        PrintSetSeparationMode(r, set, 0);
        EXPECT_EQ(r.impurities, (std::array<std::int16_t, kImpurityCount>{10, 0, 33, 5, 45, 10})) << set;
    }
    PrintSetSeparationValues(r, kBlackGcr, 80, 250);
    EXPECT_EQ(r.black_generation, kBlackGcr);
    EXPECT_EQ(r.black_strength, 80);
    EXPECT_EQ(r.third_separation_value, 250);
}

}  // namespace

}  // namespace print_options_test
