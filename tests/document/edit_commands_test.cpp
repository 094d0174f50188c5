/*
 * Runs the floating piece and selection commands on small patterned images and checks pixels,
 * mask, bounds, undo versions and journal entries afterwards. A command works on the image's
 * buffers in the tile store and reaches its neighbours through the edit ports, which the fixture
 * fills with fakes sharing the global g. Buffer 0 is the image with its selection mask, buffer 1
 * the floating piece. The journal tests feed recorded payloads back through the replay functions
 * and compare the results. The ports have to be set before a command runs, and entries are
 * recorded only while a journal is attached to the image.
 */
#include "document/edit_commands.h"

#include "floating_fixture.h"

#include <cstring>
#include <vector>

#include "document/journal.h"
#include "document/ports.h"
#include "store/tile_store.h"

namespace edit_commands_test {

namespace {

// The neighbours the commands reach, as plain fakes.
struct Fakes {
    std::uint32_t colour = 0;
    int invalidations = 0;
    std::vector<Point16> points;
    // False makes FakeLock refuse. FakeTool reads the points directly, so a refused lock lets the
    // selection step succeed and fails just its journal entry.
    bool pointListLocks = true;
    // Indexed by the tool kind without a range check, so a test has to keep its kinds within 0 to
    // 15.
    SelToolSettings settings[16]{};
    // Counts the calls of FakeTool; FakeFeather stores the width it received here instead.
    int toolCalls = 0;
    Status toolAnswer = kStatusOk;
    Rect16 toolRect{};
    // Copies taken while the tool runs. A replay puts the user's settings back before it returns,
    // so looking at the settings afterwards would miss what the tool was given.
    std::vector<Point16> pointsSeen;
    SelToolSettings settingsSeen{};
};
// The fakes are free functions with no fixture to reach, so their state is global. SetUp replaces
// it, so nothing carries over from one test to the next.
Fakes g;

std::uint32_t FakeColour(ImageRecord*, std::int16_t) { return g.colour; }
void FakeInvalidate(const Rect16*) { ++g.invalidations; }
bool FakeLock() { return g.pointListLocks; }
void FakeUnlock() {}
int FakeCount() { return static_cast<int>(g.points.size()); }
Point16 FakeAt(int i) { return g.points[static_cast<std::size_t>(i)]; }
void FakeReset() { g.points.clear(); }
void FakeAdd(Point16 p) { g.points.push_back(p); }
void FakeGetSettings(SelToolSettings* out, int kind) { *out = g.settings[kind]; }
void FakeSetSettings(const SelToolSettings& s, int kind) { g.settings[kind] = s; }

// The mask builder: selects the rectangle of the first two points (it
// changes the mask before it fails, as a real builder may).
Status FakeTool(ImageRecord* image, std::int16_t, std::int16_t, std::int16_t kind, std::int32_t)
{
    ++g.toolCalls;
    g.pointsSeen = g.points;
    g.settingsSeen = g.settings[kind];
    ImageBuffer& b = image->buffers[0];
    // A buffer's mask plane is addressed as its store handle plus 7. The fills that follow work on
    // the plane selected here and take value, top, left, height and width.
    if (TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)) < 0)
        return -1;
    // Clears the old mask first, so that the result holds just the new rectangle. EXPECT is used
    // because a failed ASSERT returns without a value, which a function returning Status cannot
    // do.
    EXPECT_EQ(TmmFillRect(0, 0, 0, b.height, b.width), kStatusOk);
    // The points are the top left corner and the exclusive bottom right one: (5, 5) and (9, 9)
    // fill 4 by 4 pixels. A swapped pair would give negative sizes that wrap in the unsigned
    // casts, so tests pass them in this order.
    if (g.points.size() >= 2) {
        const Point16 a = g.points[0], c = g.points[1];
        EXPECT_EQ(TmmFillRect(255, static_cast<std::uint16_t>(a.y), static_cast<std::uint16_t>(a.x),
                    static_cast<std::uint16_t>(c.y - a.y), static_cast<std::uint16_t>(c.x - a.x)), kStatusOk);
        b.bounds = Rect16{a.x, a.y, c.x, c.y};
    }
    // The answer comes after mask and bounds have changed, so a failing answer leaves the caller
    // with a changed image to step back from.
    return g.toolAnswer;
}

class EditCommandsTest : public FloatingTest {
protected:
    void SetUp() override
    {
        FloatingTest::SetUp();
        g = Fakes{};
        EditPorts& h = DocumentEngine().edit;
        // Emptied before it is filled, so that a port set by another test, such as the feather
        // ones, cannot answer here.
        h = {};
        h.planeColour = FakeColour;
        h.invalidateImage = FakeInvalidate;
        h.selectionTool = FakeTool;
        h.toolGetSettings = FakeGetSettings;
        h.toolSetSettings = FakeSetSettings;
        h.pointListLock = FakeLock;
        h.pointListUnlock = FakeUnlock;
        h.pointListCount = FakeCount;
        h.pointListAt = FakeAt;
        h.pointListReset = FakeReset;
        h.pointListAdd = FakeAdd;
    }

    // Adds the mask plane to the patterned image, since the tests read and fill it. Null is passed
    // on when the image cannot be made, so callers assert on the result before they use it.
    ImageRecord* Image(std::int16_t depth, std::int16_t type, std::uint16_t w, std::uint16_t h)
    {
        ImageRecord* r = MakePatterned(depth, type, w, h);
        if (r) {
            EXPECT_NE(SelectionEnsureMask(r), 0);
        }
        return r;
    }

