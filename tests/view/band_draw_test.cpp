/*
 * Checks the pixels that BandDraw puts into a window against a plain, slow calculation of the same
 * picture. MakeImage writes random planes both to the tile store and to a flat Model; SetZoom sets
 * the view, DrawAll paints, and ExpectWindowMatches or a loop in the test compares the surface
 * with what RefPos and Expected derive from the Model. Other tests interrupt paints, take memory
 * away, or install hooks in ViewLayer() to check what is left behind and what may be resumed.
 * RenderRegion32 is compared with the same Model, and the last tests feed small byte arrays to the
 * row routines.
 */
#include "view/band_draw.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "document/image_record.h"
#include "document/selection_mask.h"
#include "platform/memory_block.h"
#include "platform/qt/pwindow.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/display_window.h"
#include "platform/surface.h"
#include "platform/worker_pool.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "core/option_record.h"
#include "store/color_space.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/separation.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "tests/view/fake_screen.h"
#include "view/display_blit.h"
#include "view/display_device.h"
#include "view/display_rows.h"
#include "view/ports.h"

namespace band_draw_test {

namespace {

// At 1:1 the image is larger than the window both ways, so the paint is cut by the window. At 1:2
// it measures 150 by 100 and leaves background beside it.
constexpr int kWindowWidth = 200;
constexpr int kWindowHeight = 150;
constexpr int kImageWidth = 300;
constexpr int kImageHeight = 200;

// The zoom mapping written plainly: image position shown at screen position k.
int RefPos(int k, int num, int den)
{
    // These ratios divide exactly: at 3:2 the positions 0 to 5 show image pixels 0, 0, 1, 2, 2, 3.
    if (num == 1 || den == 1 || den < num)
        return k * den / num;
    // Other reductions advance by a step in 256ths. At 2:3 the step is 384, so position 1 shows
    // pixel 1 and position 3 shows pixel 1152 >> 8 = 4.
    const int step = den * 256 / num;
    return (k * step) >> 8;
}

// Screen positions of the zoomed image along an axis of n image pixels.
int RefExtent(int n, int num, int den)
{
    // Counts positions until the mapping leaves the image, so a partly filled last block counts
    // too: 300 pixels at 1:32 give 10 positions, the last starting at pixel 288.
    int k = 0;
    while (RefPos(k, num, den) < n)
        ++k;
    return k;
}

// num screen pixels stand for den image pixels.
struct Zoom {
    int num;
    int den;
};
// 16:1 and 8:1 bring in the pixel grid, and 2:3 is the one ratio here that uses the stepped
// mapping.
const Zoom kZooms[] = {{16, 1}, {8, 1}, {6, 1}, {3, 1}, {3, 2}, {2, 1}, {1, 1},
                       {2, 3},  {1, 2}, {1, 3}, {1, 4}, {1, 8}, {1, 32}};

// A flat copy of the image's planes (slot 0..3 colour channels, 7 the mask).
struct Model {
    int width = 0;
    int height = 0;
    std::int16_t type = 0;
    int depth = 8;
    std::vector<std::uint8_t> plane[8];
    // Valid only for a slot that MakeImage filled; the others are empty vectors. Rows are width
    // apart, which for a bitmap is the rounded-up width.
    std::uint8_t at(int slot, int x, int y) const { return plane[slot][static_cast<std::size_t>(y) * width + x]; }
};

// Screens of 24 bits: identity gamma, so the window shows the display rows' colours.
class BandDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsInitDefaults();
        InitPlatformQt();
        InstallWindowSurfaces();
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplayRowsReset();
        BandDrawReset();
        // The hooks live in shared state, so they are emptied before a test as well as after it.
        ViewLayer().band = {};
        DisplaySetDevice(&screen);
        // The device and its capabilities are set before the palette and DisplayInit are run on
        // them.
        screen.caps = FakeScreen::TrueColour(24);
        DisplayPaletteInit();
        ASSERT_EQ(DisplayInit(), 1);
        TmmStartup settings;
        settings.maximumKB = 600 * 48;
        settings.spillCount = 0;
        ASSERT_EQ(TmmInit(settings), kStatusOk);
        TmmRegionReset();
        hwnd = CreateDisplayWindow(kWindowWidth, kWindowHeight);
        image = std::make_unique<ImageRecord>();
        *image = ImageRecord{};
        view = ViewContext{};
        // The view carries the window handle as a pointer-sized value. A test that makes another
        // window has to store the new handle here again.
        view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd));
        view.image = image.get();
        // White means that no tint is shown, so a test has to choose another colour before the
        // selection becomes visible.
        view.overlayColour[0] = view.overlayColour[1] = view.overlayColour[2] = 255;
        SetZoom(1, 1, 0, 0);
    }
    void TearDown() override
    {
        // Counted before TmmRegionReset below, which would hide a region that a paint failed to
        // give back.
        EXPECT_EQ(TmmRegionsInUse(), 0) << "a region buffer was not returned";
        // Lifts the limit again in case a memory test ended early.
        BlockSetLimit(SIZE_MAX);
        ViewLayer().band = {};
        BandDrawReset();
        DisplayRowsReset();
        TmmRegionReset();
        // A test that broke the store has failed on its own checks.
        (void)TmmShutdown();
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplaySetDevice(nullptr);
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        // Delivers the deletions still waiting in the queue, as no event loop will run, before the
        // window state is reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }

    void SetZoom(int num, int den, int scrollX, int scrollY)
    {
        view.zoomNumerator = static_cast<std::int16_t>(num);
        view.zoomDenominator = static_cast<std::int16_t>(den);
        // The scroll is in zoomed pixels, not image pixels: at 3:1 a scrollX of 37 starts inside
        // image pixel 12. The size comes from windowWidth and windowHeight, so a resized window
        // needs those set first.
        view.visible = Rect16{static_cast<std::int16_t>(scrollX), static_cast<std::int16_t>(scrollY),
                              static_cast<std::int16_t>(scrollX + windowWidth),
                              static_cast<std::int16_t>(scrollY + windowHeight)};
    }

    // An image of the type with random planes; the mask is all selected
    // unless a pattern is asked for.
    void MakeImage(std::int16_t type, int width = kImageWidth, int height = kImageHeight, bool maskPattern = false,
                   std::uint8_t extraPlanes = 0)
    {
        // bits has one bit for each plane slot: 0x81 is slot 0 and the mask in slot 7, 0x87 adds
        // slots 1 and 2, and 0x8F adds slot 3 as well.
        int depth = 8;
        std::uint8_t bits = 0x81;
        if (type == kImageTypeBitmap)
            depth = 1;
        else if (type == kImageTypeRgb)
            depth = 24, bits = 0x87;
        else if (type == kImageTypeCmyk)
            depth = 32, bits = 0x8F;
        else if (type == kImageTypeGreyAlpha)
            bits = 0x83;
        // An extra plane is asked for in the same form; 0x10 adds slot 4.
        bits |= extraPlanes;
        model = Model{};
        model.width = width;
        model.height = height;
        model.type = type;
        model.depth = depth;
        // A bitmap is stored with eight pixels to the byte, so its store columns are bytes: 300
        // pixels need 38.
        const int storeColumns = depth == 1 ? (width + 7) / 8 : width;
        // The width grows to whole bytes, here 304, so that no padding pixels exist that the Model
        // lacks.
        if (depth == 1)
            model.width = width = storeColumns * 8;
        handle = TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(storeColumns), 0, 0,
                                depth == 1 ? 1 : 8, bits);
        ASSERT_GT(handle, 0);
        // The seed depends on type and width alone, so a failure repeats with the same pixels.
        std::mt19937 rng(static_cast<unsigned>(type * 7 + width));
        for (int slot = 0; slot < 8; ++slot) {
            if (!(bits & (1 << slot)))
                continue;
            auto& p = model.plane[slot];
            p.resize(static_cast<std::size_t>(width) * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    std::uint8_t v = static_cast<std::uint8_t>(rng());
                    // The pattern is made of cells 5 wide and 7 high, and a cell is unselected
                    // where the sum of its column and row number divides by 3. The top-left cell
                    // is therefore unselected.
                    if (slot == 7)
                        v = !maskPattern || ((x / 5 + y / 7) % 3) ? 255 : 0;
                    // A bitmap pixel is fully on or fully off, so the Model keeps the two values
                    // its single bit can mean.
                    if (depth == 1)
                        v = v >= 128 ? 0xFF : 0x00;
                    p[static_cast<std::size_t>(y) * width + x] = v;
                }
            // The planes of an image are reached as handle + slot, and one has to be selected
            // before the write that follows.
            ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(handle + slot)), handle + slot);
            ASSERT_EQ(TmmWriteRect8(p.data(), 0, 0, static_cast<std::uint16_t>(height),
                                    static_cast<std::uint16_t>(width), 1),
                      kStatusOk);
        }
        image->imageType = type;
        image->bitsPerPixel = static_cast<std::int16_t>(depth);
        image->width = static_cast<std::uint16_t>(width);
        image->height = static_cast<std::uint16_t>(height);
        image->currentPlane = kPlaneImage;
        // Buffer 0 repeats the record's type, depth and size and adds the store handle. The two
        // must agree, since BandDraw gets the record and RenderRegion32 the buffer.
        ImageBuffer& b = image->buffers[0];
        b.imageType = type;
        b.depth = static_cast<std::int16_t>(depth);
        b.storeHandle = handle;
        b.width = static_cast<std::uint16_t>(width);
        b.height = static_cast<std::uint16_t>(height);
        if (type == kImageTypeIndexed) {
            image->colourCount = 256;
            image->paletteValue = 77;
            for (int i = 0; i < 256; ++i) {
                image->palette[i][0] = static_cast<std::uint8_t>(i * 7);
                image->palette[i][1] = static_cast<std::uint8_t>(255 - i);
                image->palette[i][2] = static_cast<std::uint8_t>(i * 3 + 1);
            }
            // Overwrites what the formula gave entries 0 and 1, (0,255,1) and (7,254,4), with pure
            // black and pure white.
            image->palette[0][0] = image->palette[0][1] = image->palette[0][2] = 0;
            image->palette[1][0] = image->palette[1][1] = image->palette[1][2] = 255;
        }
        // The low byte names the planes to show in the same bits as above: 135 is 0x87, 143 is
        // 0x8F and 129 is 0x81. A test with another mode must set it after MakeImage.
        view.displayMode = type == kImageTypeRgb ? 135 : type == kImageTypeCmyk ? 143 : 129;
    }

    // The colour the window should show for an image pixel in the view's mode.
    ColorRef Expected(int x, int y) const
    {
        int mode = view.displayMode & 0xFF;
        if (mode == 128 && (view.displayMode & 0x200))  // the mask over the image
            mode = model.depth == 32 ? 143 : model.depth == 24 ? 135 : 129;
        switch (model.type) {
        case kImageTypeRgb:
            // An RGB image in another mode falls through to the grey of slot 0. Single planes
            // other than that are checked with the functions in kModes.
            if (mode == 135)
                return Rgb(model.at(0, x, y), model.at(1, x, y), model.at(2, x, y));
            break;
        case kImageTypeCmyk: {
            if (mode == 143) {
                const std::uint8_t cmyk[4] = {model.at(0, x, y), model.at(1, x, y), model.at(2, x, y),
                                              model.at(3, x, y)};
                std::uint8_t rgb[3];
                SeparatePixel(rgb, cmyk);
                return Rgb(rgb[0], rgb[1], rgb[2]);
            }
            const int slot = mode == 1 ? 0 : mode == 2 ? 1 : mode == 4 ? 2 : 3;
            // Ink is shown inverted, full ink being black, and the lowest bit is lost: ink 200
            // leaves 55, shown as 54.
            const int v = (255 - model.at(slot, x, y)) & ~1;
            return Rgb(v, v, v);
        }
        case kImageTypeIndexed: {
            const std::uint8_t* c = image->palette[model.at(0, x, y)];
            return Rgb(c[0], c[1], c[2]);
        }
        case kImageTypeGreyAlpha: {
            // Transparent pixels are flagged; the converter shows flagged white as yellow.
            const int flagged = (model.at(0, x, y) >> 1) | (model.at(1, x, y) < 128 ? 0x80 : 0);
            // The flag shows on white alone. Grey 255 halves to 127 and becomes 255 with the flag,
            // which is yellow; grey 200 becomes 228, and doubling it cuts the flag off again and
            // gives 200.
            if (flagged == 255)
                return Rgb(255, 255, 0);
            return Rgb((2 * flagged) & 0xFF, (2 * flagged) & 0xFF, (2 * flagged) & 0xFF);
        }
        default:
            break;
        }
        const int v = model.at(0, x, y) & ~1;  // grey-and-flag rows keep 7 bits
        return Rgb(v, v, v);
    }

    // Tells whether white in the grid can reach 255. Rows of grey and flag keep 7 bits, so their
    // brightest value is 254. Indexed images are not listed, because their rows carry palette
    // colours.
    bool EightBitRows() const
    {
        const int mode = view.displayMode & 0xFF;
        return model.type == kImageTypeGrey || model.type == kImageTypeBitmap || model.type == kImageTypeGreyAlpha ||
               (model.depth >= 24 && mode != 135 && mode != 143 && !(view.displayMode & 0x200));
    }

    // Every window pixel inside the zoomed image against the plain mapping.
    void ExpectWindowMatches(const char* what)
    {
        const int num = view.zoomNumerator, den = view.zoomDenominator;
        const int zw = RefExtent(model.width, num, den), zh = RefExtent(model.height, num, den);
        // The grid appears from 8:1 upwards and at whole enlargements, so of the zooms above 8:1
        // and 16:1 have it.
        const bool grid = den == 1 && num >= 8;
        Surface& s = *WindowSurface(hwnd);
        int wrong = 0;
        for (int wy = 0; wy < windowHeight; ++wy)
            for (int wx = 0; wx < windowWidth; ++wx) {
                const int zx = wx + view.visible.left, zy = wy + view.visible.top;
                // Pixels beside the image are passed over here; whether they stay untouched is
                // tested separately.
                if (zx >= zw || zy >= zh)
                    continue;
                ColorRef want;
                // The grid takes the last row and the first column of each pixel group, with a
                // white dot where they meet. At 8:1, position (8,7) is white, (9,7) and (8,3) are
                // black, and (9,3) shows image pixel (1,0).
                if (grid && zy % num == num - 1)
                    want = zx % num == 0 ? (EightBitRows() ? Rgb(254, 254, 254) : Rgb(255, 255, 255)) : Rgb(0, 0, 0);
                else if (grid && zx % num == 0)
                    want = Rgb(0, 0, 0);
                else
                    want = Expected(RefPos(zx, num, den), RefPos(zy, num, den));
                // Each mismatch is counted, but the first three alone are written out, so one
                // broken paint does not flood the report.
                if (s.GetPixel(wx, wy) != want && ++wrong <= 3)
                    ADD_FAILURE() << what << " " << num << ":" << den << " window (" << wx << "," << wy << ") got "
                                  << std::hex << s.GetPixel(wx, wy) << " want " << want;
            }
        EXPECT_EQ(wrong, 0) << what << " " << num << ":" << den;
    }

    // Fills the window with a colour that stands for "not drawn". Its channels differ, so no grey
    // pixel can be taken for it.
    void Clear()
    {
        WindowSurface(hwnd)->Fill(Rgb(1, 2, 3));
    }

    int DrawAll()
    {
        Rect16 r{0, 0, static_cast<std::int16_t>(windowWidth), static_cast<std::int16_t>(windowHeight)};
        // BandDraw changes the rectangle to what is still to be drawn. A paint that ran out of
        // memory also answers 0 with an empty rectangle, so this result does not prove that pixels
        // were drawn; the surface has to be compared.
        const int result = BandDraw(&view, &r);
        EXPECT_TRUE(r.IsEmpty());
        return result;
    }

    FakeScreen screen;
    // Variables rather than the constants, because one test paints into a larger window.
    int windowWidth = kWindowWidth;
    int windowHeight = kWindowHeight;
    Hwnd hwnd = kNoWindow;
    std::unique_ptr<ImageRecord> image;
    ViewContext view{};
    Model model;
    TmmHandle handle = 0;
};

