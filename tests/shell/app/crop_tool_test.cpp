// The crop tool in the running program: Image > Crop Tool, a drag that
// leaves a rectangle with handles, a click inside it that crops the image to
// it, and Undo that gives the whole picture back exactly.

#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <QTest>

#include "paint/tool_manager.h"
#include "platform/frame_host.h"
#include "platform/qt/pwindow.h"
#include "platform/strings.h"
#include "shell/handle_tools.h"
#include "operations/image_transform.h"
#include "document/selection_mask.h"
#include "shell/image_view.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/oracle.h"

namespace crop_tool_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdSelectAll = 32788;
// View > Zoom's 1:2 preset.
constexpr std::uint32_t kCmdZoomHalf = 33131;
// The status bar's hint while the crop tool waits for its box.
constexpr std::uint32_t kCropHint = 1902;
constexpr std::uint32_t kPaintbrushHint = 1919;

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

    // A click on the palette's button of the group that holds a tool, as
    // the user chooses a tool: false when no group holds it.
    bool ClickPaletteButton(std::uint32_t command)
    {
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        if (!frame)
            return false;
        ToolPaletteBar* bar = frame->paletteBar();
        for (int i = 0; i < bar->GroupCount(); ++i)
            if (FlyoutButton* b = bar->Group(i); b && b->Holds(frame->ToolByCommand(command))) {
                SendMsg(b->GetHwnd(), MakeMouse(MsgKind::LButtonDown, 5, 5, MK_LBUTTON));
                SendMsg(b->GetHwnd(), MakeMouse(MsgKind::LButtonUp, 5, 5, 0));
                Pump();
                return true;
            }
        return false;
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

// A crop box drawn on a picture wider than its window, then the view zoomed
// (Ctrl+=, Ctrl+-) or scrolled with its scroll bars before the click: the
// box stays on the part of the picture it was drawn around, with no edge
// left where it was, and a double click inside it where it shows now crops
// exactly that part.
struct CropViewCase {
    const char* name;
    std::uint32_t zoomBefore;  // the zoom the box is drawn at
    std::uint32_t zoomAfter;   // then this zoom command, or 0
    int scrollX, scrollY;      // then the scroll bars moved this far
    Point16 from, to;          // the drag, in window pixels from the window's centre
};

class CropViewProgramTest : public CropToolProgramTest, public ::testing::WithParamInterface<CropViewCase> {};

TEST_P(CropViewProgramTest, TheBoxStaysOnThePictureAndCropsWhatItShows)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const CropViewCase& p = GetParam();
    constexpr int kWidth = 1500, kHeight = 400;
    HVImageMFCDoc* doc = Open(kWidth, kHeight);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    VistrlImageMFCView* view = ViewOf(doc);
    const Hwnd h = view->hwnd();
    const ViewContext* c = view->GetContext();
    ASSERT_TRUE(app_->router().Dispatch(p.zoomBefore));
    Pump();
    // What the window shows of the picture at its zoom and scroll, where
    // every picture point at x, y shows at x * n / d less the scroll.
    const auto picture = [c](int x, int y) {
        const int n = c->zoomNumerator, d = c->zoomDenominator;
        const Rgb8 f = PatternPixel((x + c->visible.left) * d / n, (y + c->visible.top) * d / n);
        return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
    };
    ASSERT_EQ(Mismatches(h, picture, "before the crop tool"), 0);

    ASSERT_TRUE(app_->router().Dispatch(kCmdCropTool));
    Pump();
    // The box's corners in picture pixels, where the drag's ends snap to.
    const auto toImage = [c](Point16 w) {
        return QPoint((w.x + c->visible.left) * c->zoomDenominator / c->zoomNumerator,
                      (w.y + c->visible.top) * c->zoomDenominator / c->zoomNumerator);
    };
    ASSERT_EQ(c->zoomDenominator % c->zoomNumerator, 0) << "the drag's ends lie on whole pixels";
    // Zooming keeps the window's centre on the same picture point: the box
    // is drawn about it, so that it still shows after the zoom.
    const Rect16 before = GetClientRect(h);
    const auto fromCentre = [&before](Point16 q) {
        return Point16{static_cast<std::int16_t>(before.right / 2 + q.x),
                       static_cast<std::int16_t>(before.bottom / 2 + q.y)};
    };
    const Point16 from = fromCentre(p.from), to = fromCentre(p.to);
    const QPoint a = toImage(from), b = toImage(to);
    const QRect box(a.x(), a.y(), b.x() - a.x(), b.y() - a.y());
    Drag(h, from, to);
    ASSERT_EQ(HandleToolGetKind(), kHandleToolCrop);

    if (p.zoomAfter != 0) {
        ASSERT_TRUE(app_->router().Dispatch(p.zoomAfter));
    }
    const Point16 scroll{c->visible.left, c->visible.top};
    for (const auto& [kind, by] : {std::pair{MsgKind::HScroll, p.scrollX}, std::pair{MsgKind::VScroll, p.scrollY}})
        if (by != 0) {
            Msg m = MakeMsg(kind, 0, SB_THUMBTRACK);
            m.value = static_cast<std::uint32_t>((kind == MsgKind::HScroll ? scroll.x : scroll.y) + by);
            SendMsg(h, m);
        }
    Pump();
    ASSERT_EQ(c->visible.left, scroll.x + p.scrollX) << "the view did not scroll";
    ASSERT_EQ(c->visible.top, scroll.y + p.scrollY) << "the view did not scroll";
    ASSERT_EQ(HandleToolGetKind(), kHandleToolCrop) << "the box is still up";
    const auto toWindow = [c](int x, int y) {
        return Point16{static_cast<std::int16_t>(x * c->zoomNumerator / c->zoomDenominator - c->visible.left),
                       static_cast<std::int16_t>(y * c->zoomNumerator / c->zoomDenominator - c->visible.top)};
    };
    const Point16 topLeft = toWindow(a.x(), a.y());
    const Point16 bottomRight = toWindow(b.x(), b.y());
    const Rect16 client = GetClientRect(h);
    ASSERT_TRUE(topLeft.x >= 0 && topLeft.y >= 0 && bottomRight.x < client.right && bottomRight.y < client.bottom)
        << "the case needs the box inside the window after the change: " << topLeft.x << "," << topLeft.y << " "
        << bottomRight.x << "," << bottomRight.y << " in " << client.right << " x " << client.bottom << " at "
        << c->visible.left << "," << c->visible.top;

    // The outline runs along the box's edges where the picture shows now;
    // nothing else in the window is inverted.
    int onTop = 0, stray = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            if (Shown(h, x, y) == picture(x, y))
                continue;
            const bool nearEdge =
                x >= topLeft.x - 6 && x <= bottomRight.x + 7 && y >= topLeft.y - 6 && y <= bottomRight.y + 7 &&
                (std::abs(x - topLeft.x) <= 6 || std::abs(x - bottomRight.x) <= 7 || std::abs(y - topLeft.y) <= 6 ||
                 std::abs(y - bottomRight.y) <= 7);
            stray += !nearEdge;
            onTop += y == topLeft.y && x > topLeft.x + 6 && x < bottomRight.x - 6;
        }
    EXPECT_GT(onTop, (bottomRight.x - topLeft.x) / 2) << "no outline along the box's top edge";
    EXPECT_EQ(stray, 0) << "an edge shows away from the box";

    const Point16 inside{static_cast<std::int16_t>((topLeft.x + bottomRight.x) / 2),
                         static_cast<std::int16_t>((topLeft.y + bottomRight.y) / 2)};
    Mouse(h, MsgKind::LButtonDown, inside, MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, inside, 0);
    Mouse(h, MsgKind::LButtonDblClk, inside, MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, inside, 0);
    Pump();
    EXPECT_EQ(HandleToolGetKind(), 0);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->width, box.width());
    ASSERT_EQ(image->height, box.height());
    const std::vector<Pixel> cropped = ImagePixels(image);
    int wrong = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x)
            wrong += cropped[static_cast<std::size_t>(y) * box.width() + x] !=
                     whole[static_cast<std::size_t>(y + box.top()) * kWidth + (x + box.left())];
    EXPECT_EQ(wrong, 0) << "the crop holds another part of the picture";
}

