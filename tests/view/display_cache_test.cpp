// The cache of what a view shows: every paint through it equals the paint
// band drawing makes without it (another view of the same image with no
// cache, into its own surface), after whatever changed what the view shows.
#include "view/display_cache.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "core/print_options.h"
#include "document/image_record.h"
#include "platform/dc.h"
#include "platform/memory_block.h"
#include "platform/qt/pwindow.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/separation.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "tests/support/allocation_limit.h"
#include "tests/support/display_window.h"
#include "tests/view/fake_screen.h"
#include "view/band_draw.h"
#include "view/display_blit.h"
#include "view/display_device.h"
#include "view/display_rows.h"
#include "view/ports.h"

namespace display_cache_test {

namespace {

constexpr int kWindowWidth = 300;
constexpr int kWindowHeight = 200;
constexpr int kImageWidth = 704;  // whole bytes of a 1-bit image
constexpr int kImageHeight = 560;
constexpr std::uint16_t kRoomyLimitKB = 600 * 48;

class DisplayCacheTest : public ::testing::Test {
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
        DisplayCacheReset();
        ViewLayer() = {};
        DisplaySetDevice(&screen);
        // 32 bits a pixel: the display's own gamma is in force.
        screen.caps = FakeScreen::TrueColour(32);
        DisplayPaletteInit();
        ASSERT_EQ(DisplayInit(), 1);
        StartStore(kRoomyLimitKB);
        hwnd = CreateDisplayWindow(kWindowWidth, kWindowHeight);
        image = std::make_unique<ImageRecord>();
        *image = ImageRecord{};
        view = ViewContext{};
        view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hwnd));
        view.image = image.get();
        view.overlayColour[0] = view.overlayColour[1] = view.overlayColour[2] = 255;
        SetZoom(1, 1, 0, 0);
        DisplayCacheAttach(&view);
    }
    void TearDown() override
    {
        DisplayCacheDetach(&view);
        EXPECT_EQ(DisplayCacheBytes(), 0u) << "a detached cache keeps no tiles";
        EXPECT_EQ(TmmRegionsInUse(), 0);
        DisplayCacheReset();
        ViewLayer() = {};
        BandDrawReset();
        DisplayRowsReset();
        TmmRegionReset();
        (void)TmmShutdown();
        DisplayConvertReset();
        DisplayDeviceReset();
        DisplaySetDevice(nullptr);
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
    }

    void StartStore(std::uint16_t maximumKB)
    {
        TmmStartup settings;
        settings.maximumKB = maximumKB;
        settings.spillCount = 0;
        ASSERT_EQ(TmmInit(settings), kStatusOk);
        TmmRegionReset();
    }

    void SetZoom(int num, int den, int scrollX, int scrollY)
    {
        view.zoomNumerator = static_cast<std::int16_t>(num);
        view.zoomDenominator = static_cast<std::int16_t>(den);
        view.visible = Rect16{static_cast<std::int16_t>(scrollX), static_cast<std::int16_t>(scrollY),
                              static_cast<std::int16_t>(scrollX + kWindowWidth),
                              static_cast<std::int16_t>(scrollY + kWindowHeight)};
    }

    // A store image of the type with random pixels and everything selected.
    TmmHandle MakePixels(std::int16_t type, unsigned seed, int width = kImageWidth, int height = kImageHeight)
    {
        const int depth = type == kImageTypeRgb ? 24 : type == kImageTypeCmyk ? 32 : type == kImageTypeBitmap ? 1 : 8;
        const std::uint8_t bits = type == kImageTypeRgb ? 0x87 : type == kImageTypeCmyk ? 0x8F : 0x81;
        const int columns = depth == 1 ? width / 8 : width;
        const TmmHandle h = TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(columns), 0,
                                           0, depth == 1 ? 1 : 8, bits);
        EXPECT_GT(h, 0);
        std::mt19937 rng(seed);
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(width) * height);
        for (int slot = 0; slot < 8 && h > 0; ++slot) {
            if (!(bits & (1 << slot)))
                continue;
            for (auto& v : plane)
                v = slot == 7 ? 255 : depth == 1 ? (rng() & 1 ? 0xFF : 0) : static_cast<std::uint8_t>(rng());
            EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + slot)), h + slot);
            EXPECT_EQ(TmmWriteRect8(plane.data(), 0, 0, static_cast<std::uint16_t>(height),
                                    static_cast<std::uint16_t>(width), 1),
                      kStatusOk);
        }
        return h;
    }

    void MakeImage(std::int16_t type, unsigned seed = 1)
    {
        const TmmHandle h = MakePixels(type, seed);
        const int depth = type == kImageTypeRgb ? 24 : type == kImageTypeCmyk ? 32 : type == kImageTypeBitmap ? 1 : 8;
        image->imageType = type;
        image->bitsPerPixel = static_cast<std::int16_t>(depth);
        image->width = kImageWidth;
        image->height = kImageHeight;
        image->currentPlane = kPlaneImage;
        ImageBuffer& b = image->buffers[0];
        b.imageType = type;
        b.depth = static_cast<std::int16_t>(depth);
        b.storeHandle = h;
        b.width = kImageWidth;
        b.height = kImageHeight;
        if (type == kImageTypeIndexed) {
            image->colourCount = 256;
            image->paletteValue = 77;
            for (int i = 0; i < 256; ++i) {
                image->palette[i][0] = static_cast<std::uint8_t>(i * 7);
                image->palette[i][1] = static_cast<std::uint8_t>(255 - i);
                image->palette[i][2] = static_cast<std::uint8_t>(i * 3 + 1);
            }
        }
        view.displayMode = type == kImageTypeRgb ? 135 : type == kImageTypeCmyk ? 143 : 129;
    }

    void Clear() { WindowSurface(hwnd)->Fill(Rgb(1, 2, 3)); }

    // A whole paint of the cached view's window.
    int Paint()
    {
        Rect16 r{0, 0, kWindowWidth, kWindowHeight};
        return BandDraw(&view, &r);
    }

    // What band drawing shows without a cache: the same view's record,
    // unattached, drawing into a surface of the window's size.
    Surface Uncached()
    {
        Surface out(kWindowWidth, kWindowHeight);
        out.Fill(Rgb(1, 2, 3));
        Dc dc(&out);
        ViewContext plain = view;
        plain.deviceContext = &dc;
        EXPECT_FALSE(DisplayCacheAttached(&plain));
        Rect16 r{0, 0, kWindowWidth, kWindowHeight};
        EXPECT_EQ(BandDraw(&plain, &r), 0);
        return out;
    }

    // Pixels of the window that differ from the uncached paint; reports the first.
    int Differences(const std::string& what)
    {
        const Surface want = Uncached();
        const Surface& got = *WindowSurface(hwnd);
        int bad = 0;
        for (int y = 0; y < kWindowHeight; ++y)
            for (int x = 0; x < kWindowWidth; ++x)
                if (got.GetPixel(x, y) != want.GetPixel(x, y) && bad++ == 0)
                    ADD_FAILURE() << what << ": window (" << x << "," << y << ") shows " << std::hex
                                  << got.GetPixel(x, y) << ", without the cache " << want.GetPixel(x, y);
        return bad;
    }

    FakeScreen screen;
    Hwnd hwnd = kNoWindow;
    std::unique_ptr<ImageRecord> image;
    ViewContext view{};
};