struct TypeCase {
    const char* name;
    std::int16_t type;
    std::uint16_t mode;  // 0: the type's natural mode
};
const TypeCase kTypes[] = {
    {"grey", kImageTypeGrey, 0},         {"rgb", kImageTypeRgb, 0},
    {"cmyk", kImageTypeCmyk, 0},         {"indexed", kImageTypeIndexed, 0},
    {"bitmap", kImageTypeBitmap, 0},     {"cmyk magenta ink", kImageTypeCmyk, 2},
    {"rgb mask over image", kImageTypeRgb, 128 | 0x200}, {"grey with alpha", kImageTypeGreyAlpha, 0},
};

TEST_F(BandDrawTest, EveryImageTypeAtEveryZoomMatchesThePlainMapping)
{
    for (const TypeCase& t : kTypes) {
        MakeImage(t.type);
        // Has to follow MakeImage, which sets the type's natural mode.
        if (t.mode)
            view.displayMode = t.mode;
        for (const Zoom& z : kZooms) {
            // Scrolled so that enlargements start inside pixel groups.
            const int zw = RefExtent(model.width, z.num, z.den);
            // Images barely wider than the window are not scrolled. At 3:1 the scroll of 37 starts
            // on the second column of a group, and vertically it is 18.
            const int scroll = zw > kWindowWidth + 37 ? 37 : 0;
            SetZoom(z.num, z.den, scroll, scroll / 2);
            // Without this, pixels left from the previous zoom could hide a paint that did
            // nothing.
            Clear();
            EXPECT_EQ(DrawAll(), 0);
            ExpectWindowMatches(t.name);
        }
        TmmDeleteImage(handle);
    }
}

