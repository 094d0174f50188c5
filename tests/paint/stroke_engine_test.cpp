/*
 * Drives whole brush strokes through the engine on images in the test store and checks where dabs
 * fall, which pixels change, what is repainted, undone and recorded, and what is refused. The
 * order is set-up, undo version, begin, moves, end; the fixture's Stroke bundles it, and tests
 * that look in between call the steps themselves. Geometry tests replace the inks with probes that
 * note each dab, pixel tests mostly use the real inks. Engine, inks, brush set-up and the ports in
 * Paint() are shared state, reset by the fixtures.
 */
#include "paint/stroke_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <vector>

#include "document/selection_mask.h"
#include "paint/brush_setup.h"
#include "paint/effect_brush.h"
#include "paint/ink_set.h"
#include "paint/outline_tracker.h"
#include "paint/source_inks.h"
#include "paint/point_list.h"
#include "paint/ports.h"
#include "paint/tool_manager.h"
#include "tests/support/allocation_limit.h"
#include "core/option_record.h"
#include "store/color_space.h"
#include "store/pixel_rows.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"

namespace stroke_engine_test {

namespace {

// One call of a probe ink: the dab's centre, whether it came as a first dab, and the first colour
// byte the brush had at that moment.
struct Dab {
    int x, y;
    bool first;
    int colour0;
    friend bool operator==(const Dab&, const Dab&) = default;
};
// The probes are free functions, so what they note goes into globals, which SetUp empties.
std::vector<Dab> probed;
std::vector<std::array<std::uint8_t, 4>> probedColours;
// What ProbePrepare reports as the ink's needs. A test sets the clone flags here to make the
// engine ask for a source.
std::uint16_t probeFlags = 0;

std::int16_t ProbePrepare(BrushParams*, std::uint16_t* flags)
{
    *flags = probeFlags;
    return 0;
}
// Leaves the pixel pointers alone, so a probed stroke shows the geometry while the ink itself
// changes nothing. The whole colour is noted as well, for the tests where it changes from dab to
// dab.
void ProbeFirst(BrushParams* b, std::uint8_t*, const std::uint8_t*, std::int16_t, std::int16_t cx, std::int16_t cy)
{
    probed.push_back({cx, cy, true, b->colour[0]});
    probedColours.push_back({b->colour[0], b->colour[1], b->colour[2], b->colour[3]});
}
void ProbeRow(BrushParams* b, std::uint8_t*, const std::uint8_t*, std::int16_t, std::int16_t cx, std::int16_t cy)
{
    probed.push_back({cx, cy, false, b->colour[0]});
    probedColours.push_back({b->colour[0], b->colour[1], b->colour[2], b->colour[3]});
}

// gtest picks this up when two lists of dabs differ, so the message shows positions and not raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Dab& d)
{
    return os << "(" << d.x << "," << d.y << (d.first ? ",first" : "") << ")";
}

class StrokeTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        OptionsInitDefaults();
        InkResetForTests();
        BrushSetupResetForTests();
        StrokeEngineResetForTests();
        probed.clear();
        probedColours.clear();
        probeFlags = 0;
        // A null rectangle is noted as four times -1, which tells it from a real one.
        StrokeSetViewHooks([this](const Rect16* r) { repaints.push_back(r ? *r : Rect16{-1, -1, -1, -1}); }, {},
                           {});
        // These values give a tip of 10 x 10 that is 255 throughout; the fade and selection tests
        // count on it. Tests change only the fields they are about.
        brush.width = 10;
        brush.height = 10;
        brush.shape = kBrushShapeSquare;
        brush.softness = 10;
        brush.strength = 100;
        brush.opacity = 255;
    }
    void TearDown() override
    {
        StrokeEngineResetForTests();
        Paint() = {};
        BrushBuffersFree();
        BrushSetupResetForTests();
        InkResetForTests();
        PointListRelease();
        // The images go before the storage fixture closes down, because their buffers live in its
        // store.
        for (ImageRecord* r : images)
            Release(r);
        StorageTest::TearDown();
    }

    // TearDown releases what is made here, so a test must not release it too. A null result is
    // handed on for the test to assert.
    ImageRecord* Image(std::int16_t depth, std::int16_t type, std::uint16_t w, std::uint16_t h)
    {
        ImageRecord* r = MakeImage(depth, type, w, h);
        if (r)
            images.push_back(r);
        return r;
    }
    // The plane bits that the undo version and the stroke work on: 1 for grey and 7 for RGB in the
    // tests that pass them by hand.
    static std::uint8_t Mask(const ImageRecord* r) { return ColourBits(r->buffers[0]); }

    // Takes over the grey, colour and burn paint sets, so that a plain brush is probed at each
    // depth and with the burn blend. Other sets, such as the airbrush's, are not replaced.
    void UseProbe()
    {
        InkCallbackSet probe;
        probe.prepare = ProbePrepare;
        probe.firstDab = ProbeFirst;
        probe.row = ProbeRow;
        InkRegisterSet(InkSetId::kPaintGray, probe);
        InkRegisterSet(InkSetId::kPaintColor, probe);
        InkRegisterSet(InkSetId::kPaintBurn, probe);
    }

    // Set-up, the undo version, begin, the moves, end.
    Status Stroke(ImageRecord* r, const std::vector<Point16>& points, std::int16_t kind = kToolBrush)
    {
        const std::uint8_t mask = Mask(r);
        // A negative status from any step ends the stroke there and is handed back unchanged; the
        // refusal tests check that value.
        if (Status s = BrushSetup(&brush, kind, r->bitsPerPixel, r->imageType); s < 0)
            return s;
        // Taken before the first dab, or undoing would give back an image that is already painted
        // on.
        if (UndoBeginChange(r, 0, mask, true) < 0)
            return -1;
        if (Status s = BrushStrokeBegin(r, mask, points[0].x, points[0].y, 0); s < 0)
            return s;
        // Starts at 1, since the begin has already dealt with points[0].
        for (std::size_t i = 1; i < points.size(); ++i) {
            if (Status s = BrushStrokeMove(r, mask, points[i].x, points[i].y); s < 0)
                return s;
        }
        // The end gets the last point again, so a list of one point is a press and a release on
        // the same spot.
        return BrushStrokeEnd(r, mask, points.back().x, points.back().y);
    }

    BrushParams brush;
    std::vector<Rect16> repaints;
    std::vector<ImageRecord*> images;
};

// ---- geometry ----

