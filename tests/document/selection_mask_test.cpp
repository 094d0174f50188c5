/*
 * Runs the selection code against a real tile store and records what it asks of the screen and the
 * timer. The fixture starts a store, makes images with an 8-bit mask plane, and installs a
 * recording view that the marquee draws into. A typical test writes a mask, shrinks the bounds to
 * it, makes a view at some zoom, then builds or draws and compares the result with an answer
 * worked out by brute force or by hand. The view that was made current last supplies the zoom for
 * a build, so the view must come before the build. One mask record is locked at a time, so a
 * pointer into one holds until the next lock or unlock.
 */
#include "document/selection_mask.h"
#include "document/ports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/image_record.h"
#include "core/option_record.h"
#include "core/progress.h"
#include "tests/support/allocation_limit.h"
#include "core/ui_state.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

namespace selection_mask_test {

namespace {

// Counts every timer call the selection makes on the main window.
class TimerRecorder final : public UiView {
public:
    // Installs itself and keeps the view it displaced, which the destructor puts back. Recorders
    // therefore have to end in the reverse order of their creation; a local variable in a test
    // does that by itself.
    TimerRecorder() : previous_(UiSetView(this)) {}
    ~TimerRecorder() override { UiSetView(previous_); }
    void setSystemCursor(UiSystemCursor) override {}
    bool setResourceCursor(std::uint32_t) override { return true; }
    void refreshPointer() override {}
    void enableWindow(UiWindow, bool) override {}
    void setTimer(UiWindow window, std::uint16_t id, std::uint16_t ms) override
    {
        // Window, id and milliseconds are written in that order, so a start on window 77 with id
        // 769 and 250 ms reads "set 77 769 250". The tests compare these strings literally.
        log.push_back("set " + std::to_string(window) + " " + std::to_string(id) + " " + std::to_string(ms));
        running.insert(id);
    }
    void killTimer(UiWindow window, std::uint16_t id) override
    {
        log.push_back("kill " + std::to_string(window) + " " + std::to_string(id));
        running.erase(id);
    }
    void beep() override {}
    int lastFileError() override { return 0; }

    std::vector<std::string> log;
    // Timer ids started and not yet killed. A set hides a second start of the same id, so tests
    // look at the log when the number of calls matters.
    std::set<std::uint16_t> running;

private:
    UiView* previous_;
};

// Records what the marquee asks of the view; the ants are the set bits of the
// tiles that were blitted, in window coordinates.
class RecordingView final : public MarqueeView {
public:
    // One rectangle-form draw: the frame in window coordinates, the pen mode, and the dash step it
    // was drawn at.
    struct Frame {
        Rect16 rect;
        int mode;
        int step;
    };
    void drawMarchingFrame(ViewContext*, const Rect16& rect, int mode, int step) override
    {
        if (countOnly)
            return;
        frames.push_back({rect, mode, step});
    }
    // Takes a copy of the bitmap description, because patternBlit gets just a position and has to
    // look up the ants in it. A frame must therefore come before its blits.
    bool patternFrame(ViewContext*, const MarqueeBitmapInfo& bitmap, int mode, int step) override
    {
        // Copied even while only counting, since the copy here is a plain assignment and needs no
        // list.
        bitmap_ = bitmap;
        if (!countOnly)
            patternModes.push_back({mode, step});
        return true;
    }
    void patternBlit(ViewContext*, int x, int y) override
    {
        // Counted before the early return, so tests that take the heap away can still see that
        // tiles were drawn.
        ++blits;
        if (countOnly)
            return;
        for (int dy = 0; dy < kMarqueeTileHeight; ++dy)
            for (int dx = 0; dx < kMarqueeTileWidth; ++dx) {
                // Turns a window position into a position in the bitmap, whose first pixel lies at
                // windowX, windowY. The highest bit of a byte is its leftmost pixel: px = 10 reads
                // byte 1 with mask 0x80 >> 2 = 0x20.
                const int px = x + dx - bitmap_.windowX, py = y + dy - bitmap_.windowY;
                if (bitmap_.bits[py * bitmap_.rowBytes + px / 8] & (0x80 >> (px % 8)))
                    ants.insert({x + dx, y + dy});
            }
    }
    void patternEnd(ViewContext*) override { ++ends; }
    bool floatingIsTracking() override { return tracking; }
    // Answers the mode it replaces, so the caller can put it back with a second swap; the
    // invalidate test checks that it does.
    int bandModeSwap(int mode) override
    {
        int before = bandMode;
        bandMode = mode;
        return before;
    }
    void bandDraw(ViewContext* view, const Rect16& rect) override
    {
        // Reads the animate word at the moment of the repaint, which shows whether the marquee was
        // switched off around it. The lock and unlock here leave no record locked, so the code
        // that asks for the repaint cannot rely on a lock held across this call.
        MaskRecord* m = MaskLock(view->image->mask);
        // While counting, an entry is added just if the reserved room holds it. The list then does
        // not grow, and the recorder itself needs no heap.
        if (!countOnly || repaints.size() < repaints.capacity())
            repaints.push_back({rect, bandMode, m ? m->animate : -1});
        MaskUnlock();
    }
    void membersInvalidate(ViewContext*, const Rect16& rect) override
    {
        if (!countOnly || told.size() < told.capacity())
            told.push_back(rect);
    }

    // A repaint with the state in force when it was asked for. An animate of -1 means that the
    // image had no mask record.
    struct Repaint {
        Rect16 rect;
        int bandMode;
        int animate;
    };
    std::vector<Frame> frames;
    std::vector<std::pair<int, int>> patternModes;
    // A set, so pixels covered by more than one blit count once. It grows over several draws until
    // a test clears it.
    std::set<std::pair<int, int>> ants;
    int blits = 0;
    int ends = 0;
    bool tracking = false;
    // Starts at 1 so that a swap to 0, and the swap back, can both be seen.
    int bandMode = 1;
    // Records only what fits without the heap (counts, and the lists as far
    // as they were reserved): for the tests that take the heap away.
    bool countOnly = false;
    std::vector<Repaint> repaints;
    std::vector<Rect16> told;

private:
    MarqueeBitmapInfo bitmap_{};
};

using Mask = std::vector<std::uint8_t>;  // rows x columns, one byte a pixel

// Fixture for the tests below: it owns the store's lifetime, the recording view and the list of
// images to release. Its helpers split the way to a marquee into steps (image, mask, view), so a
// test can leave one out or redo it.
class SelectionTest : public ::testing::Test {
protected:
    // 4096 KB selects the largest mask record; tests that need a smaller one start the store again
    // with less.
    void SetUp() override { StartStore(4096); }
    void TearDown() override
    {
        // Images go first, while the store and the registry they belong to are still up.
        DropImages();
        // The installed function captures this fixture, so leaving it in place would keep a
        // pointer to an object that is about to be destroyed.
        DocumentEngine().edit.marqueeView = {};
        SelectionResetForTests();
        // A test that broke the store has failed on its own checks.
        (void)TmmShutdown();
        // Several tests change the view flags; the defaults keep one test's flags from deciding
        // the draws of the next.
        OptionsInitDefaults();
    }

    // Gives back what each image holds in the selection code: deactivating drops its timer
    // reference, then its mask record is freed. The list is emptied as well, so a second call,
    // such as the one in TearDown after a restart, does not touch old records. With no images it
    // just shuts the registry down.
    void DropImages()
    {
        for (ImageRecord* r : records_) {
            SelectionDeactivate(r);
            SelectionFreeMask(r);
        }
        records_.clear();
        ImageRegistryShutdown();
    }

    // Restarts the store with the given memory setting, which decides the size of mask records.
    // With resetSelection false the selection keeps its own state across the restart, including a
    // record size already chosen. Images made earlier are gone afterwards. A failed ASSERT in here
    // leaves this helper, not the test that called it.
    void StartStore(std::uint16_t maximumKB, bool resetSelection = true)
    {
        DropImages();
        // Whatever the last test left, the store starts afresh.
        (void)TmmShutdown();
        TmmStartup settings;
        // The setting must be in place before the first mask record is made, because the size is
        // fixed at first use.
        settings.maximumKB = maximumKB;
        settings.spillCount = 0;
        settings.createSpillFiles = false;
        ASSERT_EQ(TmmInit(settings), kStatusOk);
        ImageRegistryInit();
        if (resetSelection)
            SelectionResetForTests();
        // Installed on each start. The cast gives the lambda the base pointer as its return type.
        DocumentEngine().edit.marqueeView = [this] { return static_cast<MarqueeView*>(&view_); };
    }

    // Makes an image with one 8-bit buffer in the store, its bounds covering everything. There is
    // no mask record yet, so HasSelection is still false. The image is entered in records_, which
    // is how it gets released later.
    ImageRecord* MakeImage(int width, int height)
    {
        ImageRecord* r = CreateImageRecord();
        EXPECT_NE(r, nullptr);
        // The store takes height before width, the reverse of this helper's own order.
        TmmHandle h = TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 0, 0, 8,
                                     0x81);
        EXPECT_GT(h, 0);
        r->width = static_cast<std::uint16_t>(width);
        r->height = static_cast<std::uint16_t>(height);
        r->currentPlane = kPlaneImage;
        ImageBuffer& b = r->buffers[0];
        b.storeHandle = h;
        b.width = r->width;
        b.height = r->height;
        b.depth = 8;
        b.bounds = Rect16{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
        records_.push_back(r);
        return r;
    }

    // Fills the mask plane, which is addressed as the image's store handle plus 7. The mask must
    // hold width x height bytes, one row after another. Neither the bounds nor an outline already
    // built changes, so a rebound or a reset has to follow before the new mask shows.
    void WriteMask(ImageRecord* r, const Mask& mask)
    {
        const ImageBuffer& b = r->buffers[0];
        // TmmWriteRect takes no handle and works on the selected plane, so the selection has to
        // come first; its answer is the handle now selected.
        ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), b.storeHandle + 7);
        // The rectangle is given as top, left, bottom, right.
        ASSERT_EQ(TmmWriteRect(mask.data(), 0, 0, b.height, b.width), kStatusOk);
    }

