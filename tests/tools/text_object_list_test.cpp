/*
 * Exercises the floating text objects of an image: adding, selecting, painting, cropping,
 * flattening, saving and undoing them. The image holds an encoded list of object references in its
 * side block, while the objects live in a store shared by images and by undo versions, so the
 * checks often look at both. Before a test body runs, the fixture builds a 64 by 64 grey image
 * with a 1:1 view, routes window drawing to a recording surface and routes flattening to a
 * recording hook. Store, hooks and globals are process-wide, which is why they are reset before
 * and after a test. Expected rectangles are written out as numbers or derived from the handle
 * size, so a change to the handle band shows up in several tests.
 */
#include "tools/text_object_list.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "document/image_project.h"
#include "document/ports.h"
#include "operations/image_transform.h"
#include "core/option_record.h"
#include "tests/document/storage_fixture.h"
#include "tests/tools/fake_text_surface.h"
#include "tools/ports.h"

namespace text_object_list_test {

namespace {

// One successful call of the render hook. The text is held as a string of its own, so it can be
// compared after flattening has dropped the object from the list.
struct Rendered {
    ImageRecord* image;
    ViewContext* view;
    std::string text;
};
std::vector<Rendered> g_rendered;
// Zero-based index of the render call that fails, compared with the number of calls recorded so
// far. With 1 the first object renders and the second fails; -1 can never equal a size, so nothing
// fails.
int g_renderFailAt = -1;
bool g_editBoxOpen = false;

// Stands in for the real renderer and touches no pixels. A failing call returns before it records,
// so g_rendered counts successes only, and a repeated call would fail again because the count has
// not moved.
Status RecordRender(ImageRecord* image, ViewContext* view, const CTextObject& object)
{
    if (static_cast<int>(g_rendered.size()) == g_renderFailAt)
        return -5;
    g_rendered.push_back({image, view, object.Text()});
    return kStatusOk;
}

// Shared fixture. The helpers go through the public list functions rather than reading the side
// block, so the tests depend on its byte layout only where they check it.
class TextListTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        TextObjectResetForTests();
        // The hooks of an earlier test are dropped before the shutdown and set again only after
        // it, so the shutdown runs with no test hook attached.
        ToolsLayer().text = {};
        TextObjectsShutdown();
        TextObjectsSetSurface(&surface_);
        TextObjectPorts& hooks = ToolsLayer().text;
        hooks = {};
        hooks.renderObject = &RecordRender;
        // The hook reads the global at call time, so a test can open or close the edit box after
        // SetUp has run.
        hooks.editBoxOpen = [] { return g_editBoxOpen; };
        // Connects the undo engine to the text list. Through this callback an undo step reports
        // the rectangle of the changed objects, which the undo tests expect in their changed
        // argument.
        DocumentEngine().undo.sideBlockChanged = &TextObjectsUndoDiffRect;
        g_rendered.clear();
        g_renderFailAt = -1;
        g_editBoxOpen = false;
        image_ = MakeImage(8, kImageTypeGrey, 64, 64);
        ASSERT_NE(image_, nullptr);
        view_.image = image_;
        // At 1:1 with the visible origin at zero, window and image coordinates are the same, so
        // repaint bands can be compared with object boxes directly.
        view_.zoomNumerator = 1;
        view_.zoomDenominator = 1;
    }
    void TearDown() override
    {
        // The pointer is null when SetUp failed to make the image, since TearDown still runs then,
        // or when a test released the image itself and cleared the pointer.
        if (image_)
            Release(image_);
        TextObjectsShutdown();
        TextObjectResetForTests();
        ToolsLayer().text = {};
        StorageTest::TearDown();
    }

