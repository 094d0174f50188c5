/*
 * Drives the paint tools through the mouse entry point as a view would, with press, move, release
 * and timer events on stored images, then reads the pixels back. A recorder hooked into the stroke
 * engine keeps what each finished stroke hands over, so a test can compare both the paint and the
 * record. The last tests go the other way and replay records, on a larger image or with parts
 * missing. A stroke expects an undo checkpoint before its press, which Drag takes for the tests
 * that use it.
 */
#include "paint/paint_tool_mouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/option_record.h"
#include "document/ports.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/undo_chain.h"
#include "paint/brush_setup.h"
#include "paint/ink_set.h"
#include "paint/point_list.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"

namespace paint_tool_mouse_test {

namespace {

struct Recorded {
    ImageRecord* image = nullptr;
    int parameter = -1;
    int kind = -1;
    // The recorder is handed spans over storage it does not own, so record and points are copied
    // to remain readable after the stroke has ended.
    std::vector<std::byte> record;
    std::vector<Point16> points;
};

class PaintToolMouseTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        OptionsInitDefaults();
        ToolManagerResetForTests();
        InkResetForTests();
        BrushSetupResetForTests();
        StrokeEngineResetForTests();
        PaintToolMouseResetForTests();
        PaintToolsStart(nullptr);
        // Installed after PaintToolsStart, so nothing set up there can displace the recorder.
        // JournalScaleBrushFor is kept as the real scaler because the recorded sizes depend on it.
        StrokeSetViewHooks({}, [this](ImageRecord* image, std::int16_t parameter, std::int16_t kind, PayloadSpan record,
                                      std::span<const Point16> points) {
            recorded.push_back({image, parameter, kind, {record.begin(), record.end()}, {points.begin(), points.end()}});
            return kStatusOk;
        }, JournalScaleBrushFor);
        // PointListLock returns a pointer while this hook answers yes or no, hence the small
        // wrapper; the others fit as they are.
        StrokeSetPointListHooks({[] { return PointListLock() != nullptr; }, PointListUnlock, PointListReset,
                                 PointListAdd, PointListPoints});
        const std::uint8_t red[4] = {200, 30, 10, 0};
        const std::uint8_t white[4] = {255, 255, 255, 0};
        OptionsSetForeColor(red);
        OptionsSetBackColor(white);
    }
    void TearDown() override
    {
        PaintToolMouseResetForTests();
        DocumentEngine().operation = {};
        StrokeEngineResetForTests();
        BrushBuffersFree();
        BrushSetupResetForTests();
        InkResetForTests();
        ToolManagerResetForTests();
        PointListRelease();
        OperationResetForTests();
        for (ImageRecord* r : images)
            Release(r);
        // Counts storage regions only after the brush buffers, the point list and the images have
        // been given back, so anything still in use is a leak of the test that just ran.
        EXPECT_EQ(TmmRegionsInUse(), 0);
        OptionsInitDefaults();
        StorageTest::TearDown();
    }

    // A white RGB image and a view of all its channels.
    ViewContext* View(std::uint16_t width, std::uint16_t height)
    {
        ImageRecord* r = MakeImage(24, kImageTypeRgb, width, height);
        EXPECT_NE(r, nullptr);
        if (!r)
            return nullptr;
        images.push_back(r);
        Fill(r->buffers[0], Rect16{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)},
             0xFFFFFF);
        // Each view has its own allocation, so the returned pointer stays valid when the vector
        // grows for a second view.
        views.push_back(std::make_unique<ViewContext>());
        ViewContext* v = views.back().get();
        *v = ViewContext{};
        v->image = r;
        v->displayMode = 135;
        return v;
    }

    // The tool with a hard square brush of the size.
    void UseTool(std::int16_t kind, int record, std::int16_t size)
    {
        // The record is filled in before the panel is activated, so activation already sees the
        // new size and shape. A spacing of 1 puts a dab at every step of the path.
        BrushParams* b = ToolBrushRecord(record);
        b->width = b->height = size;
        b->shape = kBrushShapeSquare;
        b->softness = 10;
        b->strength = 100;
        b->opacity = 255;
        b->spacing = 1;
        ToolActivatePanel(kind, 5, record);
    }

    // A press, moves and a release as the view hands them over, with the
    // undo checkpoint the view takes at the press.
    void Drag(ViewContext* v, const std::vector<Point16>& points)
    {
        // Needs at least one point. The 7 given to the checkpoint is the parameter that later
        // arrives with the recorded stroke.
        ASSERT_GE(UndoBeginChange(v->image, 0, 7, true), 0);
        ASSERT_EQ(PaintToolMouse(v, kMousePress, 0, points[0].x, points[0].y), 1);
        for (std::size_t i = 1; i < points.size(); ++i)
            EXPECT_EQ(PaintToolMouse(v, kMouseMove, 0, points[i].x, points[i].y), 0);
        // The release repeats the last position, which must not add a point: three positions are
        // recorded as three.
        EXPECT_EQ(PaintToolMouse(v, kMouseRelease, 0, points.back().x, points.back().y), 0);
    }

    // Pixels are three bytes each without row padding, red first.
    static std::array<std::uint8_t, 3> At(const std::vector<std::uint8_t>& px, int width, int x, int y)
    {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {px[i], px[i + 1], px[i + 2]};
    }

    std::vector<ImageRecord*> images;
    std::vector<std::unique_ptr<ViewContext>> views;
    std::vector<Recorded> recorded;
};

