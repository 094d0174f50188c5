// The stored previews: a TIFF file's reduced directory, a project's
// thumbnail, the display form, and the formats that keep none.

#include "document/ports.h"
#include "formats/preview_loader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "document/image_project.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/temp_folder.h"

namespace preview_loader_test {

namespace {

// The project's renderer paints a ramp: byte i of the thumbnail is i.
Status RampRender(ImageRecord*, const ThumbnailGeometry&, std::span<std::uint8_t> out)
{
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i);
    return kStatusOk;
}

// Fixture that gives each test a freshly registered TIFF reader and writer, and carries test bytes
// into and out of memory blocks through BlockOf and BytesOf.
class PreviewLoaderTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        // Both resets come before both registrations, and TearDown resets again, so no test relies
        // on what an earlier one registered.
        TiffReaderResetForTests();
        TiffWriterResetForTests();
        TiffRegister();
        TiffWriterRegister();
    }
    void TearDown() override
    {
        // Drops the renderThumbnail pointer that the project test installs, so RampRender does not
        // stay in the engine for later tests.
        DocumentEngine().project = {};
        TiffReaderResetForTests();
        TiffWriterResetForTests();
        FormatTest::TearDown();
    }
    // The caller owns the returned block and must free it or hand it on.
    static BlockHandle BlockOf(const Bytes& bytes)
    {
        const BlockHandle b = BlockAlloc(bytes.size());
        std::memcpy(BlockLock(b), bytes.data(), bytes.size());
        BlockUnlock(b);
        return b;
    }
    // Copies the whole block while it is locked and leaves it allocated, so the caller still has
    // to free it. The length comes from BlockSize, which lets a test check the size of a converted
    // block.
    static Bytes BytesOf(BlockHandle b)
    {
        const auto* p = static_cast<const std::uint8_t*>(BlockLock(b));
        Bytes out(p, p + BlockSize(b));
        BlockUnlock(b);
        return out;
    }
    TempFolder folder_;
};

// Colour grows from 3 to 4 bytes a pixel, so 10 x 8 pixels go from 240 to 320 bytes. Grey keeps
// its size and has its values halved.
TEST_F(PreviewLoaderTest, TheDisplayFormWidensColourAndHalvesGrey)
{
    ImageBuffer colour{};
    colour.width = 10;
    colour.height = 8;
    colour.depth = 24;
    colour.bytesPerRow = 30;
    Bytes rgb(240);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i);
    const BlockHandle wide = PreviewToDisplayForm(colour, BlockOf(rgb));
    ASSERT_NE(wide, 0u);
    const Bytes w = BytesOf(wide);
    ASSERT_EQ(w.size(), 320u);
    // Each pixel: the opaque mask byte, then red, green, blue.
    EXPECT_EQ((Bytes{w[0], w[1], w[2], w[3]}), (Bytes{255, 0, 1, 2}));
    // The last pixel, number 79, starts at byte 79 * 3 = 237 of the source and at 79 * 4 = 316 of
    // the result.
    EXPECT_EQ((Bytes{w[316], w[317], w[318], w[319]}), (Bytes{255, 237, 238, 239}));
    BlockFree(wide);

    ImageBuffer grey = colour;
    grey.depth = 8;
    grey.bytesPerRow = 10;
    Bytes g(80, 1);
    g[0] = 255;
    const BlockHandle block = BlockOf(g);
    // The same handle comes back, as grey is changed in place; one BlockFree therefore covers
    // both.
    EXPECT_EQ(PreviewToDisplayForm(grey, block), block);
    const Bytes halved = BytesOf(block);
    // Halving drops the remainder: 255 becomes 127 and 1 becomes 0.
    EXPECT_EQ(halved[0], 127);
    EXPECT_EQ(halved[1], 0);
    BlockFree(block);
}