INSTANTIATE_TEST_SUITE_P(
    Views, CropViewProgramTest,
    ::testing::Values(
        // 180 x 50 window pixels at 50 % are 360 x 100 picture pixels.
        CropViewCase{"ZoomedIn", kCmdZoomHalf, kCmdZoomIn, 0, 0, Point16{-90, -25}, Point16{90, 25}},
        CropViewCase{"ZoomedOut", kCmdZoomActual, kCmdZoomOut, 0, 0, Point16{-150, -60}, Point16{50, 30}},
        CropViewCase{"Scrolled", kCmdZoomActual, 0, 70, 30, Point16{-100, -20}, Point16{100, 40}},
        CropViewCase{"ZoomedInAndScrolled", kCmdZoomHalf, kCmdZoomIn, -40, -20, Point16{-60, -30}, Point16{30, 10}}),
    [](const ::testing::TestParamInfo<CropViewCase>& info) { return std::string(info.param.name); });

// A crop box left up, then a tool chosen in the palette (the Paintbrush's
// button) or Esc pressed: the box goes, Image > Crop Tool is no longer
// checked, the status bar hints at the Paintbrush and a drag paints.
struct CropEndCase {
    const char* name;
    bool paletteButton;  // else Esc
};

class CropEndProgramTest : public CropToolProgramTest, public ::testing::WithParamInterface<CropEndCase> {};

