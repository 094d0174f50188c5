/*
 * Checks that journal entries turn back into the right calls on the operation ports, and that
 * strokes and clean-ups are written to the journal in a form that can be played back. The fixture
 * fills the ports with fakes that append a Call to a shared list and report success, so a test
 * replays an entry and then reads the list. Coordinates travel as units, 24576 to the full width
 * or height, so several tests record at 200 by 100 and enlarge the image before replaying. Ports,
 * call list and image registry are shared state, which is why the fixture resets them around each
 * test.
 */
#include "document/operation_layer.h"
#include "document/ports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "document/journal.h"

namespace operation_layer_test {

namespace {

// Every call the layer makes, as text, with the values that matter.
struct Call {
    // The fakes fill this struct with positional braces, so a field added in the middle would
    // shift the values after it.
    std::string what;
    std::int16_t parameter = 0;
    // Wide enough for signed 16-bit ids and for unsigned 16-bit sub-operations alike; 40000 would
    // not fit a signed 16-bit field.
    std::int32_t a = 0;  // effect id, tool kind, fill kind, sub-operation or value
    // Owned copies, because the ports receive spans, which are only views of memory that may be
    // gone when the test looks.
    std::vector<std::byte> bytes;
    std::vector<Point16> points;
    Rect16 rect{};
};
std::vector<Call> g_calls;
// Counted apart from g_calls, so that the dispatch test can still demand exactly one entry there,
// or none.
int g_pendingCleared = 0;

void ClearPending() { ++g_pendingCleared; }
// Mode 1 and flags 0 are checked here rather than stored, so a wrong value fails at the call
// itself.
Status Effect(ImageRecord*, std::int16_t p, std::int16_t mode, std::int16_t flags, std::int16_t id,
              PayloadSpan payload)
{
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(flags, 0);
    g_calls.push_back({"effect", p, id, {payload.begin(), payload.end()}, {}, {}});
    return 0;
}
Status RightAngle(ImageRecord*, std::int16_t p, std::int16_t, std::int16_t, std::int16_t id, PayloadSpan)
{
    g_calls.push_back({"rightangle", p, id, {}, {}, {}});
    return 0;
}
Status Transform(ImageRecord*, std::int16_t p, PayloadSpan)
{
    g_calls.push_back({"transform", p, 0, {}, {}, {}});
    return 0;
}
// The port has no rectangle argument: the layer hands it over in the bounds of buffer 0. Copying
// them at the moment of the call is how a test learns what would be cut.
Status Crop(ImageRecord* image, std::int16_t p)
{
    g_calls.push_back({"crop", p, 0, {}, {}, {}});
    g_calls.back().rect = image->buffers[0].bounds;
    return 0;
}
Status Selection(ImageRecord*, std::int16_t p, std::uint16_t sub, PayloadSpan)
{
    g_calls.push_back({"selection", p, sub, {}, {}, {}});
    return 0;
}
Status Float(ImageRecord*, std::int16_t p, std::uint16_t sub, PayloadSpan)
{
    g_calls.push_back({"float", p, sub, {}, {}, {}});
    return 0;
}
Status Mode(ImageRecord*, std::int16_t p, std::uint16_t sub, PayloadSpan)
{
    g_calls.push_back({"mode", p, sub, {}, {}, {}});
    return 0;
}
Status Band(ImageRecord*, std::int16_t p, std::uint16_t sub, PayloadSpan)
{
    g_calls.push_back({"band", p, sub, {}, {}, {}});
    return 0;
}
// This port is given no parameter, so 0 is stored and a test has to look at the value and the
// rectangle instead.
Status Moire(ImageRecord*, std::int16_t value, Rect16 r)
{
    g_calls.push_back({"moire", 0, value, {}, {}, r});
    return 0;
}
Status Fill(ImageRecord*, std::int16_t p, std::int16_t kind, PayloadSpan settings)
{
    g_calls.push_back({"fill", p, kind, {settings.begin(), settings.end()}, {}, {}});
    return 0;
}
Status Stroke(ImageRecord*, std::int16_t p, std::int16_t tool, PayloadSpan brush,
              std::span<const Point16> points)
{
    g_calls.push_back({"stroke", p, tool, {brush.begin(), brush.end()}, {points.begin(), points.end()}, {}});
    return 0;
}

// Reads the low byte first, as payloads are laid out: 0x00 then 0x18 gives 0x1800, or 6144. The
// cast restores the sign, so two bytes of 0xFF come back as -1. The caller must make sure that at
// + 1 lies inside the vector.
std::int16_t Get16(const std::vector<std::byte>& b, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<int>(b[at]) | (std::to_integer<int>(b[at + 1]) << 8));
}

class OperationLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ImageRegistryResetForTests();
        g_calls.clear();
        g_pendingCleared = 0;
        OperationPorts& h = DocumentEngine().operation;
        // Emptied first, so that a port without a fake stays unset instead of keeping a function
        // from an earlier test.
        h = {};
        h.clearPendingFilterCode = &ClearPending;
        h.runEffect = &Effect;
        h.replayTransform = &Transform;
        h.cropImage = &Crop;
        h.replaySelectionOp = &Selection;
        h.replayFloatOp = &Float;
        h.bandRunOperation = &Band;
        h.convertMode = &Mode;
        h.rightAngleTransform = &RightAngle;
        h.removeMoire = &Moire;
        h.blendFillApply = &Fill;
        h.brushStrokeReplay = &Stroke;
        image = CreateImageRecord();
        // With this size 6144 units, a quarter of 24576, are 50 pixels across or 25 down.
        image->width = 200;
        image->height = 100;
        // The recorders are given an image and no journal, so this link must exist before a test
        // records anything.
        journal.SetImage(image);
    }
    void TearDown() override
    {
        OperationResetForTests();
        ImageRegistryResetForTests();
    }
    ImageRecord* image = nullptr;
    Journal journal;
};