    // Builds an object by value, not yet in any list. Size 10 becomes a font height of -10, and
    // the creation height of 64 equals the fixture image's height, so the font scale starts at one
    // to one.
    static CTextObject Source(const char* text, Rect16 box)
    {
        CTextObject o;
        o.SetText(text);
        o.SetBox(box);
        o.SetFont("Arial", 10);
        o.imageHeightAtCreation = 64;
        return o;
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on and reports its
    // own mismatches as well.
    void Add(const char* text, Rect16 box) { ASSERT_EQ(TextObjectAdd(&view_, Source(text, box)), kStatusOk); }

    // Texts in list order; a null image means the fixture's own. A missing list and an empty one
    // both give an empty vector, so tests that care about the difference check sideBlock. A
    // reference with no object behind it shows as "<gone>" instead of being skipped, which keeps
    // the positions right.
    std::vector<std::string> Texts(const ImageRecord* image = nullptr) const
    {
        std::vector<std::string> out;
        TextObjectList list;
        if (!TextObjectsGetList(image ? image : image_, &list))
            return out;
        for (int k = 0; k < list.count; ++k) {
            const CTextObject* o = TextObjectFind(list.objects[k]);
            out.push_back(o ? o->Text() : "<gone>");
        }
        return out;
    }
    // Returns -99 without a list, so that a lost list cannot pass for the -1 that means nothing is
    // selected.
    int Selected() const
    {
        TextObjectList list;
        return TextObjectsGetList(image_, &list) ? list.selected : -99;
    }
    using Strings = std::vector<std::string>;

    ImageRecord* image_ = nullptr;
    ViewContext view_{};
    FakeTextSurface surface_;
};

TEST_F(TextListTest, AnImageTakesEightObjectsAndRefusesANinth)
{
    EXPECT_TRUE(TextObjectsCanAdd(image_));
    EXPECT_FALSE(TextObjectsExist(image_));
    // The texts are the indices "0" to "7", so the last check proves both the order and that the
    // refused ninth object displaced nothing.
    for (int k = 0; k < kTextObjectsMax; ++k)
        Add(std::to_string(k).c_str(), {0, 0, 10, 10});
    EXPECT_EQ(image_->sideBlockSize, kTextObjectListBytes);
    EXPECT_FALSE(TextObjectsCanAdd(image_));
    EXPECT_TRUE(TextObjectsExist(image_));
    EXPECT_EQ(Selected(), -1);  // new objects are not selected
    EXPECT_EQ(image_->modified, 1);
    // One invalidation for each object added, eight in all; the refused object comes after this
    // check.
    EXPECT_EQ(surface_.invalidated, 8);
    EXPECT_EQ(TextObjectAdd(&view_, Source("ninth", {0, 0, 5, 5})), kStatusTooManyTextObjects);
    EXPECT_EQ(Texts(), (Strings{"0", "1", "2", "3", "4", "5", "6", "7"}));
}

TEST_F(TextListTest, CommittingReplacesTheSelectedObjectOrDeletesItWhenEmpty)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 0, 30, 10});
    TextObjectsSelect(&view_, 0);
    // With index 0 selected the add becomes a replacement: C takes A's place, brings its own box
    // and stays selected, while B keeps index 1.
    ASSERT_EQ(TextObjectAdd(&view_, Source("C", {0, 0, 12, 12})), kStatusOk);
    EXPECT_EQ(Texts(), (Strings{"C", "B"}));
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(TextObjectsGetAt(image_, 0)->box, (Rect16{0, 0, 12, 12}));

    // Empty text over a selected object deletes it. The list goes from C, B to B, and the
    // selection is cleared rather than passed on to the object that moved into index 0.
    ASSERT_EQ(TextObjectAdd(&view_, Source("", {0, 0, 12, 12})), kStatusOk);
    EXPECT_EQ(Texts(), (Strings{"B"}));
    EXPECT_EQ(Selected(), -1);
    // Nothing selected: empty text adds nothing.
    ASSERT_EQ(TextObjectAdd(&view_, Source("", {0, 0, 12, 12})), kStatusOk);
    EXPECT_EQ(Texts(), (Strings{"B"}));
}

TEST_F(TextListTest, SelectedTextIsReplacedInPlace)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 0, 30, 10});
    // Adding has already set the flag, so it is cleared to show that the text change sets it
    // again.
    image_->modified = 0;
    TextObjectsSelect(&view_, 1);
    // Only the text is taken from the source object. Its box is empty, yet the object keeps {20,
    // 20 - 20, 30, 10}, unlike a commit through TextObjectAdd, which takes the new box.
    TextObjectSetSelectedText(&view_, Source("new text", {}));
    EXPECT_EQ(Texts(), (Strings{"A", "new text"}));
    EXPECT_EQ(TextObjectsGetAt(image_, 1)->box, (Rect16{20, 0, 30, 10}));
    EXPECT_EQ(image_->modified, 1);
}

TEST_F(TextListTest, DeletingTheMiddleOfThreeKeepsTheOrderAndRepaintsAroundIt)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 20, 30, 40});
    Add("C", {40, 0, 50, 10});
    TextObjectsSelect(&view_, 1);
    // Cleared after the selection so that the count below covers the delete command alone.
    surface_.bands.clear();
    EXPECT_EQ(TextObjectsDoCommand(&view_, 5046), kStatusOk);  // other commands do nothing
    EXPECT_EQ(Texts().size(), 3u);
    EXPECT_EQ(TextObjectsDoCommand(&view_, kTextCommandDelete), kStatusOk);
    EXPECT_EQ(Texts(), (Strings{"A", "C"}));
    EXPECT_EQ(Selected(), -1);
    EXPECT_FALSE(TextObjectsHasSelection(image_));
    ASSERT_EQ(surface_.bands.size(), 1u);
    // B's box {20, 20, 30, 40} grown by the six pixels of the handles on every side: 20 - 6 = 14,
    // 30 + 6 = 36 and 40 + 6 = 46. Repainting the box alone would leave the handles on screen.
    EXPECT_EQ(surface_.bands[0], (Rect16{14, 14, 36, 46}));
    EXPECT_EQ(surface_.bandModes[0], 0);  // drawn in band mode 0 ...
    EXPECT_EQ(surface_.bandMode, 1);      // ... and the old mode put back
}

TEST_F(TextListTest, HandlesAreSixPixelBandsAndCornersOutsideTheBox)
{
    Add("A", {10, 20, 30, 40});
    view_.zoomNumerator = 2;
    // The zoom applies before the visible origin is taken off: left is 10 * 2 - 4 = 16 and bottom
    // is 40 * 2 - 8 = 72. Subtracting first would give 12 for the left edge.
    view_.visible = {4, 8, 0, 0};  // window box (16, 32, 56, 72)
    surface_.xors.clear();
    TextObjectsSelect(&view_, 0);
    using X = FakeTextSurface::Xor;
    // The order matters because the vectors are compared element by element: top, right, bottom
    // and left strips, then the corners clockwise from the top left. The top and bottom strips run
    // the full outer width, so the corners are drawn over their ends. The band stays six window
    // pixels wide at zoom 2.
    const std::vector<X> expected = {
        {{10, 26, 62, 32}, 0x200, 0}, {{56, 32, 62, 72}, 0x200, 0}, {{10, 72, 62, 78}, 0x200, 0},
        {{10, 32, 16, 72}, 0x200, 0}, {{10, 26, 16, 32}, 0x100, 1}, {{56, 26, 62, 32}, 0x100, 1},
        {{56, 72, 62, 78}, 0x100, 1}, {{10, 72, 16, 78}, 0x100, 1},
    };
    EXPECT_EQ(surface_.xors, expected);
    const Rect16 box{16, 32, 56, 72};
    for (const X& x : surface_.xors) {
        // Intersect is called on a copy, which leaves the recorded rectangle alone. Strips that
        // only share an edge with the box, such as the top one ending at 32, must count as not
        // meeting it.
        Rect16 meet = x.rect;
        EXPECT_FALSE(meet.Intersect(box));
    }
    EXPECT_TRUE(TextObjectsViewHasSelection(&view_));

    // An index outside the list only clears, repainting round the old box.
    surface_.bands.clear();
    TextObjectsSelect(&view_, 3);
    EXPECT_EQ(Selected(), -1);
    ASSERT_EQ(surface_.bands.size(), 1u);
    EXPECT_EQ(surface_.bands[0], (Rect16{10, 26, 62, 78}));
}

