#include "view/image_file_placeholder.h"

#include <gtest/gtest.h>

#include "formats/image_file.h"
#include "formats/ports.h"
#include "platform/color.h"
#include "platform/dc.h"
#include "platform/surface.h"
#include "tests/support/string_table.h"

namespace image_file_placeholder_test {

namespace {

// A file whose image has the proportions of fitWidth x fitHeight; 0 fits
// nothing, like the base class.
class FittedFile : public CImageFileBase {
public:
    void FitRectToImage(Rect16& rect) override
    {
        if (fitWidth) {
            rect.right = static_cast<std::int16_t>(rect.left + fitWidth);
            rect.bottom = static_cast<std::int16_t>(rect.top + fitHeight);
        }
    }
    int fitWidth = 0, fitHeight = 0;
};

TEST(ImageFilePlaceholderTest, HatchesTheFittedRectangleAndWritesItsText)
{
    StringTable strings({{11101, "WWWW"}});
    struct Case {
        int fitWidth, fitHeight;
        Rect16 expected;
    };
    const Case cases[] = {
        {0, 0, {10, 10, 110, 70}},    // the base fits nothing: the whole rectangle
        {40, 20, {40, 30, 80, 50}},
    };
    for (const Case& c : cases) {
        Surface surface(130, 90);
        ASSERT_FALSE(surface.IsNull());
        surface.Fill(Rgb(0, 0, 255));
        Dc dc(&surface);
        FittedFile f;
        f.fitWidth = c.fitWidth;
        f.fitHeight = c.fitHeight;
        Rect16 rect{10, 10, 110, 70};
        DrawImageFilePlaceholder(f, dc, rect);
        EXPECT_EQ(rect, c.expected);
        int hatch = 0, outside = 0, other = 0;
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 130; ++x) {
                const ColorRef p = surface.GetPixel(x, y);
                const bool inside = x >= c.expected.left && x < c.expected.right && y >= c.expected.top &&
                                    y < c.expected.bottom;
                if (!inside)
                    outside += p == Rgb(0, 0, 255) ? 0 : 1;
                else if (p == Rgb(192, 192, 192))
                    ++hatch;
                else if (p != Rgb(255, 255, 255))
                    ++other;
            }
        EXPECT_EQ(outside, 0);
        EXPECT_GT(hatch, 0);
        EXPECT_GT(other, 0);  // the text
        EXPECT_EQ(dc.GetBkMode(), OPAQUE);
    }
}

// The file formats draw nothing themselves: their placeholder entry for a
// device context hands the file, the context and the rectangle to their port,
// which may change the rectangle; an empty port leaves it as it was.
TEST(ImageFilePlaceholderTest, TheFilesEntryForAContextGoesThroughTheFormatsPort)
{
    Surface surface(20, 20);
    ASSERT_FALSE(surface.IsNull());
    Dc dc(&surface);
    FittedFile f;
    CImageFileBase* drawnFile = nullptr;
    Dc* drawnDc = nullptr;
    Formats().drawPlaceholder = [&](CImageFileBase& file, Dc& on, Rect16& rect) {
        drawnFile = &file;
        drawnDc = &on;
        rect = Rect16{1, 2, 3, 4};
    };
    Rect16 rect{10, 10, 110, 70};
    f.DrawPlaceholderOn(dc, rect);
    EXPECT_EQ(drawnFile, &f);
    EXPECT_EQ(drawnDc, &dc);
    EXPECT_EQ(rect, (Rect16{1, 2, 3, 4}));

    Formats() = {};
    rect = Rect16{10, 10, 110, 70};
    testing::internal::CaptureStderr();  // an empty port says so in debug builds
    f.DrawPlaceholderOn(dc, rect);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rect, (Rect16{10, 10, 110, 70}));
}

}  // namespace

}  // namespace image_file_placeholder_test
