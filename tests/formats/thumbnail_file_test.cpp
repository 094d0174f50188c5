// The thumbnail file beside an image: its layout, its name, the preference
// that keeps it, reading it back, and what other tools make of it.

#include "formats/thumbnail_file.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "formats/image_file.h"
#include "formats/open_image.h"
#include "services/app_services.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace thumbnail_file_test {

namespace {

namespace fs = std::filesystem;

// Reads four bytes, low byte first. Each is widened before its shift, so a high top byte cannot
// run into the sign of an int. The caller must make sure that at + 3 is inside the data.
std::uint32_t U32(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}
std::uint32_t U16(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }

// Colours the uniform palette holds exactly, so they survive the dither.
constexpr std::uint8_t kCubeColours[][3] = {{255, 0, 0}, {0, 0, 255}, {0, 0, 0}, {255, 255, 255}, {0, 255, 0}};

// A 24-bit preview of vertical stripes of the cube colours, rows padded.
Bytes StripePreview(int width, int height, int bytesPerRow)
{
    // The padding is 0xEE and not 0, so a writer that took padding for pixels would show it.
    // bytesPerRow must be at least width * 3. The stripe is x * 5 / width, which stays within 0 to
    // 4: at width 8 the stripes are 2, 2, 1, 2 and 1 pixels wide.
    Bytes rgb(static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height), 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::memcpy(&rgb[static_cast<std::size_t>(y * bytesPerRow + x * 3)], kCubeColours[x * 5 / width], 3);
    return rgb;
}

// The same stripes without padding, as ReadThumbnailFile should give them back. The stripe formula
// must stay equal to the one in StripePreview.
Bytes StripeRgb(int width, int height)
{
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb.insert(rgb.end(), kCubeColours[x * 5 / width], kCubeColours[x * 5 / width] + 3);
    return rgb;
}

// Lists what a folder holds besides one known file, so that a forgotten temporary file shows up.
// The order is whatever the directory gives, which does not matter to callers that expect a single
// name.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& keep)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != keep)
            names.push_back(entry.path().filename().string());
    return names;
}

// The test framework makes a new fixture object for each test, so each one gets its own folder_.
class ThumbnailFileTest : public FormatTest {
protected:
    TempFolder folder_;
};

TEST_F(ThumbnailFileTest, TheNameHasTheMarkInItsExtension)
{
    // The mark comes first in the extension and the middle letter gives way, so tif becomes !tf.
    // Without an extension the mark stands alone, and a dot in a folder's name does not count as
    // one.
    EXPECT_EQ(ThumbnailFilePath("/pics/photo.tif"), "/pics/photo.!tf");
    EXPECT_EQ(ThumbnailFilePath("/pics/photo"), "/pics/photo.!");
    EXPECT_EQ(ThumbnailFilePath("/my.pics/photo"), "/my.pics/photo.!");
    // Names of this form are never opened as images.
    const std::string image = folder_ / "photo.bmp";
    SaveFile(image, Bytes(10, 0));
    const Bytes rgb = StripePreview(8, 4, 24);
    ASSERT_EQ(WriteThumbnailFile(image, rgb, 8, 24, 4, 24), 1);
    EXPECT_EQ(OpenImagePath(ThumbnailFilePath(image)), nullptr);
}