struct Zoom {
    int num;
    int den;
};

struct TypeCase {
    const char* name;
    std::int16_t type;
    std::uint16_t mode;  // 0: the type's natural mode
};

// Cold (tiles drawn into the cache), warm (copied from it) and after a
// scroll (partly from it): always the uncached picture, including the grid
// of large enlargements, the fractional and box-filtered reductions and the
// palette and grey mappings.
TEST_F(DisplayCacheTest, PaintsThroughTheCacheEqualPaintsWithoutItAtEveryZoomAndScroll)
{
    const TypeCase types[] = {
        {"rgb", kImageTypeRgb, 0},
        {"grey", kImageTypeGrey, 0},
        {"indexed", kImageTypeIndexed, 0},
        {"cmyk", kImageTypeCmyk, 0},
        {"bitmap", kImageTypeBitmap, 0},
        {"rgb green channel", kImageTypeRgb, 2},
        {"grey box-filtered", kImageTypeGrey, 129 | kModeBitBoxFilter},
    };
    const Zoom zooms[] = {{8, 1}, {3, 1}, {2, 1}, {1, 1}, {2, 3}, {1, 2}, {1, 4}};
    for (const TypeCase& t : types) {
        MakeImage(t.type);
        if (t.mode)
            view.displayMode = t.mode;
        for (const Zoom& z : zooms) {
            const std::string what = std::string(t.name) + " " + std::to_string(z.num) + ":" + std::to_string(z.den);
            SetZoom(z.num, z.den, 0, 0);
            Clear();
            ASSERT_EQ(Paint(), 0) << what;
            EXPECT_TRUE(BandLastTrace().cached) << what;
            EXPECT_EQ(Differences(what + " cold"), 0);
            Clear();
            ASSERT_EQ(Paint(), 0);
            EXPECT_EQ(Differences(what + " warm"), 0);
            // A scroll that crosses tile edges: the window shows parts of
            // kept tiles and of new ones.
            const int zoomedWidth = kImageWidth * z.num / z.den, zoomedHeight = kImageHeight * z.num / z.den;
            SetZoom(z.num, z.den, std::clamp(zoomedWidth - kWindowWidth, 0, 237),
                    std::clamp(zoomedHeight - kWindowHeight, 0, 111));
            Clear();
            ASSERT_EQ(Paint(), 0);
            EXPECT_EQ(Differences(what + " scrolled"), 0);
            EXPECT_GT(DisplayCacheTileCount(&view), 0) << what;
        }
        TmmDeleteImage(image->buffers[0].storeHandle);
    }
}