TEST_P(CropEndProgramTest, TheBoxGoesAndTheBarsToolTakesThePointer)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(60, 40);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    VistrlImageMFCView* view = ViewOf(doc);
    const Hwnd h = view->hwnd();
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(CurrentToolKind(), kToolBrush) << "the program starts with the Paintbrush";
    std::vector<Rgb8> shown;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            shown.push_back(Shown(h, x, y));
    const auto changedOnScreen = [&] {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                n += !(Shown(h, x, y) == shown[static_cast<std::size_t>(y) * 60 + x]);
        return n;
    };

    ItemOf(MenuAt({"&Image"}), "Crop &Tool")->trigger();
    Pump();
    Mouse(h, MsgKind::MouseMove, Point16{30, 20}, 0);
    EXPECT_EQ(FrameStatusText(frame->frame(), 0), LoadResString(kCropHint));
    Drag(h, Point16{10, 8}, Point16{40, 30});
    ASSERT_EQ(HandleToolGetKind(), kHandleToolCrop);
    ASSERT_GT(changedOnScreen(), 40) << "no box on the screen";

    if (GetParam().paletteButton) {
        ASSERT_TRUE(ClickPaletteButton(kCmdPaintbrushTool));
    } else {
        QWidget* w = PWindow::FromHwnd(h);
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, Qt::Key_Escape);
    }
    Pump();
    EXPECT_EQ(HandleToolGetKind(), 0) << "the crop tool still holds the pointer";
    EXPECT_EQ(changedOnScreen(), 0) << "the box is still on the screen";
    EXPECT_FALSE(ItemOf(MenuAt({"&Image"}), "Crop &Tool")->isChecked());
    EXPECT_EQ(CurrentToolKind(), kToolBrush);
    Mouse(h, MsgKind::MouseMove, Point16{30, 20}, 0);
    EXPECT_EQ(FrameStatusText(frame->frame(), 0), LoadResString(kPaintbrushHint));

    // A drag paints a stroke; no box comes up and nothing is cropped.
    Drag(h, Point16{10, 20}, Point16{50, 20});
    EXPECT_EQ(HandleToolGetKind(), 0);
    ImageRecord* image = doc->Image();
    EXPECT_EQ(image->width, 60);
    EXPECT_EQ(image->height, 40);
    EXPECT_TRUE(ImagePixels(image) != whole) << "the drag painted nothing";
}

INSTANTIATE_TEST_SUITE_P(Ends, CropEndProgramTest,
                         ::testing::Values(CropEndCase{"ThePalettesPaintbrush", true}, CropEndCase{"Esc", false}),
                         [](const ::testing::TestParamInfo<CropEndCase>& info) { return std::string(info.param.name); });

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

