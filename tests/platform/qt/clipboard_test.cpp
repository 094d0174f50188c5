// The clipboard: pictures rendered on demand and read back as bitmaps, files as URLs.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <memory>

#include "platform/dib.h"
#include "platform/qt/clipboard.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"

namespace clipboard_test {

namespace {

// Pure red, green and blue expose swapped channels, and the unequal rows expose a flipped picture.
// Three pixels take 9 bytes at 24 bits, padded to 12 in a bitmap row, so code that forgets the
// padding misreads the second row.
QImage Picture()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(2, 0, qRgb(0, 0, 255));
    image.setPixel(0, 1, qRgb(1, 2, 3));
    image.setPixel(1, 1, qRgb(250, 251, 252));
    image.setPixel(2, 1, qRgb(0, 0, 0));
    return image;
}

class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override { InitPlatformQt(); }
    void TearDown() override
    {
        // The offer is dropped before the windows are reset, while an owner window still exists to
        // be told. Render functions in these tests may refer to locals that are gone by now, so
        // emptying must not call them.
        ClipboardEmpty();
        ResetWindowsForTests();
    }
};

TEST_F(ClipboardTest, PictureIsRenderedOnlyWhenPastedAndReadsBackAsABitmap)
{
    int renders = 0;
    ClipboardSetImage([&] {
        ++renders;
        return Picture();
    });
    EXPECT_EQ(renders, 0) << "offering renders nothing";
    EXPECT_TRUE(ClipboardOwned());
    EXPECT_TRUE(ClipboardHasImage());
    std::vector<std::byte> dib;
    // This first read is what calls the render function.
    ASSERT_EQ(ClipboardGetDib(dib), kStatusOk);
    EXPECT_EQ(renders, 1);
    DibView view;
    ASSERT_EQ(DibParse(dib, view), kStatusOk);
    EXPECT_EQ(view.width, 3);
    EXPECT_EQ(view.height, 2);
    EXPECT_EQ(view.bitCount, 24);
    EXPECT_FALSE(view.topDown);
    std::uint32_t row[3];
    // Row 0 is the top row of the picture although the bitmap is stored bottom-up. Decoded pixels
    // are opaque alpha, red, green, blue from the high byte down, so (1, 2, 3) in the next row
    // reads 0xFF010203.
    DibDecodeRow(view, 0, 0, 3, row);
    EXPECT_EQ(row[0], 0xFFFF0000u);
    EXPECT_EQ(row[1], 0xFF00FF00u);
    EXPECT_EQ(row[2], 0xFF0000FFu);
    DibDecodeRow(view, 1, 0, 3, row);
    EXPECT_EQ(row[0], 0xFF010203u);
    EXPECT_EQ(row[1], 0xFFFAFBFCu);
    ASSERT_EQ(ClipboardGetDib(dib), kStatusOk);
    EXPECT_EQ(renders, 1) << "rendered once";
    QByteArray png = QGuiApplication::clipboard()->mimeData()->data("image/png");
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
    EXPECT_EQ(decoded.pixel(1, 1), qRgb(250, 251, 252));
}

TEST_F(ClipboardTest, TheOwnerHearsWhenItLosesTheClipboard)
{
    int lost = 0;
    Hwnd owner = CreateWindowEntry([&](const Msg& m) -> std::intptr_t {
        // The comparison adds 1 for the loss message and 0 for others, so unrelated messages do
        // not disturb the count.
        lost += m.kind == MsgKind::DestroyClipboard;
        return 0;
    });
    ClipboardSetImage([] { return Picture(); }, owner);
    EXPECT_EQ(lost, 0);
    // Offering files replaces the picture, which costs its owner the clipboard. The space in the
    // second name checks that the path survives the trip through a URL.
    ClipboardSetFiles({"/tmp/one.jpg", "/tmp/two words.png"});
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(ClipboardFiles(), (std::vector<std::string>{"/tmp/one.jpg", "/tmp/two words.png"}));
    EXPECT_FALSE(ClipboardHasImage());
    std::vector<std::byte> dib;
    // With files but no picture, reading fails and leaves the output empty.
    EXPECT_EQ(ClipboardGetDib(dib), kStatusFileError);
    EXPECT_TRUE(dib.empty());

    // The file list had no owner, so replacing it adds nothing to the count; the second loss comes
    // from emptying.
    ClipboardSetImage([] { return Picture(); }, owner);
    ClipboardEmpty();
    EXPECT_EQ(lost, 2) << "emptying ends the offer too";
    EXPECT_FALSE(ClipboardHasImage());
    EXPECT_TRUE(ClipboardFiles().empty());
}

TEST_F(ClipboardTest, RenderAllMakesThePictureBeforeExit)
{
    int renders = 0;
    ClipboardSetImage([&] {
        ++renders;
        return Picture();
    });
    // Nobody has pasted, yet the pending picture is rendered here, while its function can still be
    // called.
    ClipboardRenderAll();
    EXPECT_EQ(renders, 1);
}

TEST_F(ClipboardTest, DragDataCarriesThePictureOnDemandAndTheFiles)
{
    int renders = 0;
    // The caller owns the returned object, so the test holds it in a unique_ptr.
    std::unique_ptr<LazyImageMimeData> data(MakeDragData(
        [&] {
            ++renders;
            return Picture();
        },
        {"/tmp/copy of image.png"}));
    EXPECT_TRUE(data->hasImage());
    EXPECT_TRUE(data->hasUrls());
    EXPECT_TRUE(data->formats().contains("text/uri-list"));
    EXPECT_EQ(data->urls().value(0).toLocalFile().toStdString(), "/tmp/copy of image.png");
    // Asking which formats are there, and even reading the URLs, renders nothing; only fetching
    // the image data does.
    EXPECT_EQ(renders, 0);
    QImage image = qvariant_cast<QImage>(data->imageData());
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 255));
}