std::vector<std::byte> Le16(std::initializer_list<int> values)
{
    std::vector<std::byte> out;
    for (int v : values) {
        // Low byte first, two bytes for each value: 255 becomes FF 00.
        out.push_back(static_cast<std::byte>(v & 0xFF));
        out.push_back(static_cast<std::byte>((v >> 8) & 0xFF));
    }
    return out;
}

TEST_F(PaintToolMouseTest, ADragPaintsTheBrushAlongItsPathAndRecordsTheStroke)
{
    ViewContext* v = View(64, 48);
    ASSERT_NE(v, nullptr);
    UseTool(kToolBrush, kBrushRecordBrush, 5);
    Drag(v, {{20, 20}, {25, 20}, {30, 24}});

    // A 5-pixel square dab at every pixel of the path: its union, in the
    // foreground colour; everything else still white.
    const std::vector<std::uint8_t> px = Pixels(v->image->buffers[0]);
    // A model of the stroke that shares no code with the engine. A dab of 5 reaches two pixels to
    // each side of its centre, so the first leg covers x 18 to 27 and y 18 to 22.
    auto covered = [](int x, int y) {
        for (int cx = 20; cx <= 25; ++cx)
            if (std::abs(x - cx) <= 2 && std::abs(y - 20) <= 2)
                return true;
        // From (25, 20) to (30, 24): the dab centres step along the line.
        for (int j = 1; j <= 6; ++j) {
            // The leg is about 6.4 pixels long and takes six steps. Integer division gives the
            // centres (25, 20), (26, 21), (27, 22), (28, 22), (29, 23) and (30, 24).
            const int cx = 25 + (j * 5) / 6, cy = 20 + (j * 4) / 6;
            if (std::abs(x - cx) <= 2 && std::abs(y - cy) <= 2)
                return true;
        }
        return false;
    };
    int painted = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto want = covered(x, y) ? std::array<std::uint8_t, 3>{200, 30, 10}
                                            : std::array<std::uint8_t, 3>{255, 255, 255};
            ASSERT_EQ(At(px, 64, x, y), want) << x << "," << y;
            painted += covered(x, y);
        }
    // The first leg alone covers 50 pixels, so this also requires the slanted leg to have added
    // its share.
    EXPECT_GT(painted, 60);

    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].image, v->image);
    EXPECT_EQ(recorded[0].parameter, 7);
    EXPECT_EQ(recorded[0].kind, kToolBrush);
    // key state, hardness of tip 2, sizes 5 * 100 / 32 percent, square, strength,
    // spacing, stamp spacing, flow, fade-out, opacity, mode bits, effect, colour.
    std::vector<std::byte> want = Le16({0, 50, 15, 15, 1, 100, 1, 0, 0, 0, 255, 0, 0});
    for (int c : {200, 30, 10, 0})
        want.push_back(static_cast<std::byte>(c));
    EXPECT_EQ(recorded[0].record, want);
    EXPECT_EQ(recorded[0].points, (std::vector<Point16>{{20, 20}, {25, 20}, {30, 24}}));
    EXPECT_FALSE(PointListIsLocked());
}