// A paint large enough to make its rows across the workers (from tiles lent
// for the paint) shows the same pixels with one, two and eight workers, at
// 1 : 1 and enlarged (the grid too), scrolled off the tile edges; with one
// worker it walks the store's blocks instead.
TEST_F(BandDrawTest, ALargePaintShowsTheSamePixelsWithAnyNumberOfWorkers)
{
    DestroyWindow(hwnd);
    windowWidth = 560;
    windowHeight = 260;
    hwnd = CreateDisplayWindow(windowWidth, windowHeight);
    // The view still holds the handle of the window destroyed above.
    view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd));
    MakeImage(kImageTypeRgb, 700, 420);
    const Zoom zooms[] = {{1, 1}, {2, 1}, {3, 2}, {8, 1}};
    for (const Zoom& z : zooms) {
        for (int workers : {1, 2, 8}) {
            WorkersSetCount(workers);
            // Called after the window sizes were changed, since the visible rectangle is computed
            // from them.
            SetZoom(z.num, z.den, 77, 45);
            Clear();
            EXPECT_EQ(DrawAll(), 0);
            // Confirms which path made the rows; the pixels alone would match on either one.
            EXPECT_EQ(BandLastTrace().straightRows, workers > 1) << workers << " workers";
            ExpectWindowMatches((std::to_string(workers) + " workers").c_str());
        }
    }
    // The worker count is shared by the whole process and TearDown does not touch it, so the test
    // puts it back itself.
    WorkersSetCount(0);
    WorkersShutdown();
    TmmDeleteImage(handle);
}