TEST_F(StrokeTest, DabsOfAStraightStrokeAtSeveralSpacings)
{
    UseProbe();
    ImageRecord* r = Image(24, kImageTypeRgb, 128, 128);
    ASSERT_NE(r, nullptr);
    // The step is the spacing in percent of the 10-pixel brush, rounded up: 25 gives 2.5 and so 3,
    // 50 gives 5. With spacing 0 each move gives one dab, however long it is.
    struct Case {
        std::int16_t spacing;
        std::vector<Dab> dabs;
    };
    // 10-pixel brush from (50, 50) to (52, 50) and on to (60, 50).
    const Case cases[] = {
        {0, {{50, 50, true, 0}, {52, 50, false, 0}, {60, 50, false, 0}}},
        // step 3: (1 + 2) / 3 gives the short move one dab, (1 + 8) / 3 the next three
        {25, {{50, 50, true, 0}, {52, 50, false, 0}, {54, 50, false, 0}, {57, 50, false, 0}, {60, 50, false, 0}}},
        // step 5: the short move gives nothing, the long one two measured from (50, 50)
        {50, {{50, 50, true, 0}, {55, 50, false, 0}, {60, 50, false, 0}}},
        // step 10
        {100, {{50, 50, true, 0}, {60, 50, false, 0}}},
        // step 1: every pixel
        {1, {{50, 50, true, 0}, {51, 50, false, 0}, {52, 50, false, 0}, {53, 50, false, 0}, {54, 50, false, 0},
             {55, 50, false, 0}, {56, 50, false, 0}, {57, 50, false, 0}, {58, 50, false, 0}, {59, 50, false, 0},
             {60, 50, false, 0}}},
    };
    // In the second case three dabs share the 8 pixels from 52 to 60: 52 + 8/3 is cut to 54, 52 +
    // 16/3 to 57, and the third lands on 60.
    for (const Case& c : cases) {
        probed.clear();
        brush.spacing = c.spacing;
        ASSERT_EQ(Stroke(r, {{50, 50}, {52, 50}, {60, 50}}), kStatusOk);
        EXPECT_EQ(probed, c.dabs) << "spacing " << c.spacing;
    }
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(StrokeTest, DabsOfACurvedStrokeAtSeveralSpacings)
{
    UseProbe();
    ImageRecord* r = Image(8, kImageTypeGrey, 128, 128);
    ASSERT_NE(r, nullptr);
    // The segments are 11.2, 9.4 and 9.2 pixels long. At step 3 that makes (1 + 11) / 3 = 4 and
    // twice (1 + 9) / 3 = 3 dabs. The first falls at (52.5, 51.25) and is cut to (52, 51).
    const std::vector<Point16> curve{{50, 50}, {60, 55}, {65, 63}, {67, 72}};
    struct Case {
        std::int16_t spacing;
        std::vector<Dab> dabs;
    };
    const Case cases[] = {
        {0, {{50, 50, true, 0}, {60, 55, false, 0}, {65, 63, false, 0}, {67, 72, false, 0}}},
        // step 3: 4, 3 and 3 dabs, positions truncated toward the start
        {25,
         {{50, 50, true, 0},
          {52, 51, false, 0}, {55, 52, false, 0}, {57, 53, false, 0}, {60, 55, false, 0},
          {61, 57, false, 0}, {63, 60, false, 0}, {65, 63, false, 0},
          {65, 66, false, 0}, {66, 69, false, 0}, {67, 72, false, 0}}},
        // step 5: two dabs a segment
        {50,
         {{50, 50, true, 0},
          {55, 52, false, 0}, {60, 55, false, 0},
          {62, 59, false, 0}, {65, 63, false, 0},
          {66, 67, false, 0}, {67, 72, false, 0}}},
    };
    for (const Case& c : cases) {
        probed.clear();
        brush.spacing = c.spacing;
        ASSERT_EQ(Stroke(r, curve), kStatusOk);
        EXPECT_EQ(probed, c.dabs) << "spacing " << c.spacing;
    }
}

TEST_F(StrokeTest, DabsNearTheEdgeAreMovedInside)
{
    UseProbe();
    ImageRecord* r = Image(8, kImageTypeGrey, 64, 48);
    ASSERT_NE(r, nullptr);
    // The far corner (63, 47) becomes (58, 42): the dab then covers columns 54 to 63 and rows 38
    // to 47. The last point only needs its column moved, from 2 to 5.
    ASSERT_EQ(Stroke(r, {{0, 0}, {63, 47}, {2, 40}}), kStatusOk);
    // Half size 5: the dab rectangle starts at 1 and ends at the far edge.
    EXPECT_EQ(probed, (std::vector<Dab>{{5, 5, true, 0}, {58, 42, false, 0}, {5, 40, false, 0}}));
}

TEST_F(StrokeTest, LeavingAndReenteringStartsANewSegmentAtTheEntryPoint)
{
    UseProbe();
    brush.spacing = 50;
    ImageRecord* r = Image(8, kImageTypeGrey, 128, 128);
    ASSERT_NE(r, nullptr);
    // The move to (-5, 30) is 35 pixels long, seven dabs at step 5. The last two would be centred
    // on columns 0 and -5 and are both held at 5, hence the repeats in the list.
    ASSERT_EQ(Stroke(r, {{30, 30}, {-5, 30}, {-40, 90}, {70, 90}, {80, 90}}), kStatusOk);
    // The move out paints toward the exit point (the dabs kept inside); the
    // outside path and the way back in paint nothing; the entry point is a
    // first dab and the stroke goes on from there.
    EXPECT_EQ(probed, (std::vector<Dab>{{30, 30, true, 0},
                                        {25, 30, false, 0},
                                        {20, 30, false, 0},
                                        {15, 30, false, 0},
                                        {10, 30, false, 0},
                                        {5, 30, false, 0},
                                        {5, 30, false, 0},
                                        {5, 30, false, 0},
                                        {70, 90, true, 0},
                                        {75, 90, false, 0},
                                        {80, 90, false, 0}}));
    // The eraser never starts a new first dab: it goes on from the exit point.
    probed.clear();
    ASSERT_EQ(Stroke(r, {{30, 30}, {-5, 30}, {70, 90}}, kToolEraser), kStatusOk);
    // Only the press counts as a first dab, although the pointer left the image and came back.
    EXPECT_EQ(std::count_if(probed.begin(), probed.end(), [](const Dab& d) { return d.first; }), 1);
    EXPECT_EQ(probed.back(), (Dab{70, 90, false, 0}));
}

TEST_F(StrokeTest, ScatterDrawsTwoNoiseBytesPerDab)
{
    UseProbe();
    brush.scatter = 100;  // s = 128
    ImageRecord* r = Image(8, kImageTypeGrey, 128, 128);
    ASSERT_NE(r, nullptr);
    InkSetRandomCursor(0);
    ASSERT_EQ(Stroke(r, {{50, 50}, {60, 50}}), kStatusOk);
    // Bytes 0, 143: (-128 x 10) >> 8 = -5 across, (15 x 10) >> 8 = 0 down;
    // bytes 49, 206: -4 across, +3 down.
    EXPECT_EQ(probed, (std::vector<Dab>{{45, 50, true, 0}, {56, 53, false, 0}}));
    // Two dabs at two bytes each. The cursor is shared with the inks, but the probes draw nothing
    // from it.
    EXPECT_EQ(InkRandomCursor(), 4);
    // The engine's reads wrap within 0..255.
    probed.clear();
    InkSetRandomCursor(255);
    ASSERT_EQ(Stroke(r, {{50, 50}}), kStatusOk);
    const int r1 = RandomByteTable[255];
    const int r2 = RandomByteTable[0];
    // The same formula with unknown bytes. The right shift rounds a negative product down, as in
    // -1280 >> 8 = -5, and with s = 128 the second factor and shift cancel out.
    EXPECT_EQ(probed, (std::vector<Dab>{{50 + (((((r1 - 128) * 10) >> 8) * 128) >> 7),
                                         50 + (((((r2 - 128) * 10) >> 8) * 128) >> 7), true, 0}}));
    EXPECT_EQ(InkRandomCursor(), 1);
}

TEST_F(StrokeTest, ContinuousFlowPaintsWhileThePointerStandsStill)
{
    UseProbe();
    brush.spacing = 50;
    ImageRecord* r = Image(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(r, nullptr);
    // Two moves that cover no distance add nothing to the dab of the press.
    ASSERT_EQ(Stroke(r, {{30, 30}, {30, 30}, {30, 30}}), kStatusOk);
    EXPECT_EQ(probed.size(), 1u);
    probed.clear();
    brush.flags = kBrushContinuousFlow;
    // With continuous flow each move on the spot adds a dab. The last move adds one too, although
    // its single pixel is less than the step of 5.
    ASSERT_EQ(Stroke(r, {{30, 30}, {30, 30}, {30, 30}, {31, 30}}), kStatusOk);
    EXPECT_EQ(probed, (std::vector<Dab>{{30, 30, true, 0}, {30, 30, false, 0}, {30, 30, false, 0}, {31, 30, false, 0}}));
    probed.clear();
    brush.flags = 0;
    ASSERT_EQ(Stroke(r, {{30, 30}, {30, 30}}, kToolAirbrush), kStatusOk);
    EXPECT_EQ(probed.size(), 0u) << "the airbrush ink is not linked in: nothing is called";
}

TEST_F(StrokeTest, RepaintsComeInBatchesOfSixteenDabs)
{
    UseProbe();
    brush.spacing = 10;  // step 1
    ImageRecord* r = Image(8, kImageTypeGrey, 128, 128);
    ASSERT_NE(r, nullptr);
    r->buffers[0].x = 100;  // the buffer's origin in the image
    r->buffers[0].y = 7;
    // The dab at 20 covers columns 16 to 25. Grown by one that is 15 up to 27, and the buffer's
    // origin of 100 makes it 115 up to 127. The sixteen dabs after it fill one batch, and the four
    // left over are shown when the stroke ends.
    ASSERT_EQ(Stroke(r, {{20, 20}, {40, 20}}), kStatusOk);
    ASSERT_EQ(probed.size(), 21u);
    ASSERT_EQ(repaints.size(), 3u);
    // The first dab; dabs 21..36 grown by one and moved by the origin; 37..40.
    EXPECT_EQ(repaints[0], (Rect16{115, 22, 127, 34}));
    EXPECT_EQ(repaints[1], (Rect16{116, 22, 143, 34}));
    EXPECT_EQ(repaints[2], (Rect16{132, 22, 147, 34}));
}

TEST_F(StrokeTest, SpeedFadeRisesQuicklyAndFallsSlowly)
{
    // The state rises by at most 25 a move toward the distance and falls by
    // at most 2; up to 40 the brush is whole, then it fades to 0 at 90.
    const int far[] = {100, 80, 30, 0, 0};
    // The distance is 100 each time, so the state goes 25, 50, 75 and is then held at 90. (90 -
    // state) x 2 gives 80 at 50 and 30 at 75, while 25 is still below 40 and leaves the brush
    // whole.
    for (int expected : far)
        EXPECT_EQ(StrokeSpeedFade(100, 0, 0, 0), expected);
    // The pointer now stands still, so the state drops by 2 a call: (90 - 88) x 2 = 4, then (90 -
    // 86) x 2 = 8.
    EXPECT_EQ(StrokeSpeedFade(0, 0, 0, 0), 4);  // 88
    EXPECT_EQ(StrokeSpeedFade(0, 0, 0, 0), 8);  // 86
    // The state is carried from call to call, so without the reset the next line would start from
    // 86.
    StrokeEngineResetForTests();
    EXPECT_EQ(StrokeSpeedFade(3, 4, 0, 0), 100);  // distance 5
}

TEST_F(StrokeTest, PickUpMixesTheColourUnderEachDab)
{
    UseProbe();
    brush.pickup = 50;
    brush.colour[0] = 200;
    ImageRecord* r = Image(8, kImageTypeGrey, 40, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 40, 40}, 100);
    // The mixed colour is kept for the next dab: (200 + 100) / 2 = 150, (150 + 100) / 2 = 125,
    // then 112.5 cut to 112. The probe paints nothing, so the grey underneath stays at 100.
    ASSERT_EQ(Stroke(r, {{20, 20}, {21, 20}, {22, 20}}), kStatusOk);
    // Half of the grey under the dab each time: 150, 125, 112.
    EXPECT_EQ(probed[0].colour0, 150);
    EXPECT_EQ(probed[1].colour0, 125);
    EXPECT_EQ(probed[2].colour0, 112);

    // Burn: the colour darkens toward the pixels by the square of the
    // difference, mixed with the colour of the press.
    probed.clear();
    probedColours.clear();
    ImageRecord* rgb = Image(24, kImageTypeRgb, 40, 40);
    ASSERT_NE(rgb, nullptr);
    Fill(rgb->buffers[0], {0, 0, 40, 40}, 0x646464);
    brush.blendMode = kBlendBurn;
    brush.pickupMix = 20;
    // The first part of the test left its mixed colour behind in the brush, so the colour is set
    // anew.
    brush.colour[0] = brush.colour[1] = brush.colour[2] = 200;
    ASSERT_EQ(Stroke(rgb, {{20, 20}}), kStatusOk);
    // e = 50; 200 - (50 x 51 >> 8) = 191; (200 x 20 + 191 x 80) / 100 = 192.
    ASSERT_EQ(probedColours.size(), 1u);
    // Without the cut the mix is 19280 / 100 = 192.8. The fourth byte is no part of an RGB colour
    // and stays 0.
    EXPECT_EQ(probedColours[0], (std::array<std::uint8_t, 4>{192, 192, 192, 0}));
}

TEST_F(StrokeTest, HueShiftTurnsTheColourAtEveryDab)
{
    UseProbe();
    brush.flags = kBrushHueShift;
    brush.colour[0] = 255;
    // A marker in the fourth byte, which RGB does not use: turning the hue must leave it alone.
    brush.colour[3] = 9;
    ImageRecord* r = Image(24, kImageTypeRgb, 40, 40);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(Stroke(r, {{20, 20}, {21, 20}}), kStatusOk);
    // Red: 0 degrees, 100 %, 100 % -> 6 degrees, 100 %, 90 % -> hue 4,
    // saturation 255, brightness 230 in the store's units.
    std::uint8_t h = 4, sat = 255, v = 230;
    std::array<std::uint8_t, 4> once{0, 0, 0, 9};
    // In bytes 6 degrees is 6 x 255 / 360 = 4 and 90 % is 230. The store's own conversion supplies
    // the expected colour, so its rounding is included.
    HsbToRgb(1, 1, &h, &sat, &v, 4, &once[0], &once[1], &once[2]);
    ASSERT_EQ(probedColours.size(), 2u);
    EXPECT_EQ(probedColours[0], once);
    EXPECT_NE(probedColours[1], once) << "each dab turns further";
    EXPECT_EQ(probedColours[1][3], 9);
}

TEST_F(StrokeTest, DripRunsDownOneColumnBelowTheDab)
{
    UseProbe();
    brush.flags = kBrushDrip;
    brush.colour[0] = 205;
    ImageRecord* r = Image(8, kImageTypeGrey, 40, 60);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 40, 60}, 195);
    // The steps are called one by one, because the image has to be looked at between the press and
    // the move.
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 8, 1), kStatusOk);
    ASSERT_GE(UndoBeginChange(r, 0, 1, true), 0);
    ASSERT_EQ(BrushStrokeBegin(r, 1, 20, 10, 0), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), std::vector<std::uint8_t>(40 * 60, 195)) << "no drip from the first dab";
    // Forgets the repaint of the press, so that the count below is that of the move and the end
    // alone.
    repaints.clear();
    // With the cursor at 0 the three bytes the drip draws are known.
    InkSetRandomCursor(0);
    EXPECT_EQ(BrushStrokeMove(r, 1, 20, 12), kStatusOk);
    EXPECT_EQ(BrushStrokeEnd(r, 1, 20, 12), kStatusOk);
    // Dab rows 8..17 from column 16; moved down 5. Noise 0, 143, 49: column
    // (0 + 6) / 2 = 3, reach 10 - 3 = 7, length (9 + 50) x 7 / 100 = 4.
    const auto px = Pixels(r->buffers[0]);
    // The drip stands in column 16 + 3 = 19, from row 8 + 5 = 13, four rows long. Its 200 lies
    // half way between the brush's 205 and the 195 beneath. The probe ink paints nothing, so the
    // drip is the only change.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(px[y * 40 + x], (x == 19 && y >= 13 && y <= 16) ? 200 : 195) << x << "," << y;
    EXPECT_EQ(InkRandomCursor(), 3);
    // The dab and the drip's rectangle are shown together at once.
    ASSERT_EQ(repaints.size(), 1u);
    // The dab covers columns 16 to 25 and rows 8 to 17. Moved down by 5 the rows end at 22, and
    // one more pixel all round gives 15, 7, 27, 24.
    EXPECT_EQ(repaints[0], (Rect16{15, 7, 27, 24}));
}

