/*
 * Runs the test module's "Gradient" plug-in through the host's acquire code and checks the images
 * that come out. Options travel in an environment variable that the plug-in reads during the run,
 * so each test sets them before it starts. Finished images arrive in a services object that
 * collects them, or refuses them when told to. The tests compare pixels, resolution and status,
 * read the plug-in's log for the calls it got, and look for records or store regions left over.
 */
#include "devices/plugin_acquire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "devices/plugin_host.h"
#include "devices/plugin_list.h"
#include "services/app_services.h"
#include "store/region_buffers.h"
#include "tests/devices/plugin_fixture.h"
#include "tests/devices/taking_services.h"

namespace plugin_acquire_test {

namespace {

class PluginAcquireTest : public PluginTest {
protected:
    // The images go first, while the storage fixture below is still up.
    void TearDown() override
    {
        for (ImageRecord* r : services.opened)
            Release(r);
        PluginTest::TearDown();
    }

    // Sets the options, then loads, runs and unloads the plug-in, whatever the run's status. A
    // result of -1 means that it was not found or did not load, so no run took place.
    Status Acquire(const char* options)
    {
        ::setenv("VISTRL_TEST_ACQUIRE", options, 1);
        PluginRecord* record = Named("Gradient");
        if (!record || !PluginLoad(*record))
            return -1;
        const Status s = AcquirePlugInRun(*record);
        PluginUnload(*record);
        return s;
    }

    // The gradient the plug-in makes: red 6x, green 8y, blue 100.
    static std::vector<std::uint8_t> Gradient(bool swapped)
    {
        std::vector<std::uint8_t> pixels;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const std::uint8_t rgb[3] = {std::uint8_t(x * 6), std::uint8_t(y * 8), 100};
                // Swapping exchanges red and blue through 2 - p and leaves green in the middle.
                for (int p = 0; p < 3; ++p)
                    pixels.push_back(rgb[swapped ? 2 - p : p]);
            }
        return pixels;
    }