TEST_F(BandDrawTest, TintShowsUnselectedColoursOverTheirBrightness)
{
    MakeImage(kImageTypeRgb, kImageWidth, kImageHeight, true);
    // 0x200 asks for the selection to be shown over the colours.
    view.displayMode = 135 | 0x200;
    view.overlayColour[0] = 128;
    view.overlayColour[1] = 0;
    view.overlayColour[2] = 0;
    for (const Zoom& z : {Zoom{1, 1}, Zoom{4, 1}, Zoom{1, 2}}) {
        SetZoom(z.num, z.den, 0, 0);
        EXPECT_EQ(DrawAll(), 0);
        Surface& s = *WindowSurface(hwnd);
        int tinted = 0;
        const int zw = RefExtent(model.width, z.num, z.den), zh = RefExtent(model.height, z.num, z.den);
        for (int wy = 0; wy < std::min(zh, kWindowHeight); ++wy)
            for (int wx = 0; wx < std::min(zw, kWindowWidth); ++wx) {
                const int x = RefPos(wx, z.num, z.den), y = RefPos(wy, z.num, z.den);
                ColorRef want = Expected(x, y);
                if (model.at(7, x, y) == 0) {
                    // The tint is added to half the brightest channel: with a brightest value of
                    // 200, red is 128 + 100 = 228. A channel whose tint is 0 stays 0.
                    const int m = std::max({model.at(0, x, y), model.at(1, x, y), model.at(2, x, y)}) >> 1;
                    want = Rgb(std::min(128 + m, 255), 0, 0);
                    ++tinted;
                }
                ASSERT_EQ(s.GetPixel(wx, wy), want) << z.num << ":" << z.den << " at " << wx << "," << wy;
            }
        // Makes sure that the pattern really put unselected pixels into view; otherwise the tint
        // would pass untested.
        EXPECT_GT(tinted, 1000);
    }
    // A white tint shows no selection at all.
    view.overlayColour[0] = view.overlayColour[1] = view.overlayColour[2] = 255;
    SetZoom(1, 1, 0, 0);
    EXPECT_EQ(DrawAll(), 0);
    ExpectWindowMatches("white tint");
}

TEST_F(BandDrawTest, PrintPreviewShowsColoursAsTheSeparationPrintsThem)
{
    MakeImage(kImageTypeRgb);
    // 0x8000 turns the print preview on.
    view.displayMode = 135 | 0x8000;
    EXPECT_EQ(DrawAll(), 0);
    Surface& s = *WindowSurface(hwnd);
    int changed = 0;
    for (int y = 0; y < kWindowHeight; ++y)
        for (int x = 0; x < kWindowWidth; ++x) {
            std::uint8_t r = model.at(0, x, y), g = model.at(1, x, y), b = model.at(2, x, y);
            std::uint8_t c, m, ye, k;
            // The wanted colour is found by sending the pixel to inks and back with the store's
            // own conversions, one pixel at a time. A colour that print can show returns
            // unchanged, and the others are counted in changed.
            TmmRgbToCmyk(1, 1, &r, &g, &b, 1, &c, &m, &ye, &k);
            std::uint8_t r2, g2, b2;
            TmmCmykToRgb(1, 1, &c, &m, &ye, &k, 1, &r2, &g2, &b2);
            ASSERT_EQ(s.GetPixel(x, y), Rgb(r2, g2, b2)) << x << "," << y;
            changed += Rgb(r2, g2, b2) != Rgb(r, g, b);
        }
    EXPECT_GT(changed, 100);  // random colours include many a print cannot show
}

TEST_F(BandDrawTest, BoxFilterAveragesGreyBlocksAndFlagsUnselectedOnes)
{
    MakeImage(kImageTypeGrey, kImageWidth, kImageHeight, true);
    for (const int den : {4, 3, 32}) {
        // 0x1000 asks for the box filter, and the trace checked below tells whether it ran.
        view.displayMode = 129 | 0x1000;
        SetZoom(1, den, 0, 0);
        Clear();
        EXPECT_EQ(DrawAll(), 0);
        EXPECT_TRUE(BandLastTrace().boxFilter);
        Surface& s = *WindowSurface(hwnd);
        const int zw = RefExtent(model.width, 1, den), zh = RefExtent(model.height, 1, den);
        for (int wy = 0; wy < std::min(zh, kWindowHeight); ++wy)
            for (int wx = 0; wx < std::min(zw, kWindowWidth); ++wx) {
                int sum = 0, n = 0;
                // Blocks at the right and bottom edges are cut short, so n counts the pixels
                // really present. At 1:32 the last row of blocks has 200 - 192 = 8 image rows, and
                // the last column 300 - 288 = 12.
                for (int y = wy * den; y < std::min((wy + 1) * den, model.height); ++y)
                    for (int x = wx * den; x < std::min((wx + 1) * den, model.width); ++x, ++n)
                        sum += model.at(0, x, y) >> 1;
                // The samples are halved before they are added and the mean is rounded down before
                // it is doubled. The order matters: 201 and 203 become 100 and 101, whose mean 100
                // shows as 200, not 202.
                const int v = 2 * (sum / n);
                ASSERT_EQ(s.GetPixel(wx, wy), Rgb(v, v, v)) << "1:" << den << " at " << wx << "," << wy;
            }
    }
    // With the overlay and a tint, blocks touching the unselected area are
    // flagged: black, or white (shown yellow on true colour) when bright.
    view.displayMode = 129 | 0x1000 | 0x200;
    view.overlayColour[0] = 128;
    view.overlayColour[1] = view.overlayColour[2] = 0;
    SetZoom(1, 4, 0, 0);
    EXPECT_EQ(DrawAll(), 0);
    Surface& s = *WindowSurface(hwnd);
    // At 1:4 the image is exactly 75 by 50 whole blocks, so each has 16 pixels.
    for (int wy = 0; wy < 50; ++wy)
        for (int wx = 0; wx < 75; ++wx) {
            int sum = 0;
            bool flagged = false;
            for (int y = wy * 4; y < wy * 4 + 4; ++y)
                for (int x = wx * 4; x < wx * 4 + 4; ++x) {
                    sum += model.at(0, x, y) >> 1;
                    // One unselected pixel among the sixteen is enough to flag the block.
                    flagged |= model.at(7, x, y) == 0;
                }
            // A flagged block is bright when its halved greys average more than 64, that is when
            // their sum exceeds 1024; at exactly 1024 it is black.
            const ColorRef want =
                !flagged ? Rgb(2 * (sum / 16), 2 * (sum / 16), 2 * (sum / 16))
                         : (sum > 16 * 64 ? Rgb(255, 255, 0) : Rgb(0, 0, 0));
            ASSERT_EQ(s.GetPixel(wx, wy), want) << wx << "," << wy;
        }
}

