// The item that stands for an image document in drags and on the clipboard:
// its size in hundredths of a millimetre, and its picture, a 24-bit bitmap
// with the rows bottom first, each padded to four bytes, made from a copy so
// that the document's image stays as it was.

#include "shell/server_item.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/image_buffer_storage.h"
#include "store/plane_access.h"
#include "tests/document/storage_fixture.h"

namespace server_item_test {

namespace {

// Checks the item's size and picture against values worked out by hand, on small images built in
// the tile store. Made creates an image, Write fills its plane, and an HVImageDocSrvrItem wrapped
// around the record then reports an extent or renders a bitmap into a byte vector. Get32 and Get16
// read that bitmap's header fields, least significant byte first, whatever the byte order of the
// machine. The storage hooks have to be installed before a picture is rendered, and the fixture
// keeps them until its images are released.
std::uint32_t Get32(const std::vector<std::byte>& d, std::size_t at)
{
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
           static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}
std::uint32_t Get16(const std::vector<std::byte>& d, std::size_t at)
{
    return static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8;
}

class ServerItemTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // The copies share the image's tiles through the store.
        ImgBufInstallStorageHooks();
    }
    // Images are released first, while the hooks and the base fixture's store still exist; the
    // hooks are emptied next, so that no later test runs with them.
    void TearDown() override
    {
        for (ImageRecord* r : made_)
            Release(r);
        ImageStorageSetHooks({});
        StorageTest::TearDown();
    }
    // The resolution goes into both the record and its first buffer, so the two agree. Returns
    // null if the image can't be made, which callers must check before use.
    ImageRecord* Made(std::int16_t depth, std::int16_t type, std::uint16_t width, std::uint16_t height,
                      std::uint16_t dpi = 72)
    {
        ImageRecord* r = MakeImage(depth, type, width, height);
        if (r) {
            made_.push_back(r);
            r->resolutionX = r->resolutionY = dpi;
            r->buffers[0].resolutionX = r->buffers[0].resolutionY = static_cast<std::int16_t>(dpi);
        }
        return r;
    }
    // Takes rows top first without padding: one byte a pixel at depth 8, otherwise the channels of
    // each pixel side by side. The plane must be selected before the write, which acts on the
    // current selection.
    static void Write(ImageRecord* r, const std::vector<std::uint8_t>& data)
    {
        const ImageBuffer& b = r->buffers[0];
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(b.depth == 8 ? TmmWriteRect(data.data(), 0, 0, b.height, b.width)
                               : TmmWriteMasked(data.data(), 0, 0, b.height, b.width, ColourBits(b)),
                  kStatusOk);
    }
    // Each image made by the fixture, kept so that TearDown can release it even when a test stops
    // early.
    std::vector<ImageRecord*> made_;
};

TEST_F(ServerItemTest, TheExtentComesFromTheItemsValuesElseTheImageElseSeventyTwoEachWay)
{
    ImageRecord* image = Made(24, kImageTypeRgb, 150, 100, 300);
    ASSERT_NE(image, nullptr);
    struct Case {
        const char* what;
        const ImageRecord* image;
        std::int16_t w, h, rx, ry;
        std::int32_t cx, cy;
    } cases[] = {
        {"the item's values", image, 300, 200, 100, 100, 7620, 5080},
        {"one of them 0: the image", image, 300, 200, 0, 100, 1270, 846},
        {"no values: the image", image, 0, 0, 0, 0, 1270, 846},
        {"nothing at all", nullptr, 0, 0, 0, 0, 2540, 2540},
        {"values without an image", nullptr, 72, 144, 72, 72, 2540, 5080},
    };
    for (const Case& c : cases) {
        HVImageDocSrvrItem item(c.image);
        item.SetExtent(c.w, c.h, c.rx, c.ry);
        // Starting at -1 makes an output that was never written show up as a mismatch.
        std::int32_t cx = -1, cy = -1;
        item.OnGetExtent(&cx, &cy);
        EXPECT_EQ(cx, c.cx) << c.what;
        EXPECT_EQ(cy, c.cy) << c.what;
    }
    // An image that never had a resolution counts as 72 dots per inch, not
    // as a division by zero.
    image->resolutionX = image->resolutionY = 0;
    std::int32_t cx = 0, cy = 0;
    HVImageDocSrvrItem(image).OnGetExtent(&cx, &cy);
    // Integer division truncates here too: 5291 across and 3527 down.
    EXPECT_EQ(cx, 150 * 2540 / 72);
    EXPECT_EQ(cy, 100 * 2540 / 72);
}