// Each change to what the view shows, made after a warm paint and without
// any invalidation, shows at the next paint exactly as an uncached paint
// shows it.
TEST_F(DisplayCacheTest, ChangesOfTheShownStateNeverLeaveStalePixels)
{
    struct Change {
        const char* name;
        std::int16_t type;
        std::function<void()> apply;
        std::uint16_t modeBits = 0;  // added to the type's display mode before the warm paint
    };
    auto other = std::make_unique<ImageRecord>();
    // Other inks than those the tables were built with.
    const auto otherInks = [] {
        PrintOptionRecord inks = *PrintOptionsGet();
        inks.impurities = {8, 1, 40, 2, 32, 25};
        inks.black_generation = kBlackUcr35;
        inks.black_strength = 80;
        ASSERT_EQ(BuildSeparationTables(inks), kStatusOk);
    };
    const Change changes[] = {
        {"zoom in", kImageTypeRgb, [this] { SetZoom(2, 1, 0, 0); }},
        {"zoom out", kImageTypeRgb, [this] { SetZoom(1, 3, 0, 0); }},
        {"display mode", kImageTypeRgb, [this] { view.displayMode = 4; }},
        {"print preview", kImageTypeRgb,
         [this] { view.displayMode |= kModeBitPrintPreview; }},
        {"gamma", kImageTypeRgb,
         [this] {
             screen.caps = FakeScreen::TrueColour(24);  // a 24-bit screen has no gamma
             DisplayPaletteInit();
         }},
        {"palette", kImageTypeIndexed,
         [this] {
             for (int i = 0; i < 256; ++i)
                 image->palette[i][1] = static_cast<std::uint8_t>(i * 5);
         }},
        {"pixels of another version", kImageTypeRgb,
         [this] { image->buffers[0].storeHandle = MakePixels(kImageTypeRgb, 99); }},
        {"a smaller image", kImageTypeGrey,
         [this] {
             ImageBuffer& b = image->buffers[0];
             b.storeHandle = MakePixels(kImageTypeGrey, 5, 400, 300);
             b.width = image->width = 400;
             b.height = image->height = 300;
         }},
        {"another image", kImageTypeRgb,
         [this, &other] {
             CopyImageRecord(other.get(), image.get());
             other->imageId = static_cast<std::uint16_t>(image->imageId + 1);
             other->buffers[0].storeHandle = MakePixels(kImageTypeRgb, 7);
             view.image = other.get();
         }},
        {"separation tables of a CMYK picture", kImageTypeCmyk, otherInks},
        {"separation tables of the print preview", kImageTypeRgb, otherInks, kModeBitPrintPreview},
    };
    for (const Change& c : changes) {
        (void)TmmShutdown();  // each case starts with an empty store
        StartStore(kRoomyLimitKB);
        SeparationTablesFree();  // and the tables of the print options
        MakeImage(c.type);
        view.displayMode |= c.modeBits;
        SetZoom(1, 1, 0, 0);
        view.image = image.get();
        ASSERT_EQ(Paint(), 0);
        ASSERT_EQ(Paint(), 0);
        ASSERT_TRUE(BandLastTrace().cached) << c.name << ": the warm paint came from the cache";
        c.apply();
        Clear();
        ASSERT_EQ(Paint(), 0) << c.name;
        EXPECT_EQ(Differences(c.name), 0);
        // Back to the fixture's screen for the next case.
        screen.caps = FakeScreen::TrueColour(32);
        DisplayPaletteInit();
        view.image = image.get();
    }
    // The next conversion builds the tables from the print options again.
    SeparationTablesFree();
}