    TakingServices services;
};

TEST_F(PluginAcquireTest, RowsArriveInTheImageHoweverTheyAreHandedOver)
{
    struct Case {
        const char* options;
        bool swapped;
    };
    const Case cases[] = {
        {"", false},         // strips in the record's data after each continue
        {"advance", false},  // strips through the host's row sink
        {"pad", false},      // rows wider than their pixels
        {"swap", true},      // plane map 2, 1, 0
        {"swap pad", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The opened images pile up over the cases, so each case checks that exactly one was
        // added.
        const std::size_t before = services.opened.size();
        ASSERT_EQ(Acquire(c.options), kStatusOk);
        ASSERT_EQ(services.opened.size(), before + 1);
        const ImageRecord* image = services.opened.back();
        EXPECT_EQ(image->imageType, kImageTypeRgb);
        EXPECT_EQ(image->bitsPerPixel, 24);
        EXPECT_EQ(image->width, 40);
        EXPECT_EQ(image->height, 30);
        EXPECT_EQ(image->resolutionX, 72);
        // 40 pixels at 72 per inch come to 800 in units of 1440 to the inch.
        EXPECT_EQ(image->physicalWidth, 40 * 1440 / 72);
        EXPECT_EQ(image->modified, 0);
        // 40 pixels of three bytes, also for "pad", whose rows arrive with 125 bytes.
        EXPECT_EQ(image->buffers[0].bytesPerRow, 120u);
        EXPECT_EQ(Pixels(image->buffers[0]), Gradient(c.swapped));
    }
    EXPECT_TRUE(Logged("gradient prepare maxData=4194304 sig=2e417243 modes=15 ready=1"));
    // The offered resolution is 16.16 fixed point: 72 * 65536 = 4718592.
    EXPECT_TRUE(Logged("gradient start res=4718592 map=0,1,2 disk=-1"));
    EXPECT_TRUE(Logged("gradient finalize images=1"));
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

TEST_F(PluginAcquireTest, AnIndexedImageKeepsThePluginsLookupTables)
{
    ASSERT_EQ(Acquire("indexed res300"), kStatusOk);
    ASSERT_EQ(services.opened.size(), 1u);
    const ImageRecord* image = services.opened[0];
    EXPECT_EQ(image->imageType, kImageTypeIndexed);
    EXPECT_EQ(image->bitsPerPixel, 8);
    EXPECT_EQ(image->colourCount, 256);
    for (int i : {0, 1, 77, 255}) {
        EXPECT_EQ(image->palette[i][0], i);
        EXPECT_EQ(image->palette[i][1], 255 - i);
        EXPECT_EQ(image->palette[i][2], i / 2);
    }
    EXPECT_EQ(image->resolutionX, 300) << "a whole number below 1.0 is taken as dots per inch";
    EXPECT_EQ(image->resolutionY, 300);
    EXPECT_EQ(image->buffers[0].resolutionX, 300);
    const std::vector<std::uint8_t> pixels = Pixels(image->buffers[0]);
    ASSERT_EQ(pixels.size(), 40u * 30u);
    // Each pixel is x + y: index 41 is x 1, y 1 and gives 2, the last is 39 + 29 = 68.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[41], 2);
    EXPECT_EQ(pixels[29 * 40 + 39], 68);
}

TEST_F(PluginAcquireTest, ABitmapArrivesAsPackedRows)
{
    ASSERT_EQ(Acquire("bitmap pad"), kStatusOk);
    ASSERT_EQ(services.opened.size(), 1u);
    const ImageRecord* image = services.opened[0];
    EXPECT_EQ(image->bitsPerPixel, 1);
    // The plug-in's padded rows have 10 bytes, of which the 5 with pixels are kept.
    EXPECT_EQ(image->buffers[0].bytesPerRow, 5u);
    std::vector<std::uint8_t> pixels(40u * 30u);
    ASSERT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
    // Reads the bitmap back as one byte per pixel, 0 or 255.
    ASSERT_EQ(TmmReadRect8(pixels.data(), 0, 0, 30, 40, 1), kStatusOk);
    // Even rows hold the bits 0000 1111, odd rows 1111 0000, over and over.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            // The leftmost pixel is the highest bit. At x 5 the second half of the byte is set in
            // row 0 (0x0F) and clear in row 1 (0xF0).
            const bool set = (y % 2 == 0) == (x % 8 >= 4);
            ASSERT_EQ(pixels[std::size_t(y) * 40 + x], set ? 255 : 0) << x << ", " << y;
        }
}

TEST_F(PluginAcquireTest, AcquireAgainOpensOneDocumentPerImage)
{
    ASSERT_EQ(Acquire("again"), kStatusOk);
    ASSERT_EQ(services.opened.size(), 2u);
    EXPECT_NE(services.opened[0], services.opened[1]);
    EXPECT_EQ(Pixels(services.opened[1]->buffers[0]), Gradient(false));
    EXPECT_TRUE(Logged("gradient finalize images=2"));
}

TEST_F(PluginAcquireTest, FailuresLeaveNoImageBehind)
{
    struct Case {
        const char* options;
        Status expected;
        // Makes the services turn the image down; the run itself still succeeds.
        bool refuse;
    };
    const Case cases[] = {
        {"mode9", kPluginBadImage, false},
        {"greedy", kStatusNoMemory, false},
        {"", kStatusOk, true},  // the document refused the image
        {"badrect", kStatusNoMemory, false},  // rows past the image's right edge
        {"badmap", kStatusNoMemory, false},   // a plane map naming a fourth plane
        {"badrect advance", 1, false},        // the plug-in gives up when its sink refuses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Starts an empty log, so the finalize line checked below can only come from this case.
        std::filesystem::remove(folder / "calls.log");
        services.refuse = c.refuse;
        // Compared after the run to show that the record made for the failed or refused image was
        // released.
        const int records = ImageRecordCount();
        EXPECT_EQ(Acquire(c.options), c.expected);
        EXPECT_TRUE(services.opened.empty());
        EXPECT_EQ(ImageRecordCount(), records);
        EXPECT_TRUE(Logged("gradient finalize")) << "the plug-in asked to be finalized";
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

TEST_F(PluginAcquireTest, TheCommandTellsTheHostsFailuresButNotThePluginsOwn)
{
    struct Case {
        const char* options;
        std::size_t messages;
    };
    // One message each for the host's own failures; none when the plug-in returns its own error or
    // the run succeeds.
    const Case cases[] = {{"mode9", 1}, {"greedy", 1}, {"badrect advance", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        messages.shown.clear();
        ::setenv("VISTRL_TEST_ACQUIRE", c.options, 1);
        // The command counts as handled even when the acquire fails.
        EXPECT_TRUE(PluginRunCommand(Named("Gradient")->commandId, nullptr));
        EXPECT_EQ(messages.shown.size(), c.messages);
    }
    // Of the four runs only the last, without options, delivers an image.
    EXPECT_EQ(services.opened.size(), 1u);
}

TEST_F(PluginAcquireTest, TheRowSinkOutsideARunHasNoImageToWriteInto)
{
    // No run has set up an image here, so the sink has to answer with an error instead of writing.
    EXPECT_EQ(AcquireRowSink(), kPluginBufferNoMemory);
}

}  // namespace

}  // namespace plugin_acquire_test