    // Steps the image's versions. The journal has an Undo of its own, which a test calls beside
    // this one when it checks which entries are undone.
    static Status Undo(ImageRecord* r)
    {
        Rect16 rect;
        return UndoStepVersion(r, &rect, kUndoCommandUndo);
    }
    // The same step function serves both ways; the command number after kUndoCommandUndo steps
    // forward.
    static Status Redo(ImageRecord* r)
    {
        Rect16 rect;
        return UndoStepVersion(r, &rect, kUndoCommandUndo + 1);
    }
};

TEST_F(EditCommandsTest, CopyMoveAndPlaceAreEachOneUndoableStep)
{
    // One, three and four colour channels, so pixels of 2, 4 and 5 bytes with the mask are
    // covered.
    for (const auto& [depth, type, code] : {std::tuple{8, kImageTypeGrey, 129}, std::tuple{24, kImageTypeRgb, 135},
                                            std::tuple{32, kImageTypeCmyk, 143}}) {
        SCOPED_TRACE(depth);
        ImageRecord* r = Image(static_cast<std::int16_t>(depth), type, 48, 40);
        ASSERT_NE(r, nullptr);
        Select(r, Rect16{4, 4, 20, 14});
        const std::vector<std::uint8_t> original = Masked(r->buffers[0]);
        const auto c = static_cast<std::int16_t>(code);

        ASSERT_EQ(FloatApplyCommand(r, c, kFloatCodeCopy, Point16{10, 8}), kStatusOk);
        ASSERT_TRUE(ImageHasFloating(r));
        EXPECT_EQ(r->buffers[1].x, 10);
        const std::vector<std::uint8_t> lifted = Masked(r->buffers[1]);
        // The 16 by 10 piece at (38, 33) sticks out of the 48 by 40 image and keeps 10 by 7 pixels
        // inside, so the merge below also covers clipping at the right and bottom edges.
        ASSERT_EQ(FloatApplyCommand(r, c, kFloatCodeMove, Point16{38, 33}), kStatusOk);
        EXPECT_EQ(r->buffers[1].x, 38);
        // The copy left the image's pixels; its selection is now everything.
        std::vector<std::uint8_t> selectedAll = original;
        const int n = Channels(r->buffers[0]) + 1;
        // The mask is byte 0 of a pixel, so stepping by n sets the mask alone and leaves the
        // colour bytes as they were.
        for (std::size_t i = 0; i < selectedAll.size(); i += n)
            selectedAll[i] = 255;
        EXPECT_EQ(Masked(r->buffers[0]), selectedAll);
        // Worked out before the place, because placing changes buffer 0 and takes away the piece
        // in buffer 1.
        const std::vector<std::uint8_t> merged = ReferenceMerge(r->buffers[0], r->buffers[1], selectedAll, lifted);
        ASSERT_EQ(FloatApplyCommand(r, c, kFloatCodePlaceEnd, Point16{}), kStatusOk);
        EXPECT_FALSE(ImageHasFloating(r));
        EXPECT_EQ(Masked(r->buffers[0]), merged);
        EXPECT_EQ(r->modified, 1);

        ASSERT_EQ(Undo(r), kStatusOk);  // the piece is back where it was moved
        ASSERT_TRUE(ImageHasFloating(r));
        EXPECT_EQ(r->buffers[1].x, 38);
        EXPECT_EQ(Masked(r->buffers[1]), lifted);
        EXPECT_EQ(Masked(r->buffers[0]), selectedAll);
        ASSERT_EQ(Undo(r), kStatusOk);  // before the move
        EXPECT_EQ(r->buffers[1].x, 10);
        ASSERT_EQ(Undo(r), kStatusOk);  // before the lift
        EXPECT_FALSE(ImageHasFloating(r));
        EXPECT_EQ(Masked(r->buffers[0]), original);
        EXPECT_EQ(r->buffers[0].bounds, (Rect16{4, 4, 20, 14}));

        // These two bring back the lift and then the move; the third redo places the piece again.
        ASSERT_EQ(Redo(r), kStatusOk);
        ASSERT_EQ(Redo(r), kStatusOk);
        ASSERT_TRUE(ImageHasFloating(r));
        EXPECT_EQ(r->buffers[1].x, 38);
        ASSERT_EQ(Redo(r), kStatusOk);
        EXPECT_FALSE(ImageHasFloating(r));
        EXPECT_EQ(Masked(r->buffers[0]), merged);
        ReleaseAll(r);
    }
}

// Deleting the piece does not put the old pixels back into the hole, so the image has to stay as
// it was right after the cut.
TEST_F(EditCommandsTest, CutFillsWithThePlaneColourAndDeleteThrowsThePieceAway)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 30, 30);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{0, 0, 10, 10});
    g.colour = 0x00445566;
    ASSERT_EQ(FloatApplyCommand(r, 135, kFloatCodeCut, Point16{15, 15}), kStatusOk);
    const std::vector<std::uint8_t> cut = Masked(r->buffers[0]);
    // Pixel (0, 0) lies in the hole. Its byte 0 is the mask, so the colour starts at byte 1 with
    // the low byte first: 0x00445566 becomes 0x66, 0x55, 0x44.
    EXPECT_EQ(cut[1], 0x66);
    EXPECT_EQ(cut[2], 0x55);
    EXPECT_EQ(cut[3], 0x44);
    ASSERT_EQ(FloatApplyCommand(r, 135, kFloatCodeDelete, Point16{}), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    EXPECT_EQ(Masked(r->buffers[0]), cut) << "the piece is gone without a trace";
    ReleaseAll(r);
}

