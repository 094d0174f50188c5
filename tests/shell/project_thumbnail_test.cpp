// A project's thumbnail: the image reduced by averaging, at the depth the
// project records, and the floating text flattened into it for the moment
// only.

#include "shell/project_thumbnail.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/ports.h"
#include "document/undo_chain.h"
#include "store/plane_access.h"
#include "tests/document/storage_fixture.h"
#include "tests/tools/fake_text_surface.h"
#include "tools/text_object_list.h"
#include "tools/ports.h"

namespace project_thumbnail_test {

namespace {

// The text renderer paints the object's box white, as a text would mark it.
Status PaintBox(ImageRecord* image, ViewContext*, const CTextObject& object)
{
    const Rect16 box = object.box;
    if (TmmSelectPlane(image->buffers[0].storeHandle) < 0)
        return -5;
    return TmmFillRect(255, static_cast<std::uint16_t>(box.top), static_cast<std::uint16_t>(box.left),
                       static_cast<std::uint16_t>(box.bottom - box.top),
                       static_cast<std::uint16_t>(box.right - box.left));
}

class ProjectThumbnailTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        TextObjectResetForTests();
        ToolsLayer().text = {};
        TextObjectsShutdown();
        TextObjectsSetSurface(&surface_);
        TextObjectPorts& hooks = ToolsLayer().text;
        hooks = {};
        hooks.renderObject = &PaintBox;
        DocumentEngine().undo.sideBlockChanged = &TextObjectsUndoDiffRect;
    }
    void TearDown() override
    {
        for (ImageRecord* r : made_)
            Release(r);
        TextObjectsShutdown();
        TextObjectResetForTests();
        ToolsLayer().text = {};
        StorageTest::TearDown();
    }
    // An image whose pixels are made by fill(x, y, channel).
    template <typename Fill>
    ImageRecord* Filled(std::int16_t depth, std::int16_t type, std::uint16_t width, std::uint16_t height, Fill fill)
    {
        ImageRecord* r = MakeImage(depth, type, width, height);
        if (!r)
            return nullptr;
        made_.push_back(r);
        const ImageBuffer& b = r->buffers[0];
        const int channels = depth == 32 ? 4 : depth == 24 ? 3 : 1;
        // One byte a pixel for every plane of one channel (a 1-bit one too).
        std::vector<std::uint8_t> data(std::size_t{width} * height * static_cast<std::size_t>(channels));
        for (std::uint16_t y = 0; y < height; ++y)
            for (std::uint16_t x = 0; x < width; ++x)
                for (int k = 0; k < channels; ++k) {
                    data[(std::size_t{y} * width + x) * static_cast<std::size_t>(channels) +
                         static_cast<std::size_t>(k)] = fill(x, y, k);
                }
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(channels == 1 ? TmmWriteRect(data.data(), 0, 0, height, width)
                                : TmmWriteMasked(data.data(), 0, 0, height, width, ColourBits(b)),
                  kStatusOk);
        return r;
    }
    static std::vector<std::uint8_t> Render(ImageRecord* r)
    {
        const ThumbnailGeometry g = ThumbnailGeometryFor(r->width, r->height, r->bitsPerPixel);
        std::vector<std::uint8_t> out(g.Bytes(), 0xAA);
        EXPECT_EQ(RenderProjectThumbnail(r, g, out), kStatusOk);
        return out;
    }

    std::vector<ImageRecord*> made_;
    FakeTextSurface surface_;
};

