/*
 * Tests the host side of filter plug-ins: the space it offers, the record it fills, the tiles it
 * moves, and the handle and buffer procedures it lends out. Most tests make an image with a known
 * byte pattern, run one of the test module's filters over it and compare the pixels before and
 * after. The module's log shows which calls the filter got and with what values. Undo versions,
 * repaints and the store regions in use show whether a run was completed or rolled back.
 */
#include "devices/plugin_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/plugin_list.h"
#include "devices/ports.h"
#include "document/undo_chain.h"
#include "store/region_buffers.h"
#include "tests/devices/plugin_fixture.h"

namespace plugin_host_test {

namespace {

// The expected values take 96 KB per plane for each started 256 pixels of width, and another 256
// KB, off the memory. For 1000 pixels and three planes that is 4096 - 4 * 3 * 96 - 256 = 2688 KB,
// limited to 768 KB. Exactly zero stays zero, while a negative result becomes 0x40000.
TEST(PluginSpace, MaxSpaceFollowsWidthPlanesAndMemory)
{
    struct Case {
        int width, planes;
        std::int32_t kilobytes;
        std::int32_t expected;
    };
    const Case cases[] = {
        {1000, 3, 4096, 786432},                       // 2752512, limited
        {100, 1, 1100, (1100 - 96 - 256) * 1024},      // inside the bounds
        {4000, 4, 1024, 0x40000},                      // negative: the least
        {256, 1, 352, 0},                              // exactly nothing left
        {257, 1, 1000, (1000 - 2 * 96 - 256) * 1024},  // a second step of width
    };
    for (const Case& c : cases)
        EXPECT_EQ(PluginMaxSpace(c.width, c.planes, c.kilobytes), c.expected) << c.width << " " << c.kilobytes;
}

class PluginHostTest : public PluginTest {
protected:
    void SetUp() override
    {
        PluginTest::SetUp();
        view_ = ViewContext{};
        // Records the repaints instead of drawing, so tests can count them and check their
        // rectangles.
        DevicesLayer().plugin.repaintImageRect = [this](ViewContext* view, const Rect16& rect) {
            repaints.push_back({view, rect});
        };
    }
    void TearDown() override
    {
        // The current view is cleared before the images are released, so it does not keep pointing
        // to one of them.
        SetCurrentViewContext(nullptr);
        for (ImageRecord* r : images_)
            Release(r);
        // The repaint hook captures this fixture and must not outlive it.
        DevicesLayer() = {};
        // Undoes the colours and the memory limit that a test may have set.
        OptionsInitDefaults();
        PluginTest::TearDown();
    }

    // An image whose pixel bytes are a pattern of their position.
    ImageRecord* Patterned(std::int16_t depth, std::int16_t type, std::uint16_t w, std::uint16_t h)
    {
        ImageRecord* r = MakeImage(depth, type, w, h);
        EXPECT_NE(r, nullptr);
        if (!r)
            return nullptr;
        r->resolutionX = r->resolutionY = 150;
        r->buffers[0].resolutionX = r->buffers[0].resolutionY = 150;
        // Listed before the pixels are written, so TearDown releases the image even when a later
        // check fails.
        images_.push_back(r);
        const ImageBuffer& b = r->buffers[0];
        // One channel for each bit set in the buffer's colour bits, and so the number of bytes per
        // pixel in the data.
        const int channels = std::popcount(static_cast<unsigned>(ColourBits(b)));
        std::vector<std::uint8_t> data(std::size_t(w) * h * channels);
        // Wraps at 256 and starts 0, 7, 14, 22, so shifted rows or swapped planes are unlikely to
        // pass for the right ones.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + i / 3);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmWriteMasked(data.data(), 0, 0, h, w, ColourBits(b)), kStatusOk);
        return r;
    }

    // Loads the filter, runs it on the image through the fixture's view and unloads it again. The
    // view is also made the current one. A result of -1 means that the plug-in was not found or
    // did not load.
    Status Run(const std::string& plugin, ImageRecord* image)
    {
        PluginRecord* record = Named(plugin);
        if (!record || !PluginLoad(*record))
            return -1;
        view_.image = image;
        SetCurrentViewContext(&view_);
        const Status s = PluginFilterCall(*record, &view_);
        PluginUnload(*record);
        return s;
    }