TEST_F(PaintToolMouseTest, TheEraserPaintsTheBackgroundAndAnAlternateReleaseEndsTheStroke)
{
    ViewContext* v = View(40, 40);
    ASSERT_NE(v, nullptr);
    // The lowest byte of the fill value is the red channel, so untouched pixels read 0x30 below.
    Fill(v->image->buffers[0], Rect16{0, 0, 40, 40}, 0x102030);
    const std::uint8_t back[4] = {90, 80, 70, 0};
    OptionsSetBackColor(back);
    UseTool(kToolEraser, kBrushRecordEraser, 3);
    ASSERT_GE(UndoBeginChange(v->image, 0, 7, true), 0);
    ASSERT_EQ(PaintToolMouse(v, kMousePress, 0, 10, 10), 1);
    EXPECT_EQ(PaintToolMouse(v, kMouseMove, 0, 14, 10), 0);
    // The alternate button's release while the left is down ends the stroke.
    EXPECT_EQ(PaintToolMouse(v, kMouseAltRelease, 0, 14, 10), 0);
    ASSERT_EQ(recorded.size(), 1u);
    // The stroke is already over, so this move must leave no mark; the pixel loop would find one
    // around (30, 30).
    EXPECT_EQ(PaintToolMouse(v, kMouseMove, 0, 30, 30), 0);
    const std::vector<std::uint8_t> px = Pixels(v->image->buffers[0]);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            // A dab of 3 moved from x = 10 to x = 14 at y = 10 reaches one pixel beyond the path
            // on every side.
            const bool erased = x >= 9 && x <= 15 && y >= 9 && y <= 11;
            const std::uint8_t r = At(px, 40, x, y)[0];
            ASSERT_EQ(r, erased ? 90 : 0x30) << x << "," << y;
        }
}

TEST_F(PaintToolMouseTest, TheDropperPicksForegroundAndBackground)
{
    ViewContext* v = View(30, 30);
    ASSERT_NE(v, nullptr);
    // Three bands of different colours, sampled below at x = 5, 15 and 25, so that each pick can
    // be told from the one before.
    Fill(v->image->buffers[0], Rect16{0, 0, 10, 30}, 0x010203);
    Fill(v->image->buffers[0], Rect16{10, 0, 20, 30}, 0x405060);
    Fill(v->image->buffers[0], Rect16{20, 0, 30, 30}, 0x708090);
    ToolActivatePanel(kToolDropper, 9, kBrushRecordSpare);
    auto fore = [] { return std::vector<int>{OptionsGetForeColor()[0], OptionsGetForeColor()[1], OptionsGetForeColor()[2]}; };
    auto back = [] { return std::vector<int>{OptionsGetBackColor()[0], OptionsGetBackColor()[1], OptionsGetBackColor()[2]}; };
    // The store keeps pixels as blue, green, red in the fill value's bytes.
    const std::vector<std::uint8_t> px = Pixels(v->image->buffers[0]);
    // Expected colours are read back from the stored image, so the test does not have to repeat
    // the byte order of the fill values.
    auto rgbAt = [&](int x) { auto p = At(px, 30, x, 5); return std::vector<int>{p[0], p[1], p[2]}; };

    // The dropper answers 1 to every event here, moves and releases included, whereas a brush
    // stroke answers 1 only to its press.
    EXPECT_EQ(PaintToolMouse(v, kMousePress, 0, 5, 5), 1);
    EXPECT_EQ(fore(), rgbAt(5));
    EXPECT_EQ(PaintToolMouse(v, kMouseMove, 0, 15, 5), 1);
    EXPECT_EQ(fore(), rgbAt(15)) << "a drag keeps picking";
    EXPECT_EQ(PaintToolMouse(v, kMouseRelease, 0, 15, 5), 1);
    EXPECT_EQ(PaintToolMouse(v, kMouseMove, 0, 25, 5), 1);
    EXPECT_EQ(fore(), rgbAt(15)) << "no button, no pick";

    EXPECT_EQ(PaintToolMouse(v, kMouseAltPress, 0, 5, 5), 1);
    EXPECT_EQ(back(), rgbAt(5));
    EXPECT_EQ(PaintToolMouse(v, kMouseMove, 0, 25, 5), 1);
    EXPECT_EQ(back(), rgbAt(25)) << "the alternate drag sets the background each move";
    EXPECT_EQ(fore(), rgbAt(15));
    EXPECT_EQ(PaintToolMouse(v, kMouseAltRelease, 0, 25, 5), 1);
    // Outside the image nothing is picked.
    EXPECT_EQ(PaintToolMouse(v, kMousePress, 0, 40, 5), 1);
    EXPECT_EQ(fore(), rgbAt(15));
}

