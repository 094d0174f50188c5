// The crop tool in the running program: Image > Crop Tool, a drag that
// leaves a rectangle with handles, a click inside it that crops the image to
// it, and Undo that gives the whole picture back exactly.

#include <string>
#include <vector>

#include "shell/handle_tools.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/oracle.h"

namespace crop_tool_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;

class CropToolProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        HandleToolsResetForTests();
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        HandleToolsResetForTests();
    }

    HVImageMFCDoc* Open(int w, int h)
    {
        const std::string path = files.path() + "/picture.tif";
        if (!WritePicture(path, "TIFF", w, h))
            return nullptr;
        app_ = &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        return Documents().size() == 1 ? dynamic_cast<HVImageMFCDoc*>(Documents()[0]) : nullptr;
    }

    void Drag(Hwnd h, Point16 from, Point16 to)
    {
        Mouse(h, MsgKind::LButtonDown, from, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, Point16{static_cast<std::int16_t>((from.x + to.x) / 2), from.y}, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, to, MK_LBUTTON);
        Mouse(h, MsgKind::LButtonUp, to, 0);
        Pump();
    }

    CVstlApp* app_ = nullptr;
};

TEST_F(CropToolProgramTest, ADraggedRectangleCropsWhenClickedInsideAndUndoGivesThePictureBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(40, 30);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    VistrlImageMFCView* view = ViewOf(doc);
    const Hwnd h = view->hwnd();
    const std::vector<Rgb8> shownBefore = [&] {
        std::vector<Rgb8> v;
        for (int x = 0; x < 40; ++x)
            v.push_back(Shown(h, x, 4));
        return v;
    }();

    QAction* item = ItemOf(MenuAt({"&Image"}), "Crop &Tool");
    ASSERT_NE(item, nullptr);
    item->trigger();
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolCrop);

    Drag(h, Point16{5, 4}, Point16{25, 20});
    EXPECT_EQ(HandleToolGetKind(), kHandleToolCrop) << "the rectangle waits for the click inside";
    EXPECT_EQ(doc->Image()->width, 40);
    // Its outline is drawn inverted along the top edge.
    EXPECT_FALSE(Shown(h, 15, 4) == shownBefore[15]);

    Mouse(h, MsgKind::LButtonDown, Point16{15, 10}, MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, Point16{15, 10}, 0);
    Pump();
    EXPECT_EQ(HandleToolGetKind(), 0);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->width, 20);
    ASSERT_EQ(image->height, 16);
    const std::vector<Pixel> cropped = ImagePixels(image);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 20; ++x) {
            const Pixel& got = cropped[static_cast<std::size_t>(y) * 20 + x];
            const Pixel& want = whole[static_cast<std::size_t>(y + 4) * 40 + (x + 5)];
            wrong += got != want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(view->GetContext()->clientWidth, 20);

    ASSERT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(doc->Image()->width, 40);
    EXPECT_EQ(ImagePixels(doc->Image()), whole);
}

TEST_F(CropToolProgramTest, ADragThatDoesNotOpenBothWaysEndsTheToolWithoutCropping)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(40, 30);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    const Hwnd h = ViewOf(doc)->hwnd();
    ASSERT_TRUE(app_->router().Dispatch(kCmdCropTool));
    Pump();
    Drag(h, Point16{5, 4}, Point16{25, 4});
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_EQ(ImagePixels(doc->Image()), whole);
    EXPECT_FALSE(doc->ImageModified());
}

TEST_F(CropToolProgramTest, StraightenTurnsTheImageAlongTheDraggedLineAndUndoGivesItBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(40, 30);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    const Hwnd h = ViewOf(doc)->hwnd();
    QAction* item = ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten");
    ASSERT_NE(item, nullptr);
    item->trigger();
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolFreeRotate);
    // A line 10 pixels right and 1 down: the picture turns by 5.7 degrees
    // on its own canvas.
    Drag(h, Point16{5, 5}, Point16{15, 6});
    EXPECT_EQ(HandleToolGetKind(), 0);
    ImageRecord* image = doc->Image();
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 30);
    const std::vector<Pixel> turned = ImagePixels(image);
    EXPECT_NE(turned, whole);
    EXPECT_TRUE(doc->ImageModified());
    ASSERT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ImagePixels(doc->Image()), whole);
}

}  // namespace
}  // namespace image_view_program

}  // namespace crop_tool_test
