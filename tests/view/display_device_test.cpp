/*
 * Drives the display device code through a fake screen and checks the depth, gamma, palette
 * layouts and index maps it derives. A test sets the fake's capabilities, runs DisplayPaletteInit
 * to query them, builds a palette for a view or for none, and may then realise it, which moves the
 * maps to the indices the screen really gave. That order matters, since each step works on state
 * left by the one before. The state is global to the process, so the fixture resets it before and
 * after each test. Later tests cover palette animation, colour records, serial numbers, start-up
 * and the platform's own screen.
 */
#include "view/display_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "platform/device_caps.h"
#include "platform/memory_block.h"
#include "core/option_record.h"
#include "core/ports.h"
#include "core/ui_state.h"
#include "tests/view/fake_screen.h"
#include "view/display_blit.h"
#include "view/display_startup.h"

namespace display_device_test {

namespace {

constexpr UiWindow kMainWindow = 0x77;

class DisplayDeviceTest : public ::testing::Test {
protected:
    // The reset comes before the fake is installed, so no palette or depth from an earlier test
    // remains. No query is made here: a test fills in screen.caps first and then calls
    // DisplayPaletteInit.
    DisplayDeviceTest()
    {
        OptionsInitDefaults();
        UiReset();
        UiSetMainWindow(kMainWindow);
        DisplayDeviceReset();
        DisplaySetDevice(&screen);
    }
    ~DisplayDeviceTest() override
    {
        // This body runs before the member screen is destroyed, so the global device pointer is
        // cleared while the fake still exists. BlockFailAfter(0) disarms an allocation failure
        // that a test may have left set.
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplaySetDevice(nullptr);
        BlockFailAfter(0);
        UiReset();
    }

    // The capabilities have to be in place first, because the initialisation reads them.
    void StartPaletteScreen()
    {
        screen.caps = FakeScreen::Palette256();
        DisplayPaletteInit();
    }

    // Every view points at the one record of the fixture. A second call therefore changes the
    // image type that an earlier view sees too, so use one view at a time.
    ViewContext View(std::uint16_t mode, std::int16_t imageType, std::array<std::uint8_t, 3> tint = {255, 255, 255})
    {
        ViewContext view{};
        record = ImageRecord{};
        record.imageType = imageType;
        view.image = &record;
        view.displayMode = mode;
        std::copy(tint.begin(), tint.end(), view.overlayColour);
        return view;
    }

    // The entry as the fake screen last received it, with gamma applied, unlike the levels that
    // DisplayPaletteSave returns.
    const PalEntry& Sent(int i) const { return screen.entries[i]; }