TEST_F(TextListTest, PaintDrawsWhatMeetsTheBandAndTheHandlesUnlessHidden)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {30, 30, 40, 40});
    Add("C", {5, 5, 20, 20});
    TextObjectsSelect(&view_, 2);
    surface_.drawn.clear();
    surface_.xors.clear();
    // The band ends at 25, so B, which starts at 30, is skipped. C is selected and meets the band,
    // which brings its eight handle pieces.
    TextObjectsPaint(&view_, {0, 0, 25, 25}, true);
    ASSERT_EQ(surface_.drawn.size(), 2u);
    EXPECT_EQ(surface_.drawn[0].text, "A");
    EXPECT_EQ(surface_.drawn[1].text, "C");
    EXPECT_EQ(surface_.xors.size(), 8u);

    surface_.xors.clear();
    // Hiding affects painting only: the next paint asks for handles and gets none, while the
    // explicit draw after it still produces the eight pieces. The final paint shows that handles
    // are back once they have been drawn that way.
    TextObjectsHideHandles(&view_);
    TextObjectsPaint(&view_, {0, 0, 64, 64}, true);
    EXPECT_TRUE(surface_.xors.empty());
    TextObjectsDrawHandles(&view_, 2);
    EXPECT_EQ(surface_.xors.size(), 8u);
    surface_.xors.clear();
    TextObjectsPaint(&view_, {0, 0, 64, 64}, false);  // the print path: no handles
    EXPECT_TRUE(surface_.xors.empty());
    TextObjectsPaint(&view_, {0, 0, 64, 64}, true);
    EXPECT_EQ(surface_.xors.size(), 8u);
}