// Replays each row with parameter 42 and an empty payload, and expects one call with the listed
// number or none at all. The status is 0 either way: an unhandled sub-operation and an entry
// marked undone are skipped, not failed. Sub-operations are not effect ids; in category 2,
// sub-operation 4 runs effect 5 and sub-operation 7 runs effect 6.
TEST_F(OperationLayerTest, DispatchTable)
{
    struct Case {
        std::uint16_t category, sub;
        const char* what;  // nullptr: nothing runs
        std::int32_t a;
    };
    // Some rows pin the fallbacks: category 1 gives effect 4 for sub-operations 0 and 7 alike, in
    // category 3 sub-operation 9 acts like 2, and in category 10 sub-operation 0 acts like 5.
    const Case cases[] = {
        {1, 0, "effect", 4},   {1, 7, "effect", 4},
        {2, 1, "effect", 1},   {2, 2, "effect", 2},   {2, 3, "effect", 3},   {2, 4, "effect", 5},
        {2, 5, "effect", 10},  {2, 6, "effect", 7},   {2, 7, "effect", 6},   {2, 8, "effect", 8},
        {2, 9, "effect", 13},  {2, 10, "effect", 14}, {2, 11, "effect", 9},  {2, 0, nullptr, 0},
        {2, 12, "effect", 44}, {2, 13, "effect", 28}, {2, 14, nullptr, 0},
        {3, 1, "effect", 11},  {3, 2, "effect", 12},  {3, 9, "effect", 12},  {3, 3, "transform", 0},
        {3, 4, "crop", 0},
        {4, 6, "selection", 6}, {5, 4, "float", 4},   {9, 2, "band", 2},
        {10, 1, "rightangle", 23}, {10, 2, "rightangle", 24}, {10, 3, "rightangle", 25},
        {10, 4, "rightangle", 26}, {10, 5, "rightangle", 27}, {10, 0, "rightangle", 27},
        {2 | kJournalUndoneBit, 4, nullptr, 0}, {6 | kJournalUndoneBit, 7, nullptr, 0},
        {11, 5258, "mode", 5258}, {11 | kJournalUndoneBit, 5258, nullptr, 0},
        {12, 1, nullptr, 0},   {0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        g_pendingCleared = 0;
        EXPECT_EQ(ReplayOperation(image, 42, c.category, c.sub, {}), 0) << c.category << "/" << c.sub;
        // The pending code is cleared once even when the entry runs nothing, so the clearing must
        // not depend on the dispatch.
        EXPECT_EQ(g_pendingCleared, 1);
        if (!c.what) {
            EXPECT_TRUE(g_calls.empty()) << c.category << "/" << c.sub;
            continue;
        }
        // This one must stop the test, since the lines below index the list.
        ASSERT_EQ(g_calls.size(), 1u) << c.category << "/" << c.sub;
        EXPECT_EQ(g_calls[0].what, c.what) << c.category << "/" << c.sub;
        EXPECT_EQ(g_calls[0].parameter, 42);
        EXPECT_EQ(g_calls[0].a, c.a) << c.category << "/" << c.sub;
    }
}

TEST_F(OperationLayerTest, MissingOperationFailsTheEntry)
{
    // Takes the fakes away again and leaves the ports empty. A live entry then fails with its own
    // status, while the same entry with the undone bit still gives 0, so the bit has to be looked
    // at before the port.
    OperationResetForTests();
    EXPECT_EQ(ReplayOperation(image, 1, kJournalFilter, 1, {}), kReplayStatusNoOperation);
    EXPECT_EQ(ReplayOperation(image, 1, kJournalFilter | kJournalUndoneBit, 1, {}), 0);
}

TEST_F(OperationLayerTest, ToolKindsAndBrushSubOperations)
{
    // The mapping is a table, not a formula: tools 7, 8 and 9 give 1, 2 and 3, but 10 gives 16 and
    // 11 gives 4. Tools without a sub-operation, such as 13, 54 and -1, give 0.
    const std::pair<std::int16_t, std::uint16_t> table[] = {
        {7, 1},  {8, 2},   {9, 3},   {10, 16}, {11, 4},  {12, 5},  {19, 6}, {20, 7},
        {21, 8}, {22, 9},  {23, 10}, {24, 11}, {25, 12}, {26, 13}, {52, 14}, {34, 15},
        {35, 17}, {0, 0},  {13, 0},  {54, 0},  {-1, 0}};
    for (auto [tool, sub] : table)
        EXPECT_EQ(BrushSubOperationForTool(tool), sub) << tool;
    EXPECT_EQ(ToolForBrushSubOperation(3), 9);
    EXPECT_EQ(ToolForBrushSubOperation(15), 34);
    EXPECT_EQ(ToolForBrushSubOperation(0), 0);
    // Smoothing and contrast strokes replay as themselves.
    EXPECT_EQ(ToolForBrushSubOperation(16), 10);
    EXPECT_EQ(ToolForBrushSubOperation(17), 35);
    // 18 is one past the highest number in the table above and falls back to tool 0.
    EXPECT_EQ(ToolForBrushSubOperation(18), 0);
}

TEST_F(OperationLayerTest, StrokeRecordedAndReplayedOnTwiceTheSize)
{
    // Ten bytes longer than the part that gets stored, and filled with 1 to 40 so that a shifted
    // or missing byte shows.
    std::vector<std::byte> brush(40);
    for (std::size_t i = 0; i < brush.size(); ++i)
        brush[i] = static_cast<std::byte>(i + 1);
    const std::vector<Point16> points = {{0, 0}, {50, 25}, {199, 99}, {100, 50}};
    ASSERT_EQ(JournalRecordStroke(image, 12, 10, brush, points), 0);
    ASSERT_EQ(journal.Count(), 1);
    const JournalEntry* e = journal.Last();
    EXPECT_EQ(e->category, kJournalBrush);
    EXPECT_EQ(e->subOperation, 16);  // tool kind 10 has a number of its own
    // 30 brush bytes, 2 for the point count and 4 for each point: 32 + 4 * 4 = 48.
    ASSERT_EQ(e->length, 32 + 4 * points.size());
    std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
    EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 30, brush.begin()));
    EXPECT_EQ(Get16(payload, 30), 4);
    // The second point starts at 32 + 4 = 36. Each axis is scaled by its own side, so 50 of 200
    // and 25 of 100 both give 6144.
    EXPECT_EQ(Get16(payload, 36), 6144);  // (50, 25) in units
    EXPECT_EQ(Get16(payload, 38), 6144);

    // Units are turned back with the size the image has at replay, so doubling it must double the
    // points while the entry stays as it was recorded.
    image->width = 400;
    image->height = 200;
    journal.Rewind();
    ASSERT_EQ(journal.ReplayEntry(), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].what, "stroke");
    EXPECT_EQ(g_calls[0].a, 10);  // replays as a smoothing stroke
    EXPECT_EQ(g_calls[0].parameter, 12);
    EXPECT_EQ(g_calls[0].bytes.size(), 30u);
    // Every point at twice its pixel coordinates: 199 is stored as 24453
    // units (truncated), which is 397.99 pixels here and reads back as 398.
    const std::vector<Point16> expected = {{0, 0}, {100, 50}, {398, 198}, {200, 100}};
    EXPECT_EQ(g_calls[0].points, expected);
    // A brush size entered on the small image scales with the bigger one.
    EXPECT_EQ(JournalScaleBrushFor(image, 10, 64), 1);
    image->width = 1600;
    image->height = 1200;
    EXPECT_EQ(JournalScaleBrushFor(image, 10, 64), 4);
}