TEST_F(BandDrawTest, RegionPathDrawsBandsOfSixteenRows)
{
    MakeImage(kImageTypeIndexed);
    Rect16 r{10, 10, 110, 50};
    EXPECT_EQ(BandDraw(&view, &r), 0);
    const BandTrace& t = BandLastTrace();
    // An indexed image does not use the tile path, so the bands below are those of the region
    // path.
    EXPECT_FALSE(t.tilePath);
    // Forty rows from 10 to 50 give 16, 16 and a last band of 8. Bands are counted from the top of
    // the rectangle, not from multiples of 16.
    ASSERT_EQ(t.bands, 3);
    EXPECT_EQ(t.bandTop[0], 10);
    EXPECT_EQ(t.bandRows[0], 16);
    EXPECT_EQ(t.bandTop[1], 26);
    EXPECT_EQ(t.bandRows[1], 16);
    EXPECT_EQ(t.bandTop[2], 42);
    EXPECT_EQ(t.bandRows[2], 8);
}

TEST_F(BandDrawTest, RectanglesAreClippedToTheZoomedImage)
{
    MakeImage(kImageTypeRgb, 90, 60);
    SetZoom(1, 1, 0, 0);
    Clear();
    Rect16 r{50, 40, 200, 150};  // past the right and bottom edges
    EXPECT_EQ(BandDraw(&view, &r), 0);
    EXPECT_TRUE(r.IsEmpty());
    Surface& s = *WindowSurface(hwnd);
    // Right and bottom are exclusive, so (89,59) is the last pixel of a 90 by 60 image and its
    // neighbours keep the background.
    EXPECT_EQ(s.GetPixel(89, 59), Expected(89, 59));
    EXPECT_EQ(s.GetPixel(90, 59), Rgb(1, 2, 3));
    EXPECT_EQ(s.GetPixel(89, 60), Rgb(1, 2, 3));
    // The column just left of the rectangle stays untouched although the image reaches there.
    EXPECT_EQ(s.GetPixel(49, 40), Rgb(1, 2, 3));

    Rect16 beyond{95, 0, 150, 30};
    EXPECT_EQ(BandDraw(&view, &beyond), 0);
    EXPECT_TRUE(beyond.IsEmpty());
    // A rectangle wholly beside the image is answered as finished, and the trace shows no bands
    // left over from the paint before it.
    EXPECT_EQ(BandLastTrace().bands, 0);
}

// A paint never draws beyond the zoomed image, also when its rows go through
// a staging step chunk by chunk (grey and palette rows on a true-colour
// screen) and the image spans several store blocks.
TEST_F(BandDrawTest, NothingIsDrawnBeyondTheZoomedImage)
{
    for (const std::int16_t type : {kImageTypeGrey, kImageTypeIndexed, kImageTypeRgb}) {
        MakeImage(type, 600, 100);  // 150 x 25 at 1:4, in a 200 x 150 window
        SetZoom(1, 4, 0, 0);
        Clear();
        EXPECT_EQ(DrawAll(), 0);
        ExpectWindowMatches("1:4 beside the background");
        int drawnBeyond = 0;
        const Surface& s = *WindowSurface(hwnd);
        // Adds 1 for each pixel outside 150 by 25 that no longer has the background colour.
        for (int y = 0; y < kWindowHeight; ++y)
            for (int x = 0; x < kWindowWidth; ++x)
                drawnBeyond += (x >= 150 || y >= 25) && s.GetPixel(x, y) != Rgb(1, 2, 3);
        EXPECT_EQ(drawnBeyond, 0) << "image type " << type;
        TmmDeleteImage(handle);
    }
}

// Interrupts after the given number of questions.
int gAskedBeforeInterrupt = 0;
bool InterruptAfterCount()
{
    // With a count of 1 the first question is answered no and the second yes; with 0 the first is
    // already yes. It keeps answering yes until the count is set again.
    return --gAskedBeforeInterrupt < 0;
}

struct ResumeCase {
    const char* name;
    std::int16_t type;
    Zoom zoom;
    // How often the hook answers no before it interrupts. It has to be low enough for the
    // interruption to come before the paint is complete, or BandDraw would answer 0.
    int questions;
};
const ResumeCase kResume[] = {
    {"tile path 1:1", kImageTypeRgb, {1, 1}, 1},   {"tile path 1:3", kImageTypeRgb, {1, 3}, 0},
    {"tile path 1:2", kImageTypeRgb, {1, 2}, 1},   {"converted tiles 1:1", kImageTypeCmyk, {1, 1}, 2},
    {"region path 1:1", kImageTypeIndexed, {1, 1}, 5}, {"region path 1:3", kImageTypeIndexed, {1, 3}, 40},
};

