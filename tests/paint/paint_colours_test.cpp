/*
 * Checks that the forms of a paint colour stay in step: RGB, grey and four inks, held once for the
 * foreground and once for the background. A second group of tests goes through the colour picker
 * port, replaced by functions that fill in a colour and report it at once. PaintColorPick carries
 * an accepted colour on to the options, the shared model, the listener and the refresh port, while
 * ColourPickFor gives it to its caller alone. Options, shared model and ports are global, so the
 * fixture resets them around each test.
 */
#include "paint/paint_colours.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "paint/colour_convert.h"
#include "paint/ports.h"

namespace paint_colours_test {

namespace {

class PaintColoursTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsInitDefaults();
        SharedColorsReset();
        PaintColoursResetForTests();
    }
    void TearDown() override
    {
        // The ports may still hold functions that refer to local variables of the finished test,
        // so they are replaced before anything else runs.
        Paint() = PaintPorts{};
        PaintColoursResetForTests();
        SharedColorsReset();
        OptionsInitDefaults();
    }
};

TEST_F(PaintColoursTest, TheModelFollowsTheForeground)
{
    const std::uint8_t red[4] = {255, 0, 0, 0};
    OptionsSetForeColor(red);
    // Setting the option does not refresh the shared model by itself here; this call works it out
    // again from the foreground.
    ColorUpdateModelValues();
    const SharedColorModel& m = SharedColors();
    EXPECT_EQ((std::vector<int>{m.red, m.green, m.blue}), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ((std::vector<int>{m.hue, m.saturation, m.brightness}), (std::vector<int>{0, 100, 100}));
    std::uint8_t inks[4];
    ColorRgbToCmyk(255, 0, 0, inks);
    EXPECT_EQ(m.cyan, inks[0]);
    EXPECT_EQ(m.black, inks[3]);
    // Despite the Hsb in its name, this form is compared with the cyan to black inks, not with hue
    // and saturation.
    EXPECT_EQ(std::memcmp(OptionsGetForeHsb(), inks, 4), 0) << "the four-byte foreground follows";

    OptionsSetForeGray(90);
    // With the grey model on, the values come from the grey 90 and not from the red that was set
    // as the RGB form above.
    ColorEditorSetGreyModel(true);
    ColorUpdateModelValues();
    EXPECT_EQ((std::vector<int>{m.red, m.green, m.blue}), (std::vector<int>{90, 90, 90}));
    EXPECT_EQ(m.saturation, 0);
}

// Every way of choosing a paint colour sets all its forms, for the
// foreground or the background alone: the RGB form, the grey that grey
// pictures paint with and the inks that 32-bit pictures paint with. A grey
// is the colour of that grey; inks keep their bytes and give their colour.
TEST_F(PaintColoursTest, AChosenColourSetsEveryFormOfItsSideOnly)
{
    struct Case {
        const char* what;
        // Takes the side as an argument, so that each row can be run for the foreground and for
        // the background.
        std::function<void(bool background)> choose;
        std::array<std::uint8_t, 3> rgb;
        const std::uint8_t* givenInks;  // null: the colour's own inks
    };
    // Static so that the lambda with an empty capture list below can use it.
    static const std::uint8_t kInks[4] = {40, 200, 10, 30};
    std::uint8_t fromInks[3];
    ColorCmykToRgb(kInks, &fromInks[0], &fromInks[1], &fromInks[2]);
    const std::uint8_t pink[3] = {200, 60, 90};
    // Not worked out from pink, so the row that passes them shows that given inks are kept and not
    // replaced by converted ones.
    const std::uint8_t ownInks[4] = {9, 8, 7, 6};
    const Case cases[] = {
        {"a colour", [&](bool b) { PaintColourChoose(b, pink); }, {200, 60, 90}, nullptr},
        {"a colour with its inks", [&](bool b) { PaintColourChoose(b, pink, ownInks); }, {200, 60, 90}, ownInks},
        {"a grey", [](bool b) { PaintColourChooseGrey(b, 77); }, {77, 77, 77}, nullptr},
        {"black", [](bool b) { PaintColourChooseGrey(b, 0); }, {0, 0, 0}, nullptr},
        {"inks", [](bool b) { PaintColourChooseInks(b, kInks); }, {fromInks[0], fromInks[1], fromInks[2]}, kInks},
    };
    for (const Case& c : cases)
        for (const bool background : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (background ? ", background" : ", foreground"));
            OptionsInitDefaults();
            // A record whose forms disagree, as a grey set alone left it.
            OptionsSetForeGray(33);
            // The 33 and 44 also serve as marks: the side that was not chosen must still show its
            // own number afterwards.
            OptionsSetBackGray(44);
            c.choose(background);
            const std::uint8_t* rgb = background ? OptionsGetBackColor() : OptionsGetForeColor();
            EXPECT_EQ((std::array<std::uint8_t, 3>{rgb[0], rgb[1], rgb[2]}), c.rgb);
            EXPECT_EQ(background ? OptionsGetBackGray() : OptionsGetForeGray(),
                      OptionsGreyOf(c.rgb[0], c.rgb[1], c.rgb[2]));
            std::uint8_t want[4];
            if (c.givenInks)
                std::memcpy(want, c.givenInks, 4);
            else
                ColorRgbToCmyk(c.rgb[0], c.rgb[1], c.rgb[2], want);
            EXPECT_EQ(std::memcmp(background ? OptionsGetBackHsb() : OptionsGetForeHsb(), want, 4), 0);
            // The other side keeps what it had.
            EXPECT_EQ(background ? OptionsGetForeGray() : OptionsGetBackGray(), background ? 33 : 44);
            const std::uint8_t* other = background ? OptionsGetForeColor() : OptionsGetBackColor();
            // Setting a grey alone leaves the RGB form as it was, so the other side still has its
            // default: black in front, white behind.
            EXPECT_EQ(other[0], background ? 0 : 255);
        }
}