// The largest stroke takes 8192 * 4 + 32 = 32800 bytes, more than a signed 16-bit length can hold,
// so this also guards the type of the length. One point more must be refused whole, leaving the
// journal with its single entry.
TEST_F(OperationLayerTest, LongestStrokeFitsItsLength)
{
    std::vector<Point16> points(kStrokeMaxPoints, Point16{3, 4});
    std::vector<std::byte> brush(30);
    ASSERT_EQ(JournalRecordStroke(image, 1, 20, brush, points), 0);
    EXPECT_EQ(journal.Last()->length, 8192 * 4 + 32);
    points.push_back({1, 1});
    EXPECT_NE(JournalRecordStroke(image, 1, 20, brush, points), 0);
    EXPECT_EQ(journal.Count(), 1);
}

// Not recording counts as success: the stroke recorder returns 0 both for a stopped journal and
// for an image without one, so a caller need not ask first.
TEST_F(OperationLayerTest, RecordersDoNothingWhileNotRecording)
{
    journal.StopRecording();
    std::vector<std::byte> brush(30);
    std::vector<Point16> points = {{1, 1}};
    EXPECT_EQ(JournalRecordStroke(image, 1, 20, brush, points), 0);
    EXPECT_EQ(JournalRecordCleanup(image, 1, kEffectMoire, {{5, 0}, {0, 0, 10, 10}}), 0);
    EXPECT_EQ(journal.Count(), 0);
    ImageRecord* noJournal = CreateImageRecord();
    EXPECT_EQ(JournalRecordStroke(noJournal, 1, 20, brush, points), 0);
}