// Table of crops over the same three objects. Boxes are clipped to the crop, then shifted by its
// top left corner; an object left with nothing is dropped and the selected index follows its
// object.
TEST_F(TextListTest, CropClipsMovesAndDropsObjectsAndTheSelectionFollows)
{
    struct Case {
        const char* name;
        int select;
        Rect16 crop;
        Strings texts;
        std::vector<Rect16> boxes;
        int selected;
    };
    const Case cases[] = {
        {"kept ones clipped and moved", 2, {15, 15, 55, 55}, {"B", "C"}, {{5, 5, 25, 25}, {35, 35, 40, 40}}, 1},
        {"selected one removed", 0, {15, 15, 55, 55}, {"B", "C"}, {{5, 5, 25, 25}, {35, 35, 40, 40}}, -1},
        {"all removed, list kept", 1, {61, 61, 64, 64}, {}, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextObjectsShutdown();
        // Frees the list of the case before and clears the handle, so the adds below start a new
        // list at index 0. A handle left in place would point at a freed block.
        if (image_->sideBlock) {
            BlockFree(image_->sideBlock);
            image_->sideBlock = 0;
        }
        Add("A", {0, 0, 10, 10});
        Add("B", {20, 20, 40, 40});
        Add("C", {50, 50, 60, 60});
        TextObjectsSelect(&view_, c.select);
        TextObjectsClipToRect(image_, c.crop);
        EXPECT_EQ(Texts(), c.texts);
        for (std::size_t k = 0; k < c.boxes.size(); ++k)
            EXPECT_EQ(TextObjectsGetAt(image_, static_cast<int>(k))->box, c.boxes[k]);
        EXPECT_EQ(Selected(), c.selected);
        // Cropping keeps the list block even when no object is left, unlike flattening, which
        // removes it.
        EXPECT_NE(image_->sideBlock, 0u);
    }
}

TEST_F(TextListTest, UndoDiffRepaintsTheObjectsThatDiffer)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 20, 30, 30});
    Add("C", {40, 40, 50, 50});
    TextObjectList all;
    ASSERT_TRUE(TextObjectsGetList(image_, &all));
    const TextObjectRef a = all.objects[0], b = all.objects[1], c = all.objects[2];
    // Encodes a list of the given references in the form that the undo engine hands to the diff
    // callback. The selection keeps its default, so these blocks differ in their objects only.
    const auto block = [](std::vector<TextObjectRef> refs) {
        TextObjectList l;
        for (TextObjectRef r : refs)
            l.objects[l.count++] = r;
        std::array<std::uint8_t, kTextObjectListBytes> bytes{};
        TextObjectListEncode(l, bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<TextObjectRef> before, after;
        bool beforeNull, afterNull;
        Rect16 rect;
    };
    // Each box with the band its handles take (6 pixels at 1:1, and one more).
    const auto H = [](Rect16 r) {
        r.Inflate(kTextHandleSize + 1, kTextHandleSize + 1);
        return r;
    };
    const Case cases[] = {
        {"A,B to A,C repaints B and C", {a, b}, {a, c}, false, false, H({20, 20, 50, 50})},
        {"A,B to A repaints B", {a, b}, {a}, false, false, H({20, 20, 30, 30})},
        {"A to A,C repaints C", {a}, {a, c}, false, false, H({40, 40, 50, 50})},
        {"no list to A,B", {}, {a, b}, true, false, H({0, 0, 30, 30})},
        {"same lists repaint nothing", {a, b}, {a, b}, false, false, {0, 0, 0, 0}},
        {"no lists at all", {}, {}, true, true, {0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto before = block(k.before);
        const auto after = block(k.after);
        // Filled with odd values first, so the cases expecting an empty rectangle prove that the
        // function writes its result even when nothing differs.
        Rect16 rect{1, 2, 3, 4};
        TextObjectsUndoDiffRect(k.beforeNull ? nullptr : before.data(), k.afterNull ? nullptr : after.data(), &rect);
        EXPECT_EQ(rect, k.rect);
    }
    // The same objects with another one selected: the handles go from one
    // box to the other.
    TextObjectList one, other;
    one.count = other.count = 2;
    one.objects[0] = other.objects[0] = a;
    one.objects[1] = other.objects[1] = b;
    one.selected = 0;
    other.selected = 1;
    std::array<std::uint8_t, kTextObjectListBytes> x{}, y{};
    TextObjectListEncode(one, x);
    TextObjectListEncode(other, y);
    Rect16 rect;
    TextObjectsUndoDiffRect(x.data(), y.data(), &rect);
    // Both boxes count as changed although the references are equal. The result is {-7, -7, 37,
    // 37}: the rectangle is not clipped to the image here.
    EXPECT_EQ(rect, H({0, 0, 30, 30}));
}

TEST_F(TextListTest, UndoAndRedoBringBackTheObjectsAsTheyWere)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 20, 30, 30});
    Rect16 changed;
    // Each box repainted with the band of its handles.
    const int band = kTextHandleSize + 1;
    // Passing kUndoCommandUndo steps back and passing 0 steps forward again. Both directions
    // report the same rectangle, since the same object B appears or disappears.
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Texts(), (Strings{"A"}));
    EXPECT_EQ(changed, (Rect16{20 - band, 20 - band, 30 + band, 30 + band}));
    ASSERT_EQ(UndoStepVersion(image_, &changed, 0), kStatusOk);
    EXPECT_EQ(Texts(), (Strings{"A", "B"}));
    EXPECT_EQ(changed, (Rect16{20 - band, 20 - band, 30 + band, 30 + band}));

    // A move after a new version: undo gives the old place back, and the
    // repaint covers both places.
    ASSERT_EQ(UndoPushWholeImage(image_), kStatusOk);
    // The kept version and the live list refer to the same objects after the push. The object
    // handed out for editing must therefore be separate from the kept one, or the undo below would
    // find the moved box in both versions.
    CTextObject* moved = TextObjectsEditAt(image_, 1);
    ASSERT_NE(moved, nullptr);
    moved->SetBox({40, 40, 50, 50});
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(TextObjectsGetAt(image_, 1)->box, (Rect16{20, 20, 30, 30}));
    // The union of the old box {20, 20, 30, 30} and the new one {40, 40, 50, 50}, grown by 7, is
    // {13, 13, 57, 57}.
    EXPECT_EQ(changed, (Rect16{20 - band, 20 - band, 50 + band, 50 + band}));
    ASSERT_EQ(UndoStepVersion(image_, &changed, 0), kStatusOk);
    EXPECT_EQ(TextObjectsGetAt(image_, 1)->box, (Rect16{40, 40, 50, 50}));

    // A style change of the selected object is undone the same way.
    ASSERT_EQ(UndoPushWholeImage(image_), kStatusOk);
    TextObjectsSelect(&view_, 0);
    TextObjectsSetBold(&view_, 1);
    EXPECT_EQ(TextObjectsGetBold(&view_), 1);
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(TextObjectsGetAt(image_, 0)->bold, 0);
}

TEST_F(TextListTest, NoMemoryForTheListLeavesTheImageAsItWas)
{
    // Taking an undo version changes the store handle of the first buffer, so an equal handle
    // afterwards shows that none was taken.
    const TmmHandle first = image_->buffers[0].storeHandle;
    BlockFailAfter(1);
    EXPECT_EQ(TextObjectAdd(&view_, Source("A", {0, 0, 10, 10})), kStatusNoMemory);
    BlockFailAfter(0);
    EXPECT_EQ(image_->sideBlock, 0u);
    EXPECT_EQ(image_->buffers[0].storeHandle, first);  // no undo version either
    EXPECT_EQ(image_->modified, 0);
    EXPECT_EQ(UndoCanUndo(image_), 0);
}

TEST_F(TextListTest, AViewWithModeFlagTwoTakesNoUndoVersion)
{
    const TmmHandle first = image_->buffers[0].storeHandle;
    // The flag belongs to the view, not the image, so the same image takes a version again as soon
    // as the flag is cleared below.
    view_.offsetFlag = kViewModeNoUndo;
    Add("A", {0, 0, 10, 10});
    EXPECT_EQ(image_->buffers[0].storeHandle, first);
    view_.offsetFlag = 0;
    Add("B", {0, 0, 10, 10});
    EXPECT_NE(image_->buffers[0].storeHandle, first);
    EXPECT_EQ(UndoCanUndo(image_), 1);
}