TEST_F(EditCommandsTest, MovingAPieceWhollyOffTheImageDropsItInTheSameStep)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 20, 20);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{2, 2, 8, 8});
    ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodeCopy, Point16{2, 2}), kStatusOk);
    // Touching the edge from outside: right edge at 0 is off the image.
    ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodeMove, Point16{-6, 4}), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    // One Undo brings the piece back at x = 2, so the move and the drop share a step.
    ASSERT_EQ(Undo(r), kStatusOk);
    EXPECT_TRUE(ImageHasFloating(r));
    EXPECT_EQ(r->buffers[1].x, 2);
    // The other side: x = 20 puts the left edge at the image's width, which is already outside
    // because the last column is 19.
    ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodeMove, Point16{20, 0}), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    ReleaseAll(r);
}

TEST_F(EditCommandsTest, PlaceACopyLeavesOneInTheImageAndKeepsFloating)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 20, 20);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{0, 0, 4, 4});
    ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodeCopy, Point16{10, 10}), kStatusOk);
    const std::vector<std::uint8_t> lifted = Masked(r->buffers[1]);
    // The copy goes down where the piece floats now, at (10, 10). The point given to the command,
    // (14, 2), is where the piece floats afterwards, so the reference has to be merged before the
    // command runs.
    const std::vector<std::uint8_t> expected = ReferenceMerge(r->buffers[0], r->buffers[1], Masked(r->buffers[0]), lifted);
    ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodePlaceCopy, Point16{14, 2}), kStatusOk);
    EXPECT_TRUE(ImageHasFloating(r));
    EXPECT_EQ(r->buffers[1].x, 14);
    EXPECT_EQ(Masked(r->buffers[0]), expected);
    ReleaseAll(r);
}

TEST_F(EditCommandsTest, SelectNoneWithAPieceMergesItThenLeavesEverythingEditable)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 20, 20);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{0, 0, 5, 5});
    ASSERT_EQ(FloatApplyCommand(r, 135, kFloatCodeCopy, Point16{10, 10}), kStatusOk);
    SelectionActivate(r);
    const std::vector<std::uint8_t> expected =
        ReferenceMerge(r->buffers[0], r->buffers[1], Masked(r->buffers[0]), Masked(r->buffers[1]));
    ASSERT_EQ(SelectionApplyCommand(r, 135, kSelCodeNone), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    EXPECT_FALSE(HasSelection(r));
    EXPECT_EQ(Masked(r->buffers[0]), expected);
    // With no selection the bounds cover the whole 20 by 20 image instead of the old 5 by 5
    // rectangle.
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 20, 20}));
    EXPECT_GT(g.invalidations, 0);
    ReleaseAll(r);
}

TEST_F(EditCommandsTest, SelectAllInvertAndCancelChangeTheMask)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{0, 0, 4, 4});
    ASSERT_EQ(SelectionApplyCommand(r, 129, kSelCodeInvert), kStatusOk);
    std::vector<std::uint8_t> m = Masked(r->buffers[0]);
    EXPECT_EQ(m[0], 0);
    // Pixel (5, 5) lies outside the 4 by 4 selection. A grey pixel takes two bytes, so its mask is
    // at (5 * 16 + 5) * 2 = 170.
    EXPECT_EQ(m[(5 * 16 + 5) * 2], 255);
    EXPECT_TRUE(HasSelection(r));
    ASSERT_EQ(SelectionApplyCommand(r, 129, kSelCodeAll), kStatusOk);
    m = Masked(r->buffers[0]);
    EXPECT_EQ(m[0], 255);
    // Cancel without a piece changes nothing but is still one step.
    ASSERT_EQ(SelectionApplyCommand(r, 129, kSelCodeCancelPiece), kStatusOk);
    EXPECT_EQ(Masked(r->buffers[0]), m);
    // The first Undo takes back the cancel and the second takes back select all, so the inverted
    // mask shows again: 255 at (5, 5) and 0 in the corner.
    ASSERT_EQ(Undo(r), kStatusOk);
    ASSERT_EQ(Undo(r), kStatusOk);
    EXPECT_EQ(Masked(r->buffers[0])[(5 * 16 + 5) * 2], 255);
    EXPECT_EQ(Masked(r->buffers[0])[0], 0);
    ReleaseAll(r);
}

TEST_F(EditCommandsTest, AFailingSelectionToolStepsBackToTheUnchangedImage)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{1, 1, 3, 3});
    const std::vector<std::uint8_t> before = Masked(r->buffers[0]);
    // Comparing the handle as well as the pixels shows that the image returned to the very version
    // it had, not to a new one that looks the same.
    const TmmHandle version = r->buffers[0].storeHandle;
    g.points = {{5, 5}, {9, 9}};
    g.toolAnswer = -7001;
    // FakeTool has already filled (5, 5) to (9, 9) and replaced the bounds when it answers -7001.
    // The checks below therefore hold only if the command restores both, and the tool's own status
    // has to come through unchanged.
    EXPECT_EQ(SelectionApplyTool(r, 129, 0, 2, 0), -7001);
    EXPECT_EQ(g.toolCalls, 1);
    EXPECT_EQ(Masked(r->buffers[0]), before);
    EXPECT_EQ(r->buffers[0].storeHandle, version);
    EXPECT_EQ(UndoCanRedo(r), 0) << "the failed step cannot be redone";
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{1, 1, 3, 3}));
    // A kind that is not a selection tool does nothing at all.
    EXPECT_EQ(SelectionApplyTool(r, 129, 0, 7, 0), kStatusOk);
    EXPECT_EQ(g.toolCalls, 1);
    EXPECT_EQ(r->buffers[0].storeHandle, version);
    ReleaseAll(r);
}