// Straighten waiting for its line, then a tool chosen in the palette: the
// tool chosen takes the pointer, so a drag paints and turns nothing.
TEST_F(CropToolProgramTest, ChoosingAToolInThePaletteEndsStraighten)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(40, 30);
    ASSERT_NE(doc, nullptr);
    const Hwnd h = ViewOf(doc)->hwnd();
    ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten")->trigger();
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolFreeRotate);
    ASSERT_TRUE(ClickPaletteButton(kCmdPaintbrushTool));
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_EQ(CurrentToolKind(), kToolBrush);
    ImageRecord* image = doc->Image();
    const std::vector<Pixel> before = ImagePixels(image);
    // Along a line 10 pixels right and 1 down: Straighten would turn the
    // whole picture; the Paintbrush paints the row it crosses.
    Drag(h, Point16{5, 5}, Point16{35, 6});
    const std::vector<Pixel> after = ImagePixels(image);
    int changedFarAway = 0, changedOnTheLine = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 40 + x;
            const bool differs = after[i] != before[i];
            (y >= 15 ? changedFarAway : changedOnTheLine) += differs;
        }
    EXPECT_GT(changedOnTheLine, 20) << "the drag painted nothing";
    EXPECT_EQ(changedFarAway, 0) << "the picture turned";
}

// Straighten waiting for its line while the user looks through the menus:
// each menu of the menu bar opened by a click on its title and closed with
// Esc, the Image menu also by Alt+I. A look changes nothing: the drag that
// follows straightens the picture exactly as it does without the look, and
// the Paintbrush, the tool before Straighten, paints nothing. The Crop Tool
// item is the crop tool's command, checked only while the crop tool is on.
TEST_F(CropToolProgramTest, StraightenSurvivesALookAtEveryMenu)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(40, 30);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const std::vector<Pixel> whole = ImagePixels(image);
    const Hwnd h = ViewOf(doc)->hwnd();
    QWidget* viewWidget = PWindow::FromHwnd(h);
    ASSERT_NE(viewWidget, nullptr);
    ASSERT_EQ(CurrentToolKind(), kToolBrush) << "the program starts with the Paintbrush";
    QAction* crop = ItemOf(MenuAt({"&Image"}), "Crop &Tool");
    ASSERT_NE(crop, nullptr);
    EXPECT_EQ(crop->property("commandId").toUInt(), kCmdCropTool);
    EXPECT_FALSE(crop->isChecked());

    // A line 10 pixels right and 1 down, dragged as the user drags it.
    const auto dragLine = [&] {
        QTest::mousePress(viewWidget, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseMove(viewWidget, QPoint(10, 5));
        QTest::mouseMove(viewWidget, QPoint(15, 6));
        QTest::mouseRelease(viewWidget, Qt::LeftButton, {}, QPoint(15, 6));
        Pump();
    };
    // What Straighten makes of the picture without a look at a menu.
    ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten")->trigger();
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolFreeRotate);
    dragLine();
    ASSERT_EQ(HandleToolGetKind(), 0);
    const std::vector<Pixel> straightened = ImagePixels(image);
    ASSERT_NE(straightened, whole);
    ASSERT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(ImagePixels(image), whole);

    ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten")->trigger();
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolFreeRotate);
    QMenuBar* bar = viewWidget->window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    const auto closeMenus = [&](const QString& title) {
        for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i) {
            QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
            Pump();
        }
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << title.toStdString() << " stayed open";
        // Esc leaves the menu bar's titles in the keyboard's hands: one more
        // gives the keyboard back to the picture.
        if (bar->activeAction())
            QTest::keyClick(bar, Qt::Key_Escape);
        Pump();
    };
    int looked = 0;
    for (QAction* title : bar->actions()) {
        if (!title->menu() || !title->isVisible() || !title->isEnabled())
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activePopupWidget() == title->menu(); }))
            << title->text().toStdString() << " did not open";
        // Its sub-menus are brought up to date as they open.
        std::vector<QMenu*> open{title->menu()};
        while (!open.empty()) {
            QMenu* m = open.back();
            open.pop_back();
            for (QAction* a : m->actions())
                if (a->menu()) {
                    emit a->menu()->aboutToShow();
                    open.push_back(a->menu());
                }
        }
        Pump();
        EXPECT_EQ(HandleToolGetKind(), kHandleToolFreeRotate) << "ended by a look at " << title->text().toStdString();
        closeMenus(title->text());
        ++looked;
    }
    EXPECT_GE(looked, 8) << "menus of the menu bar";
    QTest::keyClick(viewWidget, Qt::Key_I, Qt::AltModifier);
    ASSERT_TRUE(PumpUntil([&] {
        QWidget* popup = QApplication::activePopupWidget();
        return popup && popup == MenuAt({"&Image"});
    })) << "Alt+I opened no Image menu";
    EXPECT_FALSE(ItemOf(MenuAt({"&Image"}), "Crop &Tool")->isChecked());
    closeMenus("Alt+I");
    ASSERT_EQ(HandleToolGetKind(), kHandleToolFreeRotate) << "Straighten ended by a look at a menu";

    dragLine();
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_EQ(image->width, 40);
    EXPECT_EQ(image->height, 30);
    const std::vector<Pixel> after = ImagePixels(image);
    int differ = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        differ += after[i] != straightened[i];
    EXPECT_EQ(differ, 0) << "pixels that are not the straightened picture's (paint, or no turn)";
    EXPECT_EQ(CurrentToolKind(), kToolBrush) << "the tool before Straighten takes the pointer back";

    // The crop tool itself is checked, and stays on while its menu opens.
    ItemOf(MenuAt({"&Image"}), "Crop &Tool")->trigger();
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolCrop);
    EXPECT_TRUE(ItemOf(MenuAt({"&Image"}), "Crop &Tool")->isChecked());
    EXPECT_EQ(HandleToolGetKind(), kHandleToolCrop);
}