TEST_F(TextListTest, SavedListRestoresIntoAnotherImageScaledToItsHeight)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 20, 30, 30});
    TextObjectsSelect(&view_, 1);
    std::array<std::uint8_t, kTextObjectListBytes> block{};
    ASSERT_EQ(TextObjectsSave(image_, block), kStatusOk);
    // The block starts with the count as a 16-bit number, low byte first, followed by the selected
    // index: two objects with index 1 selected.
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], 1);
    std::array<std::uint8_t, 8> tooSmall{};
    EXPECT_EQ(TextObjectsSave(image_, tooSmall), -1);

    ImageRecord* tall = MakeImage(8, kImageTypeGrey, 64, 128);
    ASSERT_NE(tall, nullptr);
    // The target is 128 high against a creation height of 64, so the font doubles from -10 to -20
    // and the creation height becomes 128. The restored objects have to be copies, since the
    // source image keeps its own values.
    ASSERT_EQ(TextObjectsRestore(tall, block, true), kStatusOk);
    EXPECT_EQ(Texts(tall), (Strings{"A", "B"}));
    EXPECT_EQ(TextObjectsGetAt(tall, 0)->font.logFont.height, -20);
    EXPECT_EQ(TextObjectsGetAt(tall, 0)->imageHeightAtCreation, 128);
    EXPECT_TRUE(TextObjectsHasSelection(tall));
    // The source image's objects are not touched.
    EXPECT_EQ(TextObjectsGetAt(image_, 0)->font.logFont.height, -10);
    EXPECT_EQ(TextObjectsGetAt(image_, 0)->imageHeightAtCreation, 64);
    Release(tall);
}

TEST_F(TextListTest, BlocksFromElsewhereNeverReachObjectsThatAreNotThere)
{
    Add("A", {0, 0, 10, 10});
    TextObjectList foreign;
    foreign.count = 2;
    foreign.selected = 0;
    foreign.objects[0] = 0x12345678;
    foreign.objects[1] = 0x0BADF00D;
    std::array<std::uint8_t, kTextObjectListBytes> bytes{};
    TextObjectListEncode(foreign, bytes);
    ImageRecord* other = MakeImage(8, kImageTypeGrey, 32, 32);
    ASSERT_NE(other, nullptr);
    // References that lead to no object are dropped, yet the call succeeds and the selection goes
    // with them. An error is kept for blocks that are malformed, as below.
    ASSERT_EQ(TextObjectsRestore(other, bytes, true), kStatusOk);
    EXPECT_TRUE(Texts(other).empty());
    EXPECT_FALSE(TextObjectsHasSelection(other));

    // Malformed blocks change nothing.
    std::array<std::uint8_t, kTextObjectListBytes> bad{};
    // A count of 9 is one above the limit of eight objects.
    bad[0] = 9;
    ImageRecord* fresh = MakeImage(8, kImageTypeGrey, 32, 32);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(TextObjectsRestore(fresh, bad, false), -1);
    EXPECT_EQ(TextObjectsRestore(fresh, std::span<const std::uint8_t>(bytes.data(), 20), false), -1);
    bad[0] = 0xFF;
    bad[1] = 0xFF;  // count -1
    EXPECT_EQ(TextObjectsRestore(fresh, bad, false), -1);
    EXPECT_EQ(fresh->sideBlock, 0u);
    Release(other);
    Release(fresh);
}

TEST_F(TextListTest, FlattenRendersEveryObjectIntoItsOwnImageAndDropsTheList)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 20, 30, 30});
    ASSERT_EQ(TextObjectsFlatten(image_, true), kStatusOk);
    ASSERT_EQ(g_rendered.size(), 2u);
    EXPECT_EQ(g_rendered[0].text, "A");
    EXPECT_EQ(g_rendered[1].text, "B");
    // Flattening has no view from its caller, so the image passed to the hook is the one to check.
    EXPECT_EQ(g_rendered[0].image, image_);
    EXPECT_EQ(image_->sideBlock, 0u);
    EXPECT_EQ(image_->sideBlockSize, 0);
    EXPECT_FALSE(TextObjectsExist(image_));
    // The objects live on for the version before, which undo brings back.
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Texts(), (Strings{"A", "B"}));
    // No list, or an empty one: nothing to do.
    g_rendered.clear();
    ImageRecord* plain = MakeImage(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(TextObjectsFlatten(plain, true), kStatusOk);
    EXPECT_TRUE(g_rendered.empty());
    Release(plain);
}

TEST_F(TextListTest, AFailedFlattenLeavesTheObjectsFloatingOverAnUnchangedImage)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 20, 30, 30});
    const TmmHandle before = image_->buffers[0].storeHandle;
    // A renders and B fails, so the failure comes when the flatten is half done. The hook's own
    // error code is passed on, and the equal store handle shows that the version taken for the
    // flatten was rolled back.
    g_renderFailAt = 1;
    EXPECT_EQ(TextObjectsFlatten(image_, true), -5);
    EXPECT_EQ(Texts(), (Strings{"A", "B"}));
    EXPECT_EQ(image_->buffers[0].storeHandle, before);

    // No undo version to be had: nothing is rendered, nothing dropped.
    g_rendered.clear();
    g_renderFailAt = -1;
    // A record without pixel buffers, for which no undo version can be made. The view's no-undo
    // flag lets the add succeed all the same, so that the flatten is the first step to fail.
    ImageRecord* bare = CreateImageRecord();
    ASSERT_NE(bare, nullptr);
    bare->height = 32;
    ViewContext bareView{};
    bareView.image = bare;
    bareView.offsetFlag = kViewModeNoUndo;
    ASSERT_EQ(TextObjectAdd(&bareView, Source("C", {0, 0, 5, 5})), kStatusOk);
    EXPECT_LT(TextObjectsFlatten(bare, true), 0);
    EXPECT_TRUE(g_rendered.empty());
    EXPECT_EQ(Texts(bare), (Strings{"C"}));
    FreeImageRecord(bare);
}

