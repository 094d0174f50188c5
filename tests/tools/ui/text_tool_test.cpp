/*
 * Tests the text tool on three levels: the geometry of boxes and zoom, mouse gestures on a real
 * image record with a fake drawing surface, and the rendering of text into stored pixels. In the
 * gesture tests, Add places text objects, Mouse and Drag feed the tool presses, moves and
 * releases, and BoxAt, Selected and Undo look at the outcome. The rendering tests fill a plane
 * with one value, render one object and count how the pixels changed. Objects, tool state and
 * hooks are global, so the gesture fixture resets them before and after each test.
 */
#include "tools/ui/text_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/floating_piece.h"
#include "document/mouse_codes.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "platform/resource_table.h"
#include "platform/strings.h"
#include "tests/document/storage_fixture.h"
#include "tests/support/fake_sinks.h"
#include "tests/tools/fake_text_surface.h"
#include "document/ports.h"
#include "tools/ports.h"
#include "tools/text_object_list.h"
#include "tools/ui/text_render.h"
#include "core/ui_state.h"
#include "store/plane_access.h"

namespace text_tool_test {

namespace {

constexpr int kImageWidth = 200, kImageHeight = 150;

// The box's own area counts left and top as inside, right and bottom as outside. Around it the
// handles reach from x 14 to 66 and from y 24 to 56, so 13 and 67 miss. The right-hand corners
// begin only past the right line: (60, 50) is still edge, while (66, 56) is a corner.
TEST(TextBoxHitZone, ThePointsAroundABoxFallInTheirZones)
{
    const Rect16 box{20, 30, 60, 50};
    struct Case {
        Point16 point;
        int zone;
    };
    const Case cases[] = {
        {{20, 30}, kZoneText},       {{59, 49}, kZoneText},        {{40, 40}, kZoneText},
        {{14, 24}, kZoneTopLeft},    {{19, 29}, kZoneTopLeft},     {{61, 24}, kZoneTopRight},
        {{66, 56}, kZoneBottomRight}, {{14, 51}, kZoneBottomLeft},
        // The right and bottom lines themselves are edge band.
        {{60, 40}, kZoneEdge},       {{40, 50}, kZoneEdge},        {{60, 50}, kZoneEdge},
        {{40, 26}, kZoneEdge},       {{15, 40}, kZoneEdge},
        {{13, 40}, kZoneOutside},    {{40, 57}, kZoneOutside},     {{67, 40}, kZoneOutside},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextBoxHitZone(box, c.point), c.zone) << c.point.x << "," << c.point.y;
}

TEST(TextToolMapping, WindowAndImageRectanglesFollowZoomAndScroll)
{
    // The visible rectangle is in zoomed pixels, so the scroll offset is added before dividing by
    // the zoom: left is (0 + 10) / 2 = 5 and right is (21 + 10) / 2 = 15.5, rounded up to 16. The
    // way back gives 16 * 2 - 10 = 22, not 21, because rounding outward may widen a rectangle but
    // never cut it.
    ViewContext view{};
    view.zoomNumerator = 2;
    view.zoomDenominator = 1;
    view.visible = Rect16{10, 4, 110, 104};
    // Left and top truncate, right and bottom round up.
    EXPECT_EQ(TextWindowToImage(&view, Rect16{0, 0, 21, 11}), (Rect16{5, 2, 16, 8}));
    EXPECT_EQ(TextImageToWindow(&view, Rect16{5, 2, 16, 8}), (Rect16{0, 0, 22, 12}));
    view.zoomNumerator = 1;
    view.zoomDenominator = 2;
    view.visible = Rect16{0, 0, 100, 100};
    EXPECT_EQ(TextWindowToImage(&view, Rect16{3, 3, 7, 7}), (Rect16{6, 6, 14, 14}));
}

class TextToolTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        TextObjectResetForTests();
        TextToolResetForTests();
        TextObjectsShutdown();
        ToolsLayer().text = {};
        ToolsLayer().shapes = {};
        ToolsLayer().shapes.repaintImage = [this](const ImageRecord*, const Rect16* r) {
            // Only repaints limited to a rectangle are counted; a call with a null rectangle
            // leaves the count alone.
            repaints_ += r ? 1 : 0;
        };
        // Lets an undo step report the area of the text objects it changed. It is set after the
        // base SetUp, and before any test adds an object or takes an undo step.
        DocumentEngine().undo.sideBlockChanged = &TextObjectsUndoDiffRect;
        TextObjectsSetSurface(&surface_);
        image_ = MakeImage(8, kImageTypeGrey, kImageWidth, kImageHeight);
        ASSERT_NE(image_, nullptr);
        view_.image = image_;
        view_.zoomNumerator = 1;
        view_.zoomDenominator = 1;
        view_.visible = Rect16{0, 0, kImageWidth, kImageHeight};
    }
    void TearDown() override
    {
        // The tool is reset while the image it worked on still exists. The image may be null here
        // if SetUp stopped at its assertion.
        TextToolResetForTests();
        if (image_)
            Release(image_);
        TextObjectsShutdown();
        TextObjectResetForTests();
        ToolsLayer().text = {};
        ToolsLayer().shapes = {};
        StorageTest::TearDown();
    }