// The resize and rotate tools are current tools with their handles up: the
// menu that holds them opens with their item checked and leaves them
// running (their next corner drag still scales or turns the selection), and
// choosing a tool in the palette ends them.
struct HandlesUpCase {
    const char* name;
    std::vector<QString> menu;
    QString item;
    std::int16_t kind;
};

class HandlesUpProgramTest : public CropToolProgramTest, public ::testing::WithParamInterface<HandlesUpCase> {};

TEST_P(HandlesUpProgramTest, TheToolsItemIsCheckedWhileItsHandlesAreUp)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const HandlesUpCase& c = GetParam();
    HVImageMFCDoc* doc = Open(40, 30);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    const Hwnd h = ViewOf(doc)->hwnd();
    ASSERT_TRUE(app_->router().Dispatch(kCmdSelectAll));
    Pump();
    QAction* item = ItemOf(MenuAt(c.menu), c.item);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    Pump();
    ASSERT_EQ(HandleToolGetKind(), c.kind);
    for (int look = 0; look < 2; ++look) {
        item = ItemOf(MenuAt(c.menu), c.item);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isChecked()) << "look " << look;
        EXPECT_FALSE(ItemOf(MenuAt({"&Image"}), "Crop &Tool")->isChecked());
        EXPECT_EQ(HandleToolGetKind(), c.kind) << "the tool is still on";
        EXPECT_TRUE(HandleTransformToolActive());
    }
    // The bottom-right handle, on the picture's corner, dragged in and up.
    Mouse(h, MsgKind::LButtonDown, Point16{40, 30}, MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, Point16{36, 20}, MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, Point16{30, 12}, MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, Point16{30, 12}, 0);
    Pump();
    EXPECT_TRUE(ImagePixels(doc->Image()) != whole) << "the corner drag changed nothing";
    EXPECT_TRUE(ItemOf(MenuAt(c.menu), c.item)->isChecked());

    // A tool chosen in the palette ends it and places the piece.
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRectangleSelectTool)), 1);
    Pump();
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_FALSE(HandleTransformToolActive());
    EXPECT_FALSE(ImageHasFloating(doc->Image()));
    EXPECT_FALSE(ItemOf(MenuAt(c.menu), c.item)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, HandlesUpProgramTest,
    ::testing::Values(HandlesUpCase{"Resize", {"&Image"}, "Resi&ze Tool", kHandleToolResize},
                      HandlesUpCase{"Rotate", {"&Image", "&Rotate"}, "Rotate &Tool", kHandleToolRotate}),
    [](const ::testing::TestParamInfo<HandlesUpCase>& info) { return std::string(info.param.name); });