// ---- pixels ----

// Paints the reference image by the plain rule: every dab, every masked
// pixel, every channel moved toward the colour.
void PaintReference(std::vector<std::uint8_t>& pixels, int width, int channels, const std::vector<Dab>& dabs,
                    const std::vector<std::uint8_t>& mask, int w, int h, const std::uint8_t* colour)
{
    for (const Dab& d : dabs)
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int m = mask[j * w + i];
                // The skip matters: with m = 0 the rounding down below would still darken a pixel
                // by 1 wherever the colour is lower than the pixel.
                if (!m)
                    continue;
                // (w + 1) / 2 - 1 columns lie before the centre: 3 for a width of 7 and 4 for a
                // width of 10. An even tip therefore reaches one pixel further to the right and
                // down.
                const int x = d.x - (w + 1) / 2 + 1 + i;
                const int y = d.y - (h + 1) / 2 + 1 + j;
                for (int c = 0; c < channels; ++c) {
                    std::uint8_t& p = pixels[(static_cast<std::size_t>(y) * width + x) * channels + c];
                    // Rounds down and not toward zero, so a step to a darker colour is the larger
                    // one: from 33 to 30 at m = 127 is -3 x 128 / 256 = -1.5, taken as -2. At m =
                    // 255 the factor is 1 and the pixel lands on the colour.
                    int v = p + static_cast<int>(std::floor((colour[c] - p) * (m + 1) / 256.0));
                    p = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
            }
}