    // Reads the whole mask plane back. It uses EXPECT because gtest's ASSERT returns without a
    // value, which a function with a result cannot do.
    Mask ReadMask(ImageRecord* r)
    {
        const ImageBuffer& b = r->buffers[0];
        Mask mask(static_cast<std::size_t>(b.width) * b.height);
        EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), b.storeHandle + 7);
        EXPECT_EQ(TmmReadRect(mask.data(), 0, 0, b.height, b.width), kStatusOk);
        return mask;
    }

    // A current view of the whole zoomed image.
    ViewContext* MakeView(ImageRecord* r, int num, int den)
    {
        ViewContext* v = CreateViewContext(nullptr);
        EXPECT_NE(v, nullptr);
        // Starts every field from zero, so a test depends just on the fields set below. The cast
        // to void* tells the compiler that overwriting the object's bytes is intended.
        std::memset(static_cast<void*>(v), 0, sizeof(ViewContext));
        v->image = r;
        v->zoomNumerator = static_cast<std::int16_t>(num);
        v->zoomDenominator = static_cast<std::int16_t>(den);
        // Integer division drops a partial last pixel: 10 x 7 at 1:3 gives a client area of 3 x 2.
        // The clipping of the outline at the image edge depends on this rounding.
        v->clientWidth = static_cast<std::uint16_t>(r->width * num / den);
        v->clientHeight = static_cast<std::uint16_t>(r->height * num / den);
        // These are 16-bit signed values, so a zoomed size above 32767 does not fit; the test at
        // 16:1 sets its own visible part.
        v->visible = Rect16{0, 0, static_cast<std::int16_t>(v->clientWidth), static_cast<std::int16_t>(v->clientHeight)};
        v->displayMode = 129;
        // SelectionBuildOutline takes an image and no view, so the zoom it builds for comes from
        // the view made current here.
        SetCurrentViewContext(v);
        return v;
    }

    // Mask written, bounds shrunk to it, mask record made and reset.
    void Select(ImageRecord* r, const Mask& mask)
    {
        WriteMask(r, mask);
        // The rebound below resets the mask record, so the record has to exist by then.
        ASSERT_NE(SelectionEnsureMask(r), 0u);
        ASSERT_EQ(SelectionCommand(r, kSelectRebound), kStatusOk);
        ProgressUpdate(kProgressEnd, 0);
    }

    // One recorder for the whole test. Its lists run on across images and cases until the test
    // clears them.
    RecordingView view_;
    std::vector<ImageRecord*> records_;
};

// ---- plain reference of the outline ---------------------------------------------

struct Outline {
    // Size of the grid in cells. It covers the selection's bounds, not the whole image.
    int width = 0;
    int rows = 0;
    // Row after row, the kSpan flags of the sides on which a selected cell has no selected
    // neighbour. Zero stands both for an unselected cell and for a selected one with four selected
    // neighbours, since neither carries ants.
    std::vector<std::uint8_t> codes;  // per cell
    bool rect = false;
};

// Which cells of the bounds lie on the edge at 1:1 or above (one cell a pixel)
// or at 1:d (d x d pixels a cell, any selected pixel selects it), straight
// from the pixels.
Outline Reference(const Mask& mask, int w, const Rect16& bounds, int den, int clientW, int clientH)
{
    // Pixels outside the bounds count as unselected, so a selection that fills its bounds still
    // gets an edge all round.
    auto pixel = [&](int x, int y) {
        return x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom && mask[y * w + x] != 0;
    };
    // The first cell is rounded down and the end rounded up, so a cell touched by one pixel column
    // belongs to the grid. Bounds 4..10 at 1:3 give x0 = 1 and x1 = 12 / 3 = 4, which is cells 1,
    // 2 and 3.
    const int x0 = bounds.left / den, y0 = bounds.top / den;
    int x1 = (bounds.right + den - 1) / den, y1 = (bounds.bottom + den - 1) / den;
    // At a reduced zoom the end is rounded down instead once it reaches the client area's edge,
    // since a partial cell has no place in the window. With a right bound of 10 and a client width
    // of 3, x1 = 4 becomes 10 / 3 = 3.
    if (den > 1 && x1 >= clientW)
        x1 = bounds.right / den;
    if (den > 1 && y1 >= clientH)
        y1 = bounds.bottom / den;
    Outline o;
    o.width = x1 - x0;
    o.rows = y1 - y0;
    // Takes positions relative to the grid. Cells beyond it are unselected, so the grid's outer
    // cells get their edge flags.
    auto cell = [&](int cx, int cy) {
        if (cx < 0 || cy < 0 || cx >= o.width || cy >= o.rows)
            return false;
        // Back to image pixels: the cell covers den x den of them, and the first selected one
        // settles the answer.
        for (int y = (y0 + cy) * den; y < (y0 + cy + 1) * den; ++y)
            for (int x = (x0 + cx) * den; x < (x0 + cx + 1) * den; ++x)
                if (pixel(x, y))
                    return true;
        return false;
    };
    o.codes.assign(static_cast<std::size_t>(o.width) * o.rows, 0);
    // Compares each selected cell with its four direct neighbours; diagonal ones play no part, so
    // pixels that touch at a corner keep all their edges.
    for (int cy = 0; cy < o.rows; ++cy)
        for (int cx = 0; cx < o.width; ++cx)
            if (cell(cx, cy))
                o.codes[cy * o.width + cx] = static_cast<std::uint8_t>(
                    (cell(cx - 1, cy) ? 0 : kSpanLeft) | (cell(cx + 1, cy) ? 0 : kSpanRight)
                    | (cell(cx, cy - 1) ? 0 : kSpanTop) | (cell(cx, cy + 1) ? 0 : kSpanBottom));
    // Only the rows read for the grid's cells can clear the rectangle form.
    o.rect = true;
    // Rows of a cell that was cut off are left out, while columns run over the full bounds. With
    // rows 1..7 at 1:3 in an image 7 high, y1 is 2 and rows 1 to 5 are read; a gap in row 6 would
    // not clear the flag.
    for (int y = std::max<int>(bounds.top, y0 * den); y < std::min<int>(bounds.bottom, y1 * den); ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            if (!mask[y * w + x])
                o.rect = false;
    return o;
}

// The spans of a built record as a grid of codes; checks the lists' shape.
Outline Decode(BlockHandle handle)
{
    Outline o;
    MaskRecord* m = MaskLock(handle);
    EXPECT_NE(m, nullptr);
    if (!m)
        return o;
    o.width = m->gridWidth;
    o.rows = m->gridRows;
    o.rect = m->rectForm != 0;
    o.codes.assign(static_cast<std::size_t>(o.width) * o.rows, 0);
    for (int row = 0; row < o.rows; ++row) {
        int lastEnd = -1;
        int lastFlags = -1;
        // The spans of a row form a linked list by index, and index 0 ends it. A row whose first
        // index is 0 has no spans.
        for (std::uint16_t i = MaskRowFirst(m, row); i != 0;) {
            MaskSpan s = MaskGetSpan(m, i);
            EXPECT_NE(s.flags, 0) << "row " << row;
            EXPECT_LT(s.first, s.end);
            EXPECT_LE(s.end, o.width);
            EXPECT_GE(static_cast<int>(s.first), lastEnd) << "spans out of order in row " << row;
            // Runs of one code are one span.
            EXPECT_FALSE(s.first == lastEnd && s.flags == lastFlags) << "split run in row " << row;
            // The test against the width matters although it was checked above: EXPECT lets the
            // function go on, and a bad span must not write past the grid.
            for (int c = s.first; c < s.end && c < o.width; ++c)
                o.codes[row * o.width + c] = s.flags;
            lastEnd = s.end;
            lastFlags = s.flags;
            EXPECT_TRUE(s.next == 0 || s.next > i);
            // Indices have to grow along the list. Stopping at one that does not keeps a damaged
            // list from looping for ever.
            i = s.next > i ? s.next : 0;
        }
    }
    MaskUnlock();
    return o;
}

// Builds a mask from a rule per pixel. A value other than 0 selects the pixel, fully at 255 and
// softly below that.
Mask Shape(int w, int h, const std::function<std::uint8_t(int, int)>& f)
{
    Mask m(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m[y * w + x] = f(x, y);
    return m;
}

// A named mask with its size; the name goes into the trace of a failing check.
struct ShapeCase {
    const char* name;
    int w, h;
    std::function<std::uint8_t(int, int)> f;
};

// Each shape strains another part of the outline: a full rectangle, inner edges, rows with several
// spans or none, soft values, and coordinates past one store tile.
std::vector<ShapeCase> Shapes()
{
    return {
        {"rectangle", 20, 16, [](int x, int y) { return (x >= 3 && x < 15 && y >= 2 && y < 11) ? 255 : 0; }},
        {"hole", 20, 16,
         [](int x, int y) {
             // The hole is 4 x 3 pixels, so it lies across cell borders at some reductions and can
             // close up there; the reference decides for each zoom.
             bool outer = x >= 2 && x < 18 && y >= 2 && y < 14;
             bool hole = x >= 7 && x < 11 && y >= 6 && y < 9;
             return outer && !hole ? 255 : 0;
         }},
        {"two islands", 24, 12,
         [](int x, int y) {
             return ((x >= 1 && x < 6 && y >= 1 && y < 5) || (x >= 12 && x < 22 && y >= 6 && y < 11)) ? 255 : 0;
         }},
        {"one pixel", 9, 7, [](int x, int y) { return (x == 4 && y == 3) ? 255 : 0; }},
        {"plus sign", 9, 9,
         [](int x, int y) { return ((x == 4 && y >= 2 && y <= 6) || (y == 4 && x >= 2 && x <= 6)) ? 255 : 0; }},
        {"soft disc", 21, 21,
         [](int x, int y) {
             // Squared distance from (10, 10): up to 49 is the full core, up to 81 the soft rim of
             // value 7, so the disc's bounds reach 9 pixels from the centre.
             int d = (x - 10) * (x - 10) + (y - 10) * (y - 10);
             return d <= 49 ? 255 : d <= 81 ? 7 : 0;  // a feathered rim still selects
         }},
        {"tile boundaries", 300, 200,
         [](int x, int y) {
             // The block spans x = 256 and y = 192. The narrow part adds row 199, the image's
             // last, so at 1:3 the bounds also reach the cut at the bottom edge: (200 + 2) / 3 =
             // 67 is past the client height of 66.
             return ((x >= 250 && x < 262 && y >= 180 && y < 199) || (x >= 255 && x < 257 && y >= 190)) ? 255 : 0;
         }},
        {"diagonal", 17, 13, [](int x, int y) { return (x == y || x == y + 3) ? 128 : 0; }},
    };
}

// Builds eight shapes at seven zooms and compares every cell with the reference. Zooms of 1:1 and
// above share one grid of one cell a pixel, so magnifying must not change the codes.
TEST_F(SelectionTest, OutlineMatchesPerPixelReferenceAtEveryZoom)
{
    struct Zoom {
        int num, den;
    };
    for (const Zoom z : {Zoom{1, 1}, Zoom{2, 1}, Zoom{4, 1}, Zoom{2, 2}, Zoom{1, 2}, Zoom{1, 3}, Zoom{1, 4}}) {
        for (const ShapeCase& c : Shapes()) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(z.num) + ":" + std::to_string(z.den));
            ImageRecord* r = MakeImage(c.w, c.h);
            Mask mask = Shape(c.w, c.h, c.f);
            Select(r, mask);
            ViewContext* v = MakeView(r, z.num, z.den);
            ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
            // Pixels per cell along one side: 1 for 4:1, 2:2 and 1:1, and 3 for 1:3.
            const int den = z.num >= z.den ? 1 : z.den / z.num;
            Outline want = Reference(mask, c.w, r->buffers[0].bounds, den, v->clientWidth, v->clientHeight);
            // Comparing the grid size before the cells keeps the index into got.codes within its
            // range.
            Outline got = Decode(r->mask);
            ASSERT_EQ(got.width, want.width);
            ASSERT_EQ(got.rows, want.rows);
            for (int y = 0; y < want.rows; ++y)
                for (int x = 0; x < want.width; ++x)
                    ASSERT_EQ(got.codes[y * want.width + x], want.codes[y * want.width + x])
                        << "cell " << x << "," << y;
            EXPECT_EQ(got.rect, want.rect);
            MaskRecord* m = MaskLock(r->mask);
            EXPECT_EQ(m->built, 1);
            EXPECT_EQ(m->failed, 0);
            MaskUnlock();
            // Released here so that 56 mask records do not pile up in the store. DropImages makes
            // the same two calls on these images again at the end.
            SelectionDeactivate(r);
            SelectionFreeMask(r);
            FreeViewContext(v);
        }
    }
}