// The zoom tools' commands: each click in the view zooms in (or out) at the
// point clicked, changing no pixel, until the command is chosen again; the
// command shows its mark meanwhile.
TEST_F(CropToolProgramTest, TheZoomToolCommandsZoomAtEachClickUntilChosenAgain)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(40, 30);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    VistrlImageMFCView* view = ViewOf(doc);
    const ViewContext* c = view->GetContext();
    ASSERT_EQ(c->zoomNumerator, 1);
    ASSERT_EQ(c->zoomDenominator, 1);
    const auto marked = [this](std::uint32_t id) {
        CmdUI ui(id);
        app_->router().DoUpdate(ui, true);
        return ui.enabled() && ui.check() && *ui.check() != 0;
    };
    const auto click = [view](Point16 at) {
        Mouse(view->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
        Mouse(view->hwnd(), MsgKind::LButtonUp, at, 0);
    };
    EXPECT_FALSE(marked(kCmdZoomInTool));
    ASSERT_TRUE(app_->router().Dispatch(kCmdZoomInTool));
    Pump();
    EXPECT_TRUE(marked(kCmdZoomInTool));
    EXPECT_FALSE(marked(kCmdZoomOutTool));
    click(Point16{30, 20});
    Pump();
    EXPECT_EQ(c->zoomNumerator, 2) << "one click doubles";
    EXPECT_EQ(c->zoomDenominator, 1);
    click(Point16{30, 20});
    Pump();
    EXPECT_EQ(c->zoomNumerator, 4);

    ASSERT_TRUE(app_->router().Dispatch(kCmdZoomOutTool));
    Pump();
    EXPECT_TRUE(marked(kCmdZoomOutTool));
    EXPECT_FALSE(marked(kCmdZoomInTool));
    click(Point16{10, 10});
    Pump();
    EXPECT_EQ(c->zoomNumerator, 2) << "and out again";
    ASSERT_TRUE(app_->router().Dispatch(kCmdZoomOutTool));
    Pump();
    EXPECT_FALSE(marked(kCmdZoomOutTool));
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_EQ(ImagePixels(doc->Image()), whole) << "zooming changes no pixel";
}

// The four handle tools are the current tool as the palette's tools are:
// chosen again, ended by Esc or by a command on the picture, each leaves its
// item unticked, the palette's tool (the rectangle selection, chosen before)
// current, and a later drag a selection: nothing turns, scales or crops.
namespace handle_end {

constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdCropToSelection = 32786;

struct Tool {
    const char* name;
    std::uint32_t command;
    std::int16_t kind;
};
const Tool kTools[] = {{"CropTool", kCmdCropTool, kHandleToolCrop},
                       {"Straighten", kCmdStraighten, kHandleToolFreeRotate},
                       {"ResizeTool", kCmdResizeTool, kHandleToolResize},
                       {"RotateTool", kCmdRotateTool, kHandleToolRotate}};

enum class End { kChosenAgain, kEsc, kFlip, kCropToSelection };
const End kEnds[] = {End::kChosenAgain, End::kEsc, End::kFlip, End::kCropToSelection};
const char* NameOf(End e)
{
    switch (e) {
    case End::kChosenAgain: return "ChosenAgain";
    case End::kEsc: return "Esc";
    case End::kFlip: return "FlipHorizontally";
    case End::kCropToSelection: return "CropToSelection";
    }
    return "?";
}

}  // namespace handle_end