// The tone preview and a floating piece are composited into the display rows
// as they change: the cache steps aside while either is shown, and keeps
// nothing of them for afterwards.
TEST_F(DisplayCacheTest, TheTonePreviewAndTheFloatingPieceAreNeverCached)
{
    MakeImage(kImageTypeRgb);
    auto& rows = ViewLayer().rows;
    rows.applyToneTables = [](std::uint8_t* data, int rowCount, int width, int rowBytes, int pixelBytes, int, int) {
        for (int y = 0; y < rowCount; ++y)
            for (int x = 0; x < width; ++x)
                for (int k = 1; k < pixelBytes; ++k)
                    data[y * rowBytes + x * pixelBytes + k] ^= 0xFF;
    };
    static int pieceShade = 10;
    rows.floatingBegin = [](ViewContext*, int) -> Status { return kStatusOk; };
    rows.floatingRows = [](ViewContext*, TmmRegionDesc* region, int, std::uintptr_t) {
        for (int i = 0; i < region->rows * region->columns; ++i)
            region->data[4 * i + 1] = static_cast<std::uint8_t>(pieceShade);
    };
    rows.floatingEnd = [](ViewContext*) {};

    ASSERT_EQ(Paint(), 0);
    view.viewWord = 1;  // the preview's tables are in force
    ASSERT_EQ(Paint(), 0);
    EXPECT_FALSE(BandLastTrace().cached);
    EXPECT_EQ(DisplayCacheTileCount(&view), 0);
    EXPECT_EQ(Differences("preview"), 0);
    view.viewWord = 0;
    Clear();
    ASSERT_EQ(Paint(), 0);
    EXPECT_EQ(Differences("after the preview"), 0);

    image->currentPlane = kPlaneFloating;
    for (int shade : {10, 200}) {
        pieceShade = shade;  // the piece moved or changed between paints
        Clear();
        ASSERT_EQ(Paint(), 0);
        EXPECT_FALSE(BandLastTrace().cached);
        EXPECT_EQ(Differences("floating piece"), 0);
    }
    image->currentPlane = kPlaneImage;
    Clear();
    ASSERT_EQ(Paint(), 0);
    EXPECT_TRUE(BandLastTrace().cached);
    EXPECT_EQ(Differences("after the drop"), 0);
}

// The selection shown as a tint over the unselected pixels, or alone,
// changes with the mask plane: such views draw without the cache.
TEST_F(DisplayCacheTest, TheSelectionShownAsATintOrAloneIsNeverCached)
{
    const struct {
        const char* name;
        std::uint16_t mode;
    } shows[] = {{"tint", kModeRgb | kModeBitOverlay}, {"mask alone", kModeMask}};
    for (const auto& show : shows) {
        MakeImage(kImageTypeRgb);
        view.displayMode = show.mode;
        view.overlayColour[0] = 128;
        view.overlayColour[1] = view.overlayColour[2] = 0;
        ASSERT_EQ(Paint(), 0);
        EXPECT_FALSE(BandLastTrace().cached) << show.name;
        // A new selection: the left half.
        std::vector<std::uint8_t> mask(static_cast<std::size_t>(kImageWidth) * kImageHeight, 0);
        for (int y = 0; y < kImageHeight; ++y)
            std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y) * kImageWidth, kImageWidth / 2, 255);
        const TmmHandle maskPlane = static_cast<TmmHandle>(image->buffers[0].storeHandle + 7);
        ASSERT_EQ(TmmSelectPlane(maskPlane), maskPlane);
        ASSERT_EQ(TmmWriteRect8(mask.data(), 0, 0, kImageHeight, kImageWidth, 1), kStatusOk);
        Clear();
        ASSERT_EQ(Paint(), 0);
        EXPECT_EQ(Differences(show.name), 0);
        EXPECT_EQ(DisplayCacheTileCount(&view), 0) << show.name;
        // With a white tint nothing is tinted: the cache serves again.
        view.overlayColour[0] = view.overlayColour[1] = view.overlayColour[2] = 255;
        view.displayMode = kModeRgb | kModeBitOverlay;
        ASSERT_EQ(Paint(), 0);
        EXPECT_TRUE(BandLastTrace().cached) << show.name;
        TmmDeleteImage(image->buffers[0].storeHandle);
    }
}

