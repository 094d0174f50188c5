#include "core/option_record.h"
#include "core/print_options.h"

#include <gtest/gtest.h>

#include <cstring>

namespace option_record_test {

namespace {

class OptionRecordTest : public ::testing::Test {
protected:
    void SetUp() override { OptionsInitDefaults(); }
    void TearDown() override { OptionsInitDefaults(); }
};

// Every field is spoiled first, so a default that the start-up fill forgets
// shows up as the spoiled value.
TEST_F(OptionRecordTest, InitRestoresEveryDefault)
{
    OptionRecord* r = OptionsGet();
    std::memset(static_cast<void*>(r), 0xA5, sizeof *r);
    OptionsInitDefaults();
    ASSERT_EQ(OptionsGet(), r);

    EXPECT_EQ(r->firstValue, 272);
    EXPECT_EQ(r->interfaceFlags, 0x8u);
    EXPECT_EQ(r->windowPos1, (OptionPoint{566, 32}));
    EXPECT_EQ(r->windowFlags, 0x3Bu);
    EXPECT_EQ(r->windowPos2, (OptionPoint{8, 266}));
    EXPECT_EQ(r->windowPos3, (OptionPoint{440, 375}));
    EXPECT_EQ(r->palettePos, (OptionPoint{200, 400}));
    EXPECT_EQ(r->windowPos4, (OptionPoint{272, 274}));
    EXPECT_EQ(r->windowPos5, (OptionPoint{504, 375}));
    EXPECT_EQ(r->windowPos6, (OptionPoint{376, 375}));
    EXPECT_EQ(r->marqueeFlagWord, 0u);
    EXPECT_EQ(r->viewByte, 128);
    EXPECT_EQ(r->twoBytes, (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_EQ(r->spillFile1Min, 1024);
    EXPECT_EQ(r->spillFile2Min, 1024);
    EXPECT_EQ(r->spillFile1Reserve, 4096);
    EXPECT_EQ(r->spillFile2Reserve, 4096);
    EXPECT_EQ(r->minSysMemory, 1024);
    EXPECT_EQ(r->maxSysMemory, 4096);
    EXPECT_EQ(r->foreColor, (OptionColor{0, 0, 0, 0}));
    EXPECT_EQ(r->backColor, (OptionColor{255, 255, 255, 0}));
    EXPECT_EQ(r->foreHsb, (OptionColor{0, 0, 0, 255}));
    EXPECT_EQ(r->backHsb, (OptionColor{0, 0, 0, 0}));
    EXPECT_EQ(r->foreGray, 0);
    EXPECT_EQ(r->backGray, 255);
    EXPECT_EQ(r->toolOptionWord, 0x81u);
    EXPECT_EQ(r->toolOptionBytes, (std::array<std::uint8_t, 4>{50, 0, 0, 0}));

    const std::uint32_t brushWords[] = {r->packedBrushA, r->packedBrushB, r->packedBrushC, r->packedBrushD,
                                        r->packedBrushE, r->packedBrushF, r->packedBrushG, r->packedBrushH,
                                        r->brushWord9,   r->brushWord10,  r->brushWord11};
    const std::uint32_t expectedBrushWords[] = {0x00004081, 0x00006407, 0x0000000D, 0x00E19038,
                                                0x01902C32, 0x001C640B, 0x00042C32, 0x20000058,
                                                0x00000038, 0x81110921, 0x00000FC0};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(brushWords[i], expectedBrushWords[i]) << "brush word " << i;
    EXPECT_EQ(r->airbrushInterval, 10);
    EXPECT_EQ(r->brushValue1, 0);
    EXPECT_EQ(r->brushValue2, 0);
    EXPECT_EQ(r->brushByte, 0);

    for (const char* text : {r->text1, r->text2, r->text3, r->spillFolder1, r->spillFolder2, r->text6, r->text7})
        EXPECT_EQ(std::strlen(text), 0u);
    EXPECT_EQ(r->value16, 0);
    EXPECT_EQ(r->flagWord1, 0xCu);
    EXPECT_EQ(r->flagWord2, 0u);
    EXPECT_EQ(r->flagWord3, 0u);
    EXPECT_EQ(r->paintOptionsMode, 5300);

    for (const auto& table : r->transferTables)
        for (int i = 0; i < 11; ++i)
            EXPECT_EQ(table[i], i * 10);
    EXPECT_EQ(r->printFlags, 0u);
    EXPECT_EQ(r->printValue, 0);
    EXPECT_EQ(r->screenAngles, (std::array<std::int16_t, 4>{1843, 7157, 0, 4500}));
    EXPECT_EQ(r->screenFrequencies, (std::array<std::int16_t, 4>{13387, 13387, 12700, 11974}));
    EXPECT_EQ(r->separationValues, (std::array<std::int16_t, 3>{2, 100, 300}));
    EXPECT_EQ(r->separationMode, (std::array<std::int16_t, 2>{2, 0}));
    EXPECT_EQ(r->separationDialogValues, (std::array<std::int16_t, 6>{10, 0, 33, 5, 45, 10}));
    EXPECT_EQ(r->printSwitches, (std::array<std::int32_t, 4>{1, 1, 1, 1}));
    EXPECT_EQ(r->printSwitches2, (std::array<std::int32_t, 2>{0, 0}));
    EXPECT_EQ(r->printMeasures, (std::array<std::int16_t, 2>{2540, 2540}));
    EXPECT_EQ(r->displayValue, 140);
    EXPECT_EQ(r->marqueeFlag, 1);
    EXPECT_EQ(r->lastValue, 0);
}

TEST_F(OptionRecordTest, AfterStartUpBlackOnWhiteAndMarqueeOn)
{
    EXPECT_EQ(OptionsGetViewFlags(), 2);
    const std::uint8_t* fore = OptionsGetForeColor();
    const std::uint8_t* back = OptionsGetBackColor();
    EXPECT_EQ(fore[0] | fore[1] | fore[2], 0);
    EXPECT_EQ(back[0] & back[1] & back[2], 255);
    EXPECT_EQ(OptionsGetForeGray(), 0);
    EXPECT_EQ(OptionsGetBackGray(), 255);
    EXPECT_EQ(OptionsGet()->interfaceFlags & kOptionsUnitMask, 0u);
    EXPECT_NE(OptionsGet()->windowFlags & kOptionsWindowPaletteShown, 0u);
}

TEST_F(OptionRecordTest, ColourSettersCopyAllFourBytesOfTheirFormOnly)
{
    const OptionColor a = {1, 2, 3, 4};
    const OptionColor b = {5, 6, 7, 8};
    const OptionColor c = {9, 10, 11, 12};
    const OptionColor d = {13, 14, 15, 16};
    OptionsSetForeColor(a);
    OptionsSetBackColor(b);
    OptionsSetForeHsb(c);
    OptionsSetBackHsb(d);
    OptionsSetForeGray(17);
    OptionsSetBackGray(18);
    const OptionRecord* r = OptionsGet();
    EXPECT_EQ(r->foreColor, a);
    EXPECT_EQ(r->backColor, b);
    EXPECT_EQ(r->foreHsb, c);
    EXPECT_EQ(r->backHsb, d);
    EXPECT_EQ(OptionsGetForeColor(), r->foreColor.data());
    EXPECT_EQ(OptionsGetBackColor(), r->backColor.data());
    EXPECT_EQ(OptionsGetForeHsb(), r->foreHsb.data());
    EXPECT_EQ(OptionsGetBackHsb(), r->backHsb.data());
    EXPECT_EQ(OptionsGetForeGray(), 17);
    EXPECT_EQ(OptionsGetBackGray(), 18);
    // Changing one form through its address leaves the others alone.
    OptionsGetForeColor()[3] = 99;
    EXPECT_EQ(r->foreHsb, c);
    EXPECT_EQ(r->foreColor[3], 99);
}

TEST_F(OptionRecordTest, ViewFlagsPackBothWays)
{
    struct Case {
        int set;
        std::uint32_t word;  // with the unrelated bits 0xF0 set before
        std::int16_t flag;
        int get;
    };
    const Case cases[] = {
        {0, 0xF0, 0, 0},
        {1, 0xF1, 0, 1},
        {2, 0xF0, 1, 2},
        {3, 0xF1, 1, 3},
        {0xFC, 0xF0, 0, 0},
    };
    for (const Case& c : cases) {
        OptionsGet()->marqueeFlagWord = 0xF1;
        OptionsSetViewFlags(c.set);
        EXPECT_EQ(OptionsGet()->marqueeFlagWord, c.word) << c.set;
        EXPECT_EQ(OptionsGet()->marqueeFlag, c.flag) << c.set;
        EXPECT_EQ(OptionsGetViewFlags(), c.get) << c.set;
    }
    // Any non-zero marquee flag counts.
    OptionsGet()->marqueeFlag = -7;
    OptionsGet()->marqueeFlagWord = 0;
    EXPECT_EQ(OptionsGetViewFlags(), 2);
}

TEST_F(OptionRecordTest, VariantQueriesAnswerThePlainVariant)
{
    EXPECT_EQ(AppGetVariant(), 0);
    EXPECT_EQ(OptionsIsVariant2(), 0);
    EXPECT_EQ(OptionsVariantBit3(), 0);
}

}  // namespace

namespace {

// The print record takes its start values from the option record's print
// block, and the separation values it settles on travel back into the option
// record, where the separation dialogs read them.
TEST_F(OptionRecordTest, PrintDefaultsComeFromTheOptionRecordOnce)
{
    PrintOptionsReset();
    OptionRecord* o = OptionsGet();
    o->screenAngles = {100, 200, 300, 400};
    o->printMeasures = {3000, 7};
    o->transferTables[2][5] = 77;
    o->printSwitches2 = {5, 6};
    o->separationDialogValues = {-1, -1, -1, -1, -1, -1};

    ASSERT_TRUE(OptionsInitPrintDefaults());
    const PrintOptionRecord* p = PrintOptionsGet();
    EXPECT_EQ(p->screen_angles, o->screenAngles);
    EXPECT_EQ(p->screen_frequencies, o->screenFrequencies);
    EXPECT_EQ(p->output_resolution, 3000);
    EXPECT_EQ(p->transfer_curves[2][5], 77);
    EXPECT_EQ(p->print_values, (std::array<std::int32_t, 6>{1, 1, 1, 1, 5, 6}));
    EXPECT_EQ(p->black_generation, 2);
    EXPECT_EQ(p->black_strength, 100);
    EXPECT_EQ(p->ink_set, 2);
    // The ink set's preset impurities replace the stored ones in both records.
    std::array<std::int16_t, 6> impurities{};
    std::copy(p->impurities.begin(), p->impurities.end(), impurities.begin());
    EXPECT_EQ(o->separationDialogValues, impurities);
    EXPECT_NE(impurities, (std::array<std::int16_t, 6>{-1, -1, -1, -1, -1, -1}));

    o->screenAngles = {1, 1, 1, 1};
    EXPECT_FALSE(OptionsInitPrintDefaults());
    EXPECT_EQ(PrintOptionsGet()->screen_angles[0], 100);
    PrintOptionsReset();
}

}  // namespace

}  // namespace option_record_test