TEST_F(BandDrawTest, AnInterruptedPaintAnswersWhatRemainsAndResumesToTheSamePicture)
{
    for (const ResumeCase& c : kResume) {
        MakeImage(c.type);
        SetZoom(c.zoom.num, c.zoom.den, 0, 0);
        // Holds a user on the marquee timer, so that a paint which releases it and does not take
        // it back shows up as a changed count.
        MarqueeTimerAddRef();
        const int users = MarqueeTimerUsers();
        Clear();
        auto& hooks = ViewLayer().band;
        hooks = {};
        hooks.userInterrupt = InterruptAfterCount;
        gAskedBeforeInterrupt = c.questions;
        Rect16 r{0, 0, kWindowWidth, kWindowHeight};
        // 1 means interrupted, with r reduced to what is still missing.
        ASSERT_EQ(BandDraw(&view, &r), 1) << c.name;
        EXPECT_EQ(MarqueeTimerUsers(), users) << "the marquee timer is taken back also after an interruption";
        EXPECT_EQ(r.left, 0) << c.name;
        // The remainder keeps its full width, cut to the zoomed image. At 1:3 the image is 100 by
        // 67, so right is 100 and bottom is 67.
        EXPECT_EQ(r.right, std::min(kWindowWidth, RefExtent(model.width, c.zoom.num, c.zoom.den))) << c.name;
        EXPECT_EQ(r.bottom, std::min(kWindowHeight, RefExtent(model.height, c.zoom.num, c.zoom.den))) << c.name;
        ASSERT_FALSE(r.IsEmpty()) << c.name;
        // Everything above the remaining rectangle is drawn; its rows are not all drawn yet.
        Surface& s = *WindowSurface(hwnd);
        int undrawnBelow = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                undrawnBelow += s.GetPixel(x, y) == Rgb(1, 2, 3);
        // Counts pixels still showing the background, as proof that the interruption left work
        // undone and not just a rectangle.
        EXPECT_GT(undrawnBelow, 0) << c.name;
        for (int y = 0; y < r.top; ++y)
            for (int x = r.left; x < r.right; ++x)
                ASSERT_NE(s.GetPixel(x, y), Rgb(1, 2, 3)) << c.name << " row " << y << " above the remainder";
        // The band mode was set back: a paint with it cleared is never interrupted.
        EXPECT_EQ(BandModeSwap(0), 1);
        // At this count the first question would interrupt, so finishing the paint shows that the
        // hook had no effect.
        gAskedBeforeInterrupt = 0;
        Rect16 rest = r;
        EXPECT_EQ(BandDraw(&view, &rest), 0) << c.name;
        EXPECT_TRUE(rest.IsEmpty());
        // Answers 1 although 0 was stored before the paint: clearing the mode holds for one paint.
        EXPECT_EQ(BandModeSwap(1), 1);
        ExpectWindowMatches(c.name);
        ViewLayer().band = {};
        MarqueeTimerRelease();
        TmmDeleteImage(handle);
    }
}

TEST_F(BandDrawTest, OutOfMemoryDrawsNothingAndReturnsEverything)
{
    MakeImage(kImageTypeIndexed);
    Clear();
    // Leaves 100 bytes above what is in use, too few for the pixels of a 50 by 50 rectangle.
    BlockSetLimit(BlockBytesInUse() + 100);
    Rect16 r{0, 0, 50, 50};
    EXPECT_EQ(BandDraw(&view, &r), 0);
    // The rectangle is emptied although nothing was drawn, so a caller that repeats until it is
    // empty does not go round for ever.
    EXPECT_TRUE(r.IsEmpty());
    BlockSetLimit(SIZE_MAX);
    EXPECT_EQ(WindowSurface(hwnd)->GetPixel(0, 0), Rgb(1, 2, 3));
}