// New pixels under an invalidated rectangle show; tiles away from it stay.
TEST_F(DisplayCacheTest, AnInvalidatedRectangleShowsTheNewPixelsAndKeepsTheOtherTiles)
{
    for (const Zoom z : {Zoom{1, 1}, Zoom{2, 1}, Zoom{1, 3}}) {
        MakeImage(kImageTypeRgb);
        SetZoom(z.num, z.den, 13, 7);
        ASSERT_EQ(Paint(), 0);
        const int tiles = DisplayCacheTileCount(&view);
        // A stroke-sized change in the image, at image (40..60, 30..45).
        std::vector<std::uint8_t> white(20 * 15 * 3, 255);
        ASSERT_EQ(TmmSelectPlane(image->buffers[0].storeHandle), image->buffers[0].storeHandle);
        ASSERT_EQ(TmmWriteMasked(white.data(), 30, 40, 15, 20, 7), kStatusOk);
        // The image rectangle in window coordinates, rounded outwards.
        const Rect16 window{static_cast<std::int16_t>(40 * z.num / z.den - 13 - 1),
                            static_cast<std::int16_t>(30 * z.num / z.den - 7 - 1),
                            static_cast<std::int16_t>((60 * z.num + z.den - 1) / z.den - 13 + 1),
                            static_cast<std::int16_t>((45 * z.num + z.den - 1) / z.den - 7 + 1)};
        DisplayCacheInvalidateWindowRect(&view, &window);
        EXPECT_EQ(DisplayCacheTileCount(&view), tiles - 1) << "only the tile under the change goes";
        Clear();
        ASSERT_EQ(Paint(), 0);
        EXPECT_EQ(Differences("invalidated " + std::to_string(z.num) + ":" + std::to_string(z.den)), 0);
        DisplayCacheInvalidateWindowRect(&view, nullptr);
        EXPECT_EQ(DisplayCacheTileCount(&view), 0);
        TmmDeleteImage(image->buffers[0].storeHandle);
    }
}

// Waiting input stops a cached paint between rows of tiles; the rest, drawn
// later, completes the same picture.
TEST_F(DisplayCacheTest, AnInterruptedCachedPaintResumesToTheSamePicture)
{
    MakeImage(kImageTypeRgb);
    SetZoom(1, 1, 0, 100);  // the window shows two rows of tiles
    static int questions = 0;
    ViewLayer().band.userInterrupt = [] { return ++questions >= 1; };
    questions = 0;
    Clear();
    Rect16 r{0, 0, kWindowWidth, kWindowHeight};
    ASSERT_EQ(BandDraw(&view, &r), 1);
    ASSERT_TRUE(BandLastTrace().cached);
    EXPECT_EQ(r.top, kDisplayCacheTile - 100) << "the first row of tiles was drawn";
    EXPECT_EQ(r.bottom, kWindowHeight);
    EXPECT_EQ(WindowSurface(hwnd)->GetPixel(0, kWindowHeight - 1), Rgb(1, 2, 3));
    ViewLayer().band.userInterrupt = {};
    ASSERT_EQ(BandDraw(&view, &r), 0);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(Differences("resumed"), 0);
}