    void Add(const char* text, Rect16 box, bool locked = false)
    {
        CTextObject o;
        o.SetText(text);
        o.SetBox(box);
        o.SetFont("Arial", 10);
        // The font is scaled by the image's height against this one, so equal heights leave the
        // scale at 1.
        o.imageHeightAtCreation = kImageHeight;
        o.locked = locked ? 1 : 0;
        ASSERT_EQ(TextObjectAdd(&view_, o), kStatusOk);
    }
    int Mouse(int message, int x, int y) { return TextToolMouse(&view_, message, x, y); }
    // Returns what the press returned: 1 if it began a drag, 0 if it did not. The tool sees a move
    // to the halfway point first, so each drag has an intermediate step before it reaches its end.
    int Drag(Point16 from, Point16 to)
    {
        const int pressed = Mouse(kMousePress, from.x, from.y);
        Mouse(kMouseMove, (from.x + to.x) / 2, (from.y + to.y) / 2);
        Mouse(kMouseMove, to.x, to.y);
        Mouse(kMouseRelease, to.x, to.y);
        return pressed;
    }
    Rect16 BoxAt(int index) const
    {
        const CTextObject* o = TextObjectsGetAt(image_, index);
        // The box of -1s matches none that a test expects, so a missing object fails the
        // comparison instead of crashing it.
        return o ? o->box : Rect16{-1, -1, -1, -1};
    }
    int Selected() const
    {
        TextObjectList list;
        // -99 means that the image has no list, which keeps it apart from -1, a list with nothing
        // selected.
        return TextObjectsGetList(image_, &list) ? list.selected : -99;
    }
    void Undo()
    {
        Rect16 changed;
        ASSERT_GE(UndoStepVersion(image_, &changed, kUndoCommandUndo), 0);
    }

    ImageRecord* image_ = nullptr;
    ViewContext view_{};
    FakeTextSurface surface_;
    FakeMessageSink messages_;
    int repaints_ = 0;
};

TEST_F(TextToolTest, AClickOnAnObjectSelectsItWithHandlesAndIsNoDrag)
{
    Add("one", {20, 20, 80, 60});
    Add("two", {100, 20, 160, 60});
    // Drawing caused by adding the objects is dropped, so that the count below belongs to the
    // press alone.
    surface_.xors.clear();
    EXPECT_EQ(Mouse(kMousePress, 120, 30), 0);
    EXPECT_EQ(Selected(), 1);
    // The hatched bands and corner squares of the handles.
    EXPECT_EQ(surface_.xors.size(), 8u);
    EXPECT_EQ(Mouse(kMouseRelease, 120, 30), 0);
    // A press on empty canvas drops the selection and starts a band.
    EXPECT_EQ(Mouse(kMousePress, 10, 100), 1);
    EXPECT_EQ(Selected(), -1);
    Mouse(kMouseRelease, 10, 100);
}

TEST_F(TextToolTest, TheEdgeBandMovesTheSelectedObjectAndUndoPutsItBack)
{
    Add("move", {20, 20, 80, 60});
    Mouse(kMousePress, 30, 30);
    Mouse(kMouseRelease, 30, 30);
    ASSERT_EQ(Selected(), 0);
    // The press at x 17 lies in the edge band, three pixels left of the box, and that band can be
    // gripped only because the click before selected the object. The drag is 10 across and 15
    // down, and all four sides move by it.
    EXPECT_EQ(Drag({17, 40}, {27, 55}), 1);
    EXPECT_EQ(BoxAt(0), (Rect16{30, 35, 90, 75}));
    EXPECT_GT(repaints_, 0);
    EXPECT_EQ(image_->modified, 1);
    Undo();
    EXPECT_EQ(BoxAt(0), (Rect16{20, 20, 80, 60}));
}

