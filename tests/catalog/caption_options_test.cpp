// The contact sheets' caption options in the settings: defaults, the
// highlight colour's reading rules, and a save read back.

#include "catalog/caption_options.h"

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "services/preferences.h"

namespace caption_options_test {

namespace {

class CaptionOptionsTest : public ::testing::Test {
protected:
    // The options are module-wide state, so the defaults are put back for whichever test runs
    // next.
    void TearDown() override { CaptionOptionsSet(CaptionOptions{}); }
};

TEST(CaptionHighlight, ReadingRules)
{
    // Numbers above 255 are clamped and C prefixes are honoured (0x10 is 16, 010 is 8). A
    // negative, missing or non-numeric part gives red for the whole text, so the 20 in "300 -1 20"
    // is lost; a fourth number is ignored.
    struct Case {
        const char* text;
        std::array<std::uint8_t, 3> rgb;
    } cases[] = {
        {"255 0 0", {255, 0, 0}},  {"300 -1 20", {255, 0, 0}}, {"300 10 20", {255, 10, 20}},
        {"0x10 010 7", {16, 8, 7}}, {"12 34", {255, 0, 0}},    {"", {255, 0, 0}},
        {"a b c", {255, 0, 0}},    {"1 2 3 4", {1, 2, 3}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptionParseHighlight(c.text), c.rgb) << c.text;
}

TEST_F(CaptionOptionsTest, DefaultsWithoutSettingsAndASaveReadsBack)
{
    MemoryProfile empty;
    // Moves away from the defaults first, so the load has to reset the options and not merely
    // leave them.
    CaptionOptionsSet(CaptionOptions{true, true, false, {1, 2, 3}});
    ContactSheetCaptionLoad(empty);
    EXPECT_EQ(CaptionOptionsGet(), CaptionOptions{});

    const CaptionOptions chosen{true, true, false, {10, 200, 30}};
    CaptionOptionsSet(chosen);
    MemoryProfile profile;
    ContactSheetCaptionSave(profile);
    // The -1 fallback tells an absent key from a stored 0.
    EXPECT_EQ(profile.getInt(kProfileContactSheet, "Size", -1), 0);
    EXPECT_EQ(profile.getInt(kProfileContactSheet, "Number", -1), 1);
    EXPECT_EQ(profile.getInt(kProfileContactSheet, "Filename", -1), 0);
    EXPECT_EQ(profile.getString(kProfileContactSheet, "Highlight", ""), "10 200 30");
    CaptionOptionsSet(CaptionOptions{});
    ContactSheetCaptionLoad(profile);
    EXPECT_EQ(CaptionOptionsGet(), chosen);
}

}  // namespace

}  // namespace caption_options_test