TEST_F(StrokeTest, PaintInkStrokeMatchesAPerPixelReference)
{
    struct Case {
        const char* name;
        std::int16_t depth, type;
        int channels;
    };
    const Case cases[] = {{"grey", 8, kImageTypeGrey, 1}, {"rgb", 24, kImageTypeRgb, 3}, {"cmyk", 32, kImageTypeCmyk, 4}};
    const std::vector<Point16> points{{9, 10}, {20, 14}, {31, 25}, {12, 33}};
    brush.width = 7;
    brush.height = 7;
    brush.shape = kBrushShapeRound;
    brush.softness = 3;
    brush.spacing = 30;
    const std::uint8_t colour[4] = {200, 30, 90, 10};
    std::memcpy(brush.colour, colour, 4);
    std::vector<std::uint8_t> mask(49);
    // Made with the brush's own shape, size and softness, so that the reference paints with the
    // same soft edge.
    BrushTipMask(kBrushShapeRound, 7, 7, mask.data(), 7, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = Image(c.depth, c.type, 48, 40);
        ASSERT_NE(r, nullptr);
        Fill(r->buffers[0], {0, 0, 48, 40}, 0x40506070);
        // A second colour under part of the stroke gives the ink different values to start from.
        Fill(r->buffers[0], {10, 5, 30, 20}, 0xF0E0D0C0);
        brush.modeBits = c.channels == 4 ? kModeFourChannels : 0;
        // Where the dabs fall, from a probe; then the same stroke in paint.
        UseProbe();
        probed.clear();
        ASSERT_EQ(Stroke(r, points), kStatusOk);
        const std::vector<Dab> dabs = probed;
        // Keeps the comparison from passing on a stroke of next to no dabs.
        ASSERT_GT(dabs.size(), 8u);
        // Puts the real inks back in place of the probes. Brush and points are unchanged, so the
        // dabs fall where the probe saw them.
        InkResetForTests();
        // The probed stroke changed no pixels, so this is still the filled image; the reference is
        // painted over a copy of it.
        std::vector<std::uint8_t> expected = Pixels(r->buffers[0]);
        PaintReference(expected, 48, c.channels, dabs, mask, 7, 7, colour);
        ASSERT_EQ(Stroke(r, points), kStatusOk);
        EXPECT_EQ(Pixels(r->buffers[0]), expected);
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

TEST_F(StrokeTest, SelectionMaskLimitsThePaint)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 40, 30);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 40, 30}, 0x101010);
    // Selected: the left half.
    std::vector<std::uint8_t> plane(40 * 30, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            plane[y * 40 + x] = 255;
    // The plane chosen here is the one the next call writes to. That call takes its size as rows
    // before columns, 30 and then 40.
    ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(r->buffers[0].storeHandle + 7)), 0);
    ASSERT_EQ(TmmWriteRect(plane.data(), 0, 0, 30, 40), kStatusOk);
    r->mask = SelectionEnsureMask(r);
    ASSERT_NE(r->mask, 0u);
    r->selectionActive = 1;
    ASSERT_TRUE(HasSelection(r));

    brush.colour[0] = 250;
    brush.colour[1] = 100;
    brush.colour[2] = 50;
    brush.spacing = 10;
    ASSERT_EQ(Stroke(r, {{8, 15}, {32, 15}}), kStatusOk);
    const auto px = Pixels(r->buffers[0]);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The first dab covers columns 4 to 13 and rows 11 to 20, and the stroke runs on to
            // the right. Of its band only the selected columns, those below 20, may change.
            const bool painted = x >= 4 && x <= 36 && y >= 11 && y <= 20 && x < 20;
            const std::uint8_t* p = &px[(y * 40 + x) * 3];
            if (painted)
                ASSERT_TRUE(p[0] == 250 && p[1] == 100 && p[2] == 50) << x << "," << y;
            else
                ASSERT_TRUE(p[0] == 16 && p[1] == 16 && p[2] == 16) << x << "," << y;
        }
    // The mask is the test's own to free. The flag goes first, so that the image does not claim a
    // selection whose mask is gone.
    r->selectionActive = 0;
    SelectionFreeMask(r);
}

TEST_F(StrokeTest, OpacityNeverCoversMoreThanItsShare)
{
    brush.width = 5;
    brush.height = 5;
    brush.colour[0] = 200;
    brush.opacity = 128;
    ImageRecord* r = Image(8, kImageTypeGrey, 30, 30);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 30, 30}, 100);
    // Half covered: 100 + (200 - 100) x 128 / 256 = 150, over the 5 x 5 pixels from 13 to 17.
    ASSERT_EQ(Stroke(r, {{15, 15}}), kStatusOk);
    const auto once = Pixels(r->buffers[0]);
    EXPECT_EQ(TmmRegionsInUse(), 0);
    EXPECT_EQ(TmmNextVersion(r->buffers[0].storeHandle), 0) << "the temporary version is gone";
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x)
            ASSERT_EQ(once[y * 30 + x], (x >= 13 && x <= 17 && y >= 13 && y <= 17) ? 150 : 100) << x << "," << y;
    // Back and forth over the same spot in one stroke: still 150.
    Rect16 rect;
    // Undone first, so that the second stroke starts from 100 again and not from 150.
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(Stroke(r, {{15, 15}, {16, 15}, {15, 15}, {16, 15}, {15, 15}}), kStatusOk);
    const auto many = Pixels(r->buffers[0]);
    // The dabs at 15 and 16 together reach from column 13 to 18. They overlap up to five times,
    // and the share must still be that of a single dab.
    for (int y = 13; y <= 17; ++y)
        for (int x = 13; x <= 18; ++x)
            ASSERT_EQ(many[y * 30 + x], 150) << x << "," << y;
    EXPECT_EQ(many[15 * 30 + 19], 100);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(StrokeTest, TheUndoVersionTakenBeforeTheStrokeGivesTheImageBack)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 50, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 50, 40}, 0x203040);
    const auto before = Pixels(r->buffers[0]);
    brush.colour[0] = 255;
    brush.spacing = 25;
    ASSERT_EQ(Stroke(r, {{10, 10}, {40, 30}}), kStatusOk);
    const auto after = Pixels(r->buffers[0]);
    ASSERT_NE(after, before);
    Rect16 rect;
    ASSERT_EQ(UndoStepVersion(r, &rect, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    // With 0 as the command the step goes forward again, which brings the stroke back.
    ASSERT_EQ(UndoStepVersion(r, &rect, 0), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), after);
}

TEST_F(StrokeTest, KeepLargerAndKeepSmallerMergeWithThePixelsBefore)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 30, 30);
    ASSERT_NE(r, nullptr);
    struct Case {
        std::uint16_t mode;
        int colour, expected;
    };
    const Case cases[] = {{kModeKeepLarger, 50, 100}, {kModeKeepLarger, 180, 180},
                          {kModeKeepSmaller, 50, 50},  {kModeKeepSmaller, 180, 100}};
    for (const Case& c : cases) {
        // Filled anew for each case, since the one before may have painted. Keep larger then lets
        // 180 through but not 50, and keep smaller the reverse.
        Fill(r->buffers[0], {0, 0, 30, 30}, 100);
        brush.modeBits = c.mode;
        brush.colour[0] = static_cast<std::uint8_t>(c.colour);
        ASSERT_EQ(Stroke(r, {{15, 15}}), kStatusOk);
        EXPECT_EQ(Pixels(r->buffers[0])[15 * 30 + 15], c.expected) << c.mode << " " << c.colour;
    }
}

// A fading brush needs a table the size of its tip: on a machine out of memory
// the stroke answers -7001 and holds on to nothing, and the program goes on.
TEST_F(StrokeTest, AStrokeThatCannotHaveItsTableAnswersOutOfMemory)
{
    brush.fadeOut = 4;
    ImageRecord* r = Image(8, kImageTypeGrey, 40, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 40, 40}, 200);
    // Set-up and the undo version have their memory already when the limit comes, so the refusal
    // is the begin's own.
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 8, 1), kStatusOk);
    ASSERT_GE(UndoBeginChange(r, 0, 1, true), 0);
    const int regions = TmmRegionsInUse();
    {
        // The limit ends with this block, so the checks after it can allocate again.
        AllocationLimit limit(0);
        EXPECT_EQ(BrushStrokeBegin(r, 1, 10, 10, 0), kStatusNoMemory);
        EXPECT_TRUE(AllocationLimitHit());
    }
    // Compared with the count from just before the begin: what the failed begin took must be back.
    EXPECT_EQ(TmmRegionsInUse(), regions);
    EXPECT_EQ(Pixels(r->buffers[0])[10 * 40 + 10], 200);
    // With memory the same stroke paints.
    ASSERT_EQ(BrushStrokeBegin(r, 1, 10, 10, 0), kStatusOk);
    EXPECT_EQ(BrushStrokeEnd(r, 1, 10, 10), kStatusOk);
    EXPECT_NE(Pixels(r->buffers[0])[10 * 40 + 10], 200);
}

TEST_F(StrokeTest, FadeOutOneEmptiesTheTipAfterTheFirstDab)
{
    brush.fadeOut = 1;
    brush.colour[0] = 0;
    ImageRecord* r = Image(8, kImageTypeGrey, 40, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 40, 40}, 200);
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 8, 1), kStatusOk);
    ASSERT_GE(UndoBeginChange(r, 0, 1, true), 0);
    ASSERT_EQ(BrushStrokeBegin(r, 1, 10, 10, 0), kStatusOk);
    // The begin paints its dab with the whole tip and fades the tip afterwards, so all 10 x 10
    // bytes are already 0 for the next dab.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(BrushTipBuffer()[i], 0);
    EXPECT_EQ(BrushStrokeMove(r, 1, 30, 30), kStatusOk);
    EXPECT_EQ(BrushStrokeEnd(r, 1, 30, 30), kStatusOk);
    const auto px = Pixels(r->buffers[0]);
    EXPECT_EQ(px[10 * 40 + 10], 0);
    EXPECT_EQ(px[30 * 40 + 30], 200) << "the second dab has an empty tip";
    // The next stroke starts from the whole tip again.
    ASSERT_EQ(Stroke(r, {{30, 30}}), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[30 * 40 + 30], 0);

    // fadeOut 4: the tip loses a quarter a dab: 255 -> 191 -> 143.
    brush.fadeOut = 4;
    UseProbe();
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 8, 1), kStatusOk);
    ASSERT_GE(UndoBeginChange(r, 0, 1, true), 0);
    ASSERT_EQ(BrushStrokeBegin(r, 1, 10, 10, 0), kStatusOk);
    // The tip is kept in 256ths: 255 x 256 = 65280, less a quarter 48960, and 48960 >> 8 = 191.
    EXPECT_EQ(BrushTipBuffer()[0], (65280 - 65280 / 4) >> 8);
    EXPECT_EQ(BrushStrokeMove(r, 1, 12, 10), kStatusOk);
    // The second quarter comes off 48960: 36720 >> 8 = 143.
    EXPECT_EQ(BrushTipBuffer()[0], (48960 - 48960 / 4) >> 8);
    EXPECT_EQ(BrushStrokeEnd(r, 1, 12, 10), kStatusOk);
}