// The bounds' second column and row cross at a cell with four selected neighbours, which splits
// the middle row. Its spans are the left tip at 0, cell 1 with top and bottom, then cell 3 and the
// right tip at 4.
TEST_F(SelectionTest, PlusSignCentreMakesNoSpanAndArmsCarryTheirEdges)
{
    ImageRecord* r = MakeImage(9, 9);
    Select(r, Shape(9, 9, [](int x, int y) {
               return ((x == 4 && y >= 2 && y <= 6) || (y == 4 && x >= 2 && x <= 6)) ? 255 : 0;
           }));
    MakeView(r, 1, 1);
    ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
    Outline o = Decode(r->mask);  // bounds (2, 2, 7, 7): a 5 x 5 grid
    ASSERT_EQ(o.width, 5);
    EXPECT_EQ(o.codes[2 * 5 + 2], 0);                                        // centre
    EXPECT_EQ(o.codes[0 * 5 + 2], kSpanLeft | kSpanRight | kSpanTop);        // top arm's tip
    EXPECT_EQ(o.codes[2 * 5 + 0], kSpanLeft | kSpanTop | kSpanBottom);       // left arm's tip
    EXPECT_EQ(o.codes[1 * 5 + 2], kSpanLeft | kSpanRight);                   // inner arm cell
    EXPECT_EQ(o.codes[2 * 5 + 1], kSpanTop | kSpanBottom);
    EXPECT_FALSE(o.rect);
}

TEST_F(SelectionTest, ReducedZoomClipsTheExtentToWholeCellsAtTheImageEdge)
{
    // 10 x 7 at 1:3: the zoomed image is 3 x 2, the selection reaches the
    // right and bottom edge, so the partial cells there are cut off.
    ImageRecord* r = MakeImage(10, 7);
    // Worked through: columns start at 4 / 3 = 1 and end at 12 / 3 = 4, which reaches the client
    // width of 3 and becomes 10 / 3 = 3. Rows run from 0 to 9 / 3 = 3, which becomes 7 / 3 = 2.
    Select(r, Shape(10, 7, [](int x, int y) { return (x >= 4 && y >= 1) ? 255 : 0; }));
    MakeView(r, 1, 3);
    ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
    MaskRecord* m = MaskLock(r->mask);
    EXPECT_EQ(m->clipped, 1);
    EXPECT_EQ(m->gridWidth, 2);  // cells 1..2; cell 3 holds pixel 9 only
    EXPECT_EQ(m->gridRows, 2);   // cells 0..1; cell 2 holds pixel row 6 only
    MaskUnlock();

    // Inside the image there is nothing to cut.
    ImageRecord* r2 = MakeImage(30, 30);
    // The zoomed image is 10 cells wide, and the end (10 + 2) / 3 = 4 stays below that, so the
    // partial last cell is kept.
    Select(r2, Shape(30, 30, [](int x, int y) { return (x >= 4 && x < 10 && y >= 4 && y < 10) ? 255 : 0; }));
    MakeView(r2, 1, 3);
    ASSERT_EQ(SelectionBuildOutline(r2), kStatusOk);
    m = MaskLock(r2->mask);
    EXPECT_EQ(m->clipped, 0);
    EXPECT_EQ(m->gridWidth, 3);  // pixels 4..9 touch cells 1, 2 and 3
    MaskUnlock();
}

// With flag 4 set and flag 3 clear, the outline of a floating piece comes from its bounds alone.
// The gap in the mask is there to show whether the mask was read.
TEST_F(SelectionTest, FloatingPieceWithFlag4AndNotFlag3CountsEveryCellSelected)
{
    ImageRecord* r = MakeImage(12, 10);
    Select(r, Shape(12, 10, [](int x, int y) { return (x >= 2 && x < 8 && y >= 2 && y < 7 && x != 4) ? 255 : 0; }));
    // The copy keeps the store handle, so both buffers share one mask plane and the floating piece
    // has the same gap.
    r->buffers[1] = r->buffers[0];
    r->buffers[1].x = 3;
    r->buffers[1].y = 1;
    r->currentPlane = kPlaneFloating;
    r->floatingFlags = kFloatFlag4;
    MakeView(r, 1, 1);
    ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
    Outline o = Decode(r->mask);
    EXPECT_TRUE(o.rect);  // the gap at x = 4 is not read
    EXPECT_EQ(o.codes[0], kSpanLeft | kSpanTop);

    r->floatingFlags = kFloatFlag4 | kFloatFlag3;  // the mask is read again
    // No reset is needed in between: a direct call builds again although the record already holds
    // an outline. DrawMarquee is the one that reuses what is built.
    ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
    EXPECT_FALSE(Decode(r->mask).rect);
}

// ---- span room ---------------------------------------------------------------

Mask Checker(int w, int h)
{
    // No two selected pixels share a side, so no runs can merge and each pixel needs a span of its
    // own. This is the costliest mask for its size: w x h / 2 spans when one of the sides is even.
    return Shape(w, h, [](int x, int y) { return ((x + y) % 2) ? 255 : 0; });
}

TEST_F(SelectionTest, BuildThatRunsOutOfSpanRoomFailsUntilTheNextReset)
{
    // 200 x 200 checkerboard: 20000 single-cell spans. A 64 KB record holds
    // (65536 - 400 - 38) / 7 = 9299 of them, a 256 KB record 37386.
    StartStore(1024);
    // Asking for the size also fixes it, so the image below gets a small record.
    EXPECT_EQ(MaskBlockSize(), kMaskBlockSmall);
    ImageRecord* r = MakeImage(200, 200);
    Select(r, Checker(200, 200));
    ViewContext* v = MakeView(r, 1, 1);
    EXPECT_EQ(BlockSize(r->mask), kMaskBlockSmall);

    // The draw starts the build, and the build's failure is passed on as the draw's status.
    EXPECT_EQ(DrawMarquee(v, 0), kStatusNoMemory);
    MaskRecord* m = MaskLock(r->mask);
    // The failed mark is kept apart from built = 0, which alone would make the next draw try the
    // same hopeless build again.
    EXPECT_EQ(m->failed, 1);
    EXPECT_EQ(m->built, 0);
    EXPECT_EQ(m->spanCapacity, MaskSpanCapacity(kMaskBlockSmall, 200));
    EXPECT_EQ(m->spanCapacity, 9299);
    EXPECT_LT(m->spansUsed, m->spanCapacity);
    MaskUnlock();
    EXPECT_TRUE(HasSelection(r));  // the selection itself still works

    // No new build until a reset: nothing drawn, no error.
    view_.blits = 0;
    // Compare the first draw: the shortage is reported once, and later draws such as timer ticks
    // return without an error.
    EXPECT_EQ(DrawMarquee(v, 0), kStatusOk);
    EXPECT_EQ(view_.blits, 0);
    EXPECT_EQ(view_.frames.size(), 0u);

    // A smaller selection after a reset builds again.
    WriteMask(r, Shape(200, 200, [](int x, int y) { return (x < 10 && y < 10 && (x + y) % 2) ? 255 : 0; }));
    // The rebound resets the record, which clears the failed mark. The new mask has 50 selected
    // pixels, far below the room of 9299.
    ASSERT_EQ(SelectionCommand(r, kSelectRebound), kStatusOk);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_EQ(DrawMarquee(v, 0), kStatusOk);
    m = MaskLock(r->mask);
    EXPECT_EQ(m->failed, 0);
    EXPECT_EQ(m->built, 1);
    MaskUnlock();
    // A checker pattern does not fill its bounds, so it is drawn as tiles and not as a frame.
    EXPECT_GT(view_.blits, 0);
}