TEST_F(TextToolTest, AMovedBoxKeepsItsCentreOnTheImage)
{
    Add("far", {20, 20, 80, 60});
    Mouse(kMousePress, 30, 30);
    Mouse(kMouseRelease, 30, 30);
    // Dragged far right and down: the centre stops on the image's edges.
    Drag({17, 40}, {190, 200});
    const Rect16 box = BoxAt(0);
    EXPECT_EQ((box.left + box.right) / 2, kImageWidth);
    EXPECT_EQ((box.top + box.bottom) / 2, kImageHeight);
    EXPECT_EQ(box.Width(), 60);
    EXPECT_EQ(box.Height(), 40);
}

TEST_F(TextToolTest, ACornerResizesButNeverBelowTwelvePixels)
{
    Add("size", {40, 40, 100, 90});
    Mouse(kMousePress, 50, 50);
    Mouse(kMouseRelease, 50, 50);
    // The bottom-right corner grows the box.
    Drag({102, 92}, {130, 110});
    EXPECT_EQ(BoxAt(0), (Rect16{40, 40, 130, 110}));
    // The top-left corner pushed past the opposite one stops 12 short of it.
    Drag({37, 37}, {200, 149});
    EXPECT_EQ(BoxAt(0), (Rect16{118, 98, 130, 110}));
    // One undo takes back the second drag only, since each drag is a step of its own.
    Undo();
    EXPECT_EQ(BoxAt(0), (Rect16{40, 40, 130, 110}));
}

TEST_F(TextToolTest, ALockedObjectSaysSoAndStaysWhereItIs)
{
    Add("fixed", {20, 20, 80, 60}, true);
    Mouse(kMousePress, 30, 30);
    Mouse(kMouseRelease, 30, 30);
    messages_.shown.clear();
    Drag({17, 40}, {40, 60});
    EXPECT_EQ(BoxAt(0), (Rect16{20, 20, 80, 60}));
    // The drag sends two moves and a release, yet the message must come once.
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, LoadResString(rid::str::kTextLocked));
    // Without moving the mouse there is nothing to say.
    messages_.shown.clear();
    Mouse(kMousePress, 17, 40);
    Mouse(kMouseRelease, 17, 40);
    EXPECT_TRUE(messages_.shown.empty());
}

TEST_F(TextToolTest, ABandSmallerThanTwelvePixelsBothWaysIsRefused)
{
    struct Case {
        Point16 to;
        bool refused;
    };
    // 0 x 0 and 11 x 11 are too small; 20 x 8 is enough (one way suffices).
    const Case cases[] = {{{50, 50}, true}, {{61, 61}, true}, {{70, 58}, false}};
    for (const Case& c : cases) {
        messages_.shown.clear();
        Drag({50, 50}, c.to);
        // The text is compared too, so that some other message is not mistaken for the refusal.
        const bool said = !messages_.shown.empty() &&
                          messages_.shown.back().text == LoadResString(rid::str::kTextBoxTooSmall);
        EXPECT_EQ(said, c.refused) << c.to.x << "," << c.to.y;
        // Even the accepted band creates no object by itself.
        EXPECT_FALSE(TextObjectsExist(image_));
    }
}

TEST_F(TextToolTest, ANinthObjectIsRefused)
{
    for (int k = 0; k < kTextObjectsMax; ++k)
        Add("x", {static_cast<std::int16_t>(k * 20), 0, static_cast<std::int16_t>(k * 20 + 15), 10});
    messages_.shown.clear();
    // The band is 100 by 60, well over the minimum size, so a refusal can only be about the number
    // of objects.
    Drag({20, 60}, {120, 120});
    ASSERT_FALSE(messages_.shown.empty());
    EXPECT_EQ(messages_.shown.back().text, UiStatusErrorText(kStatusTooManyTextObjects, kStatusTooManyTextObjects));
    // The refusal must come before an edit box is opened, or the user would type text that cannot
    // be kept.
    EXPECT_EQ(TextEditBoxGet(), 0);
}

TEST(TextMaskErode, EdgePixelsTakeTheMeanOfTheirNeighbours)
{
    TextMask mask;
    mask.width = 5;
    mask.height = 3;
    // A run of ink three wide across the middle row.
    mask.bytes = {0, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0};
    TextMaskErodeEdges(&mask);
    // Middle of the run: two ink neighbours out of four; ends: one.
    EXPECT_EQ(mask.bytes[7], 255 / 2 & 255);
    EXPECT_EQ(mask.bytes[6], 63);
    EXPECT_EQ(mask.bytes[8], 63);
    // This pixel lies directly above the run and stays empty, so the pass softens ink without
    // spreading it.
    EXPECT_EQ(mask.bytes[1], 0);
}