// The layout depends on the kind. Red eye stores one value and the rectangle, 2 + 8 = 10 bytes;
// dust stores two values and the rectangle, 4 + 8 = 12 bytes. The rectangle therefore starts at
// offset 2 or at offset 4.
TEST_F(OperationLayerTest, CleanupsRecordedAndReplayed)
{
    CleanupData data{{7, 9}, {20, 10, 100, 50}};
    ASSERT_EQ(JournalRecordCleanup(image, 3, kEffectRedEye, data), 0);
    ASSERT_EQ(JournalRecordCleanup(image, 3, kEffectDust, data), 0);
    ASSERT_EQ(JournalRecordCleanup(image, 3, kEffectMoire, data), 0);
    ASSERT_EQ(JournalRecordCleanup(image, 3, 5, data), 0);  // not a clean-up: nothing
    ASSERT_EQ(journal.Count(), 3);
    const JournalEntry* e = journal.First();
    EXPECT_EQ(e->subOperation, 1);
    EXPECT_EQ(e->length, 10);
    std::vector<std::byte> p(e->Payload(), e->Payload() + e->length);
    EXPECT_EQ(Get16(p, 0), 7);
    // 20 * 24576 / 200 is 2457.6, and the integer division cuts it to 2457, as the recorder must
    // do too.
    EXPECT_EQ(Get16(p, 2), 20 * 24576 / 200);
    EXPECT_EQ(Get16(p, 8), 50 * 24576 / 100);
    e = e->next;
    EXPECT_EQ(e->subOperation, 2);
    EXPECT_EQ(e->length, 12);
    p.assign(e->Payload(), e->Payload() + e->length);
    EXPECT_EQ(Get16(p, 2), 9);
    EXPECT_EQ(Get16(p, 4), 20 * 24576 / 200);
    e = e->next;
    EXPECT_EQ(e->subOperation, 3);
    p.assign(e->Payload(), e->Payload() + e->length);

    image->width = 400;
    image->height = 200;
    // At a width of 400 the stored 2457 units are 39.99 pixels, which must round to 40; cutting
    // the fraction off would give 39.
    EXPECT_EQ(ReplayOperation(image, 3, kJournalCleanup, 3, p), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].a, 7);
    EXPECT_EQ(g_calls[0].rect, (Rect16{40, 20, 200, 100}));  // twice the recorded rectangle
    // The payload is long enough here, so the refusal comes from the kind of clean-up. An empty
    // red-eye payload reports damage instead, so the length is checked before the kind is refused.
    EXPECT_EQ(ReplayOperation(image, 3, kJournalCleanup, 1, p), kReplayStatusNotReplayable);
    EXPECT_FALSE(ReplayEntryCanReplay(kJournalCleanup, 1));
    EXPECT_FALSE(ReplayEntryCanReplay(kJournalCleanup, 2));
    EXPECT_TRUE(ReplayEntryCanReplay(kJournalCleanup, 3));
}