    FakeScreen screen;
    ImageRecord record{};
};

TEST_F(DisplayDeviceTest, ScreensReduceToOneDisplayDepthAndGamma)
{
    struct Case {
        const char* what;
        std::int16_t bits, planes, numColors, sizePalette;
        std::uint16_t raster;
        std::int16_t depth, gamma, colours;
        std::int32_t paletteDevice;
    };
    // Anything from 15 bits up counts as depth 32, but only the 16-bit and 32-bit screens get
    // gamma 140. Planes multiply the bits, so 1 bit on 4 planes is 4. A palette of 16 entries
    // turns an 8-bit palette device into a plain 16-colour screen, yet its gamma stays 140.
    const Case cases[] = {
        {"32-bit", 32, 1, -1, 0, 0x281, 32, 140, 0x7FFF, 0},
        {"16-bit", 16, 1, -1, 0, 0x281, 32, 140, 0x7FFF, 0},
        {"24-bit: identity gamma", 24, 1, -1, 0, 0x281, 32, 0, 0x7FFF, 0},
        {"15-bit", 15, 1, -1, 0, 0x281, 32, 0, 0x7FFF, 0},
        {"256-colour palette device", 8, 1, 20, 256, 0x381, 8, 140, 256, 1},
        {"16 colours", 4, 1, 16, 0, 0x281, 4, 0, 16, 0},
        {"planar 16 colours", 1, 4, 16, 0, 0x281, 4, 0, 16, 0},
        {"palette size 16 clears the palette bit", 8, 1, 20, 16, 0x381, 4, 140, 16, 0},
        {"monochrome", 1, 1, 2, 0, 0x281, 1, 0, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DisplayDeviceReset();
        // The capabilities take their fields in another order than Case: the raster bits come
        // before the colour counts, and bits and planes come last.
        screen.caps = DisplayDeviceCaps{640, 480, c.raster, c.numColors, c.sizePalette, c.bits, c.planes};
        DisplayPaletteInit();
        const DisplayState& s = DisplayGetState();
        EXPECT_EQ(s.displayDepth, c.depth);
        EXPECT_EQ(s.colours, c.colours);
        EXPECT_EQ(s.paletteDevice, c.paletteDevice);
        EXPECT_EQ(s.screenWidth, 640);
        EXPECT_EQ(DisplayGamma(), c.gamma);
        EXPECT_EQ(OptionsGet()->displayValue, c.gamma);
        EXPECT_EQ(DisplayScreenDepth(), c.depth);
    }
}

TEST_F(DisplayDeviceTest, GammaTableOfADeepScreen)
{
    screen.caps = FakeScreen::TrueColour(32);
    DisplayPaletteInit();
    const auto& g = DisplayGammaTable();
    // The values follow 255 * ((i + 1) / 256)^(100 / 140), rounded down: for 1 that is 7.97,
    // stored as 7. Entry 0 is the exception, as the formula would give 4.
    const std::pair<int, int> spots[] = {{0, 0}, {1, 7}, {2, 10}, {64, 95}, {127, 155}, {200, 214}, {254, 254}, {255, 255}};
    for (auto [in, out] : spots)
        EXPECT_EQ(g[in], out) << in;
    std::array<std::uint8_t, 256> copy{};
    DisplayPaletteLookup(copy);
    EXPECT_EQ(copy, g);

    DisplayDeviceReset();
    screen.caps = FakeScreen::TrueColour(24);
    DisplayPaletteInit();
    // Gamma value 0 stands for no correction, so the table maps each level to itself.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(DisplayGammaTable()[i], i);
}

TEST_F(DisplayDeviceTest, MapsLeftByTheDeviceQuery)
{
    screen.caps = FakeScreen::TrueColour(32);
    DisplayPaletteInit();
    const DisplayMaps& deep = DisplayGetMaps();
    // The spots checked here fit 2 i + 1, which spreads 0 to 127 up to 255, except that 0 stays 0
    // to keep black.
    EXPECT_EQ(deep.Grey()[0], 0);
    EXPECT_EQ(deep.Grey()[1], 3);
    EXPECT_EQ(deep.Grey()[127], 255);
    EXPECT_EQ(deep.Tint()[64], 129);
    EXPECT_EQ(DisplayBuildPalette(nullptr), 0);  // no palette on deep screens
    EXPECT_EQ(DisplayGetPalette(), 0u);

    DisplayDeviceReset();
    screen.caps = DisplayDeviceCaps{640, 480, 0x381, 16, 16, 8, 1};
    DisplayPaletteInit();
    const DisplayMaps& vga = DisplayGetMaps();
    EXPECT_EQ(DisplayGetState().displayDepth, 4);
    EXPECT_EQ(vga.levelsPerAxis, 2);
    EXPECT_EQ(vga.greyLevels, 4);
    // The first four levels are the greys from black to white, and the last two are the dark and
    // light tint. This is the layout the sixteen-colour dithers index.
    const std::uint8_t cube[] = {0, 2, 3, 4, 5, 6, 7, 8};
    const std::uint8_t levels[] = {0, 9, 10, 1, 11, 12};
    EXPECT_TRUE(std::equal(std::begin(cube), std::end(cube), vga.cube.begin()));
    EXPECT_TRUE(std::equal(std::begin(levels), std::end(levels), vga.greyLevel.begin()));
    EXPECT_EQ(vga.Grey()[77], 77);
    EXPECT_EQ(DisplayBuildPalette(nullptr), 0);
    EXPECT_EQ(screen.setCalls, 0);  // no palette object on a 16-colour screen
}

TEST_F(DisplayDeviceTest, CubeLayoutIsBuiltAndSentWithGamma)
{
    StartPaletteScreen();
    ASSERT_EQ(DisplayBuildPalette(nullptr), 1);
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindCube);
    EXPECT_EQ(DisplayPaletteIdentity(), 1);
    std::array<std::uint8_t, kDisplayPaletteBlockBytes> block{};
    DisplayPaletteSave(block);
    // Entry 36 r + 6 g + b holds levels of 51; then the ten extra greys.
    EXPECT_EQ(block[4 * (36 * 1 + 6 * 2 + 3)], 51);
    EXPECT_EQ(block[4 * (36 * 1 + 6 * 2 + 3) + 1], 102);
    EXPECT_EQ(block[4 * (36 * 1 + 6 * 2 + 3) + 2], 153);
    // Sixteen greys in steps of 17 run from 0 to 255. Six of them, the multiples of 51, are
    // already in the cube at 43 * k, which leaves ten for entries 216 to 225.
    EXPECT_EQ(block[4 * 216], 17);
    EXPECT_EQ(block[4 * 225 + 2], 238);
    // The palette object always gets 226 gamma-corrected entries.
    EXPECT_EQ(screen.lastSetCount, kDisplayPaletteObjectEntries);
    // Entry 43 is 36 + 6 + 1, the cube's grey 51. The saved block holds 51 itself, and only the
    // copy sent to the screen goes through gamma.
    EXPECT_EQ(Sent(43).red, DisplayGammaTable()[51]);
    EXPECT_EQ(Sent(225).green, DisplayGammaTable()[238]);
    EXPECT_NE(DisplayGetPalette(), 0u);
    EXPECT_EQ(screen.queried, std::vector<UiWindow>{kMainWindow});

    const DisplayMaps& maps = DisplayGetMaps();
    EXPECT_EQ(maps.cube[100], 100);
    EXPECT_EQ(maps.map226[222], 222);
    // Sixteen grey levels of eight entries: cube greys and the extra greys.
    const std::pair<int, int> greys[] = {{0, 0}, {7, 0}, {8, 216}, {16, 217}, {24, 43}, {127, 215}, {120, 215}, {119, 225}};
    // The index divided by 8 is the level. Index 24 is level 3, grey 51, found in the cube at 43,
    // while index 119 is level 14, grey 238, the last extra entry.
    for (auto [index, entry] : greys)
        EXPECT_EQ(maps.Grey()[index], entry) << index;
    EXPECT_EQ(maps.Tint()[24], 43);  // a white tint shows greys
}

TEST_F(DisplayDeviceTest, TintLayoutRampFollowsTheViewsTint)
{
    StartPaletteScreen();
    ViewContext view = View(128, kImageTypeGrey, {200, 0, 0});
    ASSERT_EQ(DisplayBuildPalette(&view), 1);
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindTint);
    EXPECT_EQ(DisplayPaletteIdentity(), 0);
    std::array<std::uint8_t, kDisplayPaletteBlockBytes> block{};
    DisplayPaletteSave(block);
    auto entry = [&block](int i) { return std::array<int, 3>{block[4 * i], block[4 * i + 1], block[4 * i + 2]}; };
    // Five levels per axis with weights 25, 5 and 1. The levels are 255 * n / 4 rounded down, so
    // level 2 is 127 and level 1 is 63.
    EXPECT_EQ(entry(25 * 4 + 5 * 2 + 1), (std::array<int, 3>{255, 127, 63}));
    EXPECT_EQ(entry(125), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(entry(126), (std::array<int, 3>{7, 7, 7}));
    EXPECT_EQ(entry(188), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(entry(189), (std::array<int, 3>{200, 0, 0}));
    EXPECT_EQ(entry(190), (std::array<int, 3>{207, 0, 0}));
    // The ramp adds 4 j + 3 at step j, so the last step, 31, adds 127. The sum 327 is cut to 8
    // bits and gives 71.
    EXPECT_EQ(entry(220), (std::array<int, 3>{(200 + 127) & 0xFF, 0, 0}));  // 8-bit wrap
    // The layout uses 221 entries but the palette object has 226, so the last five are sent as
    // white.
    for (int i = 221; i < kDisplayPaletteObjectEntries; ++i)
        EXPECT_EQ(Sent(i), (PalEntry{255, 255, 255, 0})) << i;

    const DisplayMaps& maps = DisplayGetMaps();
    // The 64 greys start at 125 and take two map indices each, so index 3 reaches the second. The
    // 32 tints start at 189 and take four each, so index 7 does too.
    EXPECT_EQ(maps.Grey()[0], 125);
    EXPECT_EQ(maps.Grey()[3], 126);
    EXPECT_EQ(maps.Tint()[7], 190);
    EXPECT_EQ(maps.Tint()[127], 220);
    // Map226: 6-level cube to the 5-level one, greys to GreyMap, extra greys.
    EXPECT_EQ(maps.map226[36 * 5 + 6 * 3 + 1], 25 * 4 + 5 * 2 + 1);
    // Greys are matched by value: cube grey 3 * 51 = 153 is halved to 76 for the grey map, and
    // extra entry 216, level 17, is halved to 8.
    EXPECT_EQ(maps.map226[43 * 3], maps.Grey()[76]);
    EXPECT_EQ(maps.map226[216], maps.Grey()[8]);
    EXPECT_EQ(maps.map226[225], maps.Grey()[119]);

    view = View(128, kImageTypeGrey, {0, 0, 0});
    DisplayBuildPalette(&view);
    DisplayPaletteSave(block);
    // A channel that is zero stays zero along the ramp, so a black tint gives 32 black entries
    // instead of greys.
    for (int j = 0; j < kLayoutTintTints; ++j)
        EXPECT_EQ(entry(kLayoutTintFirstTint + j), (std::array<int, 3>{0, 0, 0})) << j;
}

TEST_F(DisplayDeviceTest, LayoutChoiceByModeAndImageType)
{
    StartPaletteScreen();
    struct Case {
        std::uint16_t mode;
        std::int16_t type;
        std::int16_t kind;
    };
    // Mode 129 depends on the image type: kind 3 for indexed images and kind 1 for greys. Bit
    // 0x200 does not change the choice in the pairs tried here.
    const Case cases[] = {
        {16, kImageTypeRgb, 1},         {32, kImageTypeRgb, 1},          {64, kImageTypeIndexed, 1},
        {128, kImageTypeIndexed, 1},    {135, kImageTypeGrey, 3},        {143, kImageTypeGrey, 3},
        {129, kImageTypeIndexed, 3},    {129, kImageTypeGrey, 1},        {0x200 | 129, kImageTypeGrey, 1},
        {0x200 | 135, kImageTypeRgb, 3}, {1, kImageTypeRgb, 1},
    };
    for (const Case& c : cases) {
        ViewContext view = View(c.mode, c.type);
        ASSERT_EQ(DisplayBuildPalette(&view), 1);
        EXPECT_EQ(DisplayPaletteKind(), c.kind) << c.mode << " " << c.type;
    }
    ViewContext empty = View(128, kImageTypeGrey);
    // Mode 128 with an image would give the tint layout, so the cube shows that the fallback was
    // taken.
    empty.image = nullptr;  // and no current image
    DisplayBuildPalette(&empty);
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindCube);
}

TEST_F(DisplayDeviceTest, RealisationMovesEveryMapToTheScreenIndices)
{
    StartPaletteScreen();
    // Entry i lands on screen index 255 - i, so a map that was not moved differs visibly from the
    // expected one.
    screen.Place([](int i) { return 255 - i; });
    for (std::int16_t kind : {kPaletteKindCube, kPaletteKindTint}) {
        SCOPED_TRACE(kind);
        ViewContext view = View(kind == kPaletteKindCube ? 135 : 128, kImageTypeRgb, {0, 128, 0});
        ASSERT_EQ(DisplayBuildPalette(&view), 1);
        EXPECT_EQ(DisplayRealizeInDC(nullptr), 1);
        const DisplayMaps& maps = DisplayGetMaps();
        if (kind == kPaletteKindCube) {
            EXPECT_EQ(maps.cube[0], 255);
            EXPECT_EQ(maps.cube[225], 30);
            EXPECT_EQ(maps.Grey()[8], 255 - 216);
            // The green tint uses cube entries 6 * 3, 6 * 4 and 6 * 5, three shades of pure green,
            // each for about a third of the 128 indices.
            EXPECT_EQ(maps.Tint()[0], 255 - 18);  // green tint bands: cube 18, 24, 30
            EXPECT_EQ(maps.Tint()[43], 255 - 24);
            EXPECT_EQ(maps.Tint()[127], 255 - 30);
            EXPECT_EQ(maps.map226[100], 155);
        } else {
            EXPECT_EQ(maps.cube[124], 255 - 124);
            EXPECT_EQ(maps.Grey()[127], 255 - 188);
            EXPECT_EQ(maps.Tint()[0], 255 - 189);
            EXPECT_EQ(maps.map226[0], 255 - 125);  // black is a grey
            EXPECT_EQ(maps.map226[1], 254);
            EXPECT_EQ(maps.map226[216], maps.Grey()[8]);
        }
    }
    // No change on the screen, or no read-back: the maps stay.
    const DisplayMaps before = DisplayGetMaps();
    // The new placement would give other indices if it were taken over, so maps that stay the same
    // prove it was not. The copy made above is needed because DisplayGetMaps returns a reference
    // to the live maps.
    screen.Place([](int i) { return i; });
    screen.realizeChanges = 0;
    EXPECT_EQ(DisplayRealizeInDC(nullptr), 0);
    screen.realizeChanges = 5;
    screen.readable = false;
    // The call still reports a change, but without reading the indices back there is nothing to
    // move the maps to.
    EXPECT_EQ(DisplayRealizeInDC(nullptr), 1);
    EXPECT_EQ(DisplayGetMaps().cube, before.cube);
    EXPECT_EQ(DisplayGetMaps().greyTint, before.greyTint);
}

TEST_F(DisplayDeviceTest, SelectingOnlyRealisesOnPaletteScreensWithAPalette)
{
    ViewContext view = View(135, kImageTypeRgb);
    screen.caps = FakeScreen::TrueColour(32);
    DisplayPaletteInit();
    EXPECT_EQ(DisplaySelectPalette(&view), 0);
    DisplayDeviceReset();
    StartPaletteScreen();
    EXPECT_EQ(DisplayRealizePalette(&view), 0);  // not built yet: no palette object
    DisplayBuildPalette(&view);
    view.deviceContext = reinterpret_cast<Dc*>(&view);  // any context: the fake never draws
    // Shifted by one, so cube entry 5 must read 6 once the selection has also realised the
    // palette.
    screen.Place([](int i) { return (i + 1) & 0xFF; });
    EXPECT_EQ(DisplaySelectPalette(&view), 1);
    EXPECT_TRUE(screen.lastBackground);
    EXPECT_EQ(DisplayGetMaps().cube[5], 6);
}

TEST_F(DisplayDeviceTest, PreviewAnimationRangesByKind)
{
    StartPaletteScreen();
    DisplayBuildPalette(nullptr);
    // Sends all 226 entries again with the spare byte set to 1. DisplayAnimateOff sends them with
    // 0 later in this test.
    DisplayAnimateOn();
    for (int i = 0; i < kDisplayPaletteObjectEntries; ++i)
        ASSERT_EQ(Sent(i).spare, 1) << i;
    DisplayPaletteOn();
    std::vector<std::uint8_t> greys(64);
    for (int i = 0; i < 64; ++i)
        greys[i] = static_cast<std::uint8_t>(4 * i);
    // Greys come as one byte each and replace only entries 125 to 188, the grey ramp of the tint
    // layout. Step 10 holds 4 * 10 = 40 and is sent through gamma. The copy also changes the
    // current kind.
    ASSERT_EQ(DisplayPaletteCopy(greys, kPaletteKindTint), 1);
    EXPECT_EQ(screen.animatedFirst, 125);
    EXPECT_EQ(screen.animatedCount, 64);
    EXPECT_EQ(Sent(125 + 10).red, DisplayGammaTable()[40]);
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindTint);