// With pressure fade the dab paints with the fade level of the pressure
// now: the lightest at no pressure, the whole tip at full pressure.
TEST_F(StrokeTest, PressureFadePaintsEachDabWithItsPressuresLevel)
{
    brush.flags = kBrushPressureFade;
    brush.colour[0] = 0;
    brush.spacing = 100;
    ImageRecord* r = Image(8, kImageTypeGrey, 60, 20);
    ASSERT_NE(r, nullptr);
    struct Case {
        int pressure;
        int want;
    };
    // Level (1550 - 15 p) / 100 keeps (256 - 12 level) / 256 of the tip's
    // 255; the ink moves 255 toward 0 by (w + 1) / 256, rounded down.
    auto painted = [](int level) {
        // Level 15 leaves w = (255 x 76) >> 8 = 75, and the pixel becomes 255 - 76 = 179. Level 8
        // leaves w = 159, and the pixel becomes 255 - 160 = 95.
        const int w = (255 * (256 - 12 * level)) >> 8;
        return 255 + static_cast<int>(std::floor(-255.0 * (w + 1) / 256));
    };
    // The level is cut to a whole number: pressure 50 gives 800 / 100 = 8, and pressure 100 gives
    // 50 / 100 = 0. At level 0 the whole tip paints plain 0.
    const Case cases[] = {{0, painted(15)}, {100, 0}, {50, painted(8)}};
    for (const Case& c : cases) {
        Fill(r->buffers[0], {0, 0, 60, 20}, 255);
        const int pressure = c.pressure;
        StrokeSetPressureSource([pressure] { return pressure; });
        ASSERT_EQ(BrushSetup(&brush, kToolBrush, 8, 1), kStatusOk);
        ASSERT_GE(UndoBeginChange(r, 0, 1, true), 0);
        ASSERT_EQ(BrushStrokeBegin(r, 1, 15, 10, 0), kStatusOk);
        ASSERT_EQ(BrushStrokeMove(r, 1, 25, 10), kStatusOk);
        ASSERT_EQ(BrushStrokeMove(r, 1, 35, 10), kStatusOk);
        ASSERT_EQ(BrushStrokeEnd(r, 1, 35, 10), kStatusOk);
        // With dabs 10 apart the tips lie side by side, so column 35 is painted by the last dab
        // alone, which covers 31 to 40.
        EXPECT_EQ(Pixels(r->buffers[0])[10 * 60 + 35], c.want) << "pressure " << c.pressure;
    }
    StrokeSetPressureSource({});
}

TEST_F(StrokeTest, ColourRampReachesTheBackgroundAfterThirtySegments)
{
    UseProbe();
    brush.flags = kBrushColourRamp;
    const std::uint8_t fore[4] = {0, 0, 0, 0};
    const std::uint8_t back[4] = {255, 255, 255, 255};
    // The ramp runs from the first of these colours to the second, and the brush's own colour is
    // not set in this test.
    StrokeSetPressColours(fore, back);
    ImageRecord* r = Image(8, kImageTypeGrey, 128, 128);
    ASSERT_NE(r, nullptr);
    std::vector<Point16> points;
    // 35 moves of two pixels, five more than the ramp needs, to see that it stops at its end.
    for (int i = 0; i <= 35; ++i)
        points.push_back({static_cast<std::int16_t>(20 + i * 2), 40});
    ASSERT_EQ(Stroke(r, points), kStatusOk);
    ASSERT_EQ(probed.size(), 36u);
    // Dab n shows 255 x n / 30, cut: 127 for 15 and 246 for 29. From 30 on the colour stays at the
    // background.
    EXPECT_EQ(probed[0].colour0, 0);
    EXPECT_EQ(probed[15].colour0, 127);
    EXPECT_EQ(probed[29].colour0, 246);
    EXPECT_EQ(probed[30].colour0, 255);
    EXPECT_EQ(probed[35].colour0, 255);
}

TEST_F(StrokeTest, ImageSmallerThanTheDabIsLeftAlone)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 4, 4);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 4, 4}, 77);
    brush.colour[0] = 0;
    // Answers ok and not an error: a 10-pixel dab cannot be moved inside a 4 x 4 image, so it is
    // simply not painted.
    ASSERT_EQ(Stroke(r, {{1, 1}, {3, 3}, {0, 2}}), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), std::vector<std::uint8_t>(16, 77));
    EXPECT_EQ(TmmRegionsInUse(), 0);
    // One pixel of brush fits.
    brush.width = 1;
    brush.height = 1;
    ASSERT_EQ(Stroke(r, {{1, 1}}), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0])[1 * 4 + 1], 0);
}

TEST_F(StrokeTest, ColorizeStrokeKeepsTheLumaOfEveryPixel)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 30, 30);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 30, 30}, 0x606060);
    Fill(r->buffers[0], {0, 15, 30, 30}, 0x20A0E0);
    const auto before = Pixels(r->buffers[0]);
    brush.modeBits = kModeColorize;
    brush.colour[1] = 200;
    brush.colour[2] = 70;
    ASSERT_EQ(Stroke(r, {{15, 10}, {15, 20}}), kStatusOk);
    const auto after = Pixels(r->buffers[0]);
    ASSERT_NE(after, before);
    // Luma as the store's own conversion gives it. The tolerance of 2 below leaves room for
    // rounding on the way there and back.
    auto luma = [](const std::uint8_t* p) {
        std::uint8_t l, c1, c2;
        RgbToLumaChroma(1, 3, p, p + 1, p + 2, 1, &l, &c1, &c2);
        return static_cast<int>(l);
    };
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); i += 3) {
        // Untouched pixels would pass the luma check for nothing, so they are left out and the
        // others counted.
        if (std::equal(&before[i], &before[i] + 3, &after[i]))
            continue;
        ++changed;
        EXPECT_NEAR(luma(&after[i]), luma(&before[i]), 2) << i / 3;
    }
    // The dabs at rows 10 and 20 cover rows 6 to 15 and 16 to 25, ten columns wide. They do not
    // overlap, so 200 pixels have to change, in both fill colours.
    EXPECT_GE(changed, 10 * 20);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

// ---- refusals and resources ----

TEST_F(StrokeTest, InkThatNeedsASourceIsRefusedWithoutOne)
{
    UseProbe();
    // Makes the probe claim to be a clone ink, so that the engine insists on a source before any
    // dab.
    probeFlags = kInkCloneSource | kInkReadsSource;
    ImageRecord* r = Image(24, kImageTypeRgb, 40, 40);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Stroke(r, {{20, 20}}), kStatusCancelled);
    EXPECT_TRUE(ShownCode(kStatusNoCloneSource));
    EXPECT_EQ(TmmRegionsInUse(), 0);
    EXPECT_TRUE(probed.empty());
    // A sample alone is not a clone source.
    StrokeSetSourceSampled(true);
    EXPECT_EQ(Stroke(r, {{20, 20}}), kStatusCancelled);
    // With the source taken the stroke runs.
    StrokeSetCloneSource(r, 135, {5, 5});
    EXPECT_EQ(Stroke(r, {{20, 20}}), kStatusOk);
    EXPECT_EQ(probed.size(), 1u);
    EXPECT_EQ(TmmRegionsInUse(), 0);
    // A source whose buffer has changed since it was taken is refused.
    r->buffers[0].serial = static_cast<std::int16_t>(r->buffers[0].serial + 1);
    // The code shown at the first refusal is still in the list and would satisfy the check below.
    messages_.shown.clear();
    EXPECT_EQ(Stroke(r, {{20, 20}}), kStatusCancelled);
    EXPECT_TRUE(ShownCode(kStatusNoCloneSource));

    // A source whose image has since been freed (its document closed) is
    // forgotten, never read.
    ImageRecord* gone = MakeImage(24, kImageTypeRgb, 40, 40);
    // Made with MakeImage and not with Image: the test releases it itself, and the fixture would
    // do so a second time.
    ASSERT_NE(gone, nullptr);
    StrokeSetCloneSource(gone, 135, {5, 5});
    ASSERT_EQ(StrokeCloneImage(), gone);
    Release(gone);
    messages_.shown.clear();
    EXPECT_EQ(Stroke(r, {{20, 20}}), kStatusCancelled);
    EXPECT_TRUE(ShownCode(kStatusNoCloneSource));
    // The refused stroke has also dropped the pointer, so nothing can follow it to the freed image
    // later.
    EXPECT_EQ(StrokeCloneImage(), nullptr);
    StrokeClearCloneSource();
}