class HandleToolEndProgramTest : public CropToolProgramTest {
protected:
    // The tool's item shows its tick, as its menu shows it when it opens.
    bool Ticked(std::uint32_t id)
    {
        CmdUI ui(id);
        app_->router().DoUpdate(ui, true);
        return ui.check() && *ui.check() != 0;
    }
    // Which of the four items are ticked, as a word: "Straighten," for one.
    std::string TickedItems()
    {
        std::string out;
        for (const handle_end::Tool& t : handle_end::kTools)
            if (Ticked(t.command))
                out += std::string(t.name) + ",";
        return out;
    }
    void Choose(std::uint32_t id)
    {
        ASSERT_TRUE(app_->router().Dispatch(id));
        Pump();
    }
    void Esc(Hwnd view)
    {
        QWidget* w = PWindow::FromHwnd(view);
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, Qt::Key_Escape);
        Pump();
    }
    void End(handle_end::End how, std::uint32_t tool, Hwnd view)
    {
        switch (how) {
        case handle_end::End::kChosenAgain: Choose(tool); break;
        case handle_end::End::kEsc: Esc(view); break;
        case handle_end::End::kFlip: Choose(handle_end::kCmdFlipHorizontally); break;
        case handle_end::End::kCropToSelection: Choose(handle_end::kCmdCropToSelection); break;
        }
    }
    // A drag with the rectangle selection from (2, 2) to (20, 14): answers
    // whether it selected those pixels and left the picture and its size.
    bool DragSelects(HVImageMFCDoc* doc)
    {
        ImageRecord* image = doc->Image();
        const std::vector<Pixel> before = ImagePixels(image);
        const std::int32_t width = image->width, height = image->height;
        // A piece a command left floating (the flipped selection) goes down
        // into the picture where it shows: only the picture around it must
        // stay.
        const bool floating = ImageHasFloating(image);
        Drag(ViewOf(doc)->hwnd(), Point16{2, 2}, Point16{20, 14});
        image = doc->Image();
        bool ok = true;
        int changed = 0;
        if (image->width == width && image->height == height) {
            const std::vector<Pixel> after = ImagePixels(image);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    if (floating && x >= 10 && x <= 40 && y >= 8 && y <= 30)
                        continue;
                    const std::size_t i = static_cast<std::size_t>(y) * width + x;
                    changed += after[i] != before[i];
                }
        }
        if (image->width != width || image->height != height || changed != 0) {
            ADD_FAILURE() << "the drag changed the picture: " << changed << " pixels, " << image->width << " x "
                          << image->height;
            ok = false;
        }
        if (!HasSelection(image) || ImageHasFloating(image)) {
            ADD_FAILURE() << "the drag selected nothing";
            return false;
        }
        const Rect16 r = TransformPlaneRect(*image, nullptr);
        if (r.left != 2 || r.top != 2 || r.right != 21 || r.bottom != 15) {
            ADD_FAILURE() << "selected " << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
            ok = false;
        }
        return ok;
    }
    HVImageMFCDoc* OpenWithSelection()
    {
        HVImageMFCDoc* doc = Open(60, 40);
        if (!doc)
            return nullptr;
        SelectRectangleWithTool(doc, QPoint(10, 8), QPoint(40, 30));
        return HasSelection(doc->Image()) ? doc : nullptr;
    }
    PaletteTool* RectangleTool()
    {
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        return frame ? frame->ToolByCommand(kCmdRectangleSelectTool) : nullptr;
    }
    PaletteTool* PaletteCurrent()
    {
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        return frame ? frame->paletteBar()->GetCurrentTool() : nullptr;
    }
};

struct HandleEndCase {
    handle_end::Tool tool;
    handle_end::End end;
};

class HandleToolEndsProgramTest : public HandleToolEndProgramTest,
                                  public ::testing::WithParamInterface<HandleEndCase> {};

TEST_P(HandleToolEndsProgramTest, TheTickGoesThePaletteToolTakesThePointerAndADragSelects)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const HandleEndCase& c = GetParam();
    HVImageMFCDoc* doc = OpenWithSelection();
    ASSERT_NE(doc, nullptr);
    const Hwnd h = ViewOf(doc)->hwnd();
    ASSERT_NE(RectangleTool(), nullptr);
    ASSERT_EQ(PaletteCurrent(), RectangleTool());
    const std::int16_t rectangleKind = CurrentToolKind();
    Choose(c.tool.command);
    ASSERT_EQ(HandleToolGetKind(), c.tool.kind) << "armed";
    EXPECT_EQ(TickedItems(), std::string(c.tool.name) + ",");

    End(c.end, c.tool.command, h);
    EXPECT_EQ(HandleToolGetKind(), 0) << "still armed";
    EXPECT_FALSE(HandleTransformToolActive());
    EXPECT_EQ(TickedItems(), "") << "ticked after it ended";
    EXPECT_EQ(PaletteCurrent(), RectangleTool());
    EXPECT_EQ(CurrentToolKind(), rectangleKind) << "the palette's tool has the pointer";
    EXPECT_TRUE(DragSelects(doc));
    EXPECT_EQ(TickedItems(), "");
}

std::vector<HandleEndCase> AllHandleEnds()
{
    std::vector<HandleEndCase> out;
    for (const handle_end::Tool& t : handle_end::kTools)
        for (handle_end::End e : handle_end::kEnds)
            out.push_back(HandleEndCase{t, e});
    return out;
}