    std::vector<std::uint8_t> colours(226 * 4, 9);
    ASSERT_EQ(DisplayPaletteCopy(colours, kPaletteKindPreview), 1);
    EXPECT_EQ(screen.animatedFirst, 0);
    EXPECT_EQ(screen.animatedCount, 226);
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindPreview);
    // The cube kind animates only the 216 colours and leaves the ten extra greys alone, while the
    // preview kind takes all 226.
    ASSERT_EQ(DisplayPaletteCopy(colours, kPaletteKindCube), 1);
    EXPECT_EQ(screen.animatedCount, 216);
    EXPECT_EQ(DisplayPaletteCopy(std::span(colours).first(100), kPaletteKindCube), 0);  // too short

    // Ending the animation brings back the kind that was built before it, whatever kind was copied
    // last.
    DisplayPaletteOff();
    DisplayAnimateOff();
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindCube);
    EXPECT_EQ(Sent(3).spare, 0);

    DisplayDeviceReset();
    screen.caps = FakeScreen::TrueColour(32);
    DisplayPaletteInit();
    EXPECT_EQ(DisplayPaletteCopy(colours, kPaletteKindPreview), 0);
}

TEST_F(DisplayDeviceTest, ColourCubeRecords)
{
    // A four-byte header and three bytes a colour, the form ConvertSetPalette reads. No screen is
    // started in this test, so the records do not depend on one.
    std::vector<std::uint8_t> record(4 + 226 * 3);
    ASSERT_TRUE(DisplayColorCube(record, kPaletteKindCube));
    EXPECT_EQ(record[0] | (record[1] << 8), 1);
    EXPECT_EQ(record[2] | (record[3] << 8), 226);
    auto rgb = [&record](int i) {
        return std::array<int, 3>{record[4 + 3 * i], record[5 + 3 * i], record[6 + 3 * i]};
    };
    EXPECT_EQ(rgb(36 + 6 * 5), (std::array<int, 3>{51, 255, 0}));
    EXPECT_EQ(rgb(217), (std::array<int, 3>{34, 34, 34}));
    ASSERT_TRUE(DisplayColorCube(record, kPaletteKindTint));
    // The tint layout has fewer entries, 5 * 5 * 5 colours, 64 greys and 32 tints, and so the
    // record counts 221.
    EXPECT_EQ(record[2], 221);
    EXPECT_EQ(rgb(25 * 2 + 4), (std::array<int, 3>{127, 0, 255}));
    EXPECT_EQ(rgb(125 + 63), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb(189), (std::array<int, 3>{255, 255, 255}));  // white tint before any view
    EXPECT_FALSE(DisplayColorCube(std::span(record).first(600), kPaletteKindCube));
}