// A continuous-flow brush paints on the timer's ticks, also where the
// pointer stands still; its moves alone paint nothing.
TEST_F(PaintToolMouseTest, AContinuousFlowBrushPaintsOnEveryTick)
{
    ViewContext* v = View(40, 40);
    ASSERT_NE(v, nullptr);
    BrushParams* b = ToolBrushRecord(kBrushRecordBrush);
    UseTool(kToolBrush, kBrushRecordBrush, 3);
    // Set after UseTool, which writes a strength of 100 into the same record.
    b->strength = 50;
    b->flags = kBrushContinuousFlow;
    b->flowInterval = 20;
    ASSERT_GE(UndoBeginChange(v->image, 0, 7, true), 0);
    ASSERT_EQ(PaintToolMouse(v, kMousePress, 0, 20, 20), 1);
    // Reads the image afresh on each call, since the dabs change it between checks.
    auto red = [&] { return At(Pixels(v->image->buffers[0]), 40, 20, 20)[0]; };
    // Strength 50 moves a channel (127 + 1) / 256 of the way per dab.
    auto step = [](int c, int t) { return c + static_cast<int>(std::floor((t - c) * 128.0 / 256)); };
    int want = step(255, 200);
    EXPECT_EQ(red(), want);
    EXPECT_EQ(PaintToolMouse(v, kMouseMove, 0, 30, 30), 0);
    EXPECT_EQ(At(Pixels(v->image->buffers[0]), 40, 30, 30)[0], 255) << "a move of a flow brush paints nothing";
    for (int tick = 0; tick < 3; ++tick) {
        // The test sends the ticks itself, so flowInterval causes no waiting. The last move went
        // to (30, 30), yet (20, 20) darkens at once: the position sent with the tick is the one
        // that counts.
        EXPECT_EQ(PaintToolMouse(v, kMouseTimer, 0, 20, 20), 0);
        want = step(want, 200);
        EXPECT_EQ(red(), want) << "tick " << tick;
    }
    EXPECT_EQ(PaintToolMouse(v, kMouseRelease, 0, 20, 20), 0);
    EXPECT_EQ(PaintToolMouse(v, kMouseTimer, 0, 20, 20), 0);
    EXPECT_EQ(red(), want) << "no ticks paint after the release";
    ASSERT_EQ(recorded.size(), 1u);
    // Neither the move nor the tick after the release adds a point, which leaves one press and
    // three ticks.
    EXPECT_EQ(recorded[0].points.size(), 4u) << "the press and each tick";
}

TEST_F(PaintToolMouseTest, ReplayedSizesFollowTheJournalsScalingAndRoundTipsAreOdd)
{
    // Only the width and height are filled in; the size calculation is tested without any stored
    // pixels.
    ImageRecord image{};
    image.width = 1024;
    image.height = 1024;
    // 1024 pixels: a percentage replays as that share of 32 pixels.
    EXPECT_EQ(ReplayBrushSize(&image, 25, kBrushShapeSquare), 9);
    EXPECT_EQ(ReplayBrushSize(&image, 50, kBrushShapeSquare), 17);
    image.width = image.height = 3000;
    // The largest: 64, which a round tip cannot be.
    EXPECT_EQ(ReplayBrushSize(&image, 100, kBrushShapeSquare), 64);
    EXPECT_EQ(ReplayBrushSize(&image, 100, kBrushShapeRound), 63);
    EXPECT_EQ(ReplayBrushSize(&image, 1, kBrushShapeRound), 1);
}