TEST_F(TextListTest, FlattenSelectedRendersOnlyThatObject)
{
    Add("A", {0, 0, 10, 10});
    Add("B", {20, 20, 30, 30});
    Add("C", {40, 40, 50, 50});
    EXPECT_EQ(TextObjectsFlattenSelected(image_, true), kStatusOk);  // nothing selected
    EXPECT_TRUE(g_rendered.empty());
    TextObjectsSelect(&view_, 1);
    ASSERT_EQ(TextObjectsFlattenSelected(image_, true), kStatusOk);
    ASSERT_EQ(g_rendered.size(), 1u);
    EXPECT_EQ(g_rendered[0].text, "B");
    EXPECT_EQ(Texts(), (Strings{"A", "C"}));
    EXPECT_EQ(Selected(), -1);

    // The last object goes with its list.
    TextObjectsClipToRect(image_, {0, 0, 12, 12});
    TextObjectsSelect(&view_, 0);
    ASSERT_EQ(TextObjectsFlattenSelected(image_, false), kStatusOk);
    EXPECT_EQ(image_->sideBlock, 0u);
}

TEST_F(TextListTest, StyleSettersActOnTheSelectedObjectElseOnTheDefault)
{
    // Pairs a setter with its getter. A getter given a null view reads the default object, which
    // lets the loop watch the default while an object is selected.
    struct Setter {
        const char* name;
        void (*set)(ViewContext*, int);
        int (*get)(const ViewContext*);
        int value;
    };
    const Setter setters[] = {
        {"bold", TextObjectsSetBold, TextObjectsGetBold, 1},
        {"italic", TextObjectsSetItalic, TextObjectsGetItalic, 1},
        {"underline", TextObjectsSetUnderline, TextObjectsGetUnderline, 1},
        {"alignment", TextObjectsSetAlignment, TextObjectsGetAlignment, kTextAlignRight},
    };
    Add("A", {0, 0, 10, 10});
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.name);
        const int defaultBefore = s.get(nullptr);
        TextObjectsSelect(&view_, 0);
        TextObjectList before;
        // The references are copied before the change because they can still be looked up once the
        // object is gone, when its pointer may no longer be followed.
        ASSERT_TRUE(TextObjectsGetList(image_, &before));
        const CTextObject* old = TextObjectsGetAt(image_, 0);
        surface_.drawn.clear();
        surface_.bands.clear();
        s.set(&view_, s.value);
        EXPECT_EQ(s.get(&view_), s.value);
        EXPECT_EQ(s.get(nullptr), defaultBefore);
        // A new object in the list; the old one, which no kept version
        // refers to (a style change takes none), is freed.
        EXPECT_NE(TextObjectsGetAt(image_, 0), old);
        EXPECT_EQ(TextObjectFind(before.objects[0]), nullptr);
        EXPECT_EQ(TextObjectsGetAt(image_, 0)->Text(), std::string("A"));
        EXPECT_EQ(surface_.drawn.size(), 1u);
        EXPECT_EQ(surface_.bands.size(), 1u);

        TextObjectsDeselect(&view_);
        // With nothing selected the same call changes the default object. The old default is put
        // back afterwards so that the later rows and their defaultBefore start from it.
        s.set(&view_, s.value);
        EXPECT_EQ(s.get(nullptr), s.value);
        s.set(nullptr, defaultBefore);
        EXPECT_EQ(s.get(&view_), defaultBefore);
    }
}

TEST_F(TextListTest, AnObjectIsFreedOnceNoListLiveOrKeptReachesIt)
{
    // Every commit over the selected object is a new object with an undo
    // version keeping the one before: all stay reachable by undo.
    Add("A", {0, 0, 10, 10});
    TextObjectsSelect(&view_, 0);
    // The selection stays on index 0 through the commits, so the four adds replace one another: A,
    // B, C and D are held by undo versions and E by the live list, five objects alive.
    for (const char* text : {"B", "C", "D", "E"})
        Add(text, {0, 0, 10, 10});
    EXPECT_EQ(TextObjectsAlive(), 5u);
    EXPECT_EQ(Texts(), Strings{"E"});
    // Edits that take no version leave nothing behind to keep.
    for (int k = 0; k < 10; ++k)
        TextObjectsSetBold(&view_, k % 2);
    EXPECT_EQ(TextObjectsAlive(), 5u);
    // Undo reaches every one of them still.
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Texts(), Strings{"D"});
    ASSERT_EQ(UndoStepVersion(image_, &changed, 0), kStatusOk);
    EXPECT_EQ(Texts(), Strings{"E"});
    // Versions dropped (the undo limit, a new change after undo): their
    // objects go at the next collection.
    ASSERT_EQ(ImgBufFreeOlderVersions(&image_->buffers[0]), 1);
    // Dropping versions does not by itself account for their objects; the collection looks for
    // references in live and kept lists and frees the four that have none left.
    TextObjectsCollect();
    EXPECT_EQ(TextObjectsAlive(), 1u);
    EXPECT_EQ(Texts(), Strings{"E"});
    // The image gone, nothing refers to the last one.
    Release(image_);
    // Cleared so that TearDown does not release the image a second time.
    image_ = nullptr;
    TextObjectsCollect();
    EXPECT_EQ(TextObjectsAlive(), 0u);
}