INSTANTIATE_TEST_SUITE_P(ToolsAndEnds, HandleToolEndsProgramTest, ::testing::ValuesIn(AllHandleEnds()),
                         [](const ::testing::TestParamInfo<HandleEndCase>& info) {
                             return std::string(info.param.tool.name) + "_" + handle_end::NameOf(info.param.end);
                         });

// Straighten chosen twice, then a drag: a selection, the picture as it was.
TEST_F(HandleToolEndProgramTest, StraightenChosenTwiceLeavesTheNextDragASelection)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenWithSelection();
    ASSERT_NE(doc, nullptr);
    QAction* item = ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten");
    ASSERT_NE(item, nullptr);
    item->trigger();
    Pump();
    EXPECT_TRUE(ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten")->isChecked());
    ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten")->trigger();
    Pump();
    EXPECT_FALSE(ItemOf(MenuAt({"&Image", "&Rotate"}), "&Straighten")->isChecked());
    EXPECT_TRUE(DragSelects(doc));
}

// Seeded random chains of the four tools' commands, Esc, a command on the
// picture and a tool chosen in the palette, against a plain model of which
// tool is armed: after each step the ticks say what the model says, and at
// the end a drag does what the armed tool does (a selection when none is).
// A failure names its seed and steps.
TEST_F(HandleToolEndProgramTest, RandomChainsOfChoicesKeepTheTicksAndTheDrag)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const char* env = std::getenv("VISTRL_HANDLE_SEED");
    const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20261218u;
    {
        HVImageMFCDoc* doc = OpenWithSelection();
        ASSERT_NE(doc, nullptr);
        const Hwnd h = ViewOf(doc)->hwnd();
        std::mt19937 random(seed);
        std::string steps;
        std::int16_t armed = 0;
        const auto fail = [&](const std::string& what) {
            ADD_FAILURE() << what << "; seed " << seed << ", steps:" << steps;
        };
        bool failed = false;
        for (int step = 0; step < 12 && !failed; ++step) {
            const int action = static_cast<int>(random() % 7);
            if (action < 4) {
                const handle_end::Tool& t = handle_end::kTools[action];
                steps += std::string(" ") + t.name;
                Choose(t.command);
                armed = armed == t.kind ? std::int16_t{0} : t.kind;
            } else if (action == 4) {
                steps += " Esc";
                Esc(h);
                armed = 0;
            } else if (action == 5) {
                steps += " Flip";
                Choose(handle_end::kCmdFlipHorizontally);
                armed = 0;
            } else {
                steps += " PaletteRectangle";
                auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
                ASSERT_NE(frame, nullptr);
                ASSERT_EQ(frame->paletteBar()->SetCurrentTool(RectangleTool()), 1);
                Pump();
                armed = 0;
            }
            std::string want;
            for (const handle_end::Tool& t : handle_end::kTools)
                if (t.kind == armed)
                    want = std::string(t.name) + ",";
            if (HandleToolGetKind() != armed || TickedItems() != want) {
                fail("armed " + std::to_string(HandleToolGetKind()) + ", ticked " + TickedItems() + ", model " + want);
                failed = true;
            }
        }
        if (failed)
            return;
        ImageRecord* image = doc->Image();
        if (armed == 0) {
            if (!DragSelects(doc))
                fail("the last drag");
        } else if (armed == kHandleToolFreeRotate) {
            const std::vector<Pixel> before = ImagePixels(image);
            Drag(h, Point16{5, 5}, Point16{35, 8});
            if (ImagePixels(doc->Image()) == before || HandleToolGetKind() != 0)
                fail("Straighten's drag turned nothing");
        } else if (armed == kHandleToolCrop) {
            const std::vector<Pixel> before = ImagePixels(image);
            Drag(h, Point16{5, 5}, Point16{35, 30});
            if (ImagePixels(doc->Image()) != before || HandleToolGetKind() != kHandleToolCrop)
                fail("the crop tool's drag");
        } else if (!HandleTransformToolActive()) {
            fail("the resize or rotate tool has no handles up");
        }
    }
}

}  // namespace
}  // namespace image_view_program

}  // namespace crop_tool_test