TEST_F(ProjectThumbnailTest, EachThumbnailPixelIsTheMeanOfThePixelsItCovers)
{
    // 1200 x 800 colour: left half red, right half blue, in 96 x 64.
    ImageRecord* rgb = Filled(24, kImageTypeRgb, 1200, 800, [](int x, int, int k) -> std::uint8_t {
        return x < 600 ? (k == 0 ? 200 : 0) : (k == 2 ? 100 : 0);
    });
    ASSERT_NE(rgb, nullptr);
    std::vector<std::uint8_t> t = Render(rgb);
    ASSERT_EQ(t.size(), 96u * 64u * 3u);
    for (int y : {0, 31, 63})
        for (int x : {0, 47, 48, 95}) {
            const std::uint8_t* p = &t[(std::size_t(y) * 96 + std::size_t(x)) * 3];
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(p[0], x < 48 ? 200 : 0);
            EXPECT_EQ(p[2], x < 48 ? 0 : 100);
        }

    // Stripes of one pixel average to the middle grey; a 1-bit image comes
    // out as 8-bit grey, a set bit white.
    ImageRecord* bits = Filled(1, kImageTypeBitmap, 768, 1152,
                               [](int x, int, int) -> std::uint8_t { return x % 2 ? 255 : 0; });
    ASSERT_NE(bits, nullptr);
    t = Render(bits);
    ASSERT_EQ(t.size(), 64u * 96u);
    EXPECT_EQ(t[0], 128);
    EXPECT_EQ(t[t.size() - 1], 128);

    // Indexed pixels are shown by the grey of their palette entry.
    ImageRecord* indexed = Filled(8, kImageTypeIndexed, 96, 10, [](int x, int, int) -> std::uint8_t { return x < 48; });
    ASSERT_NE(indexed, nullptr);
    indexed->palette[0][0] = indexed->palette[0][1] = indexed->palette[0][2] = 10;
    indexed->palette[1][0] = 255;
    indexed->palette[1][1] = indexed->palette[1][2] = 0;
    t = Render(indexed);
    ASSERT_EQ(t.size(), 96u * 10u);
    EXPECT_EQ(t[0], (77 * 255) >> 8);
    EXPECT_EQ(t[95], 10);

    // CMYK keeps its four inks.
    ImageRecord* cmyk = Filled(32, kImageTypeCmyk, 192, 96,
                               [](int, int, int k) -> std::uint8_t { return static_cast<std::uint8_t>(k * 60); });
    ASSERT_NE(cmyk, nullptr);
    t = Render(cmyk);
    ASSERT_EQ(t.size(), 96u * 48u * 4u);
    EXPECT_EQ((std::vector<std::uint8_t>(t.begin(), t.begin() + 4)), (std::vector<std::uint8_t>{0, 60, 120, 180}));

    // A geometry of another depth is refused, nothing written.
    ThumbnailGeometry wrong = ThumbnailGeometryFor(1200, 800, 8);
    std::vector<std::uint8_t> out(wrong.Bytes(), 0xAA);
    EXPECT_EQ(RenderProjectThumbnail(rgb, wrong, out), kStatusUnsupported);
    EXPECT_EQ(out[0], 0xAA);
}

TEST_F(ProjectThumbnailTest, TextIsInTheThumbnailAndTheImageIsAsItWasAfterwards)
{
    ImageRecord* image = Filled(8, kImageTypeGrey, 192, 96, [](int, int, int) -> std::uint8_t { return 0; });
    ASSERT_NE(image, nullptr);
    ViewContext view{};
    view.image = image;
    view.zoomNumerator = 1;
    view.zoomDenominator = 1;
    CTextObject text;
    text.SetText("Hi");
    text.SetBox({0, 0, 96, 48});  // the top left quarter
    text.SetFont("Arial", 10);
    text.imageHeightAtCreation = 96;
    ASSERT_EQ(TextObjectAdd(&view, text), kStatusOk);
    const TmmHandle own = image->buffers[0].storeHandle;
    const int couldUndo = UndoCanUndo(image);

    ASSERT_EQ(FlattenTextForThumbnail(image), kStatusOk);
    const std::vector<std::uint8_t> t = Render(image);
    StepBackAfterThumbnail(image);

    EXPECT_EQ(t[0], 255);            // under the text
    EXPECT_EQ(t[95], 0);             // beside it
    EXPECT_EQ(t[47 * 96 + 0], 0);    // below it
    // The image has its own version again, its text floating, no step to
    // redo and the undo it had.
    EXPECT_EQ(image->buffers[0].storeHandle, own);
    EXPECT_TRUE(TextObjectsExist(image));
    EXPECT_EQ(UndoCanRedo(image), 0);
    EXPECT_EQ(UndoCanUndo(image), couldUndo);
    EXPECT_EQ(Render(image)[0], 0);

    // Without text there is no version, and nothing is stepped back.
    ImageRecord* plain = Filled(8, kImageTypeGrey, 20, 20, [](int, int, int) -> std::uint8_t { return 7; });
    ASSERT_NE(plain, nullptr);
    const TmmHandle plainOwn = plain->buffers[0].storeHandle;
    EXPECT_LT(FlattenTextForThumbnail(plain), 0);
    StepBackAfterThumbnail(plain);
    EXPECT_EQ(plain->buffers[0].storeHandle, plainOwn);
}

}  // namespace

}  // namespace project_thumbnail_test