// A crop that carries its rectangle crops to it at the image's size of the
// moment; one without (as the format began) crops to the bounds it finds.
TEST_F(OperationLayerTest, ACropCarryingItsRectangleCropsToItAtTheImagesSize)
{
    const struct {
        const char* what;
        // In the order x, y, x, y. At 400 by 200, 6144 becomes x 100, and 12288 becomes x 200 or y
        // 100.
        std::vector<std::int16_t> units;
        Rect16 expected;
    } cases[] = {
        {"a quarter of the picture, at twice the size", {6144, 0, 12288, 12288}, Rect16{100, 0, 200, 100}},
        {"no rectangle: the bounds as they are", {}, Rect16{3, 4, 50, 60}},
    };
    image->width = 400;
    image->height = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_calls.clear();
        // Set again for each case, because a crop that carries a rectangle replaces these bounds
        // before the port is called.
        image->buffers[0].bounds = Rect16{3, 4, 50, 60};
        std::vector<std::byte> payload;
        for (const std::int16_t u : c.units)
            payload.insert(payload.end(), {static_cast<std::byte>(u & 0xFF), static_cast<std::byte>((u >> 8) & 0xFF)});
        EXPECT_EQ(ReplayOperation(image, 135, kJournalTransform, 4, payload), 0);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].what, "crop");
        EXPECT_EQ(g_calls[0].parameter, 135);
        EXPECT_EQ(g_calls[0].rect, c.expected);
    }
}