TEST_F(TextListTest, ColourFollowsTheForegroundByImageType)
{
    const std::array<std::uint8_t, 4> fore{10, 200, 30, 0};
    OptionsSetForeColor(fore);
    struct Case {
        const char* name;
        std::int16_t type;
        std::uint8_t grey;
        std::array<std::uint8_t, 3> rgb;
    };
    // Grey images take the grey value for the three channels, bitmaps turn it into white from 128
    // up and black from 127 down, and colour images take the foreground colour and ignore the grey
    // 100.
    const Case cases[] = {
        {"grey", kImageTypeGrey, 100, {100, 100, 100}},
        {"bitmap, light", kImageTypeBitmap, 128, {255, 255, 255}},
        {"bitmap, dark", kImageTypeBitmap, 127, {0, 0, 0}},
        {"colour", kImageTypeRgb, 100, {10, 200, 30}},
    };
    Add("A", {0, 0, 10, 10});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the type field changes and the pixels stay as they were, which is enough because
        // the colour choice looks at the type.
        image_->imageType = c.type;
        OptionsSetForeGray(c.grey);
        TextObjectsSelect(&view_, 0);
        TextObjectsSetColor(&view_);
        const CTextObject* o = TextObjectsGetAt(image_, 0);
        EXPECT_EQ((std::array<std::uint8_t, 4>{o->colour[0], o->colour[1], o->colour[2], o->colour[3]}),
                  (std::array<std::uint8_t, 4>{c.rgb[0], c.rgb[1], c.rgb[2], 0}));
        TextObjectsDeselect(&view_);
        TextObjectsSetColor(&view_);
        EXPECT_EQ(DefaultTextObject.colour[0], c.rgb[0]);
    }
    // While the edit box is open the default object takes the colour.
    image_->imageType = kImageTypeRgb;
    TextObjectsSelect(&view_, 0);
    // Set to 0 so that the 77 below can only come from the call made while the edit box is open.
    DefaultTextObject.colour[0] = 0;
    const CTextObject* before = TextObjectsGetAt(image_, 0);
    g_editBoxOpen = true;
    OptionsSetForeColor(std::array<std::uint8_t, 4>{77, 0, 0, 0});
    TextObjectsSetColor(&view_);
    EXPECT_EQ(DefaultTextObject.colour[0], 77);
    EXPECT_EQ(TextObjectsGetAt(image_, 0), before);
}

TEST_F(TextListTest, FontChoicesChangeTheSelectedObjectOnlyWhenSomethingChanged)
{
    Add("A", {0, 0, 10, 10});
    TextObjectsSelect(&view_, 0);
    const CTextObject* before = TextObjectsGetAt(image_, 0);
    // The same face and size as Source gave it, so the call reports 0 and the list keeps the very
    // same object.
    EXPECT_EQ(TextObjectsSetFontFromPanel(&view_, "Arial", 10), 0);
    EXPECT_EQ(TextObjectsGetAt(image_, 0), before);
    TextObjectList list;
    ASSERT_TRUE(TextObjectsGetList(image_, &list));
    const TextObjectRef first = list.objects[0];
    EXPECT_EQ(TextObjectsSetFontFromPanel(&view_, "Arial", 14), 1);
    EXPECT_EQ(TextObjectsGetAt(image_, 0)->font.logFont.height, -14);
    // No kept version refers to the object as it was: it is freed.
    EXPECT_EQ(TextObjectFind(first), nullptr);
    // No dialog to run: nothing chosen, nothing changed.
    const CTextObject* now = TextObjectsGetAt(image_, 0);
    EXPECT_EQ(TextObjectsChooseFont(&view_), 0);
    EXPECT_EQ(TextObjectsGetAt(image_, 0), now);
    // A dialog that is accepted gives the object a new font, measured and
    // repainted; a cancelled one leaves the very same object.
    static int accept;
    TextObjectPorts& hooks = ToolsLayer().text;
    hooks.fontDialog = [](FontDialogRecord& record, int*, int*) {
        // 200 tenths are 20 points, which gives the font height of -20 checked below. The record
        // is filled in even when the dialog is cancelled, so the caller must look at the result
        // before using it.
        record.pointSizeTenths = 200;
        record.font.face = "Georgia";
        return accept;
    };
    accept = 0;
    EXPECT_EQ(TextObjectsChooseFont(&view_), 0);
    EXPECT_EQ(TextObjectsGetAt(image_, 0), now);
    accept = 1;
    surface_.bands.clear();
    ASSERT_TRUE(TextObjectsGetList(image_, &list));
    const TextObjectRef second = list.objects[0];
    EXPECT_EQ(TextObjectsChooseFont(&view_), 1);
    EXPECT_NE(TextObjectsGetAt(image_, 0), now);
    EXPECT_EQ(TextObjectsGetAt(image_, 0)->font.logFont.face, "Georgia");
    EXPECT_EQ(TextObjectsGetAt(image_, 0)->font.logFont.height, -20);
    EXPECT_EQ(TextObjectFind(second), nullptr);
    EXPECT_EQ(surface_.bands.size(), 1u);
    // Without a selection the default object takes the font.
    TextObjectsDeselect(&view_);
    EXPECT_EQ(TextObjectsSetFontFromPanel(&view_, "Courier New", 12), 1);
    EXPECT_EQ(DefaultTextObject.font.logFont.face, "Courier New");
}