TEST_F(PaintColoursTest, AnAcceptedPickSetsTheSlotTheOptionsAndTellsTheListener)
{
    int refreshed = 0;
    Paint().paintColoursRefresh = [&refreshed] { ++refreshed; };
    int accept = 1;
    // Stands in for the dialog. It writes its colour whether or not it is accepted, as a user may
    // change the colour and then cancel, and its return value 1 says that it opened. As result is
    // called before returning, the whole pick is over when PaintColorPick comes back.
    Paint().colourPicker = [&accept](std::uint8_t* rgb, std::uint8_t* inks, int, auto result, std::uint32_t) {
        rgb[0] = 10;
        rgb[1] = 20;
        rgb[2] = 30;
        inks[0] = 1;
        inks[1] = 2;
        inks[2] = 3;
        inks[3] = 4;
        result(rgb, inks, accept);
        return 1;
    };
    std::uint8_t slot[4] = {0, 0, 0, 0}, inkSlot[4] = {0, 0, 0, 0};
    std::vector<int> heard;
    auto listener = [&heard](const std::uint8_t* rgb, const std::uint8_t* inks) {
        heard = {rgb[0], rgb[1], rgb[2], inks[3]};
    };
    // The fourth argument chooses the side: false sets the background, true below stands for the
    // foreground.
    ASSERT_EQ(PaintColorPick(slot, inkSlot, listener, false, false, 0), 1);
    EXPECT_EQ((std::vector<int>{OptionsGetBackColor()[0], OptionsGetBackColor()[1], OptionsGetBackColor()[2]}),
              (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(OptionsGetBackHsb()[3], 4);
    // The grey form, which grey pictures paint with, is the colour's
    // brightness: (77 x 10 + 150 x 20 + 29 x 30) / 256.
    EXPECT_EQ(OptionsGetBackGray(), 18);
    EXPECT_EQ(heard, (std::vector<int>{10, 20, 30, 4}));
    EXPECT_EQ(refreshed, 1);
    // The shared model takes the picked colour even though it went to the background.
    EXPECT_EQ(SharedColors().green, 20);

    // Cancelled: nothing changes, nobody is told.
    const std::vector<int> foreBefore = {OptionsGetForeColor()[0], OptionsGetForeColor()[1]};
    accept = 0;
    heard.clear();
    // The result is still 1 after a cancel: it tells that the picker opened, not that a colour was
    // chosen.
    ASSERT_EQ(PaintColorPick(slot, inkSlot, listener, true, false, 0), 1);
    EXPECT_EQ((std::vector<int>{OptionsGetForeColor()[0], OptionsGetForeColor()[1]}), foreBefore);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(refreshed, 1);
}

// A colour picked for something else (a text object's) goes to its caller
// alone: the paint colours, their grey and the shared model stay.
TEST_F(PaintColoursTest, APickForAnotherColourLeavesThePaintColours)
{
    int refreshed = 0;
    Paint().paintColoursRefresh = [&refreshed] { ++refreshed; };
    Paint().colourPicker = [](std::uint8_t* rgb, std::uint8_t* inks, int, auto result, std::uint32_t) {
        rgb[0] = 0;
        rgb[1] = 200;
        rgb[2] = 0;
        inks[3] = 9;
        result(rgb, inks, 1);
        return 1;
    };
    // Taken before the pick, with the grey and one value of the shared model, so that a change to
    // any of the three shows.
    const std::vector<int> fore = {OptionsGetForeColor()[0], OptionsGetForeColor()[1], OptionsGetForeColor()[2],
                                   OptionsGetForeGray(), SharedColors().green};
    std::uint8_t slot[4] = {0, 0, 0, 0}, inkSlot[4] = {0, 0, 0, 0};
    std::vector<int> heard;
    ASSERT_EQ(ColourPickFor(slot, inkSlot, [&heard](const std::uint8_t* rgb, const std::uint8_t*) {
        heard = {rgb[0], rgb[1], rgb[2]};
    }, false, 0), 1);
    EXPECT_EQ(heard, (std::vector<int>{0, 200, 0}));
    // The caller's own bytes receive the colour as well as its listener.
    EXPECT_EQ(slot[1], 200);
    EXPECT_EQ((std::vector<int>{OptionsGetForeColor()[0], OptionsGetForeColor()[1], OptionsGetForeColor()[2],
                                OptionsGetForeGray(), SharedColors().green}),
              fore);
    EXPECT_EQ(refreshed, 0) << "the paint swatch has nothing new to show";
    // The next pick for the paint colours sets them again.
    ASSERT_EQ(PaintColorPick(slot, inkSlot, {}, true, false, 0), 1);
    EXPECT_EQ(OptionsGetForeColor()[1], 200);
}

TEST_F(PaintColoursTest, OnePickAtATime)
{
    std::uint8_t slot[4] = {}, inks[4] = {};
    // Neither result a pick gives in these tests, so the 0 checked below must come from the nested
    // call.
    int nested = -1;
    Paint().colourPicker = [&](std::uint8_t* rgb, std::uint8_t* ink, int, auto result, std::uint32_t) {
        nested = PaintColorPick(slot, inks, {}, true, false, 0);
        // Reports a cancel for the outer pick, which ends it and lets the next one start.
        result(rgb, ink, 0);
        return 1;
    };
    ASSERT_EQ(PaintColorPick(slot, inks, {}, true, false, 0), 1);
    EXPECT_EQ(nested, 0) << "a pick while one is open is refused";
    // A picker that cannot open leaves no pick behind.
    Paint().colourPicker = [](std::uint8_t*, std::uint8_t*, int, auto, std::uint32_t) { return 0; };
    // This picker returns 0 without ever calling result. The pick must be closed all the same, or
    // the next call would be refused.
    EXPECT_EQ(PaintColorPick(slot, inks, {}, true, false, 0), 0);
    // Opens but never reports a result, so this pick is left waiting. Keep it last in the test,
    // since a further pick could be refused.
    Paint().colourPicker = [](std::uint8_t*, std::uint8_t*, int, auto, std::uint32_t) { return 1; };
    EXPECT_EQ(PaintColorPick(slot, inks, {}, true, false, 0), 1);
}

}  // namespace

}  // namespace paint_colours_test