// The fixture's 4096 KB give a 256 KB record, with room for 37386 spans in a grid of 200 rows.
TEST_F(SelectionTest, TheSameBuildFitsInTheLargeRecord)
{
    ImageRecord* r = MakeImage(200, 200);
    Select(r, Checker(200, 200));
    MakeView(r, 1, 1);
    EXPECT_EQ(BlockSize(r->mask), kMaskBlockLarge);
    ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
    MaskRecord* m = MaskLock(r->mask);
    EXPECT_EQ(m->spansUsed, 20000);
    MaskUnlock();
}

// Room is what remains of the block after 38 bytes and 2 bytes a row, divided by 7. For 64 KB and
// 100 rows that is (65536 - 38 - 200) / 7 = 9328. At 32749 rows nothing is left, and beyond that
// the difference would turn negative and, unsigned, wrap to a huge capacity; the answer has to be
// 0.
TEST_F(SelectionTest, SpanCapacityOfTallGridsDoesNotWrap)
{
    struct Case {
        std::uint32_t block, rows;
        std::uint16_t capacity;
    } cases[] = {
        {kMaskBlockSmall, 0, 9356},      {kMaskBlockSmall, 100, 9328},  {kMaskBlockSmall, 32749, 0},
        {kMaskBlockSmall, 32767, 0},     {kMaskBlockSmall, 65535, 0},   {kMaskBlockMedium, 32767, 9357},
        {kMaskBlockLarge, 0, 37443},     {kMaskBlockLarge, 65535, 18719},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskSpanCapacity(c.block, c.rows), c.capacity) << c.block << " " << c.rows;
}

TEST_F(SelectionTest, TallImageInSmallRecordFailsInsteadOfWritingPastTheBlock)
{
    // 32767 rows need 65534 bytes of row table: no room for spans in 64 KB.
    StartStore(1024);
    // 32767 is the largest height that 16-bit bounds can express, and so the longest row table an
    // image's bounds can ask for.
    ImageRecord* r = MakeImage(2, 32767);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    ASSERT_EQ(SelectionCommand(r, kSelectAll), kStatusOk);
    ProgressUpdate(kProgressEnd, 0);
    SelectionReset(r);
    MakeView(r, 1, 1);
    // The row table leaves 2 bytes of the 65536, so the build has to give up before it writes a
    // span.
    EXPECT_EQ(SelectionBuildOutline(r), kStatusNoMemory);
    MaskRecord* m = MaskLock(r->mask);
    EXPECT_EQ(m->failed, 1);
    EXPECT_EQ(m->spanCapacity, 0);
    MaskUnlock();
}

TEST_F(SelectionTest, BlockSizeFollowsTheMemorySettingAndIsFixedOnFirstUse)
{
    // The limits belong to the smaller size: 1024 KB is still small and 2048 KB still medium, and
    // one more KB moves up.
    struct Case {
        std::uint32_t kb, size;
    } cases[] = {{0, kMaskBlockSmall},      {1024, kMaskBlockSmall},  {1025, kMaskBlockMedium},
                 {2048, kMaskBlockMedium},  {2049, kMaskBlockLarge},  {4096, kMaskBlockLarge}};
    for (const Case& c : cases)
        EXPECT_EQ(MaskBlockSizeFor(c.kb), c.size) << c.kb;

    StartStore(1025);
    ImageRecord* r = MakeImage(4, 4);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    EXPECT_EQ(BlockSize(r->mask), kMaskBlockMedium);
    // Passing false keeps the selection's state, so the medium size outlives a restart whose
    // setting would give a large record. Records of one run thus share one size.
    StartStore(4096, false);  // the size stays as first chosen
    EXPECT_EQ(MaskBlockSize(), kMaskBlockMedium);
    ImageRecord* r2 = MakeImage(4, 4);
    ASSERT_NE(SelectionEnsureMask(r2), 0u);
    EXPECT_EQ(BlockSize(r2->mask), kMaskBlockMedium);
}

TEST_F(SelectionTest, EnsureMaskFailsCleanlyWhenMemoryIsShort)
{
    ImageRecord* r = MakeImage(4, 4);
    // Makes the block allocation inside SelectionEnsureMask fail; the call with 0 further down
    // turns that off again.
    BlockFailAfter(1);
    EXPECT_EQ(SelectionEnsureMask(r), 0u);
    BlockFailAfter(0);
    // The image keeps a handle of 0 after the failure, which is why the second attempt below can
    // succeed.
    EXPECT_EQ(r->mask, 0u);
    EXPECT_FALSE(HasSelection(r));
    // A record without a selection gets animate 1; one with the flag is reset.
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    EXPECT_EQ(SelectionSetMaskField(r, 0), 1);
    // Making a record takes no timer reference. Activation does that, through a reset or the
    // rectangle form.
    EXPECT_EQ(MarqueeTimerUsers(), 0);
}

// ---- zoom ---------------------------------------------------------------------

TEST_F(SelectionTest, DrawRebuildsWhenTheViewZoomChanges)
{
    ImageRecord* r = MakeImage(40, 40);
    // The gap at x = 10 keeps the selection out of rectangle form, so its grid counts in the draw.
    // The bounds 4..24 are 20 cells wide at 1:1 and, as cells 2..12, 10 wide at 1:2.
    Select(r, Shape(40, 40, [](int x, int y) { return (x >= 4 && x < 24 && y >= 8 && y < 20 && x != 10) ? 255 : 0; }));
    ViewContext* v = MakeView(r, 1, 1);
    ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
    MaskRecord* m = MaskLock(r->mask);
    EXPECT_EQ(m->gridWidth, 20);
    MaskUnlock();

    // The view is changed by hand, so zoom, client size and visible part have to move together;
    // the outline's clipping reads the client size.
    v->zoomNumerator = 1;
    v->zoomDenominator = 2;
    v->clientWidth = 20;
    v->clientHeight = 20;
    v->visible = Rect16{0, 0, 20, 20};
    SelectionZoomChanged(r);
    ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
    m = MaskLock(r->mask);
    EXPECT_EQ(m->gridWidth, 10);
    // The record keeps the zoom it was built for, by which a draw can tell that the outline no
    // longer fits the view.
    EXPECT_EQ(m->buildNumerator, 1);
    EXPECT_EQ(m->buildDenominator, 2);
    MaskUnlock();
}