// The caches share a budget of a quarter of the store's page limit: tiles
// least recently shown go first, and a window needing more than the budget
// draws without its cache.
TEST_F(DisplayCacheTest, TheCachesShareABudgetFromTheStoresPageLimit)
{
    // Room for 5 tiles: a quarter of 5 MB and a bit.
    constexpr std::uint16_t kLimitKB = 5 * 1024 + 100;
    (void)TmmShutdown();
    StartStore(kLimitKB);
    EXPECT_EQ(DisplayCacheBudget(), std::size_t{kLimitKB} * 1024 / kDisplayCacheLimitShare);
    MakeImage(kImageTypeRgb);
    SetZoom(1, 1, 0, 0);  // 2 x 1 tiles
    ASSERT_EQ(Paint(), 0);
    EXPECT_EQ(DisplayCacheTileCount(&view), 2);

    ViewContext second = view;
    DisplayCacheAttach(&second);
    // Other parts of the image in the second view fill the budget and take
    // the first view's tiles, the least recently shown.
    for (int top : {0, 256}) {
        second.visible = Rect16{300, static_cast<std::int16_t>(top), 700, static_cast<std::int16_t>(top + 200)};
        Rect16 r{0, 0, 400, 200};
        ASSERT_EQ(BandDraw(&second, &r), 0);
        EXPECT_TRUE(BandLastTrace().cached);
        EXPECT_LE(DisplayCacheBytes(), DisplayCacheBudget());
    }
    EXPECT_EQ(DisplayCacheTileCount(&second), 4);
    EXPECT_EQ(DisplayCacheTileCount(&view), 1);
    Clear();
    ASSERT_EQ(Paint(), 0);
    EXPECT_TRUE(BandLastTrace().cached);
    EXPECT_EQ(Differences("after eviction"), 0);

    // A view whose window needs more tiles than the budget holds (3 x 3 at 2:1
    // scrolled across tile edges) draws without the cache, and drops it.
    second.zoomNumerator = 2;
    second.visible = Rect16{200, 200, 700, 650};
    Rect16 r{0, 0, 500, 450};
    ASSERT_EQ(BandDraw(&second, &r), 0);
    EXPECT_FALSE(BandLastTrace().cached);
    EXPECT_EQ(DisplayCacheTileCount(&second), 0);
    DisplayCacheDetach(&second);
}

// A tile that cannot be had drops every cache, giving its memory back; the
// paint is made without one.
TEST_F(DisplayCacheTest, NoMemoryForATileDropsEveryCacheAndPaintsWithoutIt)
{
    MakeImage(kImageTypeRgb);
    ViewContext second = view;
    DisplayCacheAttach(&second);
    SetZoom(1, 1, 0, 0);
    ASSERT_EQ(Paint(), 0);
    Rect16 r{0, 0, kWindowWidth, kWindowHeight};
    ASSERT_EQ(BandDraw(&second, &r), 0);
    ASSERT_EQ(DisplayCacheBytes(), 4 * kDisplayCacheTileBytes);
    const std::size_t held = BlockBytesInUse();

    // Room for the paint's own buffers but not for another tile.
    BlockSetLimit(held + kDisplayCacheTileBytes / 2);
    SetZoom(1, 1, 300, 300);
    Clear();
    ASSERT_EQ(Paint(), 0);
    BlockSetLimit(SIZE_MAX);
    EXPECT_FALSE(BandLastTrace().cached);
    EXPECT_EQ(DisplayCacheBytes(), 0u);
    EXPECT_EQ(DisplayCacheTileCount(&second), 0);
    EXPECT_EQ(BlockBytesInUse(), held - 4 * kDisplayCacheTileBytes) << "the tiles' memory is given back";
    EXPECT_EQ(Differences("without memory for tiles"), 0);

    // The standard allocator refusing what the cached paint needs does the
    // same; the paint without the cache then fails on its own (its column
    // table is empty after the reset) and draws nothing.
    ASSERT_EQ(Paint(), 0);
    ASSERT_GT(DisplayCacheBytes(), 0u);
    BandDrawReset();
    Clear();
    int result = -1;
    bool refused = false;
    {
        AllocationLimit none(0);
        Rect16 all{0, 0, kWindowWidth, kWindowHeight};
        result = BandDraw(&view, &all);
        refused = AllocationLimitHit();
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(DisplayCacheBytes(), 0u);
    EXPECT_EQ(WindowSurface(hwnd)->GetPixel(0, 0), Rgb(1, 2, 3));
    Clear();
    ASSERT_EQ(Paint(), 0);
    EXPECT_TRUE(BandLastTrace().cached);
    EXPECT_EQ(Differences("after memory came back"), 0);
    DisplayCacheDetach(&second);
}

// Views that did not ask for a cache (previews, full screen) never get one.
TEST_F(DisplayCacheTest, AViewWithoutACacheDrawsAsBefore)
{
    MakeImage(kImageTypeRgb);
    DisplayCacheDetach(&view);
    ASSERT_EQ(Paint(), 0);
    EXPECT_FALSE(BandLastTrace().cached);
    EXPECT_EQ(DisplayCacheBytes(), 0u);
    EXPECT_EQ(Differences("unattached"), 0);
}

}  // namespace

}  // namespace display_cache_test