// The journal's record of a drag on an image replays on the image at twice
// the size as the same stroke twice as large.
TEST_F(PaintToolMouseTest, AStrokeReplaysScaledOnAnImageTwiceTheSize)
{
    ViewContext* small = View(1024, 1024);
    ASSERT_NE(small, nullptr);
    Journal journal;
    journal.SetImage(small->image);
    small->image->journal = &journal;
    // Replaces the fixture's recorder with the real journal, so this stroke lands in the journal
    // and not in recorded.
    StrokeSetViewHooks({}, JournalRecordStroke, JournalScaleBrushFor);
    UseTool(kToolBrush, kBrushRecordBrush, 9);
    Drag(small, {{100, 200}, {300, 200}, {300, 260}});
    ASSERT_EQ(journal.Count(), 1);
    const JournalEntry* e = journal.Last();
    EXPECT_EQ(e->category, kJournalBrush);
    // Copied out of the journal entry, so the replay works from bytes of its own.
    const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);

    ViewContext* large = View(2048, 2048);
    ASSERT_NE(large, nullptr);
    // The journal lives on this test's stack while the image is released later in TearDown, so the
    // link is cut here.
    small->image->journal = nullptr;
    // Journal replay reaches the painting engine as the program registers it.
    DocumentEngine().operation.brushStrokeReplay = [](ImageRecord* image, std::int16_t parameter, std::int16_t kind,
                                                      PayloadSpan record, std::span<const Point16> points) {
        return BrushStrokeReplay(image, parameter, kind, record, points);
    };
    ASSERT_EQ(ReplayOperation(large->image, 7, kJournalBrush, e->subOperation, payload), kStatusOk);

    // The painted area of each, as a bounding box and a pixel count.
    auto paintedBox = [](const std::vector<std::uint8_t>& px, int size, int* count) {
        // Starts inside out, so the first painted pixel sets all four sides.
        Rect16 box{32767, 32767, -1, -1};
        *count = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 3;
                if (px[i] == 255 && px[i + 1] == 255 && px[i + 2] == 255)
                    continue;
                ++*count;
                box.left = std::min<std::int16_t>(box.left, static_cast<std::int16_t>(x));
                box.top = std::min<std::int16_t>(box.top, static_cast<std::int16_t>(y));
                // Right and bottom are one past the last painted pixel, hence the + 1.
                box.right = std::max<std::int16_t>(box.right, static_cast<std::int16_t>(x + 1));
                box.bottom = std::max<std::int16_t>(box.bottom, static_cast<std::int16_t>(y + 1));
            }
        return box;
    };
    int smallCount = 0, largeCount = 0;
    const Rect16 a = paintedBox(Pixels(small->image->buffers[0]), 1024, &smallCount);
    const Rect16 b = paintedBox(Pixels(large->image->buffers[0]), 2048, &largeCount);
    // The path scales exactly; the brush goes from 9 to the journal's 19.
    EXPECT_EQ((std::vector<int>{a.left, a.top, a.right, a.bottom}), (std::vector<int>{96, 196, 305, 265}));
    EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}), (std::vector<int>{191, 391, 610, 530}));
    // Not exactly 4, because 19 is a little more than twice 9: the two L-shaped strokes cover
    // 10241 and 2421 pixels, a ratio of about 4.23.
    EXPECT_NEAR(static_cast<double>(largeCount) / smallCount, 4.0, 0.5);
    // The same colour.
    const std::vector<std::uint8_t> px = Pixels(large->image->buffers[0]);
    // (400, 400) lies on the doubled first leg, well inside the painted band.
    EXPECT_EQ(At(px, 2048, 400, 400), (std::array<std::uint8_t, 3>{200, 30, 10}));
}

TEST_F(PaintToolMouseTest, AReplayedCloneStrokeNeedsItsAnchors)
{
    ViewContext* v = View(32, 32);
    ASSERT_NE(v, nullptr);
    // A complete record taken from the clone brush, so the first two refusals below are due to the
    // points and not to the record.
    const StrokeRecord head = StrokeRecordOf(*ToolBrushRecord(kBrushRecordClone), 0, 0);
    const std::vector<std::byte> record(head.begin(), head.end());
    const std::vector<Point16> one = {{5, 5}};
    // One point is too few for a clone stroke, which needs anchors besides its path.
    EXPECT_EQ(BrushStrokeReplay(v->image, 7, kToolClone, record, one), kReplayStatusDamaged);
    EXPECT_EQ(BrushStrokeReplay(v->image, 7, kToolStamp, record, std::vector<Point16>{}), kReplayStatusDamaged);
    // Here the point is enough for a brush but the record is cut to 10 bytes, so its length has to
    // be checked before its fields are used.
    EXPECT_EQ(BrushStrokeReplay(v->image, 7, kToolBrush, std::vector<std::byte>(10), one), kReplayStatusDamaged);
}

}  // namespace

}  // namespace paint_tool_mouse_test