// Keeps the width it is given in toolCalls and sets the mask of pixel (0, 0) to 9, so the test
// sees both the argument and the write.
Status FakeFeather(ImageRecord* image, int width)
{
    g.toolCalls = width;
    ImageBuffer& b = image->buffers[0];
    TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7));
    return TmmFillRect(9, 0, 0, 1, 1);
}
int FakeFeatherGet() { return 6; }
int FakeDouble(ImageRecord*, int width) { return width * 2; }

TEST_F(EditCommandsTest, FeatherTakesTheScaledWidthAndPlaceAndSelectSelectsThePiece)
{
    EditPorts& h = DocumentEngine().edit;
    // Drops the ports that SetUp filled. Just the feather ones are set again, so the copy and the
    // place further down run with the others at their defaults.
    h = {};
    h.feather = FakeFeather;
    h.featherGet = FakeFeatherGet;
    h.featherScaled = FakeDouble;
    ImageRecord* r = Image(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{0, 0, 4, 4});
    ASSERT_EQ(SelectionApplyCommand(r, 129, kSelCodeFeather), kStatusOk);
    // FakeFeatherGet answers 6 and FakeDouble doubles it, so the feather port receives 12 and not
    // the raw setting.
    EXPECT_EQ(g.toolCalls, 12);
    EXPECT_EQ(Masked(r->buffers[0])[0], 9);

    Select(r, Rect16{0, 0, 4, 4});
    ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodeCopy, Point16{10, 10}), kStatusOk);
    ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodePlaceSelect, Point16{}), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{10, 10, 14, 14}));
    const std::vector<std::uint8_t> m = Masked(r->buffers[0]);
    // Pixel (11, 11) is inside the placed piece. Pixel (1, 1) belonged to the source selection,
    // which must not survive the place.
    EXPECT_EQ(m[(11 * 16 + 11) * 2], 255);
    EXPECT_EQ(m[(1 * 16 + 1) * 2], 0);
    ReleaseAll(r);
}

// Without a floating piece a move, a place or a delete has nothing to act on:
// no undo step, no change, nothing recorded.
TEST_F(EditCommandsTest, APieceCommandWithoutAPieceTakesNoStep)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 32, 24);
    ASSERT_NE(r, nullptr);
    // Cleared so that a command which sets it would show in the loop.
    r->modified = 0;
    const TmmHandle before = r->buffers[0].storeHandle;
    for (const int code : {kFloatCodeMove, kFloatCodePlaceCopy, kFloatCodePlaceEnd, kFloatCodeDelete}) {
        SCOPED_TRACE(code);
        // Having no piece is not an error: the command answers success, and the unchanged handle
        // and UndoCanUndo show that no step was begun.
        EXPECT_EQ(FloatApplyCommand(r, 135, code, Point16{3, 3}), kStatusOk);
        EXPECT_EQ(r->buffers[0].storeHandle, before);
        EXPECT_EQ(UndoCanUndo(r), 0);
        EXPECT_EQ(r->modified, 0);
    }
    ReleaseAll(r);
}

// Adds a journal for the tests that record. They attach it themselves by setting the image on the
// journal and the journal on the image, and they detach it before releasing the image so that no
// pointer to it is left there.
class EditJournalTest : public EditCommandsTest {
protected:
    void TearDown() override
    {
        journal_.DeleteAll();
        EditCommandsTest::TearDown();
    }
    Journal journal_;
};

TEST_F(EditJournalTest, CutRecordsItsColourAndReplaysAtDoubleSizeWithIt)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 40, 40);
    ASSERT_NE(r, nullptr);
    journal_.SetImage(r);
    r->journal = &journal_;
    Select(r, Rect16{0, 0, 8, 8});
    g.colour = 0x00010203;
    ASSERT_EQ(FloatApplyCommand(r, 135, kFloatCodeCut, Point16{10, 20}), kStatusOk);
    ASSERT_EQ(journal_.Count(), 1);
    const JournalEntry* e = journal_.Last();
    EXPECT_EQ(e->category, kJournalFloatImage);
    EXPECT_EQ(e->subOperation, 1);
    EXPECT_EQ(e->parameter, 135);
    ASSERT_EQ(e->length, 8);
    const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
    // The position is stored as a share of the image size with 24576 for the whole, low byte
    // first: 10 of 40 gives 6144 (0x1800) and 20 of 40 gives 12288 (0x3000). The fill colour
    // follows in four bytes, so that a replay need not ask for it.
    const std::uint8_t expected[8] = {0x00, 0x18, 0x00, 0x30, 0x03, 0x02, 0x01, 0x00};  // 6144, 12288
    EXPECT_EQ(0, std::memcmp(payload.data(), expected, 8));
    // Paste controls are one 44-byte block.
    FloatingOptions o = FloatingGetOptions();
    o.opacity = 40;
    ASSERT_EQ(JournalRecordFloatOptions(r, 135, o), kStatusOk);
    EXPECT_EQ(journal_.Last()->length, 44);
    const std::vector<std::byte> options(journal_.Last()->Payload(), journal_.Last()->Payload() + 44);
    r->journal = nullptr;

    ImageRecord* big = Image(24, kImageTypeRgb, 80, 80);
    ASSERT_NE(big, nullptr);
    Journal replay;
    replay.SetImage(big);
    big->journal = &replay;
    Select(big, Rect16{0, 0, 16, 16});
    g.colour = 0x00FFFFFF;  // the colour of now must not be used
    ASSERT_EQ(ReplayFloatOp(big, 135, 1, payload), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(big));
    // 6144 / 24576 of 80 is 20 and 12288 / 24576 of 80 is 40, so the piece lands at the same
    // relative place in an image of twice the size.
    EXPECT_EQ(big->buffers[1].x, 20);
    EXPECT_EQ(big->buffers[1].y, 40);
    const std::vector<std::uint8_t> image = Masked(big->buffers[0]);
    // The hole holds the recorded 0x00010203, low byte first, and not the white set before the
    // replay.
    EXPECT_EQ(image[1], 0x03);
    EXPECT_EQ(image[3], 0x01);
    EXPECT_EQ(replay.Count(), 0) << "replay does not record";
    // As if a flip had made the piece: the dialog was opened on it, so from
    // the replayed options on it follows them, as it did when recorded.
    big->floatingFlags |= kFloatFlagPlain;
    // The entry has to bring the opacity of 40 into the current options and also clear
    // kFloatFlagPlain on the piece.
    ASSERT_EQ(ReplayFloatOp(big, 135, 8, options), kStatusOk);
    EXPECT_EQ(FloatingGetOptions().opacity, 40);
    EXPECT_EQ(big->floatingFlags & kFloatFlagPlain, 0);
    big->journal = nullptr;
    replay.DeleteAll();
    ReleaseAll(big, false);
    ReleaseAll(r);
}