TEST_F(TextListTest, StartUpGivesTheDefaultObjectItsFontAndUndoNarrowsToTheChangedObjects)
{
    TextObjectsStartup();
    EXPECT_EQ(DefaultTextObject.font.logFont.face, "Times New Roman");
    EXPECT_EQ(DefaultTextObject.font.logFont.height, -18);
    EXPECT_EQ(DefaultTextObject.alignment, kTextAlignLeft);
    Add("A", {3, 4, 5, 6});
    Rect16 changed;
    // Undoing the first add goes from a list with A to no list at all, so the diff runs with one
    // side missing. The box {3, 4, 5, 6} grown by 7 gives {-4, -3, 12, 13}.
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    // Not the whole image: the object's box with the band of its handles.
    EXPECT_EQ(changed, (Rect16{3 - kTextHandleSize - 1, 4 - kTextHandleSize - 1, 5 + kTextHandleSize + 1,
                               6 + kTextHandleSize + 1}));
}

TEST_F(TextListTest, ASavedListIsRestoredIntoACopyAndFlattenedThereWithUndo)
{
    Add("A", {0, 0, 10, 10});
    EXPECT_TRUE(TextObjectsExist(image_));
    // Sized from the image's own side block, the smallest buffer known here to hold the list.
    std::vector<std::uint8_t> block(image_->sideBlockSize);
    ASSERT_EQ(TextObjectsSave(image_, block), kStatusOk);
    ImageRecord* copy = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(TextObjectsRestore(copy, block, true), kStatusOk);
    EXPECT_EQ(Texts(copy), (Strings{"A"}));
    ASSERT_EQ(TextObjectsFlatten(copy, true), kStatusOk);
    EXPECT_FALSE(TextObjectsExist(copy));
    EXPECT_EQ(UndoCanUndo(copy), 1);  // flattened with undo
    Release(copy);
}

// After a transform of the whole picture each box moves with the picture
// under its middle and scales with it; the font keeps its size on the
// picture; the objects an undo version kept are left as they were.
TEST_F(TextListTest, ObjectsFollowAWholePictureTransform)
{
    // The creation height is checked because the font scales with image height over creation
    // height. It must change by the height ratio divided by the picture's scale: 64 * 2 / 2 = 64
    // when resampled to double, but 64 * 2 / 1 = 128 when only the canvas doubles.
    struct Case {
        const char* name;
        int oldWidth, oldHeight, newWidth, newHeight;
        TransformGeometry geometry;
        Rect16 box;
        int creationHeight;
    };
    // Scales count in 256ths, so 512 doubles, and angles in tenths of a degree, so 900 is a
    // quarter turn. A centre of 64 becomes 64 * 8 - 4 = 508, which is eight times 63.5, the middle
    // between pixels 0 and 127.
    const auto geometry = [](Rect16 source, int w, int h, int scale, std::int16_t angle, int centreX, int centreY) {
        TransformGeometry g;
        g.sourceRect = source;
        g.destinationRect = {0, 0, w, h};
        g.centreX = centreX * 8 - 4;
        g.centreY = centreY * 8 - 4;
        g.scaleX = g.scaleY = scale;
        g.angle = angle;
        return g;
    };
    // The box {10, 10, 20, 30} has its middle at (15, 20). The larger canvas shifts that by 32 to
    // (47, 52), giving {42, 42, 52, 62}. The clockwise turn sends it to (32 - 20, 15) = (12, 15),
    // and the box keeps its 10 by 20 shape upright: {7, 5, 17, 25}.
    const Case cases[] = {
        {"resampled to twice the size", 64, 64, 128, 128, geometry({0, 0, 64, 64}, 128, 128, 512, 0, 64, 64),
         {20, 20, 40, 60}, 64},
        {"a centred canvas twice the size", 64, 64, 128, 128, geometry({0, 0, 64, 64}, 128, 128, 256, 0, 64, 64),
         {42, 42, 52, 62}, 128},
        {"a quarter turn clockwise", 64, 32, 32, 64, geometry({0, 0, 64, 32}, 32, 64, 256, 900, 16, 32),
         {7, 5, 17, 25}, 128},
        // 170/256 is the scale's record; the picture is two thirds exactly.
        {"resampled to two thirds", 1200, 900, 800, 600, geometry({0, 0, 1200, 900}, 800, 600, 170, 0, 400, 300),
         {200, 200, 400, 300}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextObjectsShutdown();
        if (image_->sideBlock) {
            BlockFree(image_->sideBlock);
            image_->sideBlock = 0;
        }
        image_->width = static_cast<std::uint16_t>(c.oldWidth);
        image_->height = static_cast<std::uint16_t>(c.oldHeight);
        // The large picture gets a large box so that rounding shows: a width of 300 times 2/3 is
        // 200, while 300 * 170 / 256 is just over 199.
        const Rect16 added = c.oldWidth == 1200 ? Rect16{300, 300, 600, 450} : Rect16{10, 10, 20, 30};
        Add("A", added);
        TextObjectList before;
        ASSERT_TRUE(TextObjectsGetList(image_, &before));
        // The transform takes its undo version first: it keeps the list as it was.
        ASSERT_EQ(UndoBeginChange(image_, 0, image_->buffers[0].modeCode & 0x0F, true), kStatusOk);
        image_->width = static_cast<std::uint16_t>(c.newWidth);
        image_->height = static_cast<std::uint16_t>(c.newHeight);
        TextObjectsFollowTransform(image_, c.oldWidth, c.oldHeight, c.geometry);
        const CTextObject* now = TextObjectsGetAt(image_, 0);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->box, c.box);
        EXPECT_EQ(now->imageHeightAtCreation, c.creationHeight);
        const CTextObject* kept = TextObjectFind(before.objects[0]);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->box, added);
        EXPECT_EQ(kept->imageHeightAtCreation, 64);
    }
    // The buffers were made for 64 by 64 and never resized, so the record is made to match them
    // again before TearDown releases the image.
    image_->width = image_->height = 64;
}

}  // namespace

}  // namespace text_object_list_test