// A clone ink reduced to its core: masked pixels take the source's bytes.
int copyBytes = 3;
std::int16_t CopyPrepare(BrushParams*, std::uint16_t* flags)
{
    *flags = kInkCloneSource | kInkReadsSource;
    return 0;
}
// Serves as both the first dab and the later ones, as neither needs a state of its own.
void CopyRow(BrushParams* b, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
             std::int16_t)
{
    // The source is laid out like the target, with the same stride, so one offset serves both. Any
    // tip byte other than 0 copies the pixel whole, which leaves no blending to allow for in the
    // checks.
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
            if (b->tip[y * b->width + x])
                std::memcpy(dst + y * stride + x * copyBytes, src + y * stride + x * copyBytes,
                            static_cast<std::size_t>(copyBytes));
}

TEST_F(StrokeTest, CloneCopiesFromTheSourceAtTheAnchorsOffset)
{
    InkRegisterSet(InkSetId::kCloneColor, {CopyPrepare, nullptr, CopyRow, CopyRow, nullptr, nullptr});
    InkRegisterSet(InkSetId::kCloneGray, {CopyPrepare, nullptr, CopyRow, CopyRow, nullptr, nullptr});
    brush.width = 5;
    brush.height = 5;
    ImageRecord* r = Image(24, kImageTypeRgb, 60, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 60, 40}, 0x101010);
    Fill(r->buffers[0], {0, 0, 20, 40}, 0x3060C0);
    copyBytes = 3;
    StrokeSetCloneSource(r, 135, {10, 20});
    ASSERT_EQ(Stroke(r, {{40, 20}}, kToolClone), kStatusOk);
    Point16 offset{};
    // The offset is the source point less the press: 10 - 40 = -30 across and 20 - 20 = 0 down.
    ASSERT_TRUE(StrokeCloneOffset(&offset));
    EXPECT_EQ(offset, (Point16{-30, 0}));
    auto px = Pixels(r->buffers[0]);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &px[(y * 60 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // A 5-pixel dab at (40, 20) covers columns 38 to 42 and is fed from columns 8 to 12. The
    // colour 0x3060C0 lies lowest byte first in the pixel: C0, 60, 30.
    for (int y = 18; y <= 22; ++y)
        for (int x = 38; x <= 42; ++x)
            ASSERT_EQ(at(x, y), (std::array<int, 3>{0xC0, 0x60, 0x30})) << x << "," << y;
    EXPECT_EQ(at(37, 20), (std::array<int, 3>{0x10, 0x10, 0x10}));
    // The next stroke keeps the offset; a source rectangle that leaves the
    // image leaves the dab as it was.
    ASSERT_EQ(Stroke(r, {{25, 5}}, kToolClone), kStatusOk);
    px = Pixels(r->buffers[0]);
    // 25 - 30 = -5 puts the source's centre left of the image.
    EXPECT_EQ(at(25, 5), (std::array<int, 3>{0x10, 0x10, 0x10}));
    EXPECT_EQ(TmmRegionsInUse(), 0);

    // A view of one plane as the source: its grey in every channel.
    StrokeSetCloneSource(r, 2, {10, 20});
    ASSERT_EQ(Stroke(r, {{50, 30}}, kToolClone), kStatusOk);
    px = Pixels(r->buffers[0]);
    // Setting a source starts a new offset: the dab at (50, 30) is fed from (10, 20), whose middle
    // byte is 0x60. With the old offset it would have come from column 20, where the image holds
    // 0x10.
    EXPECT_EQ(at(50, 30), (std::array<int, 3>{0x60, 0x60, 0x60}));
    // The source refers to r, which the tear-down releases, so it is dropped first.
    StrokeClearCloneSource();
}

TEST_F(StrokeTest, CloneIntoOnePlaneOfACmykImageGoesThroughGrey)
{
    InkRegisterSet(InkSetId::kCloneGray, {CopyPrepare, nullptr, CopyRow, CopyRow, nullptr, nullptr});
    brush.width = 3;
    brush.height = 3;
    ImageRecord* r = Image(32, kImageTypeCmyk, 40, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 40, 40}, 0);
    Fill(r->buffers[0], {0, 0, 10, 10}, 0x10804020);  // bytes in channel order
    copyBytes = 1;
    StrokeSetCloneSource(r, 143, {5, 5});
    // Depth 8 on a CMYK image: a single plane is painted like a grey image, so the grey clone set
    // is used.
    ASSERT_EQ(BrushSetup(&brush, kToolClone, 8, kImageTypeCmyk), kStatusOk);
    // The undo version takes all four planes, 15, although the stroke below paints only the first.
    ASSERT_GE(UndoBeginChange(r, 0, 15, true), 0);
    ASSERT_EQ(BrushStrokeBegin(r, 1, 25, 25, 0), kStatusOk);  // painting the cyan plane
    EXPECT_EQ(BrushStrokeEnd(r, 1, 25, 25), kStatusOk);
    std::uint8_t cmyk[4] = {0x20, 0x40, 0x80, 0x10};
    const auto px = Pixels(r->buffers[0]);
    // The dab at (25, 25) does not reach the source pixel (5, 5), so it can be read after the
    // stroke.
    std::memcpy(cmyk, &px[(5 * 40 + 5) * 4], 4);
    std::uint8_t grey = 0;
    PixCmykToGray(&grey, cmyk, 1);
    const int expected = 255 - grey;  // light back to ink
    EXPECT_EQ(px[(25 * 40 + 25) * 4], expected);
    EXPECT_EQ(px[(25 * 40 + 25) * 4 + 1], 0) << "the other planes stay";
    StrokeClearCloneSource();
}