// In these cases a remembered reduction resets when the reduction changes, while a remembered zoom
// of 1:1 or above keeps the outline. 2:2 is treated as 1:1 first, so 1:2 to 2:2 resets although
// both denominators are 2. A kept outline is not drawn at the wrong zoom, since the draw compares
// zooms itself.
TEST_F(SelectionTest, ZoomChangedResetsOnlyAsTheRulesSay)
{
    struct Case {
        const char* name;
        int fromNum, fromDen, toNum, toDen;
        bool reset;
    } cases[] = {
        {"1:2 to 1:4 resets", 1, 2, 1, 4, true},
        {"1:2 to 1:1 resets", 1, 2, 1, 1, true},
        {"1:1 to 1:2 keeps (remembered 1:1)", 1, 1, 1, 2, false},
        {"1:1 to 2:1 keeps", 1, 1, 2, 1, false},
        {"2:2 counts as 1:1", 1, 1, 2, 2, false},
        {"1:2 to 2:2 resets", 1, 2, 2, 2, true},
        {"2:1 to 4:1 same denominator keeps", 2, 1, 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = MakeImage(16, 16);
        // The gap at x = 5 matters: a selection in rectangle form is left alone by
        // SelectionZoomChanged, and every case would then keep.
        Select(r, Shape(16, 16, [](int x, int y) { return (x > 2 && y > 2 && x < 9 && y < 12 && x != 5) ? 255 : 0; }));
        ViewContext* v = MakeView(r, c.fromNum, c.fromDen);
        SelectionReset(r);  // remembers the view's zoom
        // Sets built to 1, so that a reset shows as a change to 0.
        ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
        v->zoomNumerator = static_cast<std::int16_t>(c.toNum);
        v->zoomDenominator = static_cast<std::int16_t>(c.toDen);
        SelectionZoomChanged(r);
        MaskRecord* m = MaskLock(r->mask);
        EXPECT_EQ(m->built, c.reset ? 0 : 1);
        MaskUnlock();
        FreeViewContext(v);
    }
}

// Two ways in which nothing happens: the image is not the one in the current view, or its marquee
// is a plain rectangle, which needs no outline.
TEST_F(SelectionTest, ZoomChangedIgnoresOtherImagesAndRectangles)
{
    ImageRecord* a = MakeImage(16, 16);
    ImageRecord* b = MakeImage(16, 16);
    Select(a, Shape(16, 16, [](int x, int) { return x < 5 ? 255 : 0; }));
    Select(b, Shape(16, 16, [](int x, int) { return x < 5 ? 255 : 0; }));
    ViewContext* v = MakeView(a, 1, 2);
    SelectionReset(a);
    // Marks b as built without a build; the last two checks find built and rectForm both 1.
    SelectionSetRectMode(b);
    ASSERT_EQ(SelectionBuildOutline(a), kStatusOk);
    v->zoomDenominator = 4;
    SelectionZoomChanged(b);  // not the current view's image
    MaskRecord* m = MaskLock(a->mask);
    EXPECT_EQ(m->built, 1);
    MaskUnlock();
    v->image = b;
    SelectionZoomChanged(b);  // rectangle form
    m = MaskLock(b->mask);
    EXPECT_EQ(m->built, 1);
    EXPECT_EQ(m->rectForm, 1);
    MaskUnlock();
}

// ---- timer -----------------------------------------------------------------------

TEST_F(SelectionTest, TimerRunsWhileAnyImageHoldsAReference)
{
    // Both release orders are tried, because the timer must belong to the count and not to the
    // image that started it.
    struct Order {
        const char* name;
        bool releaseFirstImageFirst;
    };
    for (const Order o : {Order{"a then b", true}, Order{"b then a", false}}) {
        SCOPED_TRACE(o.name);
        // Has to exist before the first activation, or the start of the timer would go to the view
        // installed earlier.
        TimerRecorder ui;
        UiSetMainWindow(77);
        ImageRecord* a = MakeImage(8, 8);
        ImageRecord* b = MakeImage(8, 8);
        ASSERT_NE(SelectionEnsureMask(a), 0u);
        ASSERT_NE(SelectionEnsureMask(b), 0u);
        // Two different ways into activation, one for each image, and both take a reference.
        SelectionSetRectMode(a);
        SelectionReset(b);
        // Repeated activations of one image take no further reference.
        SelectionReset(a);
        SelectionSetRectMode(b);
        SelectionActivate(a);
        EXPECT_EQ(MarqueeTimerUsers(), 2);
        // Two users but one start: the timer is set when the count leaves 0 and killed when it
        // returns there.
        ASSERT_EQ(ui.log.size(), 1u);
        EXPECT_EQ(ui.log[0], "set 77 769 250");

        SelectionDeactivate(o.releaseFirstImageFirst ? a : b);
        // An image remembers whether it holds a reference. Without that, this second call would
        // take the other image's reference and stop its ants.
        SelectionDeactivate(o.releaseFirstImageFirst ? a : b);  // twice: no second release
        EXPECT_EQ(MarqueeTimerUsers(), 1);
        EXPECT_EQ(ui.running.count(kMarqueeTimerId), 1u);
        SelectionDeactivate(o.releaseFirstImageFirst ? b : a);
        EXPECT_EQ(MarqueeTimerUsers(), 0);
        EXPECT_EQ(ui.running.count(kMarqueeTimerId), 0u);
        ASSERT_EQ(ui.log.size(), 2u);
        EXPECT_EQ(ui.log[1], "kill 77 769");

        // A release without a user cannot go below zero or kill again.
        MarqueeTimerRelease();
        EXPECT_EQ(MarqueeTimerUsers(), 0);
        EXPECT_EQ(ui.log.size(), 2u);
        // The window number is global state that outlives the recorder, so it goes back to 0.
        UiSetMainWindow(0);
    }
}

// The count must follow images and not activations: three rounds of reset and draw leave one
// reference, which freeing the storage then gives back.
TEST_F(SelectionTest, BuildingAndReleasingStorageKeepTheCountBalanced)
{
    TimerRecorder ui;
    ImageRecord* a = MakeImage(8, 8);
    Select(a, Shape(8, 8, [](int x, int y) { return x > 1 && y > 1 && x < 6 && y < 6 ? 255 : 0; }));
    ViewContext* v = MakeView(a, 1, 1);
    for (int i = 0; i < 3; ++i) {  // rebuilds activate again
        SelectionReset(a);
        ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
    }
    EXPECT_EQ(MarqueeTimerUsers(), 1);
    // Frees the mask record along with the image's storage. The image stays in records_, so
    // DropImages later meets it with a mask handle of 0.
    ImageReleaseStorage(a);
    EXPECT_EQ(MarqueeTimerUsers(), 0);
    EXPECT_EQ(a->mask, 0u);
    EXPECT_FALSE(HasSelection(a));
    EXPECT_EQ(ui.running.count(kMarqueeTimerId), 0u);
}

// ---- drawing and flags -----------------------------------------------------------

TEST_F(SelectionTest, RectangleFormFramesTheScaledBoundsInWindowCoordinates)
{
    OptionsSetViewFlags(kMarqueeAnimated);
    // Draws go by a cached copy of the flags, so a change of the options has to be followed by
    // this call.
    MarqueeCacheOptions();
    ImageRecord* r = MakeImage(100, 80);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    ASSERT_EQ(SelectionCommand(r, kSelectAll), kStatusOk);
    ProgressUpdate(kProgressEnd, 0);
    SelectionSetRectMode(r);
    EXPECT_EQ(SelectionMaskKind(r), 1);
    ViewContext* v = MakeView(r, 2, 1);
    // The image is 200 x 160 at this zoom and the window shows 100 x 80 of it. Each side of the
    // frame is cut and moved one pixel out: -1 on the left and top, 101 and 81 on the right and
    // bottom.
    v->visible = Rect16{50, 30, 150, 110};  // scrolled
    ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
    ASSERT_EQ(view_.frames.size(), 1u);
    // The window cuts the selection on every side: the frame runs just
    // outside the window, where none of it shows.
    EXPECT_EQ(view_.frames[0].rect, (Rect16{-1, -1, 101, 81}));
    // A plain draw, with step 0, inverts; the steps below use dashes.
    EXPECT_EQ(view_.frames[0].mode, kMarqueeModeInvert);

    ASSERT_EQ(DrawMarquee(v, 1), kStatusOk);
    ASSERT_EQ(DrawMarquee(v, 1), kStatusOk);
    ASSERT_EQ(view_.frames.size(), 3u);
    EXPECT_EQ(view_.frames[1].mode, kMarqueeModeDashes);
    // Steps count modulo 8. Adding 8 first keeps the difference positive when the step runs from 7
    // to 0: (0 - 7 + 8) % 8 = 1.
    EXPECT_EQ((view_.frames[2].step - view_.frames[1].step + 8) % 8, 1);  // dashes advance one step
}

TEST_F(SelectionTest, LargeMagnifiedBoundsDoNotWrapIn16Bits)
{
    // 2000..2100 at 16:1 is 32000..33600 zoomed: past 16 bits.
    ImageRecord* r = MakeImage(2200, 40);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    r->buffers[0].bounds = Rect16{2000, 10, 2100, 30};
    SelectionSetRectMode(r);
    ViewContext* v = MakeView(r, 16, 1);
    // Set by hand, because the whole zoomed width of 35200 does not fit the view's 16-bit
    // rectangle.
    v->visible = Rect16{31000, 0, 32700, 600};
    ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
    ASSERT_EQ(view_.frames.size(), 1u);
    // The left side is 32000 - 31000 = 1000. The right side at 33600 lies beyond the window's end
    // at 32700, so it is framed at the window's width of 1700 plus 1.
    EXPECT_EQ(view_.frames[0].rect, (Rect16{1000, 160, 1701, 480}));  // cut by the window on the right
}

// A rectangle the window cuts keeps only its own edges on the screen: each
// side the window cuts is framed one pixel beyond the window; a side inside
// the window is framed where it is; a rectangle wholly outside the window
// draws nothing.
TEST_F(SelectionTest, TheWindowsEdgesAreNoEdgesOfTheMarquee)
{
    ImageRecord* r = MakeImage(100, 100);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    r->buffers[0].bounds = Rect16{10, 20, 60, 90};
    SelectionSetRectMode(r);
    ViewContext* v = MakeView(r, 1, 1);
    // Rectangles exclude their right and bottom sides, which the last two cases probe: a window
    // that ends at row 20 or starts at column 60 touches the bounds without sharing a pixel. For
    // the window 20..50, the left side 10 becomes -1 and the right side 60 becomes 30 + 1 = 31.
    struct Case {
        const char* name;
        Rect16 visible;
        std::optional<Rect16> frame;  // window coordinates
    } const cases[] = {
        {"wholly inside", {0, 0, 100, 100}, Rect16{10, 20, 60, 90}},
        {"cut at the bottom", {0, 0, 100, 50}, Rect16{10, 20, 60, 51}},
        {"cut at the top", {0, 40, 100, 100}, Rect16{10, -1, 60, 50}},
        {"cut at the top and the bottom", {0, 30, 100, 70}, Rect16{10, -1, 60, 41}},
        {"cut at the left and the right", {20, 0, 50, 100}, Rect16{-1, 20, 31, 90}},
        {"below the window", {0, 0, 100, 20}, std::nullopt},
        {"right of the window", {60, 0, 100, 100}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v->visible = c.visible;
        // Cleared for each case, so that an empty list shows that nothing was drawn.
        view_.frames.clear();
        ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
        ASSERT_EQ(view_.frames.size(), c.frame ? 1u : 0u);
        if (c.frame) {
            EXPECT_EQ(view_.frames[0].rect, *c.frame);
        }
    }
}

TEST_F(SelectionTest, SpanFormAntsAreTheEdgeCellsAt1To1AndReduced)
{
    for (int den : {1, 2}) {
        SCOPED_TRACE(den);
        view_.ants.clear();
        view_.patternModes.clear();
        view_.ends = 0;
        ImageRecord* r = MakeImage(40, 30);
        // The hole is placed on even coordinates, so at 1:2 it is exactly cell (4, 3) and does not
        // close up. It also rules out the rectangle form.
        Mask mask = Shape(40, 30, [](int x, int y) {
            return ((x >= 4 && x < 14 && y >= 4 && y < 12) && !(x >= 8 && x < 10 && y >= 6 && y < 8)) ? 255 : 0;
        });
        Select(r, mask);
        ViewContext* v = MakeView(r, 1, den);
        // The window starts at (1, 1), so ants in window coordinates lie one less than their
        // zoomed position.
        v->visible = Rect16{1, 1, static_cast<std::int16_t>(v->clientWidth), static_cast<std::int16_t>(v->clientHeight)};
        ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
        Outline want = Reference(mask, 40, r->buffers[0].bounds, den, v->clientWidth, v->clientHeight);
        std::set<std::pair<int, int>> expected;
        const int x0 = r->buffers[0].bounds.left / den, y0 = r->buffers[0].bounds.top / den;
        for (int y = 0; y < want.rows; ++y)
            for (int x = 0; x < want.width; ++x)
                if (want.codes[y * want.width + x])
                    expected.insert({x0 + x - 1, y0 + y - 1});
        EXPECT_EQ(view_.ants, expected);
        ASSERT_EQ(view_.patternModes.size(), 1u);
        EXPECT_EQ(view_.patternModes[0].first, kMarqueeModeInvert);
        // A single patternEnd for the draw, however many tiles were blitted in between.
        EXPECT_EQ(view_.ends, 1);
        FreeViewContext(v);
    }
}

TEST_F(SelectionTest, MagnifiedOnePixelIsASquareOfAnts)
{
    ImageRecord* r = MakeImage(8, 8);
    Select(r, Shape(8, 8, [](int x, int y) { return (x == 3 && y == 2) ? 255 : 0; }));
    SelectionReset(r);  // the outline, not the rectangle
    ViewContext* v = MakeView(r, 4, 1);
    ASSERT_EQ(DrawMarquee(v, 0), kStatusOk);
    // One selected pixel is its own bounds: the build finds the rectangle form.
    EXPECT_EQ(SelectionMaskKind(r), 1);
    ASSERT_EQ(view_.frames.size(), 1u);
    // Pixel (3, 2) times 4, with the far sides at 4 x 4 = 16 and 3 x 4 = 12.
    EXPECT_EQ(view_.frames[0].rect, (Rect16{12, 8, 16, 12}));
    EXPECT_EQ(view_.blits, 0);
    // The span form of the same cell, forced by a hole beside it.
    view_.frames.clear();
    ImageRecord* r2 = MakeImage(8, 8);
    // Pixel 4 between the two is unselected, so the bounds are not filled and the spans are used.
    Select(r2, Shape(8, 8, [](int x, int y) { return ((x == 3 || x == 5) && y == 2) ? 255 : 0; }));
    ViewContext* v2 = MakeView(r2, 4, 1);
    ASSERT_EQ(DrawMarquee(v2, 0), kStatusOk);
    std::set<std::pair<int, int>> expected;
    // Each pixel becomes a 4 x 4 block with ants just on its outer ring: rows 8 and 11, and its
    // first and last column. The 2 x 2 inside stays free.
    for (int cx : {3, 5})
        for (int i = 0; i < 4; ++i) {
            expected.insert({cx * 4 + i, 8});
            expected.insert({cx * 4 + i, 11});
            expected.insert({cx * 4, 8 + i});
            expected.insert({cx * 4 + 3, 8 + i});
        }
    EXPECT_EQ(view_.ants, expected);
    EXPECT_TRUE(view_.frames.empty());
}

TEST_F(SelectionTest, MarqueeFlagsAnimateWordAndMaskOnlyViewGateTheDraw)
{
    ImageRecord* r = MakeImage(10, 10);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    ASSERT_EQ(SelectionCommand(r, kSelectAll), kStatusOk);
    ProgressUpdate(kProgressEnd, 0);
    SelectionSetRectMode(r);
    ViewContext* v = MakeView(r, 1, 1);

    // In this table a step of -1 stands for a call of MarqueeDrawIfShown, the timer's entry; other
    // steps go to DrawMarquee. An animate word of 0 holds back timer steps and paints but not a
    // plain draw, and the option alone holds back none of them. A floating drag stops the timer's
    // entry.
    struct Case {
        const char* name;
        int viewFlags;
        std::int32_t animate;
        std::uint16_t displayMode;
        int step;
        bool floating;
        bool drawn;
    } cases[] = {
        {"timer step, animated", kMarqueeAnimated, 1, 129, 1, false, true},
        {"timer step, option off: the still ants drawn again", kViewFlagMarqueeBit0, 1, 129, 1, false, true},
        {"timer step, animate word 0", kMarqueeAnimated | 1, 0, 129, 1, false, false},
        {"plain draw ignores the option", 0, 0, 129, 0, false, true},
        {"mask-only view", kMarqueeAnimated, 1, 128 | 0x200, 0, false, false},
        {"timer tick during a floating drag", kMarqueeAnimated, 1, 129, -1, true, false},
        {"timer tick", kMarqueeAnimated, 1, 129, -1, false, true},
        {"paint, animated", kMarqueeAnimated, 1, 129, kMarqueeStepPaint, false, true},
        {"paint, option off", kViewFlagMarqueeBit0, 1, 129, kMarqueeStepPaint, false, true},
        {"paint, animate word 0", kMarqueeAnimated, 0, 129, kMarqueeStepPaint, false, false},
        {"paint, option off and animate word 0", 0, 0, 129, kMarqueeStepPaint, false, false},
        {"paint of a mask-only view", 0, 1, 128 | 0x200, kMarqueeStepPaint, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptionsSetViewFlags(c.viewFlags);
        MarqueeCacheOptions();
        // Shows that the cached copy took over the flags unchanged before the draw goes by it.
        EXPECT_EQ(MarqueeOptions(), c.viewFlags);
        // Written for each case, because the word stays in the record and would carry over from
        // the case before.
        SelectionSetMaskField(r, c.animate);
        v->displayMode = c.displayMode;
        view_.tracking = c.floating;
        view_.frames.clear();
        // MarqueeDrawIfShown gives no status to check, so the recorded frames are the evidence.
        if (c.step < 0)
            MarqueeDrawIfShown(v);
        else
            ASSERT_EQ(DrawMarquee(v, c.step), kStatusOk);
        EXPECT_EQ(view_.frames.size(), c.drawn ? 1u : 0u);
    }
    view_.tracking = false;
}

// A paint draws the ants as dashes: marching on one step, as a timer step
// does, while the marquee is animated; standing at the step they had when
// it is not, however often the view is painted, and the timer then draws
// them again where they stand (putting back any that something painted
// over). Both forms of the marquee alike.
TEST_F(SelectionTest, APaintDrawsDashesThatStandStillWhenTheMarqueeIsNotAnimated)
{
    ImageRecord* r = MakeImage(40, 30);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    r->buffers[0].bounds = Rect16{5, 6, 15, 16};
    SelectionSetRectMode(r);
    ViewContext* v = MakeView(r, 1, 1);
    ImageRecord* spans = MakeImage(40, 30);
    // Two pixels with a gap between them, so this image draws in span form while the other draws a
    // frame.
    Select(spans, Shape(40, 30, [](int x, int y) { return (x == 2 || x == 4) && y == 3 ? 255 : 0; }));
    ViewContext* vs = MakeView(spans, 1, 1);

    struct Draw {
        const char* name;
        int viewFlags;
        int step;
        bool drawn;
        int advance;  // steps the dashes moved
    } const draws[] = {
        {"paint, animated", kMarqueeAnimated, kMarqueeStepPaint, true, 1},
        {"timer, animated", kMarqueeAnimated, 1, true, 1},
        {"paint, still", 0, kMarqueeStepPaint, true, 0},
        {"paint again, still", 0, kMarqueeStepPaint, true, 0},
        {"timer, still", 0, 1, true, 0},
        {"timer again, still", 0, 1, true, 0},
    };
    // No step is known before the first draw, so that one is not compared.
    int last = -1;
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.name);
        OptionsSetViewFlags(d.viewFlags);
        MarqueeCacheOptions();
        view_.frames.clear();
        view_.patternModes.clear();
        // The order matters: both forms take their step from one shared count, and the rectangle
        // draws first in each round.
        ASSERT_EQ(DrawMarquee(v, d.step), kStatusOk);
        ASSERT_EQ(DrawMarquee(vs, d.step), kStatusOk);
        ASSERT_EQ(view_.frames.size(), d.drawn ? 1u : 0u);
        ASSERT_EQ(view_.patternModes.size(), d.drawn ? 1u : 0u);
        if (!d.drawn)
            continue;
        EXPECT_EQ(view_.frames[0].mode, kMarqueeModeDashes);
        EXPECT_EQ(view_.patternModes[0].first, kMarqueeModeDashes);
        if (last >= 0) {
            EXPECT_EQ((view_.frames[0].step - last + 8) % 8, d.advance);
        }
        // The span form draws at the step the rectangle form left.
        EXPECT_EQ((view_.patternModes[0].second - view_.frames[0].step + 8) % 8, d.advance);
        last = view_.patternModes[0].second;
    }
}

// Ants standing still are on the screen too: the screen under them is
// repainted, without them, as under marching ones.
TEST_F(SelectionTest, InvalidateRepaintsUnderTheMarqueeAnimatedOrNot)
{
    // The same check with and without animation: four strips and one message to the members in
    // both.
    for (int flags : {kMarqueeAnimated, 0}) {
        SCOPED_TRACE(flags);
        OptionsSetViewFlags(flags);
        MarqueeCacheOptions();
        ImageRecord* r = MakeImage(30, 30);
        ASSERT_NE(SelectionEnsureMask(r), 0u);
        r->buffers[0].bounds = Rect16{5, 6, 15, 16};
        SelectionSetRectMode(r);
        ViewContext* v = MakeView(r, 1, 1);
        view_.repaints.clear();
        view_.told.clear();
        MarqueeInvalidate(v);
        EXPECT_EQ(view_.told.size(), 1u);
        ASSERT_EQ(view_.repaints.size(), 4u);
        // The animate word is 0 during the repaint, so the ants are not painted back into the
        // strips that are being restored.
        for (const auto& p : view_.repaints)
            EXPECT_EQ(p.animate, 0);
    }
}

TEST_F(SelectionTest, SetMaskFieldSwapsTheAnimateWord)
{
    ImageRecord* r = MakeImage(4, 4);
    // Without a record the value has nowhere to go: the first swap after the record is made
    // returns 1, not 5.
    EXPECT_EQ(SelectionSetMaskField(r, 5), 0);  // no mask record
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    EXPECT_EQ(SelectionSetMaskField(r, 0), 1);
    EXPECT_EQ(SelectionSetMaskField(r, 1), 0);
}

// The client size and zoom are the same for both views, so a bitmap reused on those alone would
// show one image's ants in the other's window. Drawing b, a, b, a makes such a mix-up visible.
TEST_F(SelectionTest, BitmapIsKeptPerImageNotJustPerViewRectangle)
{
    // Two images, views of the same size: each draws its own ants.
    ImageRecord* a = MakeImage(20, 20);
    ImageRecord* b = MakeImage(20, 20);
    Select(a, Shape(20, 20, [](int x, int y) { return (x == 2 || x == 4) && y == 2 ? 255 : 0; }));
    Select(b, Shape(20, 20, [](int x, int y) { return (x == 12 || x == 14) && y == 15 ? 255 : 0; }));
    ViewContext* vb = MakeView(b, 1, 1);
    ASSERT_EQ(DrawMarquee(vb, 0), kStatusOk);
    ViewContext* va = MakeView(a, 1, 1);
    ASSERT_EQ(DrawMarquee(va, 0), kStatusOk);
    // The ants of the first two draws go, so that each check below sees a single draw.
    view_.ants.clear();
    ASSERT_EQ(DrawMarquee(vb, 0), kStatusOk);  // b's outline stays built at its zoom
    EXPECT_EQ(view_.ants, (std::set<std::pair<int, int>>{{12, 15}, {14, 15}}));
    view_.ants.clear();
    ASSERT_EQ(DrawMarquee(va, 0), kStatusOk);
    EXPECT_EQ(view_.ants, (std::set<std::pair<int, int>>{{2, 2}, {4, 2}}));
}

TEST_F(SelectionTest, BitmapMemoryShortageAnswersNoMemory)
{
    ImageRecord* r = MakeImage(20, 20);
    Select(r, Shape(20, 20, [](int x, int y) { return (x == 2 || x == 4) && y == 2 ? 255 : 0; }));
    ViewContext* v = MakeView(r, 1, 1);
    // Built beforehand, so that the allocation that fails below is the one for the draw's bitmap.
    ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
    BlockFailAfter(1);
    EXPECT_EQ(DrawMarquee(v, 0), kStatusNoMemory);
    BlockFailAfter(0);
    EXPECT_EQ(view_.blits, 0);
}

TEST_F(SelectionTest, InvalidateRepaintsStripsWithBandModeAndAnimateOff)
{
    OptionsSetViewFlags(kMarqueeAnimated);
    MarqueeCacheOptions();
    ImageRecord* r = MakeImage(30, 30);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    // At 2:1 this is 10, 12, 30, 32. Less the scroll of (4, 2), the marquee's area is 6, 10, 26,
    // 30 in the window, and the repaints reach one pixel further to the right and down.
    r->buffers[0].bounds = Rect16{5, 6, 15, 16};
    SelectionSetRectMode(r);
    ViewContext* v = MakeView(r, 2, 1);
    v->visible = Rect16{4, 2, 60, 60};
    MarqueeInvalidate(v);
    ASSERT_EQ(view_.told.size(), 1u);
    EXPECT_EQ(view_.told[0], (Rect16{6, 10, 27, 31}));  // (10,12,31,33) moved by (4,2)
    ASSERT_EQ(view_.repaints.size(), 4u);
    // The strips run in the order top, bottom, left, right. The near ones are 1 pixel thick and
    // the far ones 2, covering the last row or column and the one after it.
    EXPECT_EQ(view_.repaints[0].rect, (Rect16{6, 10, 27, 11}));
    EXPECT_EQ(view_.repaints[1].rect, (Rect16{6, 29, 27, 31}));
    EXPECT_EQ(view_.repaints[2].rect, (Rect16{6, 10, 7, 31}));
    EXPECT_EQ(view_.repaints[3].rect, (Rect16{25, 10, 27, 31}));
    for (const auto& p : view_.repaints) {
        EXPECT_EQ(p.bandMode, 0);
        EXPECT_EQ(p.animate, 0);
    }
    EXPECT_EQ(view_.bandMode, 1);  // restored
    // The swap returns the value from before, so this shows that the invalidate put the animate
    // word back to 1.
    EXPECT_EQ(SelectionSetMaskField(r, 1), 1);

    // Span form: one repaint per tile holding ants.
    view_.repaints.clear();
    ImageRecord* s = MakeImage(100, 20);
    // Tiles are 32 x 8. Pixel 2 falls in the first and pixel 70 in the third, which starts at 64;
    // the tile between them has no ants and is not repainted.
    Select(s, Shape(100, 20, [](int x, int y) { return (x == 2 || x == 70) && y == 3 ? 255 : 0; }));
    ViewContext* vs = MakeView(s, 1, 1);
    // The draw comes first because the tiles with ants are found from what it built.
    ASSERT_EQ(DrawMarquee(vs, 0), kStatusOk);
    MarqueeInvalidate(vs);
    ASSERT_EQ(view_.repaints.size(), 2u);
    EXPECT_EQ(view_.repaints[0].rect, (Rect16{0, 0, 32, 8}));
    EXPECT_EQ(view_.repaints[1].rect, (Rect16{64, 0, 96, 8}));
}

TEST_F(SelectionTest, InvalidateWithoutHeapRepaintsTheWholeMarquee)
{
    OptionsSetViewFlags(kMarqueeAnimated);
    MarqueeCacheOptions();
    ImageRecord* s = MakeImage(100, 20);
    Select(s, Shape(100, 20, [](int x, int y) { return (x == 2 || x == 70) && y == 3 ? 255 : 0; }));
    ViewContext* vs = MakeView(s, 1, 1);
    ASSERT_EQ(DrawMarquee(vs, 0), kStatusOk);
    view_.repaints.clear();
    view_.told.clear();
    // The recorder must not need memory itself, so it switches to counting and reserves its lists
    // before the heap is taken away.
    view_.countOnly = true;
    view_.repaints.reserve(8);
    view_.told.reserve(8);
    {
        // Lasts to the end of this block, so the checks that follow can allocate again.
        AllocationLimit limit(0);
        MarqueeInvalidate(vs);
        // Shows that an allocation was in fact refused; without it the test could pass without
        // reaching the fallback.
        EXPECT_TRUE(AllocationLimitHit());
    }
    // One repaint of the marquee's whole area, which holds both places of
    // ants, in place of one for each of their tiles.
    ASSERT_EQ(view_.told.size(), 1u);
    ASSERT_EQ(view_.repaints.size(), 1u);
    const Rect16 area = view_.repaints[0].rect;
    EXPECT_EQ(area, view_.told[0]);
    EXPECT_TRUE(area.left <= 2 && area.right > 70 && area.top <= 3 && area.bottom > 3)
        << area.left << "," << area.top << "," << area.right << "," << area.bottom;
}

TEST_F(SelectionTest, OutlineAndAntsWorkWithoutHeap)
{
    // The outline and the marching ants live in the store's blocks: they
    // need no heap at all, and none of them may throw without one.
    ImageRecord* r = MakeImage(60, 40);
    // A checker pattern keeps the marquee in span form, and inverting it gives another checker, so
    // the rebuild has as much to do as the first build.
    Select(r, Checker(60, 40));
    ViewContext* v = MakeView(r, 1, 1);
    view_.countOnly = true;
    // The steps build on each other: the draws use the outline of the first, and the inversion
    // makes that outline stale before it is built again.
    const std::pair<const char*, std::function<Status()>> steps[] = {
        {"build the outline", [&] { return SelectionBuildOutline(r); }},
        {"draw the ants", [&] { return DrawMarquee(v, 0); }},
        {"step the ants", [&] { return DrawMarquee(v, 1); }},  // the timer's step
        {"invert", [&] { return SelectionCommand(r, kSelectInvert); }},
        {"rebuild after the change", [&] { return SelectionBuildOutline(r); }},
    };
    for (const auto& [name, step] : steps) {
        // Runs the step with no heap to spend. An empty result means that it threw, which is told
        // apart from an ordinary error status.
        const std::optional<Status> s = StatusWithHeapOf(0, step);
        ASSERT_TRUE(s.has_value()) << name << " threw";
        EXPECT_EQ(*s, kStatusOk) << name;
        ProgressUpdate(kProgressEnd, 0);
    }
    EXPECT_GT(view_.blits, 0);  // the ants were drawn
    EXPECT_TRUE(HasSelection(r));
}

// ---- commands, bounds, hit test --------------------------------------------------

TEST_F(SelectionTest, SelectAllNoneAndInvertSetTheBounds)
{
    ImageRecord* r = MakeImage(100, 80);
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    ASSERT_EQ(SelectionCommand(r, kSelectAll), kStatusOk);
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 100, 80}));
    EXPECT_EQ(ReadMask(r), Mask(8000, 255));
    MakeView(r, 1, 1);
    SelectionReset(r);
    ASSERT_EQ(SelectionBuildOutline(r), kStatusOk);
    // The full mask fills its bounds, so the build finds the rectangle form by itself.
    EXPECT_EQ(SelectionMaskKind(r), 1);  // a rectangular marquee

    // Inverting a full selection leaves nothing selected and the bounds whole.
    ASSERT_EQ(SelectionCommand(r, kSelectInvert), kStatusOk);
    EXPECT_EQ(ReadMask(r), Mask(8000, 0));
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 100, 80}));

    ASSERT_EQ(SelectionCommand(r, kSelectNone), kStatusOk);
    // Here the bounds become empty, unlike after the inversion above, which left the same empty
    // mask with whole bounds.
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{0, 0, 0, 0}));

    // Inverting a soft partial selection: each value v becomes 255 - v, the
    // bounds shrink to what is selected afterwards.
    Mask m = Shape(100, 80, [](int x, int y) { return (x < 60 || y >= 50) ? 255 : (x == 70 ? 200 : 0); });
    // The bounds are still empty from the command before. The inversion must therefore cover the
    // whole image and not just the bounds.
    WriteMask(r, m);
    ASSERT_EQ(SelectionCommand(r, kSelectInvert), kStatusOk);
    Mask inv = ReadMask(r);
    EXPECT_EQ(inv[10 * 100 + 70], 55);
    EXPECT_EQ(inv[10 * 100 + 61], 255);
    EXPECT_EQ(inv[60 * 100 + 61], 0);
    // What the mask left unselected is x from 60 and y below 50. Column 70 is in it too, since 255
    // - 200 = 55 still selects.
    EXPECT_EQ(r->buffers[0].bounds, (Rect16{60, 0, 100, 50}));
    EXPECT_EQ(SelectionMaskKind(r), 0);  // reset asks for an outline

    // Other codes change nothing.
    Rect16 before = r->buffers[0].bounds;
    // An unknown code is answered with success and leaves bounds and mask as they were.
    EXPECT_EQ(SelectionCommand(r, 258), kStatusOk);
    EXPECT_EQ(r->buffers[0].bounds, before);
    EXPECT_EQ(ReadMask(r), inv);
    ProgressUpdate(kProgressEnd, 0);
}