TEST_F(PreviewLoaderTest, ATiffFileShowsItsReducedDirectoryAndABmpNothing)
{
    ASSERT_TRUE(folder_.ok());
    // A 200 x 100 image, left half red, right half blue, with its preview.
    Bytes pixels(200 * 100 * 3);
    for (std::size_t i = 0; i < 200 * 100; ++i) {
        // i % 200 is the column, so columns 0 to 99 of each row are red. Green is never set and
        // stays 0.
        const bool left = i % 200 < 100;
        pixels[i * 3] = left ? 220 : 0;
        pixels[i * 3 + 2] = left ? 0 : 180;
    }
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 200, 100, pixels);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const std::string path = folder_ / "two.tif";
    SaveFile(path, WriteImage(r, kFormatTiff, 0x42 | 0x100, &status));
    ASSERT_EQ(status, kStatusOk);

    PreviewPicture picture;
    ASSERT_TRUE(LoadFilePreview(path, &picture));
    // 200 x 100 scaled by 0.48 gives 96 x 48, keeping the 2:1 shape.
    ASSERT_EQ(picture.width, 96);
    ASSERT_EQ(picture.height, 48);
    EXPECT_EQ((Bytes{picture.rgb[0], picture.rgb[1], picture.rgb[2]}), (Bytes{220, 0, 0}));
    // The first pixel lies in the red half and the last in the blue half, both far from the middle
    // edge where scaling could mix the colours.
    const std::size_t last = picture.rgb.size() - 3;
    EXPECT_EQ((Bytes{picture.rgb[last], picture.rgb[last + 1], picture.rgb[last + 2]}), (Bytes{0, 0, 180}));

    // Without the preview directory, and for a format that keeps none, no picture.
    const std::string plain = folder_ / "plain.tif";
    SaveFile(plain, WriteImage(r, kFormatTiff, 0x04, &status));
    EXPECT_FALSE(LoadFilePreview(plain, &picture));
    EXPECT_FALSE(LoadFilePreview(folder_ / "missing.tif", &picture));
    MemoryFileStream bmp(Bytes(100, 'B'));
    ImageBuffer untouched{};
    // A marker value: finding 7 again after the call shows that a format without previews leaves
    // the caller's buffer alone.
    untouched.width = 7;
    EXPECT_EQ(LoadPreviewImage(&bmp, kFormatBmp, &untouched, true), 0u);
    EXPECT_EQ(untouched.width, 7);
}

TEST_F(PreviewLoaderTest, AProjectShowsItsThumbnail)
{
    ASSERT_TRUE(folder_.ok());
    // Every pixel is 9, so the rising values checked below can only come from the renderer, not
    // from the image.
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 120, 60, Bytes(120 * 60, 9));
    ASSERT_NE(r, nullptr);
    // Must be installed before the project is built and written, so that the stored thumbnail is
    // the ramp.
    DocumentEngine().project.renderThumbnail = &RampRender;
    ImageProject project;
    ASSERT_EQ(project.FromImage(r, false), kStatusOk);
    std::erase(records_, r);  // the project owns and frees it
    const std::string path = folder_ / "made.jnl";
    ASSERT_EQ(ProjectWritePath(project, path, true), kStatusOk);

    PreviewPicture picture;
    ASSERT_TRUE(LoadFilePreview(path, &picture));
    EXPECT_EQ(picture.width, 96);
    EXPECT_EQ(picture.height, 48);
    // Grey thumbnail bytes, each shown as a grey pixel.
    EXPECT_EQ((Bytes{picture.rgb[3], picture.rgb[4], picture.rgb[5]}), (Bytes{1, 1, 1}));
    // Row 1, column 95 is pixel 96 + 95 = 191, whose ramp byte is also 191. Reaching it in the
    // second row shows that rows follow each other without padding.
    EXPECT_EQ(picture.rgb[95 * 3 + 96 * 3], static_cast<std::uint8_t>(96 + 95));
}

}  // namespace

}  // namespace preview_loader_test