// The same when the standard allocator, not the store, has nothing left for
// an enlarged band's column table.
TEST_F(BandDrawTest, NoMemoryForTheColumnTableDrawsNothingAndReturnsEverything)
{
    MakeImage(kImageTypeRgb);
    Clear();
    SetZoom(3, 1, 0, 0);
    Rect16 r{0, 0, 50, 50};
    // A value BandDraw is not expected to give, so the check cannot pass by accident.
    int result = -1;
    bool refused = false;
    {
        // The limit lasts to the end of this block. The expectations stand after it because the
        // test library may allocate memory itself.
        AllocationLimit limit(0);
        result = BandDraw(&view, &r);
        // Shows that an allocation was really refused; otherwise the paint could have failed, or
        // skipped the table, for another reason.
        refused = AllocationLimitHit();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(WindowSurface(hwnd)->GetPixel(0, 0), Rgb(1, 2, 3));
    // The same paint must work once memory is back, so the failure left nothing broken behind.
    r = Rect16{0, 0, 50, 50};
    EXPECT_EQ(BandDraw(&view, &r), 0);
    EXPECT_NE(WindowSurface(hwnd)->GetPixel(0, 0), Rgb(1, 2, 3));
}

TEST_F(BandDrawTest, TextObjectsAreDrawnOverWhatACompletePaintDrew)
{
    // Static, so that the hook can reach them without capturing anything; calls is set to 0 below
    // in case the test is run repeatedly.
    static int calls = 0;
    static Rect16 seen;
    calls = 0;
    auto& hooks = ViewLayer().band;
    hooks = {};
    hooks.textObjectsPaint = [](ViewContext*, const Rect16& rect) {
        ++calls;
        seen = rect;
    };
    MakeImage(kImageTypeGrey);
    // The scroll separates window from image coordinates: had the hook been given image positions,
    // it would see a rectangle starting at (25,15).
    SetZoom(1, 1, 20, 10);
    Rect16 r{5, 5, 20, 20};
    EXPECT_EQ(BandDraw(&view, &r), 0);
    EXPECT_EQ(calls, 1);
    // Only the painted rectangle, in window coordinates.
    EXPECT_EQ(seen, (Rect16{5, 5, 20, 20}));
}

// Each display mode shows what it names: (image type, mode word) and the grey
// or colour expected for an image pixel.
struct ModeCase {
    const char* name;
    std::int16_t type;
    std::uint16_t mode;
    // Gives the wanted colour straight from the Model, so that each mode names its plane by itself
    // rather than through Expected.
    ColorRef (*expected)(const Model& m, int x, int y);
};
// Drops the lowest bit, as the 7-bit grey rows do: 201 shows as 200.
ColorRef GreyOf(int v) { return Rgb(v & ~1, v & ~1, v & ~1); }
const ModeCase kModes[] = {
    {"rgb red alone", kImageTypeRgb, 1, [](const Model& m, int x, int y) { return GreyOf(m.at(0, x, y)); }},
    {"rgb blue alone", kImageTypeRgb, 4, [](const Model& m, int x, int y) { return GreyOf(m.at(2, x, y)); }},
    {"rgb extra plane", kImageTypeRgb, 16, [](const Model& m, int x, int y) { return GreyOf(m.at(4, x, y)); }},
    {"rgb mask alone", kImageTypeRgb, 128, [](const Model& m, int x, int y) { return GreyOf(m.at(7, x, y)); }},
    {"grey mask alone", kImageTypeGrey, 128, [](const Model& m, int x, int y) { return GreyOf(m.at(7, x, y)); }},
    {"cmyk black ink inverted", kImageTypeCmyk, 8,
     [](const Model& m, int x, int y) { return GreyOf(255 - m.at(3, x, y)); }},
    {"cmyk with a tint", kImageTypeCmyk, 143 | 0x200,
     [](const Model& m, int x, int y) {
         // The inks are turned into RGB first, and the tint then works on that colour, not on the
         // ink values.
         const std::uint8_t cmyk[4] = {m.at(0, x, y), m.at(1, x, y), m.at(2, x, y), m.at(3, x, y)};
         std::uint8_t rgb[3];
         SeparatePixel(rgb, cmyk);
         if (m.at(7, x, y) != 0)
             return Rgb(rgb[0], rgb[1], rgb[2]);
         // The tint set in the test is green at 128, so red and blue are 0 and green is 128 plus
         // half the brightest channel.
         const int half = std::max({rgb[0], rgb[1], rgb[2]}) >> 1;
         return Rgb(0, std::min(128 + half, 255), 0);
     }},
};

TEST_F(BandDrawTest, EachDisplayModeShowsItsPlanes)
{
    for (const ModeCase& c : kModes) {
        // Asks for the mask pattern, so that the mask modes have something to show, and for slot
        // 4, which the extra-plane case reads.
        MakeImage(c.type, kImageWidth, kImageHeight, true, 0x10);
        view.displayMode = c.mode;
        view.overlayColour[0] = 0;
        view.overlayColour[1] = 128;
        view.overlayColour[2] = 0;
        for (const Zoom& z : {Zoom{1, 1}, Zoom{3, 1}, Zoom{1, 3}}) {
            SetZoom(z.num, z.den, 0, 0);
            Clear();
            EXPECT_EQ(DrawAll(), 0) << c.name;
            Surface& s = *WindowSurface(hwnd);
            const int zw = RefExtent(model.width, z.num, z.den), zh = RefExtent(model.height, z.num, z.den);
            int wrong = 0;
            for (int wy = 0; wy < std::min(zh, kWindowHeight); ++wy)
                for (int wx = 0; wx < std::min(zw, kWindowWidth); ++wx) {
                    const ColorRef want = c.expected(model, RefPos(wx, z.num, z.den), RefPos(wy, z.num, z.den));
                    if (s.GetPixel(wx, wy) != want && ++wrong <= 2)
                        ADD_FAILURE() << c.name << " " << z.num << ":" << z.den << " at " << wx << "," << wy
                                      << std::hex << " got " << s.GetPixel(wx, wy) << " want " << want;
                }
            EXPECT_EQ(wrong, 0) << c.name;
        }
        TmmDeleteImage(handle);
    }
}

// A preview's tone tables: every colour byte inverted.
void InvertTones(std::uint8_t* rows, int rowCount, int width, int rowBytes, int pixelBytes, int, int)
{
    // Starts at byte 1 of each pixel because byte 0 holds the flag, which must survive. Rows are
    // rowBytes apart, which may differ from width * pixelBytes.
    for (int y = 0; y < rowCount; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 1; k < pixelBytes; ++k)
                rows[y * rowBytes + x * pixelBytes + k] ^= 0xFF;
}

// Globals, since the hooks capture nothing; they count the start and end calls of the floating
// piece.
int gFloatingBegun = 0;
int gFloatingEnded = 0;

TEST_F(BandDrawTest, PreviewTablesAndTheFloatingPieceReachTheRows)
{
    MakeImage(kImageTypeRgb);
    auto& hooks = ViewLayer().rows;
    hooks = {};
    hooks.applyToneTables = InvertTones;
    hooks.floatingBegin = [](ViewContext*, int) -> Status {
        ++gFloatingBegun;
        return kStatusOk;
    };
    // The piece covers everything with one colour.
    hooks.floatingRows = [](ViewContext*, TmmRegionDesc* region, int, std::uintptr_t) {
        // Writes the three colour bytes of each 4-byte pixel and leaves the first byte as it was.
        for (int i = 0; i < region->rows * region->columns; ++i) {
            region->data[4 * i + 1] = 10;
            region->data[4 * i + 2] = 20;
            region->data[4 * i + 3] = 30;
        }
    };
    hooks.floatingEnd = [](ViewContext*) { ++gFloatingEnded; };

    // With 1 in the view word the tone tables are applied, and the floating piece stays out
    // because the current plane is still the image.
    view.viewWord = 1;
    EXPECT_EQ(DrawAll(), 0);
    Surface& s = *WindowSurface(hwnd);
    // Checks a sample, every seventh row and every third column.
    for (int y = 0; y < kWindowHeight; y += 7)
        for (int x = 0; x < kWindowWidth; x += 3)
            ASSERT_EQ(s.GetPixel(x, y), Rgb(255 - model.at(0, x, y), 255 - model.at(1, x, y), 255 - model.at(2, x, y)))
                << x << "," << y;

    // Turns the tone tables off, so that the piece's colour arrives uninverted.
    view.viewWord = 0;
    image->currentPlane = kPlaneFloating;
    gFloatingBegun = gFloatingEnded = 0;
    EXPECT_EQ(DrawAll(), 0);
    // One start and one end for the whole paint, although the window is 150 rows high.
    EXPECT_EQ(gFloatingBegun, 1);
    EXPECT_EQ(gFloatingEnded, 1);
    EXPECT_FALSE(BandLastTrace().tilePath);
    EXPECT_EQ(s.GetPixel(0, 0), Rgb(10, 20, 30));
    EXPECT_EQ(s.GetPixel(199, 149), Rgb(10, 20, 30));

    // A set-up that fails draws nothing and returns its region.
    hooks.floatingBegin = [](ViewContext*, int) -> Status { return -5; };
    Clear();
    EXPECT_EQ(DrawAll(), 0);
    EXPECT_EQ(s.GetPixel(0, 0), Rgb(1, 2, 3));
    ViewLayer().rows = {};
}

TEST_F(BandDrawTest, RenderRegion32PacksTheRectangleInBothLayouts)
{
    struct Case {
        std::int16_t type;
        // 1 asks for the display form: CMYK becomes a byte of 255 followed by RGB, and grey is
        // halved to 7 bits. RGB keeps its planes with either value.
        int flag;
        int bytes;  // bytes a pixel in the block
    };
    const Case cases[] = {{kImageTypeRgb, 0, 3}, {kImageTypeRgb, 1, 3}, {kImageTypeCmyk, 0, 4},
                          {kImageTypeCmyk, 1, 4}, {kImageTypeGrey, 0, 1}, {kImageTypeGrey, 1, 1},
                          {kImageTypeIndexed, 1, 1}};
    // The rectangle is 160 by 130, so a block is 160 * 130 * 4 = 83200 bytes.
    const Rect16 rect{130, 20, 290, 150};  // crosses block edges
    const int w = rect.Width(), h = rect.Height();
    for (const Case& c : cases) {
        MakeImage(c.type);
        const BlockHandle block = RenderRegion32(image->buffers[0], rect, c.flag);
        ASSERT_NE(block, 0);
        // The size allows four bytes a pixel whatever the type; RGB fills 62400 of the 83200.
        EXPECT_EQ(BlockSize(block), static_cast<std::size_t>(w) * h * 4);
        {
            // The inner block ends the lock before BlockFree is called.
            BlockLockGuard lock(block);
            const auto* p = static_cast<const std::uint8_t*>(lock.get());
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Pixels follow each other with c.bytes each and no gap between rows.
                    const std::uint8_t* px = p + (static_cast<std::size_t>(y) * w + x) * c.bytes;
                    const int ix = rect.left + x, iy = rect.top + y;
                    std::vector<int> want;
                    if (c.type == kImageTypeCmyk && c.flag) {
                        const std::uint8_t cmyk[4] = {model.at(0, ix, iy), model.at(1, ix, iy), model.at(2, ix, iy),
                                                      model.at(3, ix, iy)};
                        std::uint8_t rgb[3];
                        SeparatePixel(rgb, cmyk);
                        want = {255, rgb[0], rgb[1], rgb[2]};
                    } else if (c.type == kImageTypeGrey && c.flag) {
                        want = {model.at(0, ix, iy) >> 1};
                    } else {
                        for (int k = 0; k < c.bytes; ++k)
                            want.push_back(model.at(k, ix, iy));
                    }
                    for (int k = 0; k < c.bytes; ++k)
                        wrong += px[k] != want[k];
                }
            EXPECT_EQ(wrong, 0) << c.type << " flag " << c.flag;
            // Past the packed rows the block keeps its fill.
            if (c.bytes < 4) {
                EXPECT_EQ(p[static_cast<std::size_t>(w) * h * 4 - 1], 255);
            }
        }
        // The caller owns the block and has to free it.
        BlockFree(block);
        TmmDeleteImage(handle);
    }
    MakeImage(kImageTypeRgb);
    // A rectangle without width gives 0 and no block, so there is nothing to free.
    EXPECT_EQ(RenderRegion32(image->buffers[0], Rect16{5, 5, 5, 9}, 0), 0);
    BlockSetLimit(BlockBytesInUse() + 100);
    // Too little memory is answered with 0 as well; the limit is lifted afterwards, before other
    // tests allocate.
    EXPECT_EQ(RenderRegion32(image->buffers[0], rect, 0), 0);
    BlockSetLimit(SIZE_MAX);
}

