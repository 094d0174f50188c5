/*
 * Checks the settings kept for the selection tools, one record of words per tool kind, whose
 * meaning depends on the kind. The records are shared state, so the fixture resets them before and
 * after each test. Tests write through the setters and read back through Get, covering records
 * shared between kinds, the hold on a box while Shift is down, widths scaled to the image, and the
 * way through the journal and back.
 */
#include "paint/selection_tool_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "document/edit_commands.h"
#include "document/image_record.h"

namespace selection_tool_settings_test {

namespace {

class SelectionToolSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { SelToolResetSettings(); }
    void TearDown() override { SelToolResetSettings(); }

    // Filled with -1 beforehand, so a word that is still -1 is one the getter did not write for
    // this kind.
    static SelToolRecord Get(int kind)
    {
        SelToolRecord r{};
        r.fill(-1);
        SelToolGetSettings(&r, kind);
        return r;
    }
};

TEST_F(SelectionToolSettingsTest, EachKindStartsWithItsOwnRecordAndTheWandsAreShared)
{
    EXPECT_EQ(Get(2), (SelToolRecord{0, 100, 100, 64, 64, 0, 0, -1, -1}));
    EXPECT_EQ(Get(14), (SelToolRecord{0, 100, 100, 64, 64, 0, 1, -1, -1}));
    EXPECT_EQ(Get(3), (SelToolRecord{0, 0, 0, 1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Get(15), (SelToolRecord{0, 0, 0, 1, -1, -1, -1, -1, -1}));
    EXPECT_EQ(Get(13), (SelToolRecord{32, 32, 32, 32, 32, 32, 0, 1, 0}));
    EXPECT_EQ(Get(7), (SelToolRecord{-1, -1, -1, -1, -1, -1, -1, -1, -1})) << "a painting tool has no record";

    SelWandSetTolerance(13, 10);
    EXPECT_EQ(Get(4), (SelToolRecord{10, 10, 10, 10, 10, 10, 0, 1, 0})) << "kinds 4 and 13 share one record";
    SelWandSetTolerance(4, 99);
    EXPECT_EQ(Get(13)[0], 10) << "only the wand's own kind sets the tolerances";
    // Kind 14 starts with 1 in word 6 already; its check shows that setting kind 2 leaves it
    // there.
    SelToolSetModeFlag(2, 1);
    EXPECT_EQ(Get(2)[6], 1);
    EXPECT_EQ(Get(14)[6], 1);
}

// Releasing Shift gives back what the options dialog set: were it to free
// the box (with a ratio of 0:0), a fixed size or ratio chosen in the dialog
// would be lost at the first mouse move.
TEST_F(SelectionToolSettingsTest, ShiftFixesABoxAtOneToOneAndReleasingItGivesBackTheDialogsMode)
{
    SelToolRecord r = Get(2);
    r[0] = 2;  // fixed size, as the dialog may have left it
    r[1] = 250;
    r[2] = 100;
    SelToolSetSettings(r, 2);
    SelToolSetConstrain(2, 0);
    EXPECT_EQ(Get(2)[0], 2) << "moves without Shift leave the dialog's mode alone";
    // Twice, as with two mouse moves while Shift is down: if the second call saved the 1:1 as the
    // dialog's mode, the release below would bring back 1, 1, 1.
    SelToolSetConstrain(2, 1);
    SelToolSetConstrain(2, 1);
    EXPECT_EQ(Get(2)[0], 1);
    EXPECT_EQ(Get(2)[1], 1);
    EXPECT_EQ(Get(2)[2], 1);
    EXPECT_EQ(Get(14)[0], 0) << "the ellipse is not held";
    SelToolSetConstrain(2, 0);
    EXPECT_EQ(Get(2)[0], 2);
    EXPECT_EQ(Get(2)[1], 250);
    EXPECT_EQ(Get(2)[2], 100);
    // The 7 comes back as 1: the argument counts as yes or no.
    SelToolSetConstrain(15, 7);
    EXPECT_EQ(Get(15)[0], 1);
    SelToolSetAuxValue(15, 1);
    EXPECT_EQ(SelToolGetAuxValue(15), 1);
    EXPECT_EQ(SelToolGetAuxValue(2), 0);
}

TEST_F(SelectionToolSettingsTest, TheEdgeWidthAndTheCommandWidthsScaleWithTheImage)
{
    struct Case {
        std::uint16_t width, height;
        int value, scaled;
    };
    // The same value 50 comes to 4 on the smallest image and 32 on the largest.
    const Case cases[] = {{4000, 3000, 50, 32}, {3000, 2000, 50, 31}, {200, 100, 50, 4}};
    for (const Case& c : cases) {
        auto image = std::make_unique<ImageRecord>();
        image->width = c.width;
        image->height = c.height;
        SelToolRecord r = Get(14);
        r[5] = static_cast<std::int16_t>(c.value);
        SelToolSetSettings(r, 14);
        SelToolRecord scaled{};
        SelToolGetScaledSettings(image.get(), &scaled, 14);
        EXPECT_EQ(scaled[5], c.scaled) << c.width << "x" << c.height;
        EXPECT_EQ(scaled[1], 100) << "only the edge width scales";
        EXPECT_EQ(SelWidthScaled(image.get(), c.value), c.scaled);
    }
    EXPECT_EQ(SelFeatherGet(), 50);
    // 500 is out of range and is held at 100.
    SelBorderSet(500);
    EXPECT_EQ(SelBorderGet(), 100);
}

// What the journal keeps of a step gives back the settings that made it,
// whatever the user changed since.
TEST_F(SelectionToolSettingsTest, TheJournalWordsGiveTheSettingsBack)
{
    // 250 and 255 need all eight bits of a byte, so a sign lost or gained on the way would show.
    const SelToolRecord wand{5, 250, 17, 0, 255, 128, 12, 0, 1};
    SelToolSetSettings(wand, 13);
    SelToolRecord lasso = Get(15);
    // Words 2 and 3 start as 0 and 1; both are changed, so that a default cannot pass for a
    // restored value.
    lasso[2] = 40;
    lasso[3] = 0;
    SelToolSetSettings(lasso, 15);
    SelToolSettings wandWords{}, lassoWords{};
    SelToolGetJournalSettings(&wandWords, 13);
    SelToolGetJournalSettings(&lassoWords, 15);
    EXPECT_EQ(lassoWords.values[1], 0) << "the journal writes this word of an outline tool as 0";
    EXPECT_EQ(lassoWords.values[3], 0);

    // The reset puts the defaults back, so what is read below comes from the journal words.
    SelToolResetSettings();
    SelToolSetJournalSettings(wandWords, 13);
    SelToolSetJournalSettings(lassoWords, 15);
    EXPECT_EQ(Get(13), wand);
    EXPECT_EQ(Get(15)[2], 40);
    EXPECT_EQ(Get(15)[3], 0);
}

}  // namespace

}  // namespace selection_tool_settings_test