TEST_F(DisplayDeviceTest, NoPaletteBlockMeansNoPaletteWork)
{
    screen.caps = FakeScreen::Palette256();
    // Armed only around the initialisation, so the failure hits the palette block. The depth is
    // still found, but the palette calls after it do nothing.
    BlockFailAfter(1);
    DisplayPaletteInit();
    BlockFailAfter(0);
    EXPECT_EQ(DisplayGetState().displayDepth, 8);
    EXPECT_EQ(DisplayBuildPalette(nullptr), 0);
    EXPECT_EQ(screen.setCalls, 0);
    std::array<std::uint8_t, kDisplayPaletteBlockBytes> block{};
    // Filled with 7 so that the zero read back shows the save really cleared the buffer.
    block.fill(7);
    DisplayPaletteSave(block);
    EXPECT_EQ(block[100], 0);
}

TEST_F(DisplayDeviceTest, SerialNumbersAndTheOutputSwitch)
{
    ImageIdCounterSet(1);  // as at start-up
    // The counter is raised before it is returned, so after setting it to 1 the first number is 2.
    EXPECT_EQ(NextSerialNumber(), 2);
    EXPECT_EQ(NextSerialNumber(), 3);
    EXPECT_EQ(NextImageId(), 4);  // one counter: a serial never repeats an image id
    EXPECT_EQ(NextSerialNumber(), 5);

    EXPECT_EQ(OutputOptionGet(kOutputDisplay), 0);
    OutputOptionSet(kOutputPrinter, 3);
    EXPECT_EQ(OutputOptionGet(kOutputPhotoCd), 3);  // one switch whatever the kind
    EXPECT_EQ(OutputOption2Get(), 0);
    std::uint8_t source[4] = {1, 2, 3, 4}, target[4] = {9, 9, 9, 9};
    // Reports success without touching the rows, so the target keeps its old bytes.
    EXPECT_EQ(RowProcAccept(kOutputDisplay, 1, 1, 1, 4, source, target), 1);
    EXPECT_EQ(target[0], 9);
}