TEST_F(StrokeTest, WhiteoutWithoutASavedCopyIsRefused)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 40, 40);
    ASSERT_NE(r, nullptr);
    // No loader is set in Paint() yet, so the engine has to tell the user by itself.
    EXPECT_EQ(Stroke(r, {{20, 20}}, kToolWhiteout), kStatusCancelled);
    EXPECT_TRUE(ShownCode(kStatusNoSourceCopyDetail));
    int asked = 0;
    // This loader is asked and finds nothing, which its 0 reports.
    Paint().whiteoutSourceLoad = [&asked](ImageRecord*) {
        ++asked;
        return 0;
    };
    // Emptied, because the message of the first refusal would spoil the check for silence.
    messages_.shown.clear();
    EXPECT_EQ(Stroke(r, {{20, 20}}, kToolWhiteout), kStatusCancelled);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(messages_.shown.empty()) << "a loader that finds nothing has said so itself";
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(StrokeTest, BeginGivesBackEveryBufferWhenTheStoreRunsOut)
{
    brush.opacity = 100;  // dab, layer, source: three buffers
    ImageRecord* r = Image(24, kImageTypeRgb, 40, 40);
    ASSERT_NE(r, nullptr);
    std::vector<TmmRegionDesc*> held;
    // With three regions held here the store cannot supply all the begin needs. A count of exactly
    // 3 afterwards shows that it kept none of those it did get.
    for (int i = 0; i < 3; ++i)
        held.push_back(TmmAllocRegion(r->buffers[0].storeHandle, 1000, 1));
    EXPECT_EQ(Stroke(r, {{20, 20}}), kStatusNoMemory);
    EXPECT_EQ(TmmRegionsInUse(), 3);
    for (TmmRegionDesc* h : held)
        EXPECT_EQ(TmmFreeRegion(h), kStatusOk);
    // Once the held regions are back the same stroke runs, so the failed begin left nothing in its
    // way.
    EXPECT_EQ(Stroke(r, {{20, 20}}), kStatusOk);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(StrokeTest, StampPaintsWithTheImageSampleOrIsRefused)
{
    // The prepare callback is left unset, and the stroke must manage without it.
    InkCallbackSet probe;
    probe.firstDab = ProbeFirst;
    probe.row = ProbeRow;
    InkRegisterSet(InkSetId::kStampColor, probe);
    ImageRecord* r = Image(24, kImageTypeRgb, 80, 80);
    ASSERT_NE(r, nullptr);
    // No sample port is set in Paint(), so there is nothing to stamp with.
    EXPECT_EQ(Stroke(r, {{40, 40}}, kToolStamp), kStatusCancelled);
    EXPECT_TRUE(ShownCode(kStatusNoStampSample));
    EXPECT_TRUE(probed.empty());
    EXPECT_EQ(TmmRegionsInUse(), 0);

    BlockHandle pixels = BlockAlloc(32 * 32 * 3, kBlockZeroInit);
    std::int16_t askedDepth = 0;
    // Notes the depth asked for, so that the test can see that the image's depth is passed on.
    Paint().stampSample = [&](std::int16_t depth, StrokeStampSample* sample) {
        askedDepth = depth;
        *sample = {pixels, 32, 32, 7, 9};
        return true;
    };
    ASSERT_EQ(Stroke(r, {{40, 40}}, kToolStamp), kStatusOk);
    EXPECT_EQ(askedDepth, 24);
    EXPECT_EQ(probed.size(), 1u);
    // The stroke itself puts the sample into the brush: the tip grows from 10 x 10 to the sample's
    // 32 x 32, and the anchor is copied across.
    EXPECT_EQ(brush.stamp, pixels);
    EXPECT_EQ(brush.width, 32);
    EXPECT_EQ(brush.stampHeight, 32);
    EXPECT_EQ(brush.stampAnchorX, 7);
    EXPECT_EQ(brush.stampAnchorY, 9);
    // The test made the block and frees it; the brush only borrows the handle.
    BlockFree(pixels);
}

// ---- the journal entry ----

TEST_F(StrokeTest, TheStrokeIsRecordedWithItsBrushAndPoints)
{
    // The engine reaches the point list through these hooks only, and here the real list stands
    // behind them.
    StrokePointListHooks list;
    list.lock = [] { return PointListLock() != nullptr; };
    list.unlock = PointListUnlock;
    list.reset = PointListReset;
    list.add = PointListAdd;
    list.points = PointListPoints;
    StrokeSetPointListHooks(list);
    struct Recorded {
        ImageRecord* image = nullptr;
        std::int16_t parameter = 0, kind = 0;
        std::vector<std::byte> head;
        std::vector<Point16> points;
    } got;
    // Replaces the hooks set by the fixture: no repaint is noted in this test, only the journal
    // entry.
    StrokeSetViewHooks({}, [&got](ImageRecord* image, std::int16_t parameter, std::int16_t kind, PayloadSpan head,
                                  std::span<const Point16> points) {
        // Head and points arrive as spans over memory of the caller, so they are copied before the
        // call returns.
        got = {image, parameter, kind, {head.begin(), head.end()}, {points.begin(), points.end()}};
        return kStatusOk;
    }, {});

    ImageRecord* r = Image(24, kImageTypeRgb, 60, 60);
    ASSERT_NE(r, nullptr);
    brush.spacing = 40;
    brush.colour[1] = 77;
    ASSERT_EQ(BrushSetup(&brush, kToolBrush, 24, 3), kStatusOk);
    ASSERT_GE(UndoBeginChange(r, 0, 7, true), 0);
    ASSERT_EQ(BrushStrokeBegin(r, 7, 10, 12, 0), kStatusOk);
    // The caller records the points next to its stroke calls; the moves do not add them on their
    // own. The press goes in first, after the begin has succeeded.
    StrokeJournalBegin(10, 12);
    for (Point16 p : {Point16{20, 22}, Point16{35, 40}}) {
        ASSERT_EQ(BrushStrokeMove(r, 7, p.x, p.y), kStatusOk);
        StrokeJournalAdd(p.x, p.y);
    }
    EXPECT_EQ(BrushStrokeEnd(r, 7, 35, 40), kStatusOk);
    // The list stays locked beyond the end of the stroke, because the finish still has to read it.
    EXPECT_TRUE(PointListIsLocked());
    std::array<std::byte, kBrushSettingsBytes> record{};
    // The bytes 1, 4, 7 and so on make a shifted or shortened record stand out.
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<std::byte>(3 * i + 1);
    EXPECT_EQ(StrokeJournalFinish(r, 5, kToolBrush, record, std::vector<Point16>{{7, 8}}), kStatusOk);
    EXPECT_FALSE(PointListIsLocked());

    EXPECT_EQ(got.image, r);
    EXPECT_EQ(got.parameter, 5);
    EXPECT_EQ(got.kind, kToolBrush);
    EXPECT_EQ(got.head, std::vector<std::byte>(record.begin(), record.end()));
    // The extra points follow the stroke's own.
    EXPECT_EQ(got.points, (std::vector<Point16>{{10, 12}, {20, 22}, {35, 40}, {7, 8}}));
    // No list held: nothing recorded.
    got = {};
    // The finish above has unlocked the list. Finishing again is still ok, but the hook is not
    // called and got stays empty.
    EXPECT_EQ(StrokeJournalFinish(r, 5, kToolBrush, record), kStatusOk);
    EXPECT_EQ(got.image, nullptr);
}

// ---- the real source inks through the engine ----

class SourceStrokeTest : public StrokeTest {
protected:
    void SetUp() override
    {
        StrokeTest::SetUp();
        SourceInksFree();
        // Stands in for the port that draws the crosshair. Drawing by exclusive-or means that the
        // same line drawn twice is gone, so the tests follow the cross by the lines noted here.
        Paint().trackerXorLine = [this](ViewContext* v, Point16 a, Point16 b, const Rect16*) {
            lines.push_back({v, a, b});
        };
        brush.width = 5;
        brush.height = 5;
    }
    void TearDown() override
    {
        // The clone source and the tracker may still refer to an image or to a view that was local
        // to the test, so they are cleared before the base class releases the images.
        StrokeClearCloneSource();
        TrackerResetForTests();
        SourceInksFree();
        EffectBrushResetForTests();
        for (BlockHandle b : blocks)
            BlockFree(b);
        StrokeTest::TearDown();
    }
    struct Line {
        ViewContext* view;
        Point16 from, to;
    };
    // For images of three bytes per pixel only.
    std::array<int, 3> At(const std::vector<std::uint8_t>& px, int width, int x, int y)
    {
        const std::uint8_t* p = &px[static_cast<std::size_t>((y * width + x) * 3)];
        return {p[0], p[1], p[2]};
    }
    std::vector<Line> lines;
    std::vector<BlockHandle> blocks;
};

TEST_F(SourceStrokeTest, CloneCopiesTheSourceAndShowsTheCrosshairWhileItPaints)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 80, 40);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 80, 40}, 0x101010);
    Fill(r->buffers[0], {0, 0, 20, 40}, 0x3060C0);
    // Zoom 2:1 and a visible corner other than (0, 0), so that a missing scale or shift shows in
    // the line ends.
    ViewContext sourceView{};
    sourceView.zoomNumerator = 2;
    sourceView.zoomDenominator = 1;
    sourceView.visible = {4, 6, 200, 100};
    StrokeSetCloneSource(r, 135, {10, 20}, &sourceView);
    ASSERT_EQ(BrushSetup(&brush, kToolClone, 24, kImageTypeRgb), kStatusOk);
    ASSERT_GE(UndoBeginChange(r, 0, 7, true), 0);
    ASSERT_EQ(BrushStrokeBegin(r, 7, 50, 20, 0), kStatusOk);
    // The source point (10, 20) is 40 pixels from the dab: the cross is shown
    // there, in the source view's window coordinates.
    Point16 at{};
    ASSERT_TRUE(CloneCrosshairShown(&at));
    EXPECT_EQ(at, (Point16{10, 20}));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].view, &sourceView);
    // A window position is the image position times the zoom, less the visible corner: column 3
    // gives 3 x 2 - 4 = 2. The arms run from 7 pixels before the source point to 8 past it.
    EXPECT_EQ(lines[0].from, (Point16{3 * 2 - 4, 20 * 2 - 6}));
    EXPECT_EQ(lines[0].to, (Point16{18 * 2 - 4, 20 * 2 - 6}));
    EXPECT_EQ(lines[1].from, (Point16{10 * 2 - 4, 13 * 2 - 6}));
    EXPECT_EQ(lines[1].to, (Point16{10 * 2 - 4, 28 * 2 - 6}));
    // The next dab takes the cross down and draws it at the new place.
    ASSERT_EQ(BrushStrokeMove(r, 7, 52, 22), kStatusOk);
    // Four more lines than before: two take the old cross down and two draw the new one.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2].from, lines[0].from) << "the old cross drawn again goes away";
    EXPECT_EQ(lines[3].to, lines[1].to);
    ASSERT_TRUE(CloneCrosshairShown(&at));
    // The cross keeps the stroke's offset of -40 across: 52 - 40 = 12, in row 22.
    EXPECT_EQ(at, (Point16{12, 22}));
    ASSERT_EQ(BrushStrokeEnd(r, 7, 52, 22), kStatusOk);
    EXPECT_FALSE(CloneCrosshairShown());
    EXPECT_EQ(lines.size(), 8u) << "the end takes the cross down";

    const auto px = Pixels(r->buffers[0]);
    for (int y = 18; y <= 24; ++y)
        for (int x = 48; x <= 54; ++x) {
            // The two 5 x 5 dabs overlap inside this 7 x 7 square. Two of its corners lie in
            // neither and have to keep the background.
            const bool inFirst = x >= 48 && x <= 52 && y >= 18 && y <= 22;
            const bool inSecond = x >= 50 && x <= 54 && y >= 20 && y <= 24;
            const std::array<int, 3> want =
                inFirst || inSecond ? std::array<int, 3>{0xC0, 0x60, 0x30} : std::array<int, 3>{0x10, 0x10, 0x10};
            ASSERT_EQ(At(px, 80, x, y), want) << x << "," << y;
        }
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(SourceStrokeTest, CloningNearTheSourceShowsNoCrosshair)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 60, 40);
    ASSERT_NE(r, nullptr);
    ViewContext view{};
    StrokeSetCloneSource(r, 135, {20, 20}, &view);
    ASSERT_EQ(Stroke(r, {{30, 20}}, kToolClone), kStatusOk);  // 10 away: within 16
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(CloneCrosshairShown());
}