// A tool that draws on the picture as shown puts the piece down inside the
// change it began: merged as Select None merges it, no selection left, one
// Select None in the journal; the caller's one Undo gives the piece back.
// Without a piece nothing changes and nothing is recorded.
TEST_F(EditJournalTest, PuttingThePieceDownForAToolIsSelectNoneInsideTheToolsStep)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 20, 20);
    ASSERT_NE(r, nullptr);
    journal_.SetImage(r);
    r->journal = &journal_;
    const std::vector<std::uint8_t> untouched = Masked(r->buffers[0]);
    // The caller begins the step and the put-down works inside it. This first round has no piece,
    // so the pixels and the journal have to stay as they are.
    ASSERT_EQ(UndoBeginChangeSingle(r, 0, 135, true), kStatusOk);
    EXPECT_EQ(SelectionPutDownPiece(r, 135), kStatusOk);
    EXPECT_EQ(Masked(r->buffers[0]), untouched);
    EXPECT_EQ(journal_.Count(), 0) << "nothing to put down, nothing recorded";

    Select(r, Rect16{0, 0, 5, 5});
    ASSERT_EQ(FloatApplyCommand(r, 135, kFloatCodeCopy, Point16{10, 10}), kStatusOk);
    ASSERT_EQ(journal_.Count(), 1);
    // Read while the piece still floats: the put-down merges one into the other, and both are
    // needed for the reference and for the checks after the Undo.
    const std::vector<std::uint8_t> floatingBase = Masked(r->buffers[0]);
    const std::vector<std::uint8_t> piece = Masked(r->buffers[1]);
    const std::vector<std::uint8_t> expected = ReferenceMerge(r->buffers[0], r->buffers[1], floatingBase, piece);
    ASSERT_EQ(UndoBeginChangeSingle(r, 0, 135, true), kStatusOk);
    ASSERT_EQ(SelectionPutDownPiece(r, 135), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    EXPECT_FALSE(HasSelection(r));
    EXPECT_EQ(Masked(r->buffers[0]), expected);
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 20, 20}));
    ASSERT_EQ(journal_.Count(), 2);
    EXPECT_EQ(journal_.Last()->category, kJournalSelection);
    EXPECT_EQ(journal_.Last()->subOperation, 2) << "recorded as Select None";
    EXPECT_EQ(journal_.Last()->parameter, 135);

    ASSERT_EQ(Undo(r), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(r)) << "the step the tool began gives the piece back";
    EXPECT_EQ(r->buffers[1].x, 10);
    EXPECT_EQ(Masked(r->buffers[1]), piece);
    EXPECT_EQ(Masked(r->buffers[0]), floatingBase);
    // The entry replays to the same picture.
    const std::vector<std::byte> none(journal_.Last()->Payload(),
                                      journal_.Last()->Payload() + journal_.Last()->length);
    r->journal = nullptr;
    // The Undo has set the piece floating again, so the replay starts from the state in which the
    // entry was recorded.
    ASSERT_EQ(ReplaySelectionOp(r, 135, 2, none), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    EXPECT_EQ(Masked(r->buffers[0]), expected);
    ReleaseAll(r);
}