TEST_F(DisplayDeviceTest, TheMainWindowTargetQueriesTheScreenAgain)
{
    screen.caps = FakeScreen::TrueColour(32);
    DisplayPaletteInit();
    // Only the fake has changed so far. The state follows when the target window is set, without
    // another call to DisplayPaletteInit.
    screen.caps = DisplayDeviceCaps{800, 600, 0x281, 16, 0, 4, 1};
    DisplaySetBitsTarget(0x42);
    EXPECT_EQ(DisplayGetBitsTarget(), 0x42u);
    EXPECT_EQ(DisplayGetState().displayDepth, 4);
    EXPECT_EQ(DisplayGetState().screenWidth, 800);
    int services = 0;
    DisplaySetTarget(&services);
    EXPECT_EQ(DisplayGetTarget(), &services);
}

TEST_F(DisplayDeviceTest, StartUpPreparesTheDisplayAndServesTheShellsRebuild)
{
    screen.caps = FakeScreen::Palette256();
    // The hook is global and the fixture does not clear it, so this test empties it again at its
    // end.
    CoreLayer().paletteRebuild = &DisplayRebuildWhileStarted;  // as the wiring fills it
    DisplayStartup();
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindCube);  // built for no view at start-up
    EXPECT_EQ(DisplayScreenDepth(), 8);
    DisplaySetBitsTarget(UiWindow{77});  // the main window, once it exists
    EXPECT_EQ(DisplayGetBitsTarget(), UiWindow{77});

    ViewContext view = View(128, kImageTypeGrey);
    DisplayPaletteRebuild(&view);  // the shell's entry
    EXPECT_EQ(DisplayPaletteKind(), kPaletteKindTint);
    EXPECT_FALSE(DisplayRebuildForced());  // the forced build has happened

    DisplayShutdown();
    EXPECT_EQ(DisplayGetPalette(), 0u);
    // Mode 135 would need the cube layout in place of the tint one, so a rebuild that still ran
    // would send entries and raise the count.
    view = View(135, kImageTypeRgb);
    const int sets = screen.setCalls;
    DisplayPaletteRebuild(&view);  // nothing after shut-down
    EXPECT_EQ(screen.setCalls, sets);
    CoreLayer().paletteRebuild = {};
}

TEST_F(DisplayDeviceTest, PlatformScreenIsTrueColourUnlessSwitched)
{
    // Without a fake the platform's own device is used. Its reported depth lies outside the
    // fixture's resets, hence the DeviceCapsReset calls at both ends.
    DisplaySetDevice(nullptr);
    DeviceCapsReset();
    DisplayPaletteInit();
    EXPECT_EQ(DisplayGetState().displayDepth, 32);
    EXPECT_EQ(DisplayGamma(), 140);
    DisplayDeviceReset();
    SetReportedScreenDepth(8);
    DisplayPaletteInit();
    EXPECT_EQ(DisplayGetState().displayDepth, 8);
    EXPECT_EQ(DisplayGetState().paletteDevice, 1);
    EXPECT_EQ(DisplayBuildPalette(nullptr), 1);
    // Entry 43 is the cube's grey 51, so the platform palette has to return that level after gamma
    // in all three channels.
    EXPECT_EQ(DisplayGetDevice().ScreenColor(43), Rgb(DisplayGammaTable()[51], DisplayGammaTable()[51],
                                                       DisplayGammaTable()[51]));
    DeviceCapsReset();
}

}  // namespace

}  // namespace display_device_test