TEST_F(SourceStrokeTest, WhiteoutPaintsTheSavedCopyBackIn)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 60, 40);
    ImageRecord* saved = Image(24, kImageTypeRgb, 60, 40);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(saved, nullptr);
    Fill(r->buffers[0], {0, 0, 60, 40}, 0x0000FF);
    // Stripes of five pixels, each in a slightly different colour, so that a copy from the wrong
    // column shows.
    for (int x = 0; x < 60; x += 10)
        Fill(saved->buffers[0], {static_cast<std::int16_t>(x), 0, static_cast<std::int16_t>(x + 5), 40},
             0x204060u + static_cast<std::uint32_t>(x));
    // The image only borrows this buffer; it still belongs to saved.
    r->extraBuffer = saved->buffers[0];
    r->extraBufferPresent = 1;
    const auto before = Pixels(saved->buffers[0]);
    brush.spacing = 20;  // a dab every pixel
    const Status st = Stroke(r, {{20, 20}, {40, 20}}, kToolWhiteout);
    // Taken off again before any check can end the test. Otherwise the tear-down could release the
    // one buffer through both images.
    r->extraBufferPresent = 0;
    r->extraBuffer = ImageBuffer{};
    ASSERT_EQ(st, kStatusOk);
    const auto px = Pixels(r->buffers[0]);
    // The dabs run from column 20 to 40 and reach two pixels beyond at each end.
    for (int x = 18; x <= 42; ++x)
        EXPECT_EQ(At(px, 60, x, 20), At(before, 60, x, 20)) << x;
    EXPECT_EQ(At(px, 60, 10, 20), (std::array<int, 3>{0xFF, 0, 0})) << "outside the stroke";
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(SourceStrokeTest, StampTilesTheImageSampleInOnePhaseAcrossStrokes)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 120, 100);
    ASSERT_NE(r, nullptr);
    Fill(r->buffers[0], {0, 0, 120, 100}, 0);
    const BlockHandle pixels = BlockAlloc(32 * 32 * 3);
    blocks.push_back(pixels);
    {
        // Unlocks at the end of this inner block, so the lock count of 0 checked at the end is
        // down to the ink.
        BlockLockGuard lock(pixels);
        auto* p = lock.as<std::uint8_t>();
        for (int i = 0; i < 32 * 32; ++i) {
            // Rows 0 to 31 become 0 to 248, which fits a byte and tells each row from the next.
            p[i * 3] = static_cast<std::uint8_t>(i / 32 * 8);  // row
            p[i * 3 + 1] = static_cast<std::uint8_t>(i % 32 * 8);  // column
            // Marks a stamped pixel: the image starts at 0, and so do the row and column bytes of
            // the stamp's first pixel.
            p[i * 3 + 2] = 1;
        }
    }
    Paint().stampSample = [&](std::int16_t, StrokeStampSample* sample) {
        *sample = {pixels, 32, 32, 7, 9};
        return true;
    };
    brush.stampSpacing = 0;
    ASSERT_EQ(Stroke(r, {{40, 40}}, kToolStamp), kStatusOk);
    ASSERT_EQ(Stroke(r, {{60, 52}}, kToolStamp), kStatusOk);
    // Dab pixel (X, Y) shows the stamp's row (Y + 16 - 1 - 9) mod 32 and
    // column (X + 16 - 1 - 7) mod 32, whichever dab painted it.
    const auto px = Pixels(r->buffers[0]);
    int painted = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x) {
            const auto p = At(px, 120, x, y);
            if (p[2] == 0)
                continue;
            ++painted;
            // A wrong phase would show as a jump where the second dab begins.
            ASSERT_EQ(p[0], (y + 6) % 32 * 8) << x << "," << y;
            ASSERT_EQ(p[1], (x + 8) % 32 * 8) << x << "," << y;
        }
    // The dabs are 20 columns and 12 rows apart, so they share 12 columns by 20 rows, and those
    // pixels count once.
    EXPECT_EQ(painted, 2 * 32 * 32 - 12 * 20);
    EXPECT_EQ(BlockLockCount(pixels), 0u);
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(SourceStrokeTest, TheSampleStampNeedsASampleItsInkCanPaint)
{
    brush.modeBits = kModeSampledStamp;
    StrokeSetSourceSampled(true);  // the clone's flag does not stand in for the ink's sample
    ImageRecord* rgb = Image(24, kImageTypeRgb, 40, 40);
    ImageRecord* cmyk = Image(32, kImageTypeCmyk, 40, 40);
    ASSERT_NE(rgb, nullptr);
    ASSERT_NE(cmyk, nullptr);
    Fill(rgb->buffers[0], {0, 0, 40, 40}, 0);
    EXPECT_EQ(Stroke(rgb, {{20, 20}}, kToolStamp), kStatusCancelled);
    EXPECT_TRUE(ShownCode(kStatusNoCloneSource));

    // Only the size matters for taking a sample: 1 x 1 takes the single pixel given.
    BrushParams sampler;
    sampler.width = 1;
    sampler.height = 1;
    const std::uint8_t colour[3] = {9, 99, 199};
    SampleInkColor.sample(&sampler, colour, 0, 0);
    messages_.shown.clear();
    ASSERT_EQ(Stroke(rgb, {{20, 20}}, kToolStamp), kStatusOk);
    EXPECT_TRUE(messages_.shown.empty());
    // A sample of one pixel leaves no choice, so the dab's centre has exactly its colour.
    EXPECT_EQ(At(Pixels(rgb->buffers[0]), 40, 20, 20), (std::array<int, 3>{9, 99, 199}));
    // A three-byte sample cannot paint four-byte pixels.
    EXPECT_EQ(Stroke(cmyk, {{20, 20}}, kToolStamp), kStatusCancelled);
    EXPECT_TRUE(ShownCode(kStatusNoCloneSource));
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

// Every painting kind of the palette gets a set that paints: a hard dab on
// a mid-grey image changes the pixel under it (the colour eraser with the
// grey as its foreground), for one and three bytes per pixel.
TEST_F(SourceStrokeTest, EveryPaintingKindPaintsThroughItsRealInk)
{
    // Sets the options back first, as the two calls below then change the foreground to the
    // image's own grey, 128 = 0x80.
    OptionsInitDefaults();
    const std::uint8_t grey[4] = {128, 128, 128, 0};
    OptionsSetForeColor(std::span<const std::uint8_t, 4>(grey, 4));
    OptionsSetForeGray(128);
    // The kinds that need a source, clone, whiteout and stamp, are left out; they have tests of
    // their own above.
    const std::int16_t kinds[] = {kToolEraser, kToolAirbrush, kToolLighten, kToolSmooth, kToolBrush,
                                  kToolDarken, kToolSharpen, kToolPaintEffect, kToolColorEraser, kToolContrast,
                                  kToolHighlight};
    for (std::int16_t depth : {8, 24}) {
        for (std::int16_t kind : kinds) {
            ImageRecord* r = Image(depth, depth == 8 ? kImageTypeGrey : kImageTypeRgb, 40, 40);
            ASSERT_NE(r, nullptr);
            Fill(r->buffers[0], {0, 0, 40, 40}, 0x808080);
            // A lighter stripe so the filters have something to work on.
            Fill(r->buffers[0], {21, 0, 40, 40}, 0xF0F0F0);
            BrushParams b = brush;
            // Darken moves only pixels above its colour, the others toward theirs.
            const std::uint8_t k = kind == kToolDarken ? 10 : 250;
            b.colour[0] = b.colour[1] = b.colour[2] = k;
            // The brush carries its values over from the round before, so the fields that differ
            // between kinds are set in each round, to 0 where they are not wanted.
            b.blendMode = kind == kToolContrast ? 5 : 0;
            b.flags = kind == kToolContrast ? kBrushContrastTable : 0;
            b.tonePercent = 100;
            // Stroke paints with the fixture's brush, so the local copy goes back into it.
            brush = b;
            EffectBrushSetMode(kBrushEffectFold);  // mid-grey folds to white
            ASSERT_EQ(Stroke(r, {{20, 20}, {21, 20}}, kind), kStatusOk) << kind;
            const auto px = Pixels(r->buffers[0]);
            const int bytes = depth / 8;
            const std::uint8_t now = px[static_cast<std::size_t>((20 * 40 + 20) * bytes)];
            EXPECT_NE(now, 0x80) << "kind " << kind << " at depth " << depth;
            // The dabs at 20 and 21 reach from column 18 to 23, so column 2 must not change.
            EXPECT_EQ(px[static_cast<std::size_t>((20 * 40 + 2) * bytes)], 0x80) << "kind " << kind << ": outside";
        }
    }
}

}  // namespace

}  // namespace stroke_engine_test