// ---- the pixel routines of the row preparation --------------------------------------

TEST(DisplayRowsPixels, TintOverlayAddsHalfTheBrightestChannelToEachTintChannel)
{
    // Three pixels of a mask byte and RGB. A mask of 0 is tinted: the brightest 200 adds 100 to
    // 128, giving 228, and 250 gives 253. A mask of 255 leaves the pixel alone.
    std::uint8_t px[] = {0, 200, 100, 50, 255, 200, 100, 50, 0, 250, 0, 0};
    const std::uint8_t tint[3] = {128, 0, 128};
    TintOverlay(px, 3, tint);
    EXPECT_EQ((std::vector<std::uint8_t>(px, px + 4)), (std::vector<std::uint8_t>{0, 228, 0, 228}));
    EXPECT_EQ((std::vector<std::uint8_t>(px + 4, px + 8)), (std::vector<std::uint8_t>{255, 200, 100, 50}));
    EXPECT_EQ((std::vector<std::uint8_t>(px + 8, px + 12)), (std::vector<std::uint8_t>{0, 253, 0, 253}));
}

TEST(DisplayRowsPixels, PackingExpandingAndWidening)
{
    // Pairs of mask and grey are packed into the front of the same array. Grey 200 with mask 0
    // becomes 100 plus the flag 0x80; a mask of 9 counts as selected, since any value but 0 does.
    std::uint8_t pairs[] = {0, 200, 9, 201, 0, 3};
    PackGreyFlag8(pairs, 3, true, true);
    EXPECT_EQ(pairs[0], 100 | 0x80);
    EXPECT_EQ(pairs[1], 100);
    EXPECT_EQ(pairs[2], 1 | 0x80);

    // Three bytes are doubled in place, so the array needs room for twice the count.
    std::uint8_t mask[6] = {7, 0, 255};
    WidenMask(mask, 3);
    EXPECT_EQ((std::vector<std::uint8_t>(mask, mask + 6)), (std::vector<std::uint8_t>{7, 7, 0, 0, 255, 255}));

    std::uint8_t palette[256][3] = {};
    palette[5][0] = 10, palette[5][1] = 20, palette[5][2] = 30;
    // Two pairs of mask and index grow in place to mask and RGB, so the array has to hold 8 bytes.
    // The mask byte, 0 or 9, is carried over unchanged.
    std::uint8_t idx[8] = {0, 5, 9, 5};
    ExpandIndexed(idx, 2, palette);
    EXPECT_EQ((std::vector<std::uint8_t>(idx, idx + 8)), (std::vector<std::uint8_t>{0, 10, 20, 30, 9, 10, 20, 30}));

    const std::uint8_t five[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    std::uint8_t picked[4];
    // Takes each third column of two rows of five. Counting starts afresh in the second row,
    // giving 6 and 9; running on across the rows would have given 7 and 10.
    PickChannel(picked, five, 2, 5, 3);
    EXPECT_EQ((std::vector<std::uint8_t>(picked, picked + 4)), (std::vector<std::uint8_t>{1, 4, 6, 9}));
}

}  // namespace

}  // namespace band_draw_test