    struct Repaint {
        ViewContext* view;
        Rect16 rect;
    };
    std::vector<Repaint> repaints;
    ViewContext view_{};

private:
    std::vector<ImageRecord*> images_;
};

TEST_F(PluginHostTest, InvertRunsOverEveryTileOfEachMode)
{
    struct Case {
        const char* what;
        std::int16_t depth;
        std::int16_t type;
        int planes;
        int mode;
    };
    const Case cases[] = {
        {"RGB", 24, kImageTypeRgb, 3, 3},
        {"grey", 8, kImageTypeGrey, 1, 1},
        {"indexed", 8, kImageTypeIndexed, 1, 2},
        {"four-channel", 32, kImageTypeCmyk, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tiles are counted from the log, so lines of the case before must be gone.
        std::filesystem::remove(folder / "calls.log");
        repaints.clear();
        ImageRecord* image = Patterned(c.depth, c.type, 150, 70);
        ASSERT_NE(image, nullptr);
        const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
        ASSERT_EQ(Run("Invert", image), kStatusOk);
        const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
        ASSERT_EQ(after.size(), before.size());
        int wrong = 0;
        for (std::size_t i = 0; i < after.size(); ++i)
            wrong += after[i] != 255 - before[i];
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(image->modified, 1);
        const std::string parameters = LogLine("invert parameters");
        EXPECT_NE(parameters.find("planes=" + std::to_string(c.planes) + " mode=" + std::to_string(c.mode) +
                                  " size=150x70 whole=150x70 sig=2e417243 float=0 auto=1 mask=0 res=150"),
                  std::string::npos)
            << parameters;
        // 150 x 70 in tiles of 64: three across, two down.
        int tiles = 0;
        for (const std::string& line : Log())
            tiles += line.rfind("invert continue", 0) == 0;
        EXPECT_EQ(tiles, 6);
        // The last tile is cut off at the image's edges: 150 - 128 = 22 pixels wide, so 66 bytes a
        // row in RGB, without padding.
        EXPECT_NE(LogLine("invert continue 64,128,70,150").find("rowBytes=" + std::to_string(22 * c.planes)),
                  std::string::npos);
        EXPECT_TRUE(Logged("invert finish"));
        ASSERT_EQ(repaints.size(), 1u);
        EXPECT_EQ(repaints[0].view, &view_);
        EXPECT_EQ(repaints[0].rect.right, 150);
        EXPECT_EQ(repaints[0].rect.bottom, 70);

        // One undo version holds the image as it was.
        Rect16 changed;
        // Undoing once has to bring back every byte from before the filter.
        ASSERT_EQ(UndoStepVersion(image, &changed, kUndoCommandUndo), kStatusOk);
        EXPECT_EQ(Pixels(image->buffers[0]), before);
    }
}

TEST_F(PluginHostTest, TheRecordCarriesColoursSpaceAndTheHostsSignature)
{
    // The record holds 16-bit colours, each byte times 257: 10 becomes 2570 and 200 becomes 51400.
    // The log's "bytes" show the same colours unscaled.
    const std::uint8_t back[4] = {10, 200, 30, 0};
    const std::uint8_t fore[4] = {250, 0, 5, 0};
    OptionsSetBackColor(std::to_array(back));
    OptionsSetForeColor(std::to_array(fore));
    ImageRecord* image = Patterned(24, kImageTypeRgb, 1000, 4);
    ASSERT_NE(image, nullptr);
    // With 1000 pixels in three planes this is the first case of the space test above, hence
    // 786432 in the prepare line.
    OptionsGet()->maxSysMemory = 4096;
    ASSERT_EQ(Run("Look Only", image), kStatusOk);
    const std::string parameters = LogLine("look parameters");
    EXPECT_NE(parameters.find("back=2570,51400,7710 fore=64250,0,1285 bytes=10,200,30,250"), std::string::npos)
        << parameters;
    EXPECT_TRUE(Logged("look prepare maxSpace=786432 bufferSpace=786432"));
}

TEST_F(PluginHostTest, AFilterThatAsksForNoOutputLeavesTheImageButAVersion)
{
    ImageRecord* image = Patterned(24, kImageTypeRgb, 90, 40);
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    EXPECT_EQ(UndoCanUndo(image), 0);
    ASSERT_EQ(Run("Look Only", image), kStatusOk);
    EXPECT_EQ(Pixels(image->buffers[0]), before);
    EXPECT_EQ(image->modified, 0);
    // The version is made although no pixel changed, and the view is repainted once as well; only
    // the modified mark stays off.
    EXPECT_NE(UndoCanUndo(image), 0);
    EXPECT_EQ(repaints.size(), 1u);
}

TEST_F(PluginHostTest, AFilterFailingHalfwayIsRolledBack)
{
    ImageRecord* image = Patterned(24, kImageTypeRgb, 150, 70);
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    const TmmHandle handle = image->buffers[0].storeHandle;
    // The plug-in's own result comes back unchanged as the status.
    EXPECT_EQ(Run("Fail Halfway", image), 33);
    EXPECT_EQ(Pixels(image->buffers[0]), before);
    // The buffer must be back on the very store handle it had before, not just on equal pixels.
    EXPECT_EQ(image->buffers[0].storeHandle, handle);
    EXPECT_EQ(image->modified, 0);
    EXPECT_EQ(UndoCanUndo(image), 0);
    EXPECT_EQ(UndoCanRedo(image), 0) << "the version stepped away from is deleted";
    EXPECT_TRUE(Logged("fail finish"));
    EXPECT_TRUE(repaints.empty());
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(PluginHostTest, CallingTheHostProcedureStopsThePluginWithAMessage)
{
    ImageRecord* image = Patterned(8, kImageTypeGrey, 30, 20);
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    EXPECT_EQ(Run("Call Host", image), 1);
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(Pixels(image->buffers[0]), before);
    // The filter itself reported no error at prepare, so the missing start line shows that the
    // host stopped the run.
    EXPECT_FALSE(Logged("host start")) << "the run ended at prepare";
    EXPECT_EQ(UndoCanUndo(image), 0);
}

TEST_F(PluginHostTest, TwoPlaneTilesHoldExactlyThePlanesAskedFor)
{
    ImageRecord* image = Patterned(24, kImageTypeRgb, 20, 10);
    ASSERT_NE(image, nullptr);
    const std::vector<std::uint8_t> before = Pixels(image->buffers[0]);
    ASSERT_EQ(Run("Two Planes", image), kStatusOk);
    EXPECT_TRUE(Logged("two continue rowBytes=40"));
    const std::vector<std::uint8_t> after = Pixels(image->buffers[0]);
    // Steps one RGB pixel at a time: the first plane was not asked for and has to keep its old
    // value. The rows of 40 bytes above are 20 pixels with two planes each.
    for (std::size_t p = 0; p < after.size(); p += 3) {
        ASSERT_EQ(after[p], before[p]) << p;
        ASSERT_EQ(after[p + 1], 7) << p;
        ASSERT_EQ(after[p + 2], 9) << p;
    }
}

TEST_F(PluginHostTest, NoViewOrNoImageRunsNothing)
{
    PluginRecord* record = Named("Invert");
    ASSERT_TRUE(PluginLoad(*record));
    EXPECT_EQ(PluginFilterCall(*record, nullptr), 1);
    // A view without an image is refused just like no view at all.
    ViewContext empty{};
    EXPECT_EQ(PluginFilterCall(*record, &empty), 1);
    PluginUnload(*record);
    // The module was loaded, yet its entry was never called.
    EXPECT_TRUE(Log().empty());
}

TEST_F(PluginHostTest, TilesMoveInPiecesThatFitTheRegion)
{
    ImageRecord* image = Patterned(24, kImageTypeRgb, 120, 110);
    ASSERT_NE(image, nullptr);
    const ImageBuffer& b = image->buffers[0];
    // Borrows a region of limited size for the whole test, so a tile larger than that has to go
    // through it in several pieces.
    TmmRegionLoan region(b.storeHandle, kPluginRegionBytes, kTmmViewRgb);
    ASSERT_EQ(region.status(), kStatusOk);
    // 100 x 100 in three planes: 16384 / 300 = 54 rows, then 46.
    const Rect16 tile{10, 5, 110, 105};
    std::vector<std::uint8_t> data(100 * 100 * 3);
    // Reads three planes from plane 0 of a three-channel image; the last argument, true, means
    // from the image into the data.
    ASSERT_EQ(PluginMoveTile(region.get(), data.data(), tile, 3, 0, 3, true), kStatusOk);
    // The region keeps the rectangle of the last piece: the first took 54 rows from row 5, the
    // second runs from 59 to 105.
    EXPECT_EQ(region->rect.top, 5 + 54);
    EXPECT_EQ(region->rect.bottom, 105);
    const std::vector<std::uint8_t> all = Pixels(b);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100 * 3; ++x)
            ASSERT_EQ(data[std::size_t(y) * 300 + x], all[(std::size_t(y + 5) * 120 + 10) * 3 + x]) << y << " " << x;

    // One plane from the second: green only, written back.
    std::vector<std::uint8_t> green(100 * 100, 42);
    // With false the data goes into the image: one plane, beginning at plane 1.
    ASSERT_EQ(PluginMoveTile(region.get(), green.data(), tile, 1, 1, 3, false), kStatusOk);
    const std::vector<std::uint8_t> after = Pixels(b);
    EXPECT_EQ(after[(std::size_t(5) * 120 + 10) * 3 + 1], 42);
    // Red of the same pixel must not change when only green is written.
    EXPECT_EQ(after[(std::size_t(5) * 120 + 10) * 3], all[(std::size_t(5) * 120 + 10) * 3]);
    EXPECT_EQ(PluginMoveTile(region.get(), data.data(), Rect16{0, 7, 10, 7}, 3, 0, 3, true), kStatusOk) << "no rows";
}

TEST_F(PluginHostTest, ProgressPercentOfTheRun)
{
    ImageRecord image{};
    image.height = 600;
    ViewContext view{};
    view.image = &image;
    SetCurrentViewContext(&view);
    // A total of 0 stands for the height of the current view's image: 300 of 600 is 50 percent.
    EXPECT_EQ(PluginProgressPercent(300, 0), 50);
    EXPECT_EQ(PluginProgressPercent(5, 10), 50);
    EXPECT_EQ(PluginProgressPercent(1, 3), 33);
    EXPECT_EQ(PluginProgressPercent(900, 600), 100);
    EXPECT_EQ(PluginProgressPercent(-5, 10), 0);
    // The count times 100 does not fit in 32 bits.
    EXPECT_EQ(PluginProgressPercent(2000000000, 7), 100) << "no overflow";
    SetCurrentViewContext(nullptr);
    // Without a view a total of 0 falls back to a fixed one: 4095 is the whole, and 2048 * 100 /
    // 4095 gives 50.
    EXPECT_EQ(PluginProgressPercent(4095, 0), 100);
    EXPECT_EQ(PluginProgressPercent(2048, 0), 50);
}

TEST(PluginSuites, HandlesAreMarkedZeroFilledAndGrow)
{
    VistrlHandleProcs procs;
    PluginHandleProcs(&procs);
    EXPECT_EQ(procs.handleProcsVersion, 1);
    EXPECT_EQ(procs.numHandleProcs, 7);
    PluginHandleClearError();
    VistrlHandle h = procs.newProc(10);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::memcmp(&h->marker, "OTOF", 4), 0);
    auto* data = static_cast<std::uint8_t*>(procs.lockProc(h, 0));
    ASSERT_EQ(data, h->data);
    EXPECT_EQ(std::count(data, data + 10, 0), 10);
    std::memset(data, 0xAB, 10);
    EXPECT_EQ(procs.getSizeProc(h), 10);
    EXPECT_EQ(procs.setSizeProc(h, 50), 0);
    // Locked again because growing the handle may move its data, which would leave the earlier
    // pointer stale.
    data = static_cast<std::uint8_t*>(procs.lockProc(h, 0));
    EXPECT_EQ(data, h->data) << "the handle holds the new data";
    EXPECT_EQ(std::count(data, data + 10, 0xAB), 10);
    // The 40 bytes added by the resize are zero-filled, and the first ten keep their contents.
    EXPECT_EQ(std::count(data + 10, data + 50, 0), 40);
    EXPECT_EQ(procs.getSizeProc(h), 50);
    procs.unlockProc(h);
    procs.disposeProc(h);
    EXPECT_EQ(PluginHandleError(), 0);

    struct Case {
        const char* what;
        std::function<void()> call;
        std::int16_t error;
    };
    const Case cases[] = {
        {"size of none", [&] { EXPECT_EQ(procs.getSizeProc(nullptr), 0); }, kPluginHandleNullDispose},
        {"dispose of none", [&] { procs.disposeProc(nullptr); }, kPluginHandleNullDispose},
        {"resize of none", [&] { EXPECT_EQ(procs.setSizeProc(nullptr, 4), kPluginHandleNullSetSize); },
         kPluginHandleNullSetSize},
        {"more than there is", [&] { EXPECT_EQ(procs.newProc(0x7FFFFFFF), nullptr); }, kPluginHandleNoMemory},
        {"a negative size", [&] { EXPECT_EQ(procs.newProc(-1), nullptr); }, kPluginHandleNoMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the error of the case before, so the code read after the call belongs to this
        // one.
        PluginHandleClearError();
        c.call();
        EXPECT_EQ(PluginHandleError(), c.error);
    }
}

TEST(PluginSuites, BuffersAreZeroFilledAndRefuseWhatCannotBe)
{
    VistrlBufferProcs procs;
    PluginBufferProcs(&procs);
    EXPECT_EQ(procs.bufferProcsVersion, 2);
    EXPECT_EQ(procs.numBufferProcs, 5);
    EXPECT_EQ(procs.spaceProc(), 0x100000);
    VistrlBufferID id = nullptr;
    ASSERT_EQ(procs.allocateProc(300, &id), 0);
    auto* data = static_cast<std::uint8_t*>(procs.lockProc(id, 1));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::count(data, data + 300, 0), 300);
    procs.unlockProc(id);
    procs.freeProc(id);
    EXPECT_EQ(procs.allocateProc(-5, &id), kPluginBufferNoMemory);
    // The id still held the buffer freed above; a refused allocation has to overwrite it with
    // null.
    EXPECT_EQ(id, nullptr);
    EXPECT_EQ(procs.allocateProc(0x7FFFFFFF, &id), kPluginBufferNoMemory);
}

}  // namespace

}  // namespace plugin_host_test