TEST_F(OperationLayerTest, FillPointsComeBackInPixels)
{
    // The point sits at offsets 2 and 4, and the marked bytes 0 and 9 around it must pass through
    // unchanged.
    std::vector<std::byte> bucket(10);
    bucket[0] = std::byte{0x11};
    bucket[2] = std::byte{0x00}, bucket[3] = std::byte{0x30};  // 12288: half the width
    bucket[4] = std::byte{0x00}, bucket[5] = std::byte{0x18};  // 6144: a quarter of the height
    bucket[9] = std::byte{0x77};
    ASSERT_EQ(ReplayOperation(image, 5, kJournalFill, 1, bucket), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].a, kFillKindBucket);
    ASSERT_EQ(g_calls[0].bytes.size(), 10u);
    EXPECT_EQ(Get16(g_calls[0].bytes, 2), 100);
    EXPECT_EQ(Get16(g_calls[0].bytes, 4), 25);
    EXPECT_EQ(g_calls[0].bytes[0], std::byte{0x11});
    EXPECT_EQ(g_calls[0].bytes[9], std::byte{0x77});

    // The largest unit value must give the full 200 and 100, not the last pixel at 199 and 99.
    // This point sits at offsets 8 and 10.
    std::vector<std::byte> fountain(20);
    fountain[8] = std::byte{0x00}, fountain[9] = std::byte{0x60};    // 24576: right edge
    fountain[10] = std::byte{0x00}, fountain[11] = std::byte{0x60};  // bottom edge
    fountain[19] = std::byte{0x42};
    ASSERT_EQ(ReplayOperation(image, 5, kJournalFill, 2, fountain), 0);
    EXPECT_EQ(g_calls[1].a, kFillKindFountain);
    EXPECT_EQ(Get16(g_calls[1].bytes, 8), 200);
    EXPECT_EQ(Get16(g_calls[1].bytes, 10), 100);
    EXPECT_EQ(g_calls[1].bytes[19], std::byte{0x42});

    // A bucket record with the wand's settings after its fill hands them on
    // as they are; the points alone are converted.
    std::vector<std::byte> withWand = bucket;
    withWand.resize(18);
    withWand[10] = std::byte{0x05};
    withWand[17] = std::byte{0x21};
    ASSERT_EQ(ReplayOperation(image, 5, kJournalFill, 1, withWand), 0);
    ASSERT_EQ(g_calls[2].bytes.size(), 18u);
    EXPECT_EQ(Get16(g_calls[2].bytes, 2), 100);
    EXPECT_EQ(g_calls[2].bytes[10], std::byte{0x05});
    EXPECT_EQ(g_calls[2].bytes[17], std::byte{0x21});
}

TEST_F(OperationLayerTest, ShortOrLyingPayloadsFailWithoutReading)
{
    // The payloads are exact-size heap copies, so any over-read shows under ASan.
    auto bytes = [](std::size_t n, std::int16_t count = 0) {
        // Zero bytes, with the claimed point count written at offset 30 when there is room for a
        // whole stroke header.
        std::vector<std::byte> v(n);
        if (n >= 32) {
            v[30] = static_cast<std::byte>(count & 0xFF);
            v[31] = static_cast<std::byte>((count >> 8) & 0xFF);
        }
        return v;
    };
    struct Case {
        const char* name;
        std::uint16_t category, sub;
        std::vector<std::byte> payload;
    };
    // The cut cases stop short of the fixed part, such as 31 of 32 header bytes. A count of 4 with
    // room for 3 points claims too much, while the 8193 points are really present but exceed the
    // limit of 8192.
    const Case cases[] = {
        {"stroke without payload", 6, 7, {}},
        {"stroke header cut", 6, 7, bytes(31)},
        {"stroke count beyond payload", 6, 7, bytes(32 + 4 * 3, 4)},
        {"stroke negative count", 6, 7, bytes(32, -1)},
        {"stroke beyond the point list", 6, 7, bytes(32 + 4 * 8193, 8193)},
        {"bucket cut", 8, 1, bytes(9)},
        {"fountain cut", 8, 2, bytes(19)},
        {"fountain without payload", 8, 2, {}},
        {"moire cut", 7, 3, bytes(9)},
        {"dust cut", 7, 2, bytes(11)},
        {"red eye cut", 7, 1, bytes(0)},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        std::vector<std::byte> exact(c.payload);
        EXPECT_EQ(ReplayOperation(image, 1, c.category, c.sub, exact), kReplayStatusDamaged) << c.name;
        EXPECT_TRUE(g_calls.empty()) << c.name;
    }
    // A stroke of a sub-operation without a tool replays nothing at all.
    EXPECT_EQ(ReplayOperation(image, 1, kJournalBrush, 0, {}), 0);
    // The payload is empty as well, yet the result is 0, so the tool must be looked up before the
    // length is judged.
    EXPECT_EQ(ReplayOperation(image, 1, kJournalBrush, 18, {}), 0);
}

}  // namespace

}  // namespace operation_layer_test