// Place and select leaves the piece's rectangle as the selection's, or, as
// the resize and rotate tools place their piece, shrinks it to the selected
// pixels; the entry says which (the commands' entry stays empty), and its
// replay leaves the same rectangle.
TEST_F(EditJournalTest, PlaceAndSelectShrinksTheRectangleWhenItsEntrySaysSo)
{
    const struct {
        bool fit;
        Rect16 bounds;
        std::uint16_t length;
    } cases[] = {
        {false, Rect16{10, 10, 14, 14}, 0},
        {true, Rect16{10, 10, 13, 14}, 2},
    };
    // A piece whose right column is not selected, floating at (10, 10).
    const auto floating = [this](ImageRecord* r) {
        Select(r, Rect16{0, 0, 4, 4});
        // A failed ASSERT in here leaves just the lambda, not the test that called it.
        ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(r->buffers[0].storeHandle + 7)), 0);
        // Clears the mask of column 3, the last of the 4 by 4 selection. With the piece at x = 10
        // the selected pixels span columns 10 to 12, which makes 13 the right edge of the fitted
        // rectangle.
        ASSERT_EQ(TmmFillRect(0, 0, 3, 4, 1), kStatusOk);
        ASSERT_EQ(FloatApplyCommand(r, 129, kFloatCodeCopy, Point16{10, 10}), kStatusOk);
        ASSERT_TRUE(ImageHasFloating(r));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fit);
        ImageRecord* r = Image(8, kImageTypeGrey, 16, 16);
        ASSERT_NE(r, nullptr);
        floating(r);
        FloatingParams params;
        params.fitToSelected = c.fit;
        // Called below the command level to pass the flag. The journal is attached afterwards, so
        // the entry checked below is the one that JournalRecordFloatOp writes from the same
        // parameters.
        ASSERT_EQ(FloatOperation(r, 129, 1, false, kFloatCodePlaceSelect, params), kStatusOk);
        EXPECT_FALSE(ImageHasFloating(r));
        EXPECT_EQ(r->buffers[0].bounds, c.bounds);
        journal_.SetImage(r);
        r->journal = &journal_;
        ASSERT_EQ(JournalRecordFloatOp(r, 129, kFloatCodePlaceSelect, params), kStatusOk);
        const JournalEntry* e = journal_.Last();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->subOperation, 7);
        ASSERT_EQ(e->length, c.length);
        // Copied, because the journal's entries are deleted before the payload is replayed.
        const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
        r->journal = nullptr;
        journal_.DeleteAll();
        ReleaseAll(r, false);

        ImageRecord* again = Image(8, kImageTypeGrey, 16, 16);
        ASSERT_NE(again, nullptr);
        floating(again);
        // The payload alone decides the rectangle here: the empty one leaves the right edge at 14,
        // the one of two bytes shrinks it to 13.
        ASSERT_EQ(ReplayFloatOp(again, 129, 7, payload), kStatusOk);
        EXPECT_FALSE(ImageHasFloating(again));
        EXPECT_EQ(again->buffers[0].bounds, c.bounds);
        ReleaseAll(again);
    }
}

TEST_F(EditJournalTest, ToolEntriesCarryTheirPointsAndReplayKeepsTheUsersSettings)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 48, 48);
    ASSERT_NE(r, nullptr);
    journal_.SetImage(r);
    r->journal = &journal_;
    g.points = {{6, 12}, {24, 36}};
    g.settings[13] = SelToolSettings{{5, -2, -3, 7}};
    ASSERT_EQ(SelectionApplyTool(r, 129, 11, 13, 0x12345678), kStatusOk);
    ASSERT_EQ(journal_.Count(), 1);
    const JournalEntry* e = journal_.Last();
    EXPECT_EQ(e->category, kJournalSelection);
    EXPECT_EQ(e->subOperation, 9);
    ASSERT_EQ(e->length, 22 + 2 * 4);
    const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
    // Low byte first: the argument 11, the kind 13 and the settings 5 and -2 in two bytes each,
    // 0x12345678 in four, the settings -3 and 7 in four each, and the number of points, 2, in two.
    // That makes 22 bytes, and each point adds 4.
    const std::uint8_t head[22] = {11, 0, 13, 0, 5, 0, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12,
                                   0xFD, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 2, 0};
    EXPECT_EQ(0, std::memcmp(payload.data(), head, 22));
    // x and y of each point as shares of 24576: 6 of 48 is 3072, 12 of 48 is 6144, 24 of 48 is
    // 12288 and 36 of 48 is 18432.
    const std::uint8_t points[8] = {0x00, 0x0C, 0x00, 0x18, 0x00, 0x30, 0x00, 0x48};  // 3072, 6144, 12288, 18432
    EXPECT_EQ(0, std::memcmp(payload.data() + 22, points, 8));

    // The user has since changed the wand's settings.
    g.settings[13] = SelToolSettings{{1, 1, 1, 1}};
    // Emptied so that the points the tool sees have to come from the payload.
    g.points.clear();
    ASSERT_EQ(ReplaySelectionOp(r, 129, 9, payload), kStatusOk);
    EXPECT_EQ(g.settingsSeen.values[0], 5);
    EXPECT_EQ(g.settingsSeen.values[3], 7);
    ASSERT_EQ(g.pointsSeen.size(), 2u);
    // The shares 12288 and 18432 turn back into 24 and 36 at 48 pixels.
    EXPECT_EQ(g.pointsSeen[1], (Point16{24, 36}));
    EXPECT_EQ(g.settings[13].values[0], 1) << "the user's settings are back";
    // Pixel (10, 20) lies inside the rectangle from (6, 12) to (24, 36), so the replayed tool has
    // selected it.
    EXPECT_EQ(Masked(r->buffers[0])[(20 * 48 + 10) * 2], 255);

    // Damaged payloads stop the replay.
    EXPECT_EQ(ReplaySelectionOp(r, 129, 9, std::span(payload).first(21)), kReplayStatusDamaged);
    // 26 bytes hold the header and one point while the count says two; the 21 bytes tried before
    // end inside the header.
    EXPECT_EQ(ReplaySelectionOp(r, 129, 9, std::span(payload).first(26)), kReplayStatusDamaged);
    EXPECT_EQ(ReplaySelectionOp(r, 129, 11, std::span(payload).first(1)), kReplayStatusDamaged);
    // One byte short of the 8 that position and colour take; the options block in the next check
    // needs 44.
    EXPECT_EQ(ReplayFloatOp(r, 129, 1, std::span(payload).first(7)), kReplayStatusDamaged);
    EXPECT_EQ(ReplayFloatOp(r, 129, 8, std::span(payload).first(30)), kReplayStatusDamaged);
    r->journal = nullptr;
    ReleaseAll(r);
}