class TextRenderTest : public StorageTest {
protected:
    void TearDown() override
    {
        if (image_)
            Release(image_);
        StorageTest::TearDown();
    }
    // The plane has to be selected before the write, which acts on the selected plane. The data is
    // packed without row padding, and the height is passed before the width.
    Status FillPlane(ImageRecord* image, std::uint8_t value)
    {
        const ImageBuffer& b = image->buffers[0];
        const std::vector<std::uint8_t> data(std::size_t{b.width} * b.height, value);
        if (Status s = TmmSelectPlane(b.storeHandle); s < 0)
            return s;
        return TmmWriteMasked(data.data(), 0, 0, b.height, b.width, 1);
    }
    std::vector<std::uint8_t> Grey() const
    {
        const ImageBuffer& b = image_->buffers[0];
        std::vector<std::uint8_t> out(std::size_t{b.width} * b.height);
        // EXPECT is used because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(out.data(), 0, 0, b.height, b.width, 1), kStatusOk);
        return out;
    }
    ImageRecord* image_ = nullptr;
};

TEST_F(TextRenderTest, TheTextGoesIntoItsBoxInItsColourAndNowhereElse)
{
    image_ = MakeImage(8, kImageTypeGrey, 80, 50);
    ASSERT_NE(image_, nullptr);
    ASSERT_EQ(FillPlane(image_, 200), kStatusOk);
    for (int smooth = 0; smooth <= 1; ++smooth) {
        CTextObject o;
        o.SetText("HM");
        o.SetFont("Arial", 24);
        o.imageHeightAtCreation = 50;
        o.colour[0] = o.colour[1] = o.colour[2] = 40;
        o.smoothEdges = smooth;
        o.SetBox(Rect16{10, 10, 60, 40});
        // Filled again on each pass, so that ink from the hard-edged pass is not counted in the
        // smoothed one.
        ASSERT_EQ(FillPlane(image_, 200), kStatusOk);
        ASSERT_EQ(RenderTextObject(image_, nullptr, o), kStatusOk);
        const std::vector<std::uint8_t> grey = Grey();
        int ink = 0, between = 0, outside = 0;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x) {
                const std::uint8_t v = grey[static_cast<std::size_t>(y) * 80 + x];
                // Pixels outside the box must be untouched. Inside, 40 is full ink, 200 is
                // background, and anything else is a blend of the two.
                if (!o.box.Contains(x, y))
                    outside += v != 200;
                else if (v == 40)
                    ++ink;
                else if (v != 200)
                    ++between;
            }
        EXPECT_GT(ink, 40) << smooth;
        EXPECT_EQ(outside, 0) << smooth;
        // Hard edges without smoothing; softened ones with it.
        if (smooth)
            EXPECT_GT(between, 0);
        else
            EXPECT_EQ(between, 0);
    }
}

TEST_F(TextRenderTest, AnIndexedImageTakesTheNearestPaletteEntryWithoutMixing)
{
    image_ = MakeImage(8, kImageTypeIndexed, 60, 40);
    ASSERT_NE(image_, nullptr);
    for (int k = 0; k < kPaletteEntries; ++k)
        for (int c = 0; c < 3; ++c)
            image_->palette[k][c] = 255;  // white everywhere but two entries
    image_->colourCount = kPaletteEntries;
    image_->palette[3][0] = 0, image_->palette[3][1] = 0, image_->palette[3][2] = 0;
    // The nearest entry to the text's (200, 0, 0): its squared distance is 100 + 100 + 400 = 600,
    // against 40000 for the black entry 3 and far more for white.
    image_->palette[7][0] = 190, image_->palette[7][1] = 10, image_->palette[7][2] = 20;
    ASSERT_EQ(FillPlane(image_, 3), kStatusOk);
    CTextObject o;
    o.SetText("HM");
    o.SetFont("Arial", 20);
    o.imageHeightAtCreation = 40;
    o.colour[0] = 200, o.colour[1] = 0, o.colour[2] = 0;
    // Smoothing is switched on deliberately, since blending two palette indices would give a
    // number for an unrelated colour.
    o.smoothEdges = 1;
    o.SetBox(Rect16{5, 5, 55, 35});
    ASSERT_EQ(RenderTextObject(image_, nullptr, o), kStatusOk);
    int ink = 0, other = 0;
    for (std::uint8_t v : Grey()) {
        // Index 3 is the background and 7 the ink; any other index would mean that the indices
        // were mixed.
        ink += v == 7;
        other += v != 7 && v != 3;
    }
    EXPECT_GT(ink, 30);
    EXPECT_EQ(other, 0);
}