// The drag data of a packed bitmap holds its picture, PNG-encoded for a
// target exactly as packed, even once the bytes it came from are gone; bytes
// that are no bitmap make no data and no drag.
TEST_F(ClipboardTest, DragDataOfAPackedBitmapCarriesItsPictureAndRefusesOtherBytes)
{
    std::unique_ptr<LazyImageMimeData> data;
    {
        // The bytes die with this block, so the data must hold its own copy of what it needs from
        // them.
        const std::vector<std::byte> packed = PackDib24(Picture());
        data.reset(MakePackedDibDragData(packed));
    }
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_FALSE(data->hasUrls());
    const QImage decoded = QImage::fromData(data->data("image/png"), "PNG");
    ASSERT_EQ(decoded.size(), QSize(3, 2));
    const QImage want = Picture();
    // The mask drops the top byte, so only colour is compared and the two image formats may fill
    // it differently.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(decoded.pixel(x, y) & 0xFFFFFFu, want.pixel(x, y) & 0xFFFFFFu) << x << "," << y;

    // As long as the packed 3 x 2 picture (40 header bytes and two rows of 12), so length alone
    // cannot make these bytes pass.
    const std::vector<std::byte> notABitmap(64, std::byte{0x5A});
    EXPECT_EQ(MakePackedDibDragData(notABitmap), nullptr);
    EXPECT_EQ(MakePackedDibDragData({}), nullptr);
    std::vector<std::byte> truncated = PackDib24(Picture());
    // Cuts 64 bytes to 60: the header still promises two full rows, but the last one is short.
    truncated.resize(truncated.size() - 4);
    EXPECT_EQ(MakePackedDibDragData(truncated), nullptr);
    EXPECT_FALSE(DragOutPackedDib(kNoWindow, PackDib24(Picture()))) << "no window of ours to drag from";
}

// A picture with transparency is packed on white: each pixel's colour
// weighed by its alpha against white; an opaque one is packed as it is.
TEST_F(ClipboardTest, APictureWithTransparencyIsPackedOnWhite)
{
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(0, 0, 255, 128));
    picture.setPixel(2, 0, qRgba(200, 10, 30, 255));
    picture.setPixel(3, 0, qRgba(255, 0, 0, 64));
    const std::vector<std::byte> packed = PackDib24(picture);
    // A 40-byte header, then one row of 4 x 3 = 12 bytes, which needs no padding. Pixel x starts
    // at 40 + 3x.
    ASSERT_GE(packed.size(), std::size_t{40 + 12});
    auto at = [&](int x, int c) { return std::to_integer<int>(packed[40 + static_cast<std::size_t>(x) * 3 + c]); };
    // Blue, green, red in each packed pixel.
    const int expected[4][3] = {{255, 255, 255}, {255, 127, 127}, {30, 10, 200}, {191, 191, 255}};
    // Each channel is (colour x alpha + 255 x (255 - alpha)) / 255. Blue at alpha 128 keeps 255 in
    // blue and gets 127 in green and red; red at alpha 64 gets 191 in blue and green. A fully
    // clear pixel becomes white.
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(at(x, c), expected[x][c]) << x << "," << c;
}

// Another program's picture with clear pixels is read with them: a 32-bit
// bitmap whose fourth byte is each pixel's opacity, colours as they are. One
// whose pixels are all opaque, alpha channel or not, travels as 24 bits.
TEST_F(ClipboardTest, APictureWithClearPixelsIsReadWithItsOpacity)
{
    QImage picture(4, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(0, 0, 255, 128));
    picture.setPixel(2, 0, qRgba(200, 10, 30, 255));
    picture.setPixel(3, 0, qRgba(255, 0, 0, 64));
    // Set through Qt directly, so the picture does not come from an offer made with
    // ClipboardSetImage.
    QGuiApplication::clipboard()->setImage(picture);
    std::vector<std::byte> dib;
    ASSERT_EQ(ClipboardGetDib(dib), kStatusOk);
    DibView view;
    ASSERT_EQ(DibParse(dib, view), kStatusOk);
    EXPECT_EQ(view.bitCount, 32);
    EXPECT_TRUE(view.alpha);
    std::uint32_t colours[4];
    DibDecodeRow(view, 0, 0, 4, colours);
    // Colours come back opaque and not scaled by alpha: red at alpha 64 is still 0xFFFF0000. The
    // opacity is read separately below. The fully clear pixel's colour is left unchecked.
    EXPECT_EQ(colours[1], 0xFF0000FFu);
    EXPECT_EQ(colours[2], 0xFFC80A1Eu);
    EXPECT_EQ(colours[3], 0xFFFF0000u);
    std::uint8_t opacity[4];
    DibAlphaRow(view, 0, 0, 4, opacity);
    EXPECT_EQ((std::vector<int>(opacity, opacity + 4)), (std::vector<int>{0, 128, 255, 64}));

    // The image keeps its alpha format while every pixel becomes opaque, so the 24-bit result
    // shows that pixels decide, not the format.
    picture.fill(qRgba(9, 8, 7, 255));
    ASSERT_TRUE(picture.hasAlphaChannel());
    QGuiApplication::clipboard()->setImage(picture);
    ASSERT_EQ(ClipboardGetDib(dib), kStatusOk);
    // The bitmap was replaced, so the view is parsed again before it is used.
    ASSERT_EQ(DibParse(dib, view), kStatusOk);
    EXPECT_EQ(view.bitCount, 24);
    EXPECT_FALSE(view.alpha);
}

}  // namespace

}  // namespace clipboard_test