// The band by brute force: edge pixels of the thresholded mask (4-neighbour,
// outside the image unselected), each pixel then the maximum over a w x w
// window from w/2 before to w - w/2 - 1 after it.
Mask BorderReference(const Mask& mask, int w, int h, int width)
{
    // A border needs a value of at least 128, unlike the outline and the bounds, where 1 is
    // enough.
    auto sel = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && mask[y * w + x] >= 128; };
    Mask edge(mask.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (sel(x, y) && (!sel(x - 1, y) || !sel(x + 1, y) || !sel(x, y - 1) || !sel(x, y + 1)))
                edge[y * w + x] = 255;
    Mask out(mask.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int dy = -(width / 2); dy <= width - width / 2 - 1; ++dy)
                for (int dx = -(width / 2); dx <= width - width / 2 - 1; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < w && sy < h && edge[sy * w + sx])
                        out[y * w + x] = 255;
                }
    return out;
}

TEST_F(SelectionTest, BorderIsABandOfTheGivenWidthAlongTheEdge)
{
    struct Case {
        const char* name;
        int width;
        std::function<std::uint8_t(int, int)> f;
    } cases[] = {
        {"square, width 3", 3, [](int x, int y) { return (x >= 10 && x < 20 && y >= 8 && y < 18) ? 255 : 0; }},
        {"square, width 4", 4, [](int x, int y) { return (x >= 10 && x < 20 && y >= 8 && y < 18) ? 255 : 0; }},
        {"width 1 keeps the edge", 1, [](int x, int y) { return (x >= 3 && x < 9 && y >= 3 && y < 7) ? 255 : 0; }},
        {"soft pixels below 128 drop out", 2,
         [](int x, int y) { return (x >= 5 && x < 15 && y >= 5 && y < 15) ? (x < 8 ? 100 : 200) : 0; }},
        {"touching the image edge", 5, [](int x, int y) { return (x < 12 && y < 9) ? 255 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = MakeImage(32, 28);
        Mask mask = Shape(32, 28, c.f);
        Select(r, mask);
        ASSERT_EQ(SelectionBorder(r, c.width), kStatusOk);
        // The reference starts from the mask as written, since the plane now holds the band. The
        // band is hard: its values are 0 or 255, even for a soft mask such as the fourth case,
        // where columns 5 to 7 drop out.
        Mask want = BorderReference(mask, 32, 28, c.width);
        EXPECT_EQ(ReadMask(r), want);
        // Bounds are those of the band.
        Rect16 bounds{32, 28, 0, 0};
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 32; ++x)
                if (want[y * 32 + x]) {
                    bounds.left = std::min<std::int16_t>(bounds.left, x);
                    bounds.top = std::min<std::int16_t>(bounds.top, y);
                    bounds.right = std::max<std::int16_t>(bounds.right, x + 1);
                    bounds.bottom = std::max<std::int16_t>(bounds.bottom, y + 1);
                }
        EXPECT_EQ(r->buffers[0].bounds, bounds);
        EXPECT_TRUE(HasSelection(r));
    }
}

TEST_F(SelectionTest, MaskBoundsShrinkToSelectedPixelsWithinTheRectangle)
{
    // One image serves all cases, because each writes the whole mask plane and passes its own
    // rectangle.
    ImageRecord* r = MakeImage(300, 200);
    struct Case {
        const char* name;
        std::function<std::uint8_t(int, int)> f;
        Rect16 rect;
        Rect16 bounds;
    } cases[] = {
        {"soft pixels count", [](int x, int y) { return (x == 7 && y == 9) ? 1 : 0; }, {0, 0, 300, 200}, {7, 9, 8, 10}},
        {"across tiles",
         [](int x, int y) { return ((x == 255 && y == 191) || (x == 256 && y == 192) || (x == 20 && y == 100)) ? 9 : 0; },
         {0, 0, 300, 200},
         {20, 100, 257, 193}},
        {"only inside the rectangle", [](int x, int y) { return (x < 3 || x > 200) && y == 5 ? 255 : 0; },
         {10, 0, 150, 200},
         {10, 0, 150, 200}},
        {"empty keeps the rectangle", [](int, int) { return 0; }, {3, 4, 50, 60}, {3, 4, 50, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteMask(r, Shape(300, 200, c.f));
        // The rectangle limits the search, and the result goes into the buffer's bounds. If
        // nothing inside it is selected, the rectangle itself becomes the bounds; this is also the
        // third case, where the selected pixels all lie outside.
        ASSERT_EQ(SelectionMaskBounds(&r->buffers[0], c.rect), kStatusOk);
        EXPECT_EQ(r->buffers[0].bounds, c.bounds);
    }
}

TEST_F(SelectionTest, HitTestAndBoundsFollowThePlane)
{
    ImageRecord* r = MakeImage(20, 20);
    Rect16 bounds;
    // Without a mask record there is no selection, whatever the buffer's bounds say.
    EXPECT_FALSE(SelectionGetBounds(r, &bounds));
    // Fully selected, so that the hits below are decided by the bounds alone.
    WriteMask(r, Mask(400, 255));
    r->buffers[0].bounds = Rect16{5, 5, 10, 10};
    ASSERT_NE(SelectionEnsureMask(r), 0u);
    SelectionReset(r);
    ASSERT_TRUE(SelectionGetBounds(r, &bounds));
    EXPECT_EQ(bounds, (Rect16{5, 5, 10, 10}));
    EXPECT_FALSE(SelectionHitTest(r, Point16{2, 2}));  // mask 255 there, but outside the bounds
    EXPECT_TRUE(SelectionHitTest(r, Point16{5, 9}));
    // The right side is exclusive: column 9 is the last one inside.
    EXPECT_FALSE(SelectionHitTest(r, Point16{10, 9}));

    // The floating piece: bounds moved by its position; flag 4 hits anywhere inside.
    r->buffers[1] = r->buffers[0];
    r->buffers[1].x = 100;
    r->buffers[1].y = 50;
    r->currentPlane = kPlaneFloating;
    ASSERT_TRUE(SelectionGetBounds(r, &bounds));
    EXPECT_EQ(bounds, (Rect16{105, 55, 110, 60}));
    WriteMask(r, Shape(20, 20, [](int x, int) { return x == 6 ? 0 : 255; }));
    // The point is moved back by the piece's position before the mask is read: (106, 56) is mask
    // pixel (6, 6), in the cleared column, and (107, 56) is (7, 6).
    EXPECT_FALSE(SelectionHitTest(r, Point16{106, 56}));
    EXPECT_TRUE(SelectionHitTest(r, Point16{107, 56}));
    r->floatingFlags = kFloatFlag4;
    EXPECT_TRUE(SelectionHitTest(r, Point16{106, 56}));

    EXPECT_TRUE(SelectionIsEditable(r));
    // Flag 0 has a query of its own and makes the piece uneditable, but SelectionFloatingHasFlags
    // does not count it. Flag 2 does count.
    r->floatingFlags = kFloatFlag0;
    EXPECT_TRUE(SelectionFloatingFlag0(r));
    EXPECT_FALSE(SelectionIsEditable(r));
    EXPECT_FALSE(SelectionFloatingHasFlags(r));
    r->floatingFlags = kFloatFlag2;
    EXPECT_TRUE(SelectionFloatingHasFlags(r));
    // The flags are still set, yet they mean nothing once the current plane is not the floating
    // one.
    r->currentPlane = kPlaneImage;
    EXPECT_FALSE(SelectionFloatingHasFlags(r));
}

TEST_F(SelectionTest, MaskLockKeepsOneRecordLocked)
{
    ImageRecord* a = MakeImage(4, 4);
    ImageRecord* b = MakeImage(4, 4);
    ASSERT_NE(SelectionEnsureMask(a), 0u);
    ASSERT_NE(SelectionEnsureMask(b), 0u);
    ASSERT_NE(MaskLock(a->mask), nullptr);
    EXPECT_EQ(BlockLockCount(a->mask), 1u);
    // Locking b releases a, so the pointer obtained for a must not be used from here on. Code that
    // works on two records has to copy what it needs from the first.
    ASSERT_NE(MaskLock(b->mask), nullptr);
    EXPECT_EQ(BlockLockCount(a->mask), 0u);
    EXPECT_EQ(BlockLockCount(b->mask), 1u);
    MaskUnlock();
    EXPECT_EQ(BlockLockCount(b->mask), 0u);
    // A handle of 0 gives a null pointer, so a caller can pass an image's mask handle without
    // testing it and check the result instead.
    EXPECT_EQ(MaskLock(0), nullptr);
}

}  // namespace

}  // namespace selection_mask_test