TEST_F(TextRenderTest, AFloatingPieceGoesDownFirstAndTheTextLandsOverIt)
{
    image_ = MakeImage(8, kImageTypeGrey, 80, 50);
    ASSERT_NE(image_, nullptr);
    ASSERT_EQ(FillPlane(image_, 200), kStatusOk);
    // A piece of 90s floating over the left half: lifted from a selection
    // and filled, then moved up to the image's top-left corner.
    ASSERT_NE(SelectionEnsureMask(image_), 0u);
    // The bounds decide what is lifted: 40 by 40 pixels from (20, 10), which is the size the later
    // check of the piece relies on.
    image_->buffers[0].bounds = Rect16{20, 10, 60, 50};
    ASSERT_EQ(ImageMakeFloating(image_, kFloatCodeSingle, kFloatLiftCopy, 0), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(image_));
    ImageBuffer& piece = image_->buffers[1];
    {
        const std::vector<std::uint8_t> nineties(std::size_t{piece.width} * piece.height, 90);
        ASSERT_GE(TmmSelectPlane(piece.storeHandle), 0);
        ASSERT_EQ(TmmWriteMasked(nineties.data(), 0, 0, piece.height, piece.width, 1), kStatusOk);
    }
    // Moving the piece away from where it was lifted shows that it is put down at its own position
    // and not at its source.
    piece.x = 0;
    piece.y = 0;
    SelectionActivate(image_);

    CTextObject o;
    o.SetText("HM");
    o.SetFont("Arial", 24);
    o.imageHeightAtCreation = 50;
    o.colour[0] = o.colour[1] = o.colour[2] = 40;
    o.SetBox(Rect16{10, 5, 60, 40});
    ASSERT_EQ(RenderTextObject(image_, nullptr, o), kStatusOk);

    // The piece is in the pixels under the text, and gone; nothing is selected.
    EXPECT_FALSE(ImageHasFloating(image_));
    EXPECT_EQ(image_->currentPlane, kPlaneImage);
    EXPECT_FALSE(HasSelection(image_));
    const std::vector<std::uint8_t> grey = Grey();
    int ink = 0, pieceShown = 0, wrong = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x) {
            const std::uint8_t v = grey[static_cast<std::size_t>(y) * 80 + x];
            const bool inPiece = x < 40 && y < 40;
            // Ink is tested first because the text box overlaps the piece. Smoothing is not
            // requested, so a softened pixel would match neither 90 nor 200 and count as wrong.
            if (o.box.Contains(x, y) && v == 40)
                ++ink;
            else if (inPiece)
                pieceShown += v == 90, wrong += v != 90;
            else
                wrong += v != 200;
        }
    EXPECT_GT(ink, 40);
    // The piece covers 1600 pixels and the text box overlaps 30 by 35 = 1050 of them, so at least
    // 550 always show; more than 800 means that the piece is visible between the letters too.
    EXPECT_GT(pieceShown, 800);
    EXPECT_EQ(wrong, 0);
    // The selection covers the whole image: every mask byte is 255.
    std::vector<std::uint8_t> mask(80 * 50);
    ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(image_->buffers[0].storeHandle + 7)), 0);
    ASSERT_EQ(TmmReadRect(mask.data(), 0, 0, 50, 80), kStatusOk);
    EXPECT_TRUE(std::all_of(mask.begin(), mask.end(), [](std::uint8_t m) { return m == 255; }));
    // TearDown releases only the image, so the mask made at the start is freed here.
    SelectionFreeMask(image_);
}

TEST_F(TextRenderTest, TheFontFollowsTheImagesHeightSinceTheObjectWasMade)
{
    CTextObject o;
    o.SetText("H");
    o.SetFont("Arial", 10);
    o.imageHeightAtCreation = 50;
    o.SetBox(Rect16{0, 0, 60, 60});
    TextMask small, large;
    // The object was made at image height 50, so this mask has the font at its own size, and the
    // one for height 100 has it doubled.
    ASSERT_TRUE(TextGlyphMask(o, 50, &small));
    ASSERT_TRUE(TextGlyphMask(o, 100, &large));
    // Counts the rows that hold any ink, which measures the height of the letter whatever the size
    // of the mask around it.
    const auto inkRows = [](const TextMask& m) {
        int rows = 0;
        for (int y = 0; y < m.height; ++y) {
            bool any = false;
            for (int x = 0; x < m.width; ++x)
                any = any || m.bytes[static_cast<std::size_t>(y) * m.width + x] != 0;
            rows += any;
        }
        return rows;
    };
    const int a = inkRows(small), b = inkRows(large);
    ASSERT_GT(a, 3);
    // Twice the image height, about twice the letter's height.
    EXPECT_GE(b, 2 * a - 2);
    EXPECT_LE(b, 2 * a + 2);
}

}  // namespace

}  // namespace text_tool_test