// A step applied but missing from the journal would replay to another image:
// the command answers the journal's failure instead of success.
TEST_F(EditJournalTest, AStepTheJournalCannotRecordIsReportedToTheCaller)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 48, 48);
    ASSERT_NE(r, nullptr);
    journal_.SetImage(r);
    r->journal = &journal_;
    g.points = {{6, 12}, {24, 36}};
    // The tool's points cannot be had for the journal entry.
    g.pointListLocks = false;
    // The -1 comes from the recording, since the tool itself answered kStatusOk. The change it
    // made is kept and not stepped back.
    EXPECT_EQ(SelectionApplyTool(r, 129, 11, 13, 0), -1);
    EXPECT_EQ(journal_.Count(), 0);
    EXPECT_EQ(Masked(r->buffers[0])[(20 * 48 + 10) * 2], 255) << "the step itself stays";
    g.pointListLocks = true;
    EXPECT_EQ(SelectionApplyTool(r, 129, 11, 13, 0), kStatusOk);
    EXPECT_EQ(journal_.Count(), 1);
    r->journal = nullptr;
    ReleaseAll(r);
}

// A command on the picture as the window shows it meets a floating piece:
// the piece goes down as Place and Select puts it (its outline becomes the
// selection) and, with what the command changes, is one step to undo and
// redo, the journal's entries joined. A command that changes nothing, or
// steps back itself, leaves the piece floating as it was: nothing to redo,
// and the put-down's entry gone.
TEST_F(EditJournalTest, APieceIsPutDownBeforeACommandAndOneUndoTakesBackBoth)
{
    // kResizesShortOfMemory: the store throws away every version it may
    // while the command runs, as it does under memory pressure.
    enum class Then { kChanges, kResizes, kResizesShortOfMemory, kNothing, kStepsBack };
    for (const Then then :
         {Then::kChanges, Then::kResizes, Then::kResizesShortOfMemory, Then::kNothing, Then::kStepsBack}) {
        SCOPED_TRACE(static_cast<int>(then));
        ImageRecord* r = Image(24, kImageTypeRgb, 40, 30);
        ASSERT_NE(r, nullptr);
        journal_.DeleteAll();
        journal_.SetImage(r);
        r->journal = &journal_;
        // The selection is 12 by 9 pixels, so a piece lifted from it to (20, 14) covers the
        // rectangle 20, 14, 32, 23 checked after the put-down.
        Select(r, Rect16{4, 3, 16, 12});
        g.colour = 0x00808080;
        // Lifted with a grey hole behind it, and moved away.
        ASSERT_EQ(FloatApplyCommand(r, 135, kFloatCodeCut, Point16{20, 14}), kStatusOk);
        ASSERT_TRUE(ImageHasFloating(r));
        const std::vector<std::uint8_t> under = Masked(r->buffers[0]), lifted = Masked(r->buffers[1]);
        // The version to return to, both when the put-down is taken back and when the finished
        // step is undone.
        const TmmHandle before = r->buffers[0].storeHandle;
        const int entries = journal_.Count();
        const std::vector<std::uint8_t> shown = ReferenceMerge(r->buffers[0], r->buffers[1], under, lifted);

        // Links the two halves: Begin fills it, the command runs in between, and End uses it to
        // join the steps or to give the piece back.
        FloatPutDown step;
        ASSERT_EQ(FloatPutDownBegin(r, 135, &step), kStatusOk);
        EXPECT_FALSE(ImageHasFloating(r));
        const std::vector<std::uint8_t> placed = Masked(r->buffers[0]);
        ASSERT_EQ(placed.size(), shown.size());
        int wrong = 0;
        // Byte 0 of every four is the mask, which the put-down changes on purpose, so just the
        // colour bytes are compared.
        for (std::size_t i = 0; i < placed.size(); ++i)
            wrong += i % 4 != 0 && placed[i] != shown[i];
        EXPECT_EQ(wrong, 0) << "the picture as the window showed it";
        EXPECT_EQ(r->buffers[0].bounds, (Rect16{20, 14, 32, 23})) << "the piece's outline is the selection";
        // The piece's top left corner is selected, while the corner it was cut from, (4, 3), no
        // longer is.
        EXPECT_EQ(placed[(14 * 40 + 20) * 4], 255);
        EXPECT_EQ(placed[(3 * 40 + 4) * 4], 0);
        EXPECT_EQ(journal_.Count(), entries + 1);

        switch (then) {
        case Then::kChanges:
            // This begins a step on top of the put-down's. One Undo further down has to take back
            // both, so FloatPutDownEnd must have joined them.
            ASSERT_EQ(UndoBeginChange(r, 0, 0x87, true), 0);
            Fill(r->buffers[0], {0, 0, 40, 30}, 0x00010203);
            ASSERT_EQ(journal_.Record(135, kJournalFilter, 1, {}), kStatusOk);
            break;
        case Then::kResizes:
        case Then::kResizesShortOfMemory: {
            // The copy gets the new size and its storage first and becomes the image's buffer
            // after that has succeeded. The record's own width and height have to be set along
            // with it.
            ImageBuffer smaller = r->buffers[0];
            smaller.width = 12;
            smaller.height = 9;
            ASSERT_EQ(UndoCreateImageByDepth(r, &smaller), kStatusOk);
            r->buffers[0] = smaller;
            r->width = 12;
            r->height = 9;
            ASSERT_EQ(journal_.Record(135, kJournalFilter, 2, {}), kStatusOk);
            if (then == Then::kResizesShortOfMemory) {
                // Drops versions until the store has none left that it may discard. The one that
                // the later Undo returns to must not be among them, or the handle and pixel checks
                // below would fail.
                while (TmmGetInfo()[kTmmInfoDiscardable] > 0) {
                    ASSERT_GE(TmmPurgeOne(), 0);
                }
            }
            break;
        }
        case Then::kNothing:
            break;
        case Then::kStepsBack:
            // Begins a step, records it and takes both back, which leaves an undone step and an
            // undone entry. FloatPutDownEnd has to clear these too, since afterwards there is
            // nothing to redo and the journal has its old count.
            ASSERT_EQ(UndoBeginChange(r, 0, 0x87, true), 0);
            ASSERT_EQ(journal_.Record(135, kJournalFilter, 1, {}), kStatusOk);
            ASSERT_EQ(Undo(r), kStatusOk);
            journal_.Undo();
            break;
        }
        // True means the piece was given back because the command left no change; false means the
        // put-down stays as part of the command's step.
        const bool tookBack = FloatPutDownEnd(step);
        if (then == Then::kNothing || then == Then::kStepsBack) {
            EXPECT_TRUE(tookBack);
            ASSERT_TRUE(ImageHasFloating(r));
            EXPECT_EQ(r->buffers[0].storeHandle, before);
            EXPECT_EQ(r->buffers[1].x, 20);
            EXPECT_EQ(Masked(r->buffers[0]), under);
            EXPECT_EQ(Masked(r->buffers[1]), lifted);
            EXPECT_EQ(UndoCanRedo(r), 0) << "nothing to redo";
            EXPECT_EQ(journal_.Count(), entries) << "the put-down's entry goes with it";
        } else {
            EXPECT_FALSE(tookBack);
            // Image and journal are stepped separately, and a single Undo of each has to cover the
            // put-down and the command together.
            ASSERT_EQ(Undo(r), kStatusOk);
            journal_.Undo();
            ASSERT_TRUE(ImageHasFloating(r)) << "one Undo: the piece floats again";
            EXPECT_EQ(r->buffers[0].storeHandle, before);
            EXPECT_EQ(r->width, 40);
            EXPECT_EQ(r->buffers[1].x, 20);
            EXPECT_EQ(Masked(r->buffers[0]), under);
            EXPECT_EQ(Masked(r->buffers[1]), lifted);
            // Undone entries stay in the list, so it still holds the put-down and the command on
            // top of the earlier ones.
            ASSERT_EQ(journal_.Count(), entries + 2);
            EXPECT_TRUE(journal_.Last()->IsUndone());
            EXPECT_TRUE(journal_.Last()->previous->IsUndone()) << "the put-down's entry is undone with the command's";
            EXPECT_FALSE(journal_.Last()->previous->previous->IsUndone()) << "the cut stays";
            ASSERT_EQ(Redo(r), kStatusOk);
            journal_.Redo();
            EXPECT_FALSE(ImageHasFloating(r));
            EXPECT_FALSE(journal_.Last()->IsUndone());
            EXPECT_FALSE(journal_.Last()->previous->IsUndone());
        }
        r->journal = nullptr;
        ReleaseAll(r);
    }
    // Without a piece nothing is put down and nothing is taken back.
    ImageRecord* r = Image(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(r, nullptr);
    const TmmHandle version = r->buffers[0].storeHandle;
    FloatPutDown step;
    ASSERT_EQ(FloatPutDownBegin(r, 129, &step), kStatusOk);
    EXPECT_EQ(r->buffers[0].storeHandle, version);
    // False here means there was nothing to take back, so a caller cannot read it as proof that a
    // piece was put down.
    EXPECT_FALSE(FloatPutDownEnd(step));
    EXPECT_EQ(UndoCanUndo(r), 0);
    ReleaseAll(r);
}

TEST_F(EditJournalTest, ReplayGoesThroughTheOperationLayer)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{0, 0, 4, 4});
    // ReplayOperation reaches the two replay functions through these hooks, so they have to be set
    // before it is called.
    DocumentEngine().operation.replaySelectionOp = &ReplaySelectionOp;
    DocumentEngine().operation.replayFloatOp = &ReplayFloatOp;
    // Suboperation 3 inverts and needs no payload, so an empty one is accepted. The selected
    // corner turns to 0 and pixel (8, 8) outside it to 255.
    EXPECT_EQ(ReplayOperation(r, 129, kJournalSelection, 3, {}), kStatusOk);
    EXPECT_EQ(Masked(r->buffers[0])[0], 0) << "inverted";
    EXPECT_EQ(Masked(r->buffers[0])[(8 * 16 + 8) * 2], 255);
    // This fixture's SetUp renews just the edit ports, so the operation layer gets its own reset
    // here.
    OperationResetForTests();
    ReleaseAll(r);
}

}  // namespace

}  // namespace edit_commands_test