TEST_F(ServerItemTest, TheRgbPictureHoldsThePixelsBottomRowFirstInPaddedRows)
{
    ImageRecord* image = Made(24, kImageTypeRgb, 5, 3, 100);
    ASSERT_NE(image, nullptr);
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 3; ++k)
                pixels.push_back(static_cast<std::uint8_t>(40 * y + 7 * x + 100 * k));
    Write(image, pixels);

    std::vector<std::byte> dib;
    ASSERT_EQ(HVImageDocSrvrItem(image).RenderPicture(&dib), kStatusOk);
    // Five pixels take 15 bytes, padded to 16; three such rows follow the 40-byte header.
    ASSERT_EQ(ServerItemRowBytes(5), 16u);
    ASSERT_EQ(dib.size(), 40u + 16u * 3u);
    EXPECT_EQ(Get32(dib, 0), 40u);
    EXPECT_EQ(Get32(dib, 4), 5u);
    EXPECT_EQ(Get32(dib, 8), 3u) << "positive height: bottom row first";
    // Planes and bits per pixel are the header's two 16-bit fields; every other field read here
    // has 32 bits.
    EXPECT_EQ(Get16(dib, 12), 1u);
    EXPECT_EQ(Get16(dib, 14), 24u);
    EXPECT_EQ(Get32(dib, 16), 0u);
    EXPECT_EQ(Get32(dib, 20), 48u);
    // 100 dots per inch times 39.37 inches a metre, truncated: 39.37 is a
    // hair below itself in binary, so 3936.
    EXPECT_EQ(Get32(dib, 24), 3936u);
    EXPECT_EQ(Get32(dib, 32), 0u) << "no colour table";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            for (int k = 0; k < 3; ++k) {
                // Row y is stored as row 2 - y, and channel k as byte 2 - k, because a 24-bit
                // bitmap holds blue first. The red of pixel (1, 0) is thus at 40 + 32 + 3 + 2 =
                // 77.
                const std::size_t at = 40 + 16 * static_cast<std::size_t>(2 - y) + 3 * static_cast<std::size_t>(x) +
                                       static_cast<std::size_t>(2 - k);
                EXPECT_EQ(static_cast<int>(dib[at]), pixels[static_cast<std::size_t>((y * 5 + x) * 3 + k)])
                    << x << "," << y << " channel " << k;
            }
    EXPECT_EQ(Pixels(image->buffers[0]), pixels) << "the document's image is untouched";
    // The row has 32766 bytes before padding, and 32768 is one more than a signed 16-bit number
    // can hold.
    EXPECT_EQ(ServerItemRowBytes(10922), 32768u) << "no 16-bit overflow of the row length";
}

TEST_F(ServerItemTest, AnIndexedImageIsDrawnInItsPalettesColoursAndNoImageDrawsNothing)
{
    ImageRecord* image = Made(8, kImageTypeIndexed, 4, 2);
    ASSERT_NE(image, nullptr);
    image->colourCount = 256;
    // Each channel follows a different rule, so mixed-up channels can't pass: index 200 is red
    // 200, green 55, blue 100.
    for (int i = 0; i < 256; ++i) {
        image->palette[i][0] = static_cast<std::uint8_t>(i);
        image->palette[i][1] = static_cast<std::uint8_t>(255 - i);
        image->palette[i][2] = static_cast<std::uint8_t>(i / 2);
    }
    const std::vector<std::uint8_t> indexes{0, 10, 200, 255, 3, 4, 5, 6};
    Write(image, indexes);
    std::vector<std::byte> dib;
    ASSERT_EQ(HVImageDocSrvrItem(image).RenderPicture(&dib), kStatusOk);
    // Four pixels fill exactly 12 bytes, so these rows need no padding.
    ASSERT_EQ(dib.size(), 40u + 12u * 2u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const int i = indexes[static_cast<std::size_t>(y * 4 + x)];
            const std::size_t at = 40 + 12 * static_cast<std::size_t>(1 - y) + 3 * static_cast<std::size_t>(x);
            EXPECT_EQ(static_cast<int>(dib[at]), i / 2) << x << "," << y;
            EXPECT_EQ(static_cast<int>(dib[at + 1]), 255 - i);
            EXPECT_EQ(static_cast<int>(dib[at + 2]), i);
        }
    EXPECT_EQ(image->imageType, kImageTypeIndexed) << "the conversion ran on a copy";
    EXPECT_EQ(Pixels(image->buffers[0]), indexes);

    // The vector starts with stale bytes, to show that rendering without an image empties it and
    // still reports success.
    dib.assign(3, std::byte{1});
    EXPECT_EQ(HVImageDocSrvrItem(nullptr).RenderPicture(&dib), kStatusOk);
    EXPECT_TRUE(dib.empty());
}

}  // namespace

}  // namespace server_item_test