TEST_F(ThumbnailFileTest, TheLayoutCountsPaddedRowsAndTheTrailer)
{
    // The size is the padded rows plus 1084: headers of 14 and 40 bytes, 256 palette entries of
    // four bytes and a trailer of 6. At 96 x 64 that is 6144 + 1084 = 7228. Rows are padded to
    // four bytes, so width 95 also takes 96 and width 1 takes 4.
    struct Case {
        int width, height, bytesPerRow;
        std::size_t size, rowBytes;
    } cases[] = {
        {96, 64, 96 * 3, 7228, 96},
        {95, 64, 95 * 3 + 1, 96 * 64 + 1084, 96},
        {1, 1, 3, 4 + 1084, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::string image = folder_ / ("w" + std::to_string(c.width));
        SaveFile(image, Bytes(10, 0));
        const Bytes rgb = StripePreview(c.width, c.height, c.bytesPerRow);
        ASSERT_EQ(WriteThumbnailFile(image, rgb, static_cast<std::uint16_t>(c.width),
                                     static_cast<std::uint16_t>(c.bytesPerRow), static_cast<std::uint16_t>(c.height), 24),
                  1);
        const Bytes file = LoadFile(ThumbnailFilePath(image));
        // An assertion, because the fixed offsets below would otherwise reach past the end of a
        // short file.
        ASSERT_EQ(file.size(), c.size);
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        // The size in the header counts the trailer too.
        EXPECT_EQ(U32(file, 2), c.size);
        // 14 + 40 + 256 * 4 = 1078, where the pixels begin.
        EXPECT_EQ(U32(file, 10), 1078u);
        EXPECT_EQ(U32(file, 14), 40u);
        EXPECT_EQ(U32(file, 18), static_cast<std::uint32_t>(c.width));
        // A positive height means that the rows are stored bottom-up.
        EXPECT_EQ(U32(file, 22), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(U16(file, 26), 1u);
        EXPECT_EQ(U16(file, 28), 8u);
        EXPECT_EQ(U32(file, 30), 0u);
        EXPECT_EQ(U32(file, 34), c.rowBytes * static_cast<std::size_t>(c.height));
        EXPECT_EQ(U32(file, 38), 3700u);
        EXPECT_EQ(U32(file, 42), 3700u);
        EXPECT_EQ(U32(file, 46), 256u);
        EXPECT_EQ(std::string(file.end() - 6, file.end() - 2), "ZORV");
        EXPECT_EQ(U16(file, file.size() - 2), 1024u);
        // Row padding is zero.
        for (int y = 0; y < c.height; ++y)
            for (std::size_t x = static_cast<std::size_t>(c.width); x < c.rowBytes; ++x)
                ASSERT_EQ(file[1078 + static_cast<std::size_t>(y) * c.rowBytes + x], 0);
        // The colours come back as they were (bottom-up rows undone).
        PreviewPicture picture;
        ASSERT_TRUE(ReadThumbnailFile(image, &picture));
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.rgb, StripeRgb(c.width, c.height));
    }
}

TEST_F(ThumbnailFileTest, AGreyPreviewIsReadOneByteAPixel)
{
    // Exactly the preview's bytes, rows padded: nothing past them is read
    // (the address sanitizer would see it).
    const int width = 10, height = 3, bytesPerRow = 12;
    // Each row is 10 pixels and 2 bytes of 0x77, a grey that would show up if padding were read as
    // pixels. Black and white themselves pass the dither unchanged.
    Bytes grey(static_cast<std::size_t>(bytesPerRow * height), 0x77);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey[static_cast<std::size_t>(y * bytesPerRow + x)] = x < 5 ? 0 : 255;
    const std::string image = folder_ / "grey.tif";
    SaveFile(image, Bytes(10, 0));
    ASSERT_EQ(WriteThumbnailFile(image, grey, width, bytesPerRow, height, 8), 1);
    PreviewPicture picture;
    ASSERT_TRUE(ReadThumbnailFile(image, &picture));
    // Has to hold before the loop below may index into the pixels.
    ASSERT_EQ(picture.rgb.size(), static_cast<std::size_t>(width * height * 3));
    for (int x = 0; x < width; ++x)
        EXPECT_EQ(picture.rgb[static_cast<std::size_t>(x * 3)], x < 5 ? 0 : 255) << x;
}

TEST_F(ThumbnailFileTest, PreviewsThatDoNotHoldTheirNumbersAreNotWritten)
{
    const std::string image = folder_ / "bad.tif";
    // 100 bytes are enough for every case but the first, so the others are refused for their
    // numbers alone. The second would need only 20 * 4 = 80, but a row of 10 pixels takes 30.
    const Bytes rgb(100, 0);
    struct Case {
        std::uint16_t width, bytesPerRow, height, bits;
    } cases[] = {
        {10, 30, 4, 24},  // 120 bytes wanted
        {10, 20, 4, 24},  // rows shorter than the pixels
        {0, 30, 1, 24},
        {10, 10, 0, 8},
        {4, 16, 4, 32},  // no such preview depth
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteThumbnailFile(image, rgb, c.width, c.bytesPerRow, c.height, c.bits), 0);
    // Not even the image was saved here, so any file at all would be one the writer left behind.
    EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(ThumbnailFileTest, ThePreferenceDecidesWhetherTheFileIsKept)
{
    const std::string image = folder_ / "kept.bmp";
    SaveFile(image, Bytes(10, 0));
    CImageFileBase file;
    file.SetPathText(image.c_str());
    const Bytes rgb = StripePreview(6, 6, 18);
    {
        // No services at all: nothing is written.
        EXPECT_EQ(KeepThumbnailFile(file, rgb, 6, 18, 6, 24), 0);
    }
    // The object is never handed to KeepThumbnailFile, yet from here on its preference decides the
    // outcome.
    HVAppServices services;
    services.SetSaveThumbnails(0);
    EXPECT_EQ(KeepThumbnailFile(file, rgb, 6, 18, 6, 24), 0);
    EXPECT_FALSE(fs::exists(ThumbnailFilePath(image)));
    services.SetSaveThumbnails(1);
    EXPECT_EQ(KeepThumbnailFile(file, rgb, 6, 18, 6, 24), 1);
    EXPECT_TRUE(fs::exists(ThumbnailFilePath(image)));
    // Exactly one new file: the thumbnail, with no temporary file beside it.
    EXPECT_EQ(Leftovers(folder_.path(), "kept.bmp").size(), 1u);
}

TEST_F(ThumbnailFileTest, OnlyAWholeFileNoOlderThanTheImageIsReadBack)
{
    const std::string image = folder_ / "photo.tif";
    SaveFile(image, Bytes(10, 0));
    const Bytes rgb = StripePreview(16, 8, 48);
    ASSERT_EQ(WriteThumbnailFile(image, rgb, 16, 48, 8, 24), 1);
    const std::string path = ThumbnailFilePath(image);
    const Bytes good = LoadFile(path);
    PreviewPicture picture;
    // Shows that the unchanged file is accepted, so the refusals below come from the changes.
    ASSERT_TRUE(ReadThumbnailFile(image, &picture));

    // Starts from the good bytes each time, so every case differs from them in one byte.
    auto patched = [&](std::size_t at, std::uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    // The cut at 1000 bytes falls inside the palette, which ends at 1078. Byte 21 is the top byte
    // of the width and turns 16 into more than two thousand million. Changing the last byte turns
    // the trailer's 1024 into 1280, and 0x37 at byte 10 moves the pixel start from 1078 to 1079.
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"no trailer", Bytes(good.begin(), good.end() - 6)},
        {"cut short", Bytes(good.begin(), good.begin() + 1000)},
        {"another tag", patched(good.size() - 6, 'X')},
        {"another version", patched(good.size() - 1, 0x05)},
        {"huge width", patched(21, 0x7F)},
        {"4-bit pixels", patched(28, 4)},
        {"compressed", patched(30, 1)},
        {"pixels elsewhere", patched(10, 0x37)},
        {"empty", Bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Saving makes the thumbnail newer than its image, so its age cannot be the reason it is
        // refused.
        SaveFile(path, c.bytes);
        PreviewPicture none;
        EXPECT_FALSE(ReadThumbnailFile(image, &none));
        // A refused file must not leave half a picture with the caller.
        EXPECT_TRUE(none.rgb.empty());
    }

    // A thumbnail older than its image is out of date.
    SaveFile(path, good);
    // The good bytes were put back first, so only the hour's difference can make the read fail.
    fs::last_write_time(path, fs::last_write_time(image) - std::chrono::hours(1));
    EXPECT_FALSE(ReadThumbnailFile(image, &picture));
    // And an image without a thumbnail file has none.
    EXPECT_FALSE(ReadThumbnailFile(folder_ / "other.tif", &picture));
}

TEST_F(ThumbnailFileTest, AFailedWriteLeavesTheOldThumbnailAndNoNewFile)
{
    const std::string disk = folder_ / "disk";
    ASSERT_TRUE(fs::create_directory(disk));
    // Mounting needs privileges that a normal test run may lack, hence a skip and not a failure.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    // Unmounts on every way out, including a failed assertion. As a local it is destroyed before
    // the fixture's folder_, so the disk is gone by the time the folder is cleaned up.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{disk};

    const std::string image = disk + "/photo.tif";
    SaveFile(image, Bytes(10, 0));
    const Bytes small = StripePreview(16, 16, 48);
    ASSERT_EQ(WriteThumbnailFile(image, small, 16, 48, 16, 24), 1);
    const Bytes old = LoadFile(ThumbnailFilePath(image));

    // 200 x 200 needs 40 KB more than the disk has left.
    std::vector<std::uint8_t> big(200 * 600);
    // A fixed seed gives the same picture on every run.
    std::mt19937 random(3);
    for (auto& b : big)
        b = static_cast<std::uint8_t>(random());
    // The new thumbnail needs 200 * 200 + 1084 = 41084 bytes. In 4 KB pages the two fillers take
    // 24576 of the 65536, which leaves at most 40960 even before the image and the old thumbnail
    // are counted.
    for (int i = 0; i < 2; ++i)
        SaveFile(disk + "/filler" + std::to_string(i), Bytes(12000, 1));
    EXPECT_EQ(WriteThumbnailFile(image, big, 200, 600, 200, 24), 0);
    // The old file must survive byte for byte, so the new one cannot be written straight over it.
    EXPECT_EQ(LoadFile(ThumbnailFilePath(image)), old);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(disk))
        ++files;
    EXPECT_EQ(files, 4u);  // the image, its thumbnail and the fillers
}

TEST_F(ThumbnailFileTest, ATargetThatCannotBeReplacedLeavesNoNewFile)
{
    // The thumbnail's name is taken by a folder: the rename fails.
    const std::string image = folder_ / "photo.tif";
    SaveFile(image, Bytes(10, 0));
    ASSERT_TRUE(fs::create_directory(ThumbnailFilePath(image)));
    const Bytes rgb = StripePreview(8, 8, 24);
    EXPECT_EQ(WriteThumbnailFile(image, rgb, 8, 8 * 3, 8, 24), 0);
    // Only the folder that took the name is left: the new file was removed again after the rename
    // failed.
    EXPECT_EQ(Leftovers(folder_.path(), "photo.tif"), std::vector<std::string>{"photo.!tf"});
}

TEST_F(ThumbnailFileTest, OtherToolsReadTheFileAsTheBitmapItIs)
{
    const bool netpbm = HaveTool("bmptopnm");
    const bool magick = HaveTool(kMagick);
    if (!netpbm || !magick)
        VISTRL_ORACLE_MISSING("netpbm or ImageMagick");
    const std::string image = folder_ / "photo.tif";
    SaveFile(image, Bytes(10, 0));
    // A ramp, so the dither's own choices are compared, not only cube colours.
    const int width = 37, height = 11;
    Bytes rgb(static_cast<std::size_t>(width * height * 3));
    // The values climb by 7 and wrap at 256, which gives many colours that the palette does not
    // hold exactly.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(WriteThumbnailFile(image, rgb, width, width * 3, height, 24), 1);
    PreviewPicture ours;
    ASSERT_TRUE(ReadThumbnailFile(image, &ours));
    // The copy has an ordinary .bmp name, so the tools do not have to make sense of the marked
    // extension.
    const std::string copy = folder_ / "copy.bmp";
    fs::copy_file(ThumbnailFilePath(image), copy);
    std::vector<std::string> commands;
    if (netpbm)
        commands.push_back("bmptopnm " + copy + " 2>/dev/null");
    if (magick)
        commands.push_back(std::string(kMagick) + " " + copy + " ppm:- 2>/dev/null");
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        int w = 0, h = 0;
        const Bytes theirs = PnmToRgb(RunForOutput(command), &w, &h);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        // Compared with what our reader gives, not with the source, since the dither has already
        // changed the colours. The width of 37 also makes the tools skip three padding bytes a
        // row.
        EXPECT_EQ(theirs, ours.rgb);
    }
}

}  // namespace

}  // namespace thumbnail_file_test
