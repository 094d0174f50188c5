// The painting tools in the running program: a drag over an open image with
// a tool of the palette paints what the tool's ink does, Edit > Undo gives
// the image back exactly, and a pen's pressure shapes the stroke.

#include <QCoreApplication>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "image_view_fixture.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/undo_chain.h"
#include "paint/brush_params.h"
#include "paint/effect_brush.h"
#include "paint/ports.h"
#include "paint/source_inks.h"
#include "paint/tablet_pressure.h"
#include "paint/tool_manager.h"
#include "platform/dialog_box.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/message_sink.h"
#include "platform/qt/pwindow.h"
#include "shell/view_commands.h"
#include "store/plane_access.h"
#include "tests/support/test_scope.h"
#include "paint/selection_tool_settings.h"
#include "store/color_space.h"
#include "tools/ui/paint_tool_options.h"
#include "tools/ui/fill_options_dialog.h"
#include "tools/pattern_fill.h"
#include "tools/ui/palette_window.h"
#include "view/band_draw.h"
#include "view/display_cache.h"
#include "view/pattern_sample.h"
#include "formats/format_codes.h"
#include "core/option_record.h"
#include "tests/support/oracle.h"

namespace painting_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdPen = 33019;
constexpr std::uint32_t kCmdColorEraser = 33016;
constexpr std::uint32_t kCmdZoomTool = 32996;

class PaintingProgramTest : public ProgramFixture {
protected:
    void TearDown() override
    {
        TabletResetForTests();
        ProgramFixture::TearDown();
    }

    // Opens a picture of the pattern and answers its view.
    VistrlImageMFCView* Open(CVstlApp& app, int width, int height)
    {
        const std::string path = files.path() + "/paint.tif";
        if (!WritePicture(path, "TIFF", width, height))
            return nullptr;
        return OpenStarted(app);
    }

    // Starts the program on a 60 x 44 picture and makes the zoom tool
    // current; answers the frame, or null.
    CVstlFrame* StartWithZoomTool()
    {
        if (!Open(Start({files.path() + "/paint.tif"}), 60, 44))
            return nullptr;
        auto* frame = dynamic_cast<CVstlFrame*>(App()->mainFrame());
        if (!frame || frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdZoomTool)) != 1)
            return nullptr;
        return frame;
    }

    // What the user sets in a painting panel; -1 leaves a control as it is.
    struct PanelChoice {
        int preset = -1;
        int shapeEntry = 1;  // square
        int size = -1;
        int spacing = -1;
        int opacity = -1;
        int strength = -1;
    };

    // Makes a tool of the palette current, as a click on it does, and sets
    // its panel's controls in the tool-option bar as the user would.
    bool Choose(std::uint32_t command, const PanelChoice& choice)
    {
        auto* frame = dynamic_cast<CVstlFrame*>(App()->mainFrame());
        if (!frame || !frame->ToolByCommand(command))
            return false;
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
        const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
        if (choice.preset >= 0) {
            ComboBoxControl(bar, 1131).SetCurSel(choice.preset);
            App()->router().Notify(1131, CBN_SELCHANGE);
        }
        EXPECT_TRUE(ComboBoxControl(bar, 1100).SetCurSel(choice.shapeEntry));
        if (choice.size >= 0)
            SetDlgItemText(bar, 1098, std::to_string(choice.size));
        if (choice.spacing >= 0)
            SetDlgItemText(bar, 1188, std::to_string(choice.spacing));
        if (choice.opacity >= 0)
            RangeControl(bar, 1103).SetPos(choice.opacity);
        if (choice.strength >= 0)
            RangeControl(bar, 1102).SetPos(choice.strength);
        return true;
    }

    // The view's pixels that differ from the image's pixels at the view's
    // zoom and scroll through the display's gamma (scroll bars and the
    // background beyond the picture left out); reports the first.
    int ImageMismatches(VistrlImageMFCView* view, const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const std::vector<Pixel> now = ImagePixels(image);
        const int width = image->buffers[0].width, height = image->buffers[0].height;
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        const int zoomedWidth = (width * num + den - 1) / den, zoomedHeight = (height * num + den - 1) / den;
        return Mismatches(
            view->hwnd(),
            [&](int x, int y) {
                const int zx = x + c->visible.left, zy = y + c->visible.top;
                if (x >= c->visible.Width() || y >= c->visible.Height() || zx >= zoomedWidth || zy >= zoomedHeight)
                    return Shown(view->hwnd(), x, y);
                const Pixel& p = now[static_cast<std::size_t>(zy * den / num) * width + zx * den / num];
                return Rgb8{ScreenGamma(p[0]), ScreenGamma(p[1]), ScreenGamma(p[2])};
            },
            what);
    }

    // A press, moves and a release of the left button at window points.
    void Drag(VistrlImageMFCView* view, const std::vector<Point16>& points)
    {
        const Hwnd h = view->hwnd();
        Mouse(h, MsgKind::LButtonDown, points.front(), MK_LBUTTON);
        for (std::size_t i = 1; i < points.size(); ++i)
            Mouse(h, MsgKind::MouseMove, points[i], MK_LBUTTON);
        Mouse(h, MsgKind::LButtonUp, points.back(), 0);
        Pump();
    }

};

// The squares of a hard square brush of the size centred on every pixel of a
// path of horizontal and vertical runs, as the brush steps along at a
// spacing of one pixel.
std::function<bool(int, int)> SquaresAlong(std::vector<Point16> path, int size)
{
    return [path = std::move(path), size](int x, int y) {
        const int before = (size - 1) / 2, after = size / 2;
        for (std::size_t i = 1; i < path.size(); ++i) {
            const int x0 = std::min(path[i - 1].x, path[i].x), x1 = std::max(path[i - 1].x, path[i].x);
            const int y0 = std::min(path[i - 1].y, path[i].y), y1 = std::max(path[i - 1].y, path[i].y);
            if (x >= x0 - before && x <= x1 + after && y >= y0 - before && y <= y1 + after)
                return true;
        }
        return false;
    };
}

// The plain paint ink: the brush colour where the hard tip covers, mixed
// with what was there before the stroke at the opacity.
Pixel PaintInk(Pixel before, Pixel colour, int opacity)
{
    Pixel out{};
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>((colour[c] * opacity + before[c] * (256 - opacity)) >> 8);
    return opacity == 255 ? colour : out;
}

TEST_F(PaintingProgramTest, DraggingTheBrushesPaintsTheirInkAndUndoGivesThePixelsBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image, nullptr);
    const std::vector<Pixel> original = ImagePixels(image);

    const std::uint8_t fore[4] = {200, 30, 10, 0}, back[4] = {20, 220, 90, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    // Presets whose fixed settings give a hard tip with the plain paint ink:
    // the paintbrush's second and the pen's first (whose opacity is the slider's).
    struct Case {
        const char* what;
        std::uint32_t command;
        int preset;
        std::int16_t size;
        int opacity;
        Pixel colour;
        std::vector<Point16> path;
    };
    const Case cases[] = {
        {"paintbrush", kCmdPaintbrush, 1, 5, 255, {200, 30, 10}, {{10, 10}, {30, 10}, {30, 25}}},
        {"pen at half opacity", kCmdPen, 0, 3, 128, {200, 30, 10}, {{40, 30}, {40, 12}, {20, 12}}},
        {"pen with a wide square", kCmdPen, 0, 7, 255, {200, 30, 10}, {{8, 36}, {50, 36}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Choose(c.command, {c.preset, 1, c.size, 1, c.opacity, 100})) << c.what;
        Drag(view, c.path);

        const std::vector<Pixel> now = ImagePixels(image);
        const auto covered = SquaresAlong(c.path, c.size);
        int bad = 0, painted = 0;
        for (int y = 0; y < 44; ++y)
            for (int x = 0; x < 60; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * 60 + x;
                const Pixel want = covered(x, y) ? PaintInk(original[i], c.colour, c.opacity) : original[i];
                painted += covered(x, y);
                if (now[i] != want && bad++ == 0)
                    ADD_FAILURE() << c.what << " at " << x << "," << y << ": " << int(now[i][0]) << ","
                                  << int(now[i][1]) << "," << int(now[i][2]) << " expected " << int(want[0]) << ","
                                  << int(want[1]) << "," << int(want[2]);
            }
        EXPECT_EQ(bad, 0) << c.what;
        EXPECT_GT(painted, 40) << c.what;
        // The view shows the stroke.
        const ViewContext* vc = view->GetContext();
        const Point16 mid = c.path[1];
        EXPECT_EQ(Shown(view->hwnd(), mid.x - vc->visible.left, mid.y - vc->visible.top),
                  (Rgb8{ScreenGamma(now[std::size_t(mid.y) * 60 + mid.x][0]),
                        ScreenGamma(now[std::size_t(mid.y) * 60 + mid.x][1]),
                        ScreenGamma(now[std::size_t(mid.y) * 60 + mid.x][2])}))
            << c.what;

        // One stroke is one undo step.
        EXPECT_TRUE(app.router().Dispatch(kCmdUndo)) << c.what;
        Pump();
        EXPECT_EQ(ImagePixels(image), original) << c.what << " undone";
    }
}

// A conversion of the image converts the picture, not the user's colours:
// Image > Mode > CMYK Colour, then RGB Colour, then Undo twice, and the
// foreground is still black and the background white, the palette window's
// swatch shows black, and a stroke paints black.
TEST_F(PaintingProgramTest, ACmykRoundTripAndItsUndosLeaveThePaintColoursAsTheyWere)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image, nullptr);
    const std::array<std::uint8_t, 3> black{0, 0, 0}, white{255, 255, 255};
    const auto fore = [] { return std::array<std::uint8_t, 3>{OptionsGetForeColor()[0], OptionsGetForeColor()[1],
                                                              OptionsGetForeColor()[2]}; };
    const auto back = [] { return std::array<std::uint8_t, 3>{OptionsGetBackColor()[0], OptionsGetBackColor()[1],
                                                              OptionsGetBackColor()[2]}; };
    ASSERT_EQ(fore(), black) << "the program starts with a black foreground";
    ASSERT_EQ(back(), white) << "and a white background";
    const Hwnd palette = PalWindowHandle();
    ASSERT_NE(palette, kNoWindow);
    const Rect16 swatch = PalWindowSwatchRect();
    ASSERT_FALSE(swatch.IsEmpty());
    const auto swatchShows = [&] { return Shown(palette, swatch.left + swatch.Width() / 2, swatch.top + swatch.Height() / 2); };

    const auto pick = [&](const char* text) {
        QAction* item = ItemOf(MenuAt({"&Image", "&Mode"}), text);
        ASSERT_NE(item, nullptr) << text;
        ASSERT_TRUE(item->isEnabled()) << text;
        item->trigger();
        Pump();
    };
    pick("&CMYK Colour");
    ASSERT_EQ(image->bitsPerPixel, 32);
    EXPECT_EQ(fore(), black) << "in CMYK";
    pick("&RGB Colour");
    ASSERT_EQ(image->bitsPerPixel, 24);
    EXPECT_EQ(fore(), black) << "back in RGB";
    EXPECT_EQ(back(), white) << "back in RGB";
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(app.router().Dispatch(kCmdUndo));
        Pump();
    }
    ASSERT_EQ(image->bitsPerPixel, 24);
    EXPECT_EQ(fore(), black) << "after two Undos";
    EXPECT_EQ(back(), white) << "after two Undos";
    EXPECT_EQ(swatchShows(), (Rgb8{0, 0, 0}));

    const std::vector<Pixel> before = ImagePixels(image);
    const std::vector<Point16> path{{10, 20}, {50, 20}};
    ASSERT_TRUE(Choose(kCmdPaintbrush, {1, 1, 5, 1, 255, 100}));
    Drag(view, path);
    const std::vector<Pixel> now = ImagePixels(image);
    const auto covered = SquaresAlong(path, 5);
    int bad = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 60; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 60 + x;
            const Pixel want = covered(x, y) ? Pixel{0, 0, 0} : before[i];
            bad += now[i] != want;
        }
    EXPECT_EQ(bad, 0) << "the stroke paints black";
}

// The image window keeps what it shows in a cache of display-converted
// pixels. After every step that changes the picture (strokes, Undo, Redo,
// zooms, a pasted piece moved and dropped) a whole repaint that asks for no
// new pixels, as an uncovered window's does, comes from the cache and shows
// exactly the image's pixels at the view's zoom.
TEST_F(PaintingProgramTest, RepaintsFromTheViewsCacheShowEachStepOfTheImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // Wider than a tile of the cache, so that the zoomed views span several.
    constexpr int kWidth = 300, kHeight = 200;
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, kWidth, kHeight);
    ASSERT_NE(view, nullptr);
    ViewContext* c = view->GetContext();
    ImageRecord* image = c->image;
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(DisplayCacheAttached(c));

    auto check = [&](const std::string& what) {
        view->Draw(GetClientRect(view->hwnd()), true);
        EXPECT_TRUE(BandLastTrace().cached) << what;
        EXPECT_EQ(ImageMismatches(view, what), 0) << what;
    };
    check("opened");
    check("repainted");

    const std::uint8_t fore[4] = {250, 250, 0, 0};
    OptionsSetForeColor(fore);
    ASSERT_TRUE(Choose(kCmdPaintbrush, {1, 1, 9, 1, 255, 100}));
    Drag(view, {{10, 10}, {120, 10}, {120, 140}});
    const std::vector<Pixel> stroked = ImagePixels(image);
    check("after a stroke");
    ASSERT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    check("undone");
    ASSERT_TRUE(app.router().Dispatch(57644));
    Pump();
    EXPECT_EQ(ImagePixels(image), stroked);
    check("redone");

    for (std::uint32_t zoom : {kCmdZoomIn, kCmdZoomActual, kCmdZoomOut}) {
        ASSERT_TRUE(app.router().Dispatch(zoom));
        Pump();
        check("zoomed to " + std::to_string(c->zoomNumerator) + ":" + std::to_string(c->zoomDenominator));
    }
    ASSERT_TRUE(app.router().Dispatch(kCmdZoomActual));
    Pump();

    // The whole picture copied, pasted as a piece, dragged 30 right and 20
    // down with the selection tool and dropped by Select None.
    ASSERT_TRUE(app.router().Dispatch(32788));
    ASSERT_TRUE(app.router().Dispatch(57634));
    ASSERT_TRUE(app.router().Dispatch(57637));
    Pump();
    ASSERT_TRUE(ImageHasFloating(image));
    Drag(view, {{100, 100}, {115, 110}, {130, 120}});
    EXPECT_EQ(image->buffers[1].x, 30);
    EXPECT_EQ(image->buffers[1].y, 20);
    ASSERT_TRUE(app.router().Dispatch(32789));
    Pump();
    ASSERT_FALSE(ImageHasFloating(image));
    const std::vector<Pixel> dropped = ImagePixels(image);
    EXPECT_EQ(dropped[std::size_t(20) * kWidth + 30], stroked[0]) << "the piece lies where it was left";
    check("the piece dropped");
}

// The colour eraser's tolerance slider decides which pixels it erases: along
// the stroke, a pixel within the tolerance of the foreground in every channel
// becomes the background, any other stays.
TEST_F(PaintingProgramTest, TheColourErasersToleranceSliderChoosesThePixelsItErases)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    const std::vector<Point16> path = {{5, 20}, {55, 20}};
    const Pixel middle = original[std::size_t(20) * 60 + 30];
    const std::uint8_t fore[4] = {middle[0], middle[1], middle[2], 0}, back[4] = {1, 2, 3, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    for (int tolerance : {0, 40, 255}) {
        SCOPED_TRACE(tolerance);
        ASSERT_TRUE(Choose(kCmdColorEraser, {-1, 1, 3}));
        auto* frame = dynamic_cast<CVstlFrame*>(App()->mainFrame());
        RangeControl(FrameDialogBarPanel(frame->frame(), kToolOptionBarId), 1142).SetPos(tolerance);
        Drag(view, path);
        const std::vector<Pixel> now = ImagePixels(image);
        int erased = 0;
        for (int x = 5; x <= 55; ++x) {
            const std::size_t i = std::size_t(20) * 60 + x;
            bool within = true;
            for (int c = 0; c < 3; ++c)
                within = within && std::abs(original[i][c] - middle[c]) <= tolerance;
            EXPECT_EQ(now[i], within ? (Pixel{1, 2, 3}) : original[i]) << x;
            erased += within;
        }
        EXPECT_GE(erased, 1);
        if (tolerance == 255) {
            EXPECT_EQ(erased, 51);
        }
        EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
        Pump();
        ASSERT_EQ(ImagePixels(image), original);
    }
}

// The panel's Options button opens the tool's options dialog; choosing to
// keep the lighter pixels there makes a black stroke leave the picture as it
// was, while the same stroke without it paints black.
TEST_F(PaintingProgramTest, TheOptionsDialogsLayerModeChangesWhatAStrokePaints)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    const std::uint8_t black[4] = {0, 0, 0, 0};
    OptionsSetForeColor(black);
    const std::vector<Point16> path = {{10, 20}, {50, 20}};
    // The program's wiring fills the painting engine's port of the dialog.
    struct PortFilled {
        PortFilled() { Paint().paintToolOptions = &PaintToolOptions; }
        ~PortFilled() { Paint().paintToolOptions = {}; }
    } port;

    ASSERT_TRUE(Choose(kCmdPen, {0, 1, 5, 1, 255, 100}));
    bool opened = false;
    QTimer::singleShot(0, TestScope(), [&opened] {
        const DialogHandle h = PaintToolOptionsHandle();
        opened = h != 0;
        if (!h)
            return;
        const Hwnd w = DlgGetHwnd(h);
        CheckDlgButton(w, kPaintOptLayerLarger, BST_CHECKED);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPaintOptLayerLarger), BN_CLICKED));
        SendMsg(w, MakeCommand(IDOK, BN_CLICKED));
    });
    EXPECT_TRUE(app.router().Dispatch(kCtlPaintToolOptions));
    ASSERT_TRUE(opened);
    EXPECT_EQ(CurrentBrushParams()->modeBits, kModeKeepLarger);
    Drag(view, path);
    EXPECT_EQ(ImagePixels(image), original);

    QTimer::singleShot(0, TestScope(), [] {
        if (const DialogHandle h = PaintToolOptionsHandle()) {
            const Hwnd w = DlgGetHwnd(h);
            CheckDlgButton(w, kPaintOptLayerNone, BST_CHECKED);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kPaintOptLayerNone), BN_CLICKED));
            SendMsg(w, MakeCommand(IDOK, BN_CLICKED));
        }
    });
    EXPECT_TRUE(app.router().Dispatch(kCtlPaintToolOptions));
    Drag(view, path);
    EXPECT_EQ(ImagePixels(image)[std::size_t(20) * 60 + 30], (Pixel{0, 0, 0}));

    // The button is there for the tools that have a dialog only.
    auto enabled = [&app] {
        CmdUI ui(kCtlPaintToolOptions);
        app.router().DoUpdate(ui, true);
        return ui.enabled();
    };
    EXPECT_TRUE(enabled());
    for (auto [command, has] : {std::pair{33006u, false}, {33010u, true}, {33012u, true}, {33017u, true}}) {
        auto* frame = dynamic_cast<CVstlFrame*>(app.mainFrame());
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
        EXPECT_EQ(enabled(), has) << command;
    }
}

// Choosing a level in the zoom tool's list zooms the current view.
TEST_F(PaintingProgramTest, TheZoomToolsListZoomsTheView)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CVstlFrame* frame = StartWithZoomTool();
    ASSERT_NE(frame, nullptr);
    CVstlApp& app = *App();
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ComboBoxControl list(FrameDialogBarPanel(frame->frame(), kToolOptionBarId), 1104);
    ASSERT_EQ(list.Count(), 14);
    list.SetCurSel(9);  // 4:1
    app.router().Notify(1104, CBN_SELCHANGE);
    Pump();
    EXPECT_EQ(view->GetContext()->zoomNumerator, 4);
    EXPECT_EQ(view->GetContext()->zoomDenominator, 1);

    // Both navigation tools' buttons scroll the enlarged view to its corners.
    struct Press {
        std::uint32_t command;
        bool right, bottom;
    } presses[] = {{1110, true, true}, {1107, false, false}, {1120, true, true}, {1114, false, false},
                   {1116, true, false}, {1118, false, true}};
    for (const Press& p : presses) {
        EXPECT_TRUE(app.router().Dispatch(p.command)) << p.command;
        Pump();
        const ViewContext* c = view->GetContext();
        EXPECT_EQ(c->visible.left > 0, p.right) << p.command;
        EXPECT_EQ(c->visible.top > 0, p.bottom) << p.command;
    }
}

// A click with the zoom tool doubles the enlargement around the point, a
// click with Ctrl held halves it; the view shows the image at each ratio.
TEST_F(PaintingProgramTest, TheZoomToolsClickZoomsInAndItsCtrlClickZoomsOut)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(StartWithZoomTool(), nullptr);
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    const ViewContext* c = view->GetContext();
    const Hwnd h = view->hwnd();
    const struct {
        std::uint16_t keys;
        int num, den;
        const char* what;
    } clicks[] = {{0, 2, 1, "zoomed in"}, {0, 4, 1, "zoomed in again"}, {MK_CONTROL, 2, 1, "zoomed out"},
                  {MK_CONTROL, 1, 1, "zoomed out again"}, {MK_CONTROL, 1, 2, "reduced"}};
    for (const auto& click : clicks) {
        Mouse(h, MsgKind::LButtonDown, Point16{20, 15}, static_cast<std::uint16_t>(MK_LBUTTON | click.keys));
        Mouse(h, MsgKind::LButtonUp, Point16{20, 15}, click.keys);
        Pump();
        EXPECT_EQ(c->zoomNumerator, click.num) << click.what;
        EXPECT_EQ(c->zoomDenominator, click.den) << click.what;
        EXPECT_EQ(ImageMismatches(view, click.what), 0) << click.what;
    }
}

// A synthetic pen stroke whose pressure rises paints dabs that grow darker
// along it; the same drag with the mouse (no pressure) paints them all at
// full strength.
TEST_F(PaintingProgramTest, APenStrokeWithRisingPressurePaintsRisingStrength)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 80, 30);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t black[4] = {0, 0, 0, 0};
    OptionsSetForeColor(black);
    QWidget* widget = PWindow::FromHwnd(view->hwnd());
    ASSERT_NE(widget, nullptr);
    const std::vector<Pixel> original = ImagePixels(image);

    // How far a pixel went from the picture toward black: the paint ink
    // moves every channel the same share of the way.
    auto coverage = [&](const std::vector<Pixel>& now, int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y) * 80 + x;
        int was = 0, is = 0;
        for (int c = 0; c < 3; ++c) {
            was += original[i][c];
            is += now[i][c];
        }
        return was == 0 ? 1.0 : static_cast<double>(was - is) / was;
    };
    // A dab at each move of 5 pixels (spacing 100 % of a 5-pixel tip), none overlapping.
    // The pen's second preset follows pressure.
    auto pressureBrush = [&] { ASSERT_TRUE(Choose(kCmdPen, {1, 1, 5, 100, 255, 100})); };
    pressureBrush();
    const QPointingDevice* pen = QPointingDevice::primaryPointingDevice();
    auto send = [&](QEvent::Type type, int x, double pressure, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF local(x, 15);
        QTabletEvent e(type, pen, local, widget->mapToGlobal(local), pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                       buttons);
        QCoreApplication::sendEvent(widget, &e);
    };
    send(QEvent::TabletPress, 10, 0.05, Qt::LeftButton, Qt::LeftButton);
    for (int x = 15; x <= 70; x += 5)
        send(QEvent::TabletMove, x, 0.05 + 0.95 * (x - 10) / 60.0, Qt::NoButton, Qt::LeftButton);
    send(QEvent::TabletRelease, 70, 1.0, Qt::LeftButton, Qt::NoButton);
    Pump();
    EXPECT_EQ(TabletLoad(), 1) << "the pen was seen";

    const std::vector<Pixel> pen1 = ImagePixels(image);
    std::vector<double> dabs;
    for (int x = 15; x <= 70; x += 5)
        dabs.push_back(coverage(pen1, x, 15));
    for (std::size_t i = 1; i < dabs.size(); ++i)
        EXPECT_GE(dabs[i], dabs[i - 1] - 0.02) << "dab " << i << " is lighter than the one before";
    // Light pressure keeps at most the lightest fade levels; a firm one nearly all.
    EXPECT_LT(dabs.front(), 0.5);
    EXPECT_GT(dabs.back(), 0.85);
    // Between the dabs (5 pixels apart, 5 wide) nothing overlaps: the picture shows.
    EXPECT_EQ(pen1[std::size_t(15) * 80 + 5], original[std::size_t(15) * 80 + 5]);

    // The mouse gives no pressure: every dab at full strength.
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(ImagePixels(image), original);
    pressureBrush();
    std::vector<Point16> path;
    for (int x = 10; x <= 70; ++x)
        path.push_back({static_cast<std::int16_t>(x), 15});
    Drag(view, path);
    const std::vector<Pixel> mouse = ImagePixels(image);
    for (int x = 15; x <= 70; x += 5)
        EXPECT_EQ(mouse[15 * 80 + x], (Pixel{0, 0, 0})) << x;
}

// ---- every painting tool of the palette ----

// An image as the test sees it: n bytes a pixel (1 grey, 3 red, green, blue).
struct Img {
    int w = 0, h = 0, n = 0;
    std::vector<std::uint8_t> px;
    std::uint8_t& at(int x, int y, int c) { return px[(static_cast<std::size_t>(y) * w + x) * n + c]; }
    std::uint8_t at(int x, int y, int c) const { return px[(static_cast<std::size_t>(y) * w + x) * n + c]; }
    friend bool operator==(const Img&, const Img&) = default;
};

Img ReadImage(const ImageRecord* image)
{
    const ImageBuffer& b = image->buffers[0];
    Img out;
    out.w = b.width;
    out.h = b.height;
    out.n = b.depth == 24 ? 3 : 1;
    out.px.resize(std::size_t{b.width} * b.height * out.n);
    EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
    EXPECT_EQ(TmmReadMasked(out.px.data(), 0, 0, b.height, b.width, out.n == 3 ? 7 : 1), kStatusOk);
    return out;
}

// The pixels a hard square dab of the size centred on (cx, cy) covers.
template <typename F>
void ForDab(int cx, int cy, int size, F&& f)
{
    for (int y = cy - (size - 1) / 2; y <= cy + size / 2; ++y)
        for (int x = cx - (size - 1) / 2; x <= cx + size / 2; ++x)
            f(x, y);
}

// Where the dabs go: the press point, then every pixel of each run up to the
// next point (a spacing of one pixel), in order.
std::vector<Point16> DabCentres(const std::vector<Point16>& path)
{
    std::vector<Point16> out{path.front()};
    for (std::size_t i = 1; i < path.size(); ++i) {
        Point16 p = path[i - 1];
        while (p.x != path[i].x || p.y != path[i].y) {
            p.x = static_cast<std::int16_t>(p.x + (path[i].x > p.x) - (path[i].x < p.x));
            p.y = static_cast<std::int16_t>(p.y + (path[i].y > p.y) - (path[i].y < p.y));
            out.push_back(p);
        }
    }
    return out;
}

// One dab of an ink at full mask weight, as the user sees it: `now` is the
// image before this dab, `start` the image before the stroke; the dab writes
// into `out`, which starts as a copy of `now`.
using DabInk = std::function<void(const Img& now, const Img& start, Img& out, int cx, int cy, int size)>;

DabInk Fill(std::array<std::uint8_t, 3> colour)
{
    return [colour](const Img&, const Img&, Img& out, int cx, int cy, int size) {
        ForDab(cx, cy, size, [&](int x, int y) {
            for (int c = 0; c < out.n; ++c)
                out.at(x, y, c) = colour[static_cast<std::size_t>(c)];
        });
    };
}

// The sum of the eight neighbours of a pixel.
int Neighbours(const Img& im, int x, int y, int c)
{
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                sum += im.at(x + dx, y + dy, c);
    return sum;
}

// The smoothing and sharpening targets; at full weight a pixel reaches its
// target in one dab.
DabInk Smooth(bool sharpen)
{
    return [sharpen](const Img& now, const Img&, Img& out, int cx, int cy, int size) {
        ForDab(cx, cy, size, [&](int x, int y) {
            for (int c = 0; c < out.n; ++c) {
                const int average = Neighbours(now, x, y, c) >> 3;
                out.at(x, y, c) = static_cast<std::uint8_t>(
                    sharpen ? std::clamp(2 * now.at(x, y, c) - average, 0, 255) : average);
            }
        });
    };
}

// Lighten (toward the level, up) and darken (down): 8 levels a dab at full
// weight, never past the level, and only pixels on the far side of it.
DabInk BuildUp(int level, bool up)
{
    return [level, up](const Img& now, const Img&, Img& out, int cx, int cy, int size) {
        ForDab(cx, cy, size, [&](int x, int y) {
            const int v = now.at(x, y, 0);
            if (up && v < level)
                out.at(x, y, 0) = static_cast<std::uint8_t>(std::min(level, v + 8));
            if (!up && v > level)
                out.at(x, y, 0) = static_cast<std::uint8_t>(std::max(level, v - 8));
        });
    };
}

// The colour eraser at tolerance 0: pixels exactly the foreground colour
// become the background colour.
DabInk EraseColour(std::array<std::uint8_t, 3> fore, std::array<std::uint8_t, 3> back)
{
    return [fore, back](const Img& now, const Img&, Img& out, int cx, int cy, int size) {
        ForDab(cx, cy, size, [&](int x, int y) {
            if (now.at(x, y, 0) == fore[0] && now.at(x, y, 1) == fore[1] && now.at(x, y, 2) == fore[2])
                for (int c = 0; c < 3; ++c)
                    out.at(x, y, c) = back[static_cast<std::size_t>(c)];
        });
    };
}

// The clone: the pixels at the offset from the source point to the stroke's
// press point, copied at full weight.
DabInk Clone(int dx, int dy)
{
    return [dx, dy](const Img& now, const Img&, Img& out, int cx, int cy, int size) {
        ForDab(cx, cy, size, [&](int x, int y) {
            for (int c = 0; c < out.n; ++c)
                out.at(x, y, c) = now.at(x + dx, y + dy, c);
        });
    };
}

// The smudge: the first dab takes the pixels under it, every later dab puts
// the pixels taken at the dab before and takes its own.
DabInk Smudge()
{
    auto taken = std::make_shared<std::vector<std::uint8_t>>();
    return [taken](const Img&, const Img&, Img& out, int cx, int cy, int size) {
        std::vector<std::uint8_t> mine;
        std::size_t i = 0;
        ForDab(cx, cy, size, [&](int x, int y) {
            for (int c = 0; c < out.n; ++c) {
                if (!taken->empty())
                    out.at(x, y, c) = (*taken)[i];
                mine.push_back(out.at(x, y, c));
                ++i;
            }
        });
        *taken = std::move(mine);
    };
}

// Writes an 8-bit grey picture of the pattern's green and has ImageMagick
// turn it into a TIFF.
bool WriteGreyPicture(const std::string& path, int width, int height)
{
    const std::string pgm = path + ".pgm";
    {
        std::ofstream out(pgm, std::ios::binary);
        out << "P5\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                out.put(static_cast<char>(PatternPixel(x, y).g));
    }
    const std::string command = "convert-im6.q16 '" + pgm + "' -compress none TIFF:'" + path + "' 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(pgm);
    return ok;
}

struct ToolCase {
    const char* what;
    std::uint32_t command;
    std::int16_t size;
    std::vector<Point16> path;
    DabInk ink;
    // What the panel would fill for the stroke beyond the hard square tip.
    std::function<void(BrushParams&)> setUp = {};
    // The continuous-flow tools paint at the press and at the timer's ticks,
    // not at moves.
    bool movesPaint = true;
    // Done before the stroke (a source point picked with Ctrl+click).
    std::optional<Point16> ctrlClick = {};
    // The tools without a panel (made current the way a replayed stroke
    // makes them) name their kind; command is 0 then.
    std::int16_t kind = kNoTool;
};

class PaintingToolsTest : public PaintingProgramTest {
protected:
    // Starts the program on a 64 x 48 picture of the pattern (in colour or
    // grey) written under the name; answers its view, or null.
    VistrlImageMFCView* StartOn(const std::string& name, bool grey = false)
    {
        const std::string path = files.path() + "/" + name;
        if (!(grey ? WriteGreyPicture(path, 64, 48) : WritePicture(path, "TIFF", 64, 48)))
            return nullptr;
        return OpenStarted(Start({path}));
    }

    // Makes a tool of the palette current with a hard square tip of the size,
    // at full opacity and strength, one-pixel spacing; answers the brush
    // record a stroke of it starts from. The panel's presets would add their
    // own fixed settings (textures, softness) to each press: these cases test
    // the inks, so the press takes the record alone (the panels' settings
    // have their own tests above and in the panels' tests).
    BrushParams* ChooseHard(std::uint32_t command, std::int16_t size)
    {
        if (!Choose(command, {-1, 1, size, 1, 255, 100}))
            return nullptr;
        Paint().currentPanel = [] { return static_cast<CToolPanel*>(nullptr); };
        return HardSquare(CurrentBrushParams(), size);
    }

    // The brush record given a hard square tip of the size, at full opacity
    // and strength, one-pixel spacing; null stays null.
    static BrushParams* HardSquare(BrushParams* b, std::int16_t size)
    {
        if (!b)
            return nullptr;
        b->width = b->height = size;
        b->shape = kBrushShapeSquare;
        b->softness = 10;
        b->strength = 100;
        b->opacity = 255;
        b->spacing = 1;
        b->flags = 0;
        return b;
    }

    // Makes a tool without a panel current, as the replay of one of its
    // strokes does, with the same hard square tip as ChooseHard.
    BrushParams* ChooseKind(std::int16_t kind, std::int16_t size)
    {
        Paint().currentPanel = [] { return static_cast<CToolPanel*>(nullptr); };
        kindBrush_ = *ToolBrushRecord(kBrushRecordBrush);
        ToolSetCurrent(kind, 0, &kindBrush_);
        BrushParams* b = CurrentBrushParams();
        if (b != &kindBrush_)
            return nullptr;
        b->modeBits = 0;
        b->blendMode = 0;
        return HardSquare(b, size);
    }

    void TearDown() override
    {
        // The record of a tool without a panel goes with the test.
        ToolSetCurrent(kNoTool, 0, nullptr);
        EffectBrushResetForTests();
        PaintingProgramTest::TearDown();
    }

    BrushParams kindBrush_{};

    // Runs each case on the open image: the drag paints what the model
    // says, pixel for pixel, and Edit > Undo gives the image back.
    void RunCases(VistrlImageMFCView* view, const std::vector<ToolCase>& cases)
    {
        ImageRecord* image = view->GetContext()->image;
        ASSERT_NE(image, nullptr);
        const Img original = ReadImage(image);
        const ViewContext* vc = view->GetContext();
        auto window = [vc](Point16 p) {
            return Point16{static_cast<std::int16_t>(p.x - vc->visible.left),
                           static_cast<std::int16_t>(p.y - vc->visible.top)};
        };
        for (const ToolCase& c : cases) {
            BrushParams* brush = c.command ? ChooseHard(c.command, c.size) : ChooseKind(c.kind, c.size);
            ASSERT_NE(brush, nullptr) << c.what;
            if (c.setUp)
                c.setUp(*brush);
            if (c.ctrlClick) {
                const Point16 p = window(*c.ctrlClick);
                Mouse(view->hwnd(), MsgKind::LButtonDown, p, MK_LBUTTON | MK_CONTROL);
                Mouse(view->hwnd(), MsgKind::LButtonUp, p, MK_CONTROL);
                Pump();
                ASSERT_EQ(ReadImage(image), original) << c.what << ": the Ctrl+click changed the image";
            }
            std::vector<Point16> path;
            for (const Point16& p : c.path)
                path.push_back(window(p));
            Drag(view, path);

            Img want = original;
            const std::vector<Point16> dabs = c.movesPaint ? DabCentres(c.path) : std::vector<Point16>{c.path.front()};
            for (const Point16& d : dabs) {
                Img out = want;
                c.ink(want, original, out, d.x, d.y, c.size);
                want = std::move(out);
            }
            const Img now = ReadImage(image);
            int bad = 0, changed = 0;
            for (int y = 0; y < now.h; ++y)
                for (int x = 0; x < now.w; ++x)
                    for (int k = 0; k < now.n; ++k) {
                        changed += now.at(x, y, k) != original.at(x, y, k);
                        if (now.at(x, y, k) != want.at(x, y, k) && bad++ == 0)
                            ADD_FAILURE() << c.what << " at " << x << "," << y << " channel " << k << ": "
                                          << int(now.at(x, y, k)) << " expected " << int(want.at(x, y, k))
                                          << " (was " << int(original.at(x, y, k)) << ")";
                    }
            EXPECT_EQ(bad, 0) << c.what;
            EXPECT_GT(changed, 0) << c.what << " changed nothing";
            EXPECT_TRUE(App()->router().Dispatch(kCmdUndo)) << c.what;
            Pump();
            EXPECT_EQ(ReadImage(image), original) << c.what << " undone";
        }
    }
};

constexpr std::uint32_t kCmdPencil = 33022, kCmdEraser = 33015, kCmdCharcoal = 33020, kCmdChalk = 33021, kCmdMarker = 33023,
                        kCmdCrayon = 33024, kCmdAirbrush = 33017, kCmdSprayCan = 33018, kCmdSmudge = 33011,
                        kCmdColourEraser = 33016, kCmdClone = 33012, kCmdSharpen = 33010, kCmdSmooth = 33009,
                        kCmdLighten = 33007, kCmdDarken = 33008, kCmdWhiteout = 33013;

TEST_F(PaintingToolsTest, EveryColourToolOfThePalettePaintsItsInkAndUndoGivesThePixelsBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("tools.tif");
    ASSERT_NE(view, nullptr);
    const std::array<std::uint8_t, 3> fore{200, 30, 10}, back{20, 220, 90};
    // The colour eraser takes the colour of one pixel on its way.
    const Rgb8 under = PatternPixel(30, 24);
    const std::array<std::uint8_t, 3> picked{under.r, under.g, under.b};
    const std::uint8_t fore4[4] = {fore[0], fore[1], fore[2], 0}, back4[4] = {back[0], back[1], back[2], 0};
    OptionsSetBackColor(back4);
    const std::vector<Point16> ell{{12, 12}, {40, 12}, {40, 30}};
    const std::vector<Point16> line{{10, 24}, {50, 24}};
    const std::vector<ToolCase> cases = {
        {"paintbrush", kCmdPaintbrush, 5, ell, Fill(fore)},
        {"pen", kCmdPen, 3, ell, Fill(fore)},
        {"charcoal", kCmdCharcoal, 4, line, Fill(fore)},
        {"chalk", kCmdChalk, 6, line, Fill(fore)},
        {"pencil", kCmdPencil, 2, ell, Fill(fore)},
        {"marker", kCmdMarker, 5, line, Fill(fore)},
        {"crayon", kCmdCrayon, 5, ell, Fill(fore)},
        {"eraser", kCmdEraser, 7, line, Fill(back)},
        {"airbrush", kCmdAirbrush, 9, ell, Fill(fore), {}, false},
        {"spray can", kCmdSprayCan, 6, line, Fill(fore), {}, false},
        {"smudge", kCmdSmudge, 5, ell, Smudge(), [](BrushParams& b) { b.blendMode = 3; }},
        {"colour eraser", kCmdColourEraser, 5, line, EraseColour(picked, back)},
        {"clone", kCmdClone, 5, {{14, 10}, {40, 10}, {40, 20}}, Clone(8, 24), {}, true, Point16{22, 34}},
        {"sharpen", kCmdSharpen, 5, ell, Smooth(true)},
        {"soften", kCmdSmooth, 5, ell, Smooth(false)},
    };
    const std::uint8_t picked4[4] = {picked[0], picked[1], picked[2], 0};
    for (const ToolCase& c : cases) {
        OptionsSetForeColor(c.command == kCmdColourEraser ? picked4 : fore4);
        RunCases(view, {c});
    }
}

TEST_F(PaintingToolsTest, TheLightenAndDarkenBrushesStepTowardTheirLevelOnAGreyImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("grey.tif", true);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetContext()->image->buffers[0].depth, 8);
    OptionsSetForeGray(60);
    OptionsSetBackGray(200);
    const std::vector<Point16> ell{{12, 12}, {40, 12}, {40, 30}};
    RunCases(view, {
                       {"lighten", kCmdLighten, 5, ell, BuildUp(200, true)},
                       {"darken", kCmdDarken, 5, ell, BuildUp(60, false)},
                       {"grey paintbrush", kCmdPaintbrush, 4, ell, Fill({60, 60, 60})},
                       {"grey soften", kCmdSmooth, 5, ell, Smooth(false)},
                   });
}

// While a clone stroke runs, a cross of inverted lines marks the point being
// cloned from in the view; the release takes it off and leaves the picture.
TEST_F(PaintingToolsTest, TheCloneSourceCrosshairShowsDuringAStrokeAndGoesAfter)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("cross.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const ViewContext* vc = view->GetContext();
    const Hwnd h = view->hwnd();
    auto window = [vc](int x, int y) {
        return Point16{static_cast<std::int16_t>(x - vc->visible.left), static_cast<std::int16_t>(y - vc->visible.top)};
    };
    ASSERT_NE(ChooseHard(kCmdClone, 5), nullptr);
    // Source (20, 34); the stroke from (14, 10) to (30, 10) clones from 24
    // pixels below and 6 to the right: the cross stands at (36, 34).
    Mouse(h, MsgKind::LButtonDown, window(20, 34), MK_LBUTTON | MK_CONTROL);
    Mouse(h, MsgKind::LButtonUp, window(20, 34), MK_CONTROL);
    Mouse(h, MsgKind::LButtonDown, window(14, 10), MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, window(30, 10), MK_LBUTTON);
    Pump();

    const Img picture = ReadImage(image);
    auto normal = [&](int x, int y) {
        return Rgb8{ScreenGamma(picture.at(x, y, 0)), ScreenGamma(picture.at(x, y, 1)), ScreenGamma(picture.at(x, y, 2))};
    };
    auto inverted = [&](int x, int y) {
        const Rgb8 n = normal(x, y);
        return Rgb8{static_cast<std::uint8_t>(255 - n.r), static_cast<std::uint8_t>(255 - n.g),
                    static_cast<std::uint8_t>(255 - n.b)};
    };
    auto shown = [&](int x, int y) {
        const Point16 p = window(x, y);
        return Shown(h, p.x, p.y);
    };
    // The arms run 7 pixels each way; where they cross, the two inversions cancel.
    const int cx = 36, cy = 34;
    int armPixels = 0;
    for (int d = -7; d <= 7; ++d) {
        if (d == 0)
            continue;
        EXPECT_EQ(shown(cx + d, cy), inverted(cx + d, cy)) << "horizontal arm at " << d;
        EXPECT_EQ(shown(cx, cy + d), inverted(cx, cy + d)) << "vertical arm at " << d;
        armPixels += 2;
    }
    EXPECT_EQ(shown(cx, cy), normal(cx, cy));
    // Beside the arms and past their ends the picture shows.
    for (const Point16 p : {Point16{35, 33}, Point16{37, 35}, Point16{44, 34}, Point16{36, 42}, Point16{28, 34}})
        EXPECT_EQ(shown(p.x, p.y), normal(p.x, p.y)) << p.x << "," << p.y;
    EXPECT_EQ(armPixels, 28);

    // A repaint of the whole view while the stroke runs keeps the cross.
    InvalidateRect(h, nullptr, true);
    Pump();
    EXPECT_EQ(shown(cx + 3, cy), inverted(cx + 3, cy)) << "after a repaint";
    EXPECT_EQ(shown(cx, cy - 5), inverted(cx, cy - 5)) << "after a repaint";

    Mouse(h, MsgKind::LButtonUp, window(30, 10), 0);
    Pump();
    const Img after = ReadImage(image);
    EXPECT_EQ(after, picture) << "the release paints nothing more";
    for (int d = -7; d <= 7; ++d) {
        EXPECT_EQ(shown(cx + d, cy), normal(cx + d, cy)) << "horizontal arm at " << d << " after the stroke";
        EXPECT_EQ(shown(cx, cy + d), normal(cx, cy + d)) << "vertical arm at " << d << " after the stroke";
    }
}

// The region a flood fill from the seed reaches: 4-connected pixels whose
// every channel lies within the tolerance of the seed pixel's.
std::vector<bool> FloodRegion(const Img& im, Point16 seed, int tolerance)
{
    std::vector<bool> in(static_cast<std::size_t>(im.w) * im.h, false);
    auto like = [&](int x, int y) {
        for (int c = 0; c < im.n; ++c)
            if (std::abs(im.at(x, y, c) - im.at(seed.x, seed.y, c)) > tolerance)
                return false;
        return true;
    };
    std::vector<Point16> todo{seed};
    in[static_cast<std::size_t>(seed.y) * im.w + seed.x] = true;
    while (!todo.empty()) {
        const Point16 p = todo.back();
        todo.pop_back();
        const Point16 next[4] = {{static_cast<std::int16_t>(p.x - 1), p.y},
                                 {static_cast<std::int16_t>(p.x + 1), p.y},
                                 {p.x, static_cast<std::int16_t>(p.y - 1)},
                                 {p.x, static_cast<std::int16_t>(p.y + 1)}};
        for (const Point16 q : next) {
            if (q.x < 0 || q.y < 0 || q.x >= im.w || q.y >= im.h)
                continue;
            const std::size_t i = static_cast<std::size_t>(q.y) * im.w + q.x;
            if (!in[i] && like(q.x, q.y)) {
                in[i] = true;
                todo.push_back(q);
            }
        }
    }
    return in;
}

constexpr std::uint32_t kCmdBucket = 33025;


class BucketTest : public PaintingToolsTest {
protected:
    void TearDown() override
    {
        PatternFillResetForTests();
        SelToolResetSettings();
        PaintingToolsTest::TearDown();
    }
    // Starts the program on a picture of the pattern whose journal records.
    VistrlImageMFCView* StartRecording(const std::string& name)
    {
        VistrlImageMFCView* view = StartOn(name);
        return view && RecordJournal(view->GetContext()->image) ? view : nullptr;
    }

    // The one fill entry of the image's journal, or null.
    static const JournalEntry* OnlyFill(const ImageRecord* image)
    {
        const JournalEntry* fill = nullptr;
        for (const JournalEntry* e = image->journal->First(); e; e = e->next)
            if ((e->category & ~kJournalUndoneBit) == kJournalFill) {
                if (fill)
                    return nullptr;
                fill = e;
            }
        return fill;
    }

    // Edit > Undo gives the original back; the entry then replayed (the
    // journal no longer recording) fills as the tool did.
    void UndoThenReplay(ImageRecord* image, const JournalEntry& e, const Img& original, const Img& filled)
    {
        const std::vector<std::byte> payload(e.Payload(), e.Payload() + e.length);
        const std::int16_t parameter = e.parameter;
        const std::uint16_t sub = e.subOperation;
        EXPECT_TRUE(App()->router().Dispatch(kCmdUndo));
        Pump();
        ASSERT_EQ(ReadImage(image), original);
        image->journal->StopRecording();
        EXPECT_EQ(ReplayOperation(image, parameter, kJournalFill, sub, payload), 0);
        EXPECT_EQ(ReadImage(image), filled);
    }

    // Makes the bucket current and sets its panel's tolerance slider and fill
    // list as the user would.
    void ChooseBucket(int tolerance, int listEntry = 0)
    {
        auto* frame = dynamic_cast<CVstlFrame*>(App()->mainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdBucket)), 1);
        const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
        RangeControl(bar, 1142).SetPos(tolerance);
        ASSERT_TRUE(ComboBoxControl(bar, 1135).SetCurSel(listEntry));
    }
    void Click(VistrlImageMFCView* view, Point16 imagePoint)
    {
        const ViewContext* vc = view->GetContext();
        const Point16 at{static_cast<std::int16_t>(imagePoint.x - vc->visible.left),
                         static_cast<std::int16_t>(imagePoint.y - vc->visible.top)};
        Mouse(view->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
        Mouse(view->hwnd(), MsgKind::LButtonUp, at, 0);
        Pump();
    }

    // Clicks the bucket at each point in turn on a picture of the pattern
    // (in colour or grey): the region a flood fill reaches from the pixel
    // (every channel within the panel's tolerance of it) takes the foreground
    // colour, the view shows it, and Edit > Undo gives the picture back.
    void CheckClicks(bool grey, int tolerance, const std::vector<Point16>& clicks)
    {
        const std::string path = files.path() + "/bucket.tif";
        ASSERT_TRUE(grey ? WriteGreyPicture(path, 64, 48) : WritePicture(path, "TIFF", 64, 48));
        CVstlApp& app = Start({path});
        VistrlImageMFCView* view = OpenStarted(app);
        ASSERT_NE(view, nullptr);
        ImageRecord* image = view->GetContext()->image;
        const std::uint8_t fore[4] = {250, 5, 128, 0};
        OptionsSetForeColor(fore);
        OptionsSetForeGray(7);
        ChooseBucket(tolerance);
        const Img original = ReadImage(image);
        const ViewContext* vc = view->GetContext();
        for (const Point16 click : clicks) {
            SCOPED_TRACE(std::to_string(click.x) + "," + std::to_string(click.y));
            const std::vector<bool> region = FloodRegion(original, click, tolerance);
            const Point16 at{static_cast<std::int16_t>(click.x - vc->visible.left),
                             static_cast<std::int16_t>(click.y - vc->visible.top)};
            const Rgb8 before = Shown(view->hwnd(), at.x, at.y);
            Mouse(view->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
            Mouse(view->hwnd(), MsgKind::LButtonUp, at, 0);
            Pump();

            const Img now = ReadImage(image);
            int bad = 0, filled = 0;
            for (int y = 0; y < now.h; ++y)
                for (int x = 0; x < now.w; ++x) {
                    const bool in = region[static_cast<std::size_t>(y) * now.w + x];
                    filled += in;
                    for (int k = 0; k < now.n; ++k) {
                        const int want = in ? (grey ? 7 : fore[k]) : original.at(x, y, k);
                        if (now.at(x, y, k) != want && bad++ == 0)
                            ADD_FAILURE() << "at " << x << "," << y << " channel " << k << ": "
                                          << int(now.at(x, y, k)) << " expected " << want;
                    }
                }
            EXPECT_EQ(bad, 0);
            // The region is neither a single pixel nor the whole picture.
            EXPECT_GT(filled, 4);
            EXPECT_LT(filled, now.w * now.h);
            const Rgb8 shown = Shown(view->hwnd(), at.x, at.y);
            // Grey rows go through the display's own grey ramp.
            if (grey) {
                EXPECT_TRUE(shown.r == shown.g && shown.g == shown.b && shown.r < before.r && shown.r < 32);
            } else {
                EXPECT_EQ(shown, (Rgb8{ScreenGamma(250), ScreenGamma(5), ScreenGamma(128)}));
            }
            EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
            Pump();
            EXPECT_EQ(ReadImage(image), original) << "undone";
        }
    }
};

TEST_F(BucketTest, AClickFillsTheRegionOfLikeColourOnAColourPicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CheckClicks(false, 32, {{20, 15}, {50, 40}, {0, 0}, {63, 47}});
}

TEST_F(BucketTest, TheDefaultForegroundFillsExactBlackShownBlack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        const std::string path = files.path() + (grey ? "/grey.tif" : "/white.tif");
        ASSERT_TRUE(grey ? WriteGreyPicture(path, 64, 48) : WritePlainRgbTiff(path, 64, 48, Rgb8{255, 255, 255}));
        CVstlApp& app = Start({path});
        VistrlImageMFCView* view = OpenStarted(app);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->GetContext()->image->bitsPerPixel, grey ? 8 : 24);
        // The program's own foreground: nothing set by the test.
        ASSERT_EQ(OptionsGetForeGray(), 0);
        ChooseBucket(32);
        Click(view, {20, 15});
        const Img now = ReadImage(view->GetContext()->image);
        for (int k = 0; k < now.n; ++k)
            EXPECT_EQ(now.at(20, 15, k), 0) << k;
        const ViewContext* vc = view->GetContext();
        EXPECT_EQ(Shown(view->hwnd(), 20 - vc->visible.left, 15 - vc->visible.top), (Rgb8{0, 0, 0}));
        TearDown();
        SetUp();
    }
}

TEST_F(BucketTest, ALowerToleranceOnThePanelFillsTheSmallerRegion)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CheckClicks(false, 16, {{20, 15}, {63, 47}, {30, 20}});
}

TEST_F(BucketTest, AClickFillsTheRegionOfLikeGreyOnAGreyPicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CheckClicks(true, 32, {{30, 20}, {5, 44}});
}

// The fill goes into the image's journal with its point in the journal's
// units, and the entry replayed on the unfilled image fills it the same way.
TEST_F(BucketTest, AFillIsJournalledAndReplays)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartRecording("journal.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t fore[4] = {1, 2, 3, 0};
    OptionsSetForeColor(fore);
    ChooseBucket(32);
    const Img original = ReadImage(image);
    const ViewContext* vc = view->GetContext();
    const Point16 at{static_cast<std::int16_t>(20 - vc->visible.left), static_cast<std::int16_t>(15 - vc->visible.top)};
    Mouse(view->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, at, 0);
    Pump();
    const Img filled = ReadImage(image);
    ASSERT_NE(filled, original);

    const JournalEntry* fill = OnlyFill(image);
    ASSERT_NE(fill, nullptr);
    const JournalEntry& e = *fill;
    ASSERT_EQ(e.subOperation, 1);
    ASSERT_EQ(e.length, 18);
    const std::vector<std::byte> payload(e.Payload(), e.Payload() + e.length);
    const auto byte = [&](std::size_t i) { return std::to_integer<int>(payload[i]); };
    EXPECT_EQ(byte(0), 0) << "the region at the point";
    // The wand's settings the region was found with: no edge, hard, then the
    // panel's tolerance below and above for each channel.
    EXPECT_EQ((std::array<int, 8>{byte(10), byte(11), byte(12), byte(13), byte(14), byte(15), byte(16), byte(17)}),
              (std::array<int, 8>{0, 0, 32, 32, 32, 32, 32, 32}));
    EXPECT_EQ(byte(1), 0) << "the solid colour";
    Point16 units{20, 15};
    JournalPointToUnits(*image->journal, &units);
    EXPECT_EQ(byte(2) | byte(3) << 8, units.x);
    EXPECT_EQ(byte(4) | byte(5) << 8, units.y);
    EXPECT_EQ((std::array<int, 3>{byte(6), byte(7), byte(8)}), (std::array<int, 3>{1, 2, 3}));
    // The replay finds the recorded region whatever the wand is set to now.
    SelWandSetTolerance(kSelKindWand, 3);
    UndoThenReplay(image, e, original, filled);
}

// The list's second entry fills the region with the current pattern, tiled
// from the image's origin.
TEST_F(BucketTest, ThePatternEntryFillsTheRegionWithThePatternsTiles)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/pattern.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 64, 48));
    const std::string tile = files.path() + "/tile.bmp";
    const auto tilePixel = [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(40 * x + 1), static_cast<std::uint8_t>(70 * y + 2), 99};
    };
    ASSERT_TRUE(WritePicture(tile, "BMP3", 5, 3, tilePixel));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    // The pattern is chosen through Edit > Choose Pattern; the next choice
    // starts in the folder of this one.
    ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, tile));
    std::string folder;
    ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, tile, &folder));
    EXPECT_EQ(folder, files.path());
    ChooseBucket(32, 1);
    const Img original = ReadImage(image);
    const Point16 click{20, 15};
    const std::vector<bool> region = FloodRegion(original, click, 32);
    Click(view, click);
    const Img now = ReadImage(image);
    int bad = 0, filled = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            const bool in = region[static_cast<std::size_t>(y) * now.w + x];
            filled += in;
            const Rgb8 t = tilePixel(x % 5, y % 3);
            const std::array<int, 3> tiled{t.r, t.g, t.b};
            for (int k = 0; k < 3; ++k) {
                const int want = in ? tiled[static_cast<std::size_t>(k)] : original.at(x, y, k);
                if (now.at(x, y, k) != want && bad++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << " channel " << k << ": " << int(now.at(x, y, k))
                                  << " expected " << want;
            }
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(filled, 4);
    EXPECT_EQ(image->selectionActive, 0) << "the region lent as the selection is given back";
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ReadImage(image), original);
}

// The pattern entry with no pattern chosen yet: the click says so and
// leaves the picture as it was, with no selection and nothing of the region
// it looked for drawn over it; a pattern then chosen through Choose Pattern
// fills the region at the very next click.
TEST_F(BucketTest, WithoutAPatternTheClickSaysSoAndTheNextClickAfterChoosingOneFills)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("nopattern.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(PatternFillCurrent(), nullptr);
    // A region that reaches the picture's edges, where an outline left on
    // it shows longest.
    constexpr int kTolerance = 200;
    ChooseBucket(kTolerance, 1);
    const Img original = ReadImage(image);
    const Point16 click{20, 15};
    // The program's own message box: it stays up a while (the program's
    // timers and idle turns run meanwhile) and is answered with Return. The
    // button goes up while the box has the mouse: that release reaches no
    // window of the program.
    QtMessageSink boxes("Vistrl");
    MessageSink* const previous = MessageSinkSetCurrent(&boxes);
    std::string said;
    auto look = std::make_shared<std::function<void(int)>>();
    *look = [&said, weak = std::weak_ptr<std::function<void(int)>>(look)](int turnsLeft) {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) {
            if (auto again = weak.lock(); again && turnsLeft > 0)
                QTimer::singleShot(10, TestScope(), [again, turnsLeft] { (*again)(turnsLeft - 1); });
            return;
        }
        QTimer::singleShot(700, TestScope(), [&said, box = QPointer<QWidget>(box)] {
            if (!box)
                return;
            for (const QLabel* label : box->findChildren<QLabel*>())
                said += label->text().toStdString();
            QTest::keyClick(box, Qt::Key_Return);
        });
    };
    QTimer::singleShot(0, TestScope(), [look] { (*look)(kPatienceTurns); });
    const ViewContext* vc = view->GetContext();
    Mouse(view->hwnd(), MsgKind::LButtonDown,
          Point16{static_cast<std::int16_t>(click.x - vc->visible.left),
                  static_cast<std::int16_t>(click.y - vc->visible.top)},
          MK_LBUTTON);
    MessageSinkSetCurrent(previous);
    Pump();
    EXPECT_NE(said.find("No pattern has been chosen."), std::string::npos) << said;
    EXPECT_NE(said.find("Choose one with Options > Choose Pattern."), std::string::npos)
        << "where to choose one: " << said;
    EXPECT_EQ(said.find("20107"), std::string::npos) << "a message, not an error code: " << said;
    EXPECT_FALSE(ViewMouseCaptured()) << "the press is over";
    EXPECT_EQ(ReadImage(image), original);
    EXPECT_FALSE(HasSelection(image)) << "the region looked for is no selection";
    EXPECT_EQ(image->selectionActive, 0);
    // The view shows the picture and nothing over it.
    ASSERT_EQ(vc->zoomNumerator, vc->zoomDenominator);
    const Rect16 client = GetClientRect(view->hwnd());
    int drawnOver = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const int ix = x + vc->visible.left, iy = y + vc->visible.top;
            if (ix < 0 || iy < 0 || ix >= original.w || iy >= original.h)
                continue;
            const Rgb8 want{ScreenGamma(original.at(ix, iy, 0)), ScreenGamma(original.at(ix, iy, 1)),
                            ScreenGamma(original.at(ix, iy, 2))};
            drawnOver += !(Shown(view->hwnd(), x, y) == want);
        }
    EXPECT_EQ(drawnOver, 0) << "an outline is left on the picture";

    const std::string tile = files.path() + "/tile.bmp";
    const auto tilePixel = [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(40 * x + 1), static_cast<std::uint8_t>(70 * y + 2), 99};
    };
    ASSERT_TRUE(WritePicture(tile, "BMP3", 5, 3, tilePixel));
    ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, tile));
    Click(view, click);
    const std::vector<bool> region = FloodRegion(original, click, kTolerance);
    const Img now = ReadImage(image);
    int bad = 0, filled = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            const bool in = region[static_cast<std::size_t>(y) * now.w + x];
            filled += in;
            const Rgb8 t = tilePixel(x % 5, y % 3);
            const std::array<int, 3> tiled{t.r, t.g, t.b};
            for (int k = 0; k < 3; ++k)
                bad += now.at(x, y, k) != (in ? tiled[static_cast<std::size_t>(k)] : original.at(x, y, k));
        }
    EXPECT_GT(filled, 4);
    EXPECT_EQ(bad, 0) << "the first click after choosing the pattern fills its region";
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
}

// Choose Pattern's dialog is titled with the command's name, and a photo
// larger than the picture is a pattern like any other: the region takes its
// pixels from the picture's origin on.
TEST_F(BucketTest, ChoosePatternsDialogIsNamedForItAndAPhotoLargerThanThePictureFills)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("under.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::string photo = files.path() + "/photo.tif";
    const auto photoPixel = [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 2), static_cast<std::uint8_t>(x ^ y)};
    };
    ASSERT_TRUE(WritePicture(photo, "TIFF", 250, 130, photoPixel));
    std::string title;
    ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, photo, nullptr, &title));
    EXPECT_EQ(title, "Choose Pattern");
    ChooseBucket(255, 1);
    Click(view, {20, 15});
    const Img now = ReadImage(image);
    int bad = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            const Rgb8 p = photoPixel(x, y);
            const std::array<int, 3> want{p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k)
                if (now.at(x, y, k) != want[static_cast<std::size_t>(k)] && bad++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << " channel " << k << ": " << int(now.at(x, y, k))
                                  << " expected " << want[static_cast<std::size_t>(k)];
        }
    EXPECT_EQ(bad, 0);
}

// On a fresh install Choose Pattern starts in the patterns that ship beside
// the program, and one of them fills the bucket's region.
TEST_F(BucketTest, TheShippedPatternsAreWhereChoosePatternStartsAndFill)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("shipped.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::string shipped = std::string(VISTRL_BINARY_DIR) + "/TILES";
    int patterns = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shipped))
        patterns += entry.path().extension() == ".bmp";
    EXPECT_GE(patterns, 4) << "a few patterns ship";
    std::string folder;
    ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, shipped + "/bricks.bmp", &folder));
    EXPECT_EQ(std::filesystem::path(folder).lexically_normal(), std::filesystem::path(shipped).lexically_normal());
    ChooseBucket(255, 1);
    const Img original = ReadImage(image);
    Click(view, {20, 15});
    const Img now = ReadImage(image);
    // The whole picture (tolerance 255) takes the bricks: red with light mortar.
    int red = 0, mortar = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            red += now.at(x, y, 0) > 140 && now.at(x, y, 1) < 90;
            mortar += now.at(x, y, 0) > 190 && now.at(x, y, 1) > 190;
        }
    EXPECT_GT(red, now.w * now.h / 2);
    EXPECT_GT(mortar, 50);
    EXPECT_FALSE(now == original);
}

// The fill options' colourise bit keeps each pixel's brightness and gives
// it the foreground's colour; the whole-area type fills every pixel.
TEST_F(BucketTest, ColouriseAndTheWholeAreaFollowTheFillOptions)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("colourise.tif");
    ASSERT_NE(view, nullptr);
    CVstlApp& app = *App();
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t fore[4] = {30, 60, 230, 0};
    OptionsSetForeColor(fore);
    ChooseBucket(32);
    const Img original = ReadImage(image);
    const auto luma = [](const Img& im, int x, int y) {
        return 0.299 * im.at(x, y, 0) + 0.587 * im.at(x, y, 1) + 0.114 * im.at(x, y, 2);
    };

    OptionsGet()->fillOptions = 0x10;
    const Point16 click{20, 15};
    const std::vector<bool> region = FloodRegion(original, click, 32);
    Click(view, click);
    Img now = ReadImage(image);
    int coloured = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            if (!region[static_cast<std::size_t>(y) * now.w + x]) {
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(now.at(x, y, k), original.at(x, y, k)) << x << "," << y;
                continue;
            }
            EXPECT_NEAR(luma(now, x, y), luma(original, x, y), 3.0) << x << "," << y;
            // Blue where the brightness leaves room for colour.
            if (luma(original, x, y) > 40 && luma(original, x, y) < 200) {
                EXPECT_GT(now.at(x, y, 2), now.at(x, y, 0)) << x << "," << y;
                ++coloured;
            }
        }
    EXPECT_GT(coloured, 4);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(ReadImage(image), original);

    OptionsGet()->fillOptions = 0x1;
    Click(view, Point16{40, 30});
    now = ReadImage(image);
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(now.at(x, y, k), fore[k]) << x << "," << y;
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ReadImage(image), original);
}

// The panel's button opens the bucket's options dialog; choosing the whole
// area and colourise there makes the next click colourise every pixel, and
// Cancel keeps the options as they were.
TEST_F(BucketTest, TheOptionsDialogChoosesTheWholeAreaAndColourise)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("options.tif");
    ASSERT_NE(view, nullptr);
    CVstlApp& app = *App();
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t fore[4] = {30, 60, 230, 0};
    OptionsSetForeColor(fore);
    ChooseBucket(32);
    OptionsGet()->fillOptions = 0;
    bool opened = false;
    QTimer::singleShot(0, TestScope(), [&opened] {
        const DialogHandle h = BucketOptionsHandle();
        opened = h != 0;
        if (!h)
            return;
        const Hwnd w = DlgGetHwnd(h);
        for (const int id : {kBucketOptWholeArea, kBucketOptColourise}) {
            CheckDlgButton(w, id, BST_CHECKED);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED));
        }
        SendMsg(w, MakeCommand(IDOK, BN_CLICKED));
    });
    EXPECT_TRUE(app.router().Dispatch(kCtlBucketOptions));
    ASSERT_TRUE(opened);
    EXPECT_EQ(OptionsGet()->fillOptions & 0x1F, 0x11u);

    const Img original = ReadImage(image);
    Click(view, Point16{40, 30});
    const Img now = ReadImage(image);
    int coloured = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            const double before = 0.299 * original.at(x, y, 0) + 0.587 * original.at(x, y, 1) +
                                  0.114 * original.at(x, y, 2);
            const double after = 0.299 * now.at(x, y, 0) + 0.587 * now.at(x, y, 1) + 0.114 * now.at(x, y, 2);
            ASSERT_NEAR(after, before, 3.0) << x << "," << y;
            if (before > 40 && before < 200) {
                EXPECT_GT(now.at(x, y, 2), now.at(x, y, 0)) << x << "," << y;
                ++coloured;
            }
        }
    EXPECT_GT(coloured, now.w * now.h / 4);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ReadImage(image), original);

    QTimer::singleShot(0, TestScope(), [] {
        if (const DialogHandle h = BucketOptionsHandle()) {
            const Hwnd w = DlgGetHwnd(h);
            CheckDlgButton(w, kBucketOptColourise, BST_UNCHECKED);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kBucketOptColourise), BN_CLICKED));
            SendMsg(w, MakeCommand(IDCANCEL, BN_CLICKED));
        }
    });
    EXPECT_TRUE(app.router().Dispatch(kCtlBucketOptions));
    EXPECT_EQ(OptionsGet()->fillOptions & 0x1F, 0x11u) << "Cancel changes nothing";
}

// A black and white picture: white, with a black ring (the box from (12, 8)
// to (43, 35), three pixels thick) around a white inside.
bool WriteBlackAndWhitePicture(const std::string& path)
{
    const std::string pbm = path + ".pbm";
    {
        std::ofstream out(pbm, std::ios::binary);
        out << "P1\n64 48\n";
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                const bool box = x >= 12 && x <= 43 && y >= 8 && y <= 35;
                const bool inside = x >= 15 && x <= 40 && y >= 11 && y <= 32;
                out << (box && !inside ? "1 " : "0 ");
            }
            out << "\n";
        }
    }
    const std::string command =
        "convert-im6.q16 '" + pbm + "' -type Bilevel -depth 1 -compress none TIFF:'" + path + "' 2>/dev/null";
    const bool ok = std::system(command.c_str()) == 0;
    std::filesystem::remove(pbm);
    return ok;
}

// On a black and white picture the bucket fills the region it is clicked in
// with black or white, whichever is nearer the foreground colour; the view
// shows it and Edit > Undo gives the picture back.
TEST_F(BucketTest, OnABlackAndWhitePictureTheRegionTakesTheNearerOfBlackAndWhite)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/bilevel.tif";
    ASSERT_TRUE(WriteBlackAndWhitePicture(path));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->buffers[0].depth, 1);
    ChooseBucket(32);
    const Img original = ReadImage(image);
    ASSERT_EQ(original.at(20, 20, 0), 255);
    ASSERT_EQ(original.at(13, 9, 0), 0);
    const ViewContext* vc = view->GetContext();
    const auto shownAt = [&](Point16 p) {
        return Shown(view->hwnd(), p.x - vc->visible.left, p.y - vc->visible.top);
    };
    // White and black as the view shows them before any fill.
    const Rgb8 white = shownAt({20, 20}), black = shownAt({13, 9});
    ASSERT_GT(white.r, 200);
    ASSERT_LT(black.r, 30);
    struct Case {
        const char* what;
        std::array<std::uint8_t, 4> fore;
        std::uint8_t grey;
        Point16 click;
        std::uint8_t want;
    };
    const Case cases[] = {
        {"a dark red inside the ring", {140, 20, 20, 0}, 56, {20, 20}, 0},
        {"a light yellow on the ring", {250, 240, 150, 0}, 232, {13, 9}, 255},
        {"a dark blue outside the ring", {10, 10, 90, 0}, 19, {2, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionsSetForeColor(c.fore);
        OptionsSetForeGray(c.grey);
        const std::vector<bool> region = FloodRegion(original, c.click, 32);
        Click(view, c.click);
        const Img now = ReadImage(image);
        int bad = 0;
        for (int y = 0; y < now.h; ++y)
            for (int x = 0; x < now.w; ++x) {
                const int want = region[static_cast<std::size_t>(y) * now.w + x] ? c.want : original.at(x, y, 0);
                if (now.at(x, y, 0) != want && bad++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << int(now.at(x, y, 0)) << " expected " << want;
            }
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(shownAt(c.click), c.want ? white : black);
        EXPECT_TRUE(image->modified);
        EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
        Pump();
        EXPECT_EQ(ReadImage(image), original) << "undone";
    }
}

constexpr std::uint32_t kCmdFountain = 33026;

// The blend as a user would describe it: 0 at the start, 128 at the
// midpoint's share of the line, 256 at its end and beyond, straight between.
double BlendRatio(double d, double length, int midpoint)
{
    if (d <= 0)
        return 0;
    if (d >= length)
        return 256;
    const double m = length * midpoint / 100.0;
    return d < m ? 128.0 * d / m : 128.0 + 128.0 * (d - m) / (length - m);
}

class FountainTest : public BucketTest {
protected:
    // Makes the fountain current with its panel's type (0 linear, 1 radial),
    // colour model and blend slider.
    void ChooseFountain(int type, int model, int blend)
    {
        auto* frame = dynamic_cast<CVstlFrame*>(App()->mainFrame());
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdFountain)), 1);
        const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
        ASSERT_TRUE(ComboBoxControl(bar, 1133).SetCurSel(type));
        ASSERT_TRUE(ComboBoxControl(bar, 1134).SetCurSel(model));
        RangeControl(bar, 1132).SetPos(blend);
    }
    void DragImage(VistrlImageMFCView* view, Point16 from, Point16 to)
    {
        const ViewContext* vc = view->GetContext();
        const auto window = [&](Point16 p) {
            return Point16{static_cast<std::int16_t>(p.x - vc->visible.left),
                           static_cast<std::int16_t>(p.y - vc->visible.top)};
        };
        const Point16 mid{static_cast<std::int16_t>((from.x + to.x) / 2), static_cast<std::int16_t>((from.y + to.y) / 2)};
        Drag(view, {window(from), window(mid), window(to)});
    }
};

// Linear and radial drags, at two midpoints, against the blend computed
// here; Edit > Undo gives the picture back exactly.
TEST_F(FountainTest, ADragFillsWithTheBlendOfItsKind)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("fountain.tif");
    ASSERT_NE(view, nullptr);
    CVstlApp& app = *App();
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t fore[4] = {250, 10, 0, 0}, back[4] = {0, 90, 250, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    const Img original = ReadImage(image);
    struct Case {
        const char* name;
        int type;
        int blend;
        Point16 from, to;
    };
    const std::vector<Case> cases = {
        {"linear across", 0, 50, {10, 20}, {50, 20}},
        {"linear down, midpoint 25", 0, 25, {30, 5}, {30, 45}},
        {"linear on a slant", 0, 70, {5, 40}, {60, 8}},
        {"radial", 1, 50, {32, 24}, {52, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooseFountain(c.type, 0, c.blend);
        DragImage(view, c.from, c.to);
        const Img now = ReadImage(image);
        const double dx = c.to.x - c.from.x, dy = c.to.y - c.from.y, length = std::hypot(dx, dy);
        int bad = 0;
        for (int y = 0; y < now.h; ++y)
            for (int x = 0; x < now.w; ++x) {
                const double along = c.type == 0 ? ((x - c.from.x) * dx + (y - c.from.y) * dy) / length
                                                 : std::hypot(x - c.from.x, y - c.from.y);
                const double t = BlendRatio(along, length, c.blend) / 256.0;
                for (int k = 0; k < 3; ++k) {
                    const double want = fore[k] + (back[k] - fore[k]) * t;
                    if (std::abs(now.at(x, y, k) - want) > 2.0 && bad++ == 0)
                        ADD_FAILURE() << "at " << x << "," << y << " channel " << k << ": " << int(now.at(x, y, k))
                                      << " expected " << want;
                }
            }
        EXPECT_EQ(bad, 0);
        EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
        Pump();
        ASSERT_EQ(ReadImage(image), original);
    }

    // A drag of no length fills nothing and takes no undo step.
    ChooseFountain(0, 0, 50);
    const int undoBefore = UndoCanUndo(image);
    DragImage(view, {20, 20}, {20, 20});
    EXPECT_EQ(ReadImage(image), original);
    EXPECT_EQ(UndoCanUndo(image), undoBefore);
}

// The fountain panel's "..." button opens the fountain's options dialog on
// the panel's settings; its choices go back into the panel and reach the
// next drag, and Cancel keeps everything as it was.
TEST_F(FountainTest, TheOptionsDialogChoosesTheShapeModelAndMidpointOfTheNextDrag)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("fountain-options.tif");
    ASSERT_NE(view, nullptr);
    CVstlApp& app = *App();
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t fore[4] = {250, 10, 0, 0}, back[4] = {0, 90, 250, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    const Img original = ReadImage(image);
    auto* frame = dynamic_cast<CVstlFrame*>(app.mainFrame());
    ASSERT_NE(frame, nullptr);
    // The panel says linear, hue down, midpoint 50; the dialog shows that.
    ChooseFountain(0, 1, 50);
    struct Shown {
        bool opened = false;
        int linear = -1, hueDown = -1, modelEnabled = -1, midpoint = -1;
        std::string followed, moved;
    } shown;
    QTimer::singleShot(0, TestScope(), [&shown] {
        const DialogHandle h = FountainOptionsHandle();
        shown.opened = h != 0;
        if (!h)
            return;
        const Hwnd w = DlgGetHwnd(h);
        shown.linear = IsDlgButtonChecked(w, kFountainOptLinear);
        shown.hueDown = IsDlgButtonChecked(w, kFountainOptHueDown);
        shown.modelEnabled = IsDlgItemEnabled(w, kFountainOptRgb) ? 1 : 0;
        shown.midpoint = GetDlgItemInt(w, kFountainOptMidpoint);
        for (const int id : {kFountainOptRadial, kFountainOptRgb}) {
            CheckDlgButton(w, id, BST_CHECKED);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED));
        }
        // The slider writes the edit; a typed value moves the slider.
        (void)DlgSetSliderPos(h, kFountainOptMidpointSlider, 0, 30);
        Msg m = MakeMsg(MsgKind::HScroll, static_cast<std::uint32_t>(kFountainOptMidpointSlider), TB_THUMBPOSITION);
        m.value = 30;
        SendMsg(w, m);
        shown.followed = GetDlgItemText(w, kFountainOptMidpoint);
        SetDlgItemInt(w, kFountainOptMidpoint, 70);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kFountainOptMidpoint), EN_CHANGE));
        shown.moved = std::to_string(DlgGetSliderPos(h, kFountainOptMidpointSlider, 0));
        SendMsg(w, MakeCommand(IDOK, BN_CLICKED));
    });
    EXPECT_TRUE(app.router().Dispatch(kCtlBucketOptions));
    ASSERT_TRUE(shown.opened);
    EXPECT_EQ(shown.linear, BST_CHECKED);
    EXPECT_EQ(shown.hueDown, BST_CHECKED);
    EXPECT_EQ(shown.modelEnabled, 1) << "a colour image offers the colour models";
    EXPECT_EQ(shown.midpoint, 50);
    EXPECT_EQ(shown.followed, "30");
    EXPECT_EQ(shown.moved, "70");
    const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
    EXPECT_EQ(ComboBoxControl(bar, 1133).GetCurSel(), 1) << "the panel shows radial";
    EXPECT_EQ(ComboBoxControl(bar, 1134).GetCurSel(), 0) << "the panel shows RGB";
    EXPECT_EQ(RangeControl(bar, 1132).GetPos(), 70);

    // The next drag is a radial RGB blend with its midpoint at 70 %.
    const Point16 from{32, 24}, to{52, 24};
    DragImage(view, from, to);
    const Img now = ReadImage(image);
    int bad = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            const double t = BlendRatio(std::hypot(x - from.x, y - from.y), 20.0, 70) / 256.0;
            for (int k = 0; k < 3; ++k) {
                const double want = fore[k] + (back[k] - fore[k]) * t;
                if (std::abs(now.at(x, y, k) - want) > 2.0 && bad++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << " channel " << k << ": " << int(now.at(x, y, k))
                                  << " expected " << want;
            }
        }
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ReadImage(image), original);

    // Cancel leaves the option record and the panel as they were.
    const std::uint32_t word = OptionsGet()->fillOptions;
    const std::uint8_t blend = OptionsGet()->fillBlend;
    QTimer::singleShot(0, TestScope(), [] {
        if (const DialogHandle h = FountainOptionsHandle()) {
            const Hwnd w = DlgGetHwnd(h);
            CheckDlgButton(w, kFountainOptLinear, BST_CHECKED);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kFountainOptLinear), BN_CLICKED));
            SendMsg(w, MakeCommand(IDCANCEL, BN_CLICKED));
        }
    });
    EXPECT_TRUE(app.router().Dispatch(kCtlBucketOptions));
    EXPECT_EQ(OptionsGet()->fillOptions, word);
    EXPECT_EQ(OptionsGet()->fillBlend, blend);
    EXPECT_EQ(ComboBoxControl(bar, 1133).GetCurSel(), 1);
    EXPECT_EQ(RangeControl(bar, 1132).GetPos(), 70);
}

// On a grey image the fountain's colour models cannot be chosen.
TEST_F(FountainTest, TheOptionsDialogOffersNoColourModelOnAGreyImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/fountain-grey.tif";
    ASSERT_TRUE(WriteGreyPicture(path, 32, 24));
    CVstlApp& app = Start({path});
    ASSERT_NE(OpenStarted(app), nullptr);
    ChooseFountain(0, 0, 50);
    std::vector<int> enabled;
    QTimer::singleShot(0, TestScope(), [&enabled] {
        if (const DialogHandle h = FountainOptionsHandle()) {
            const Hwnd w = DlgGetHwnd(h);
            for (const int id : {kFountainOptRgb, kFountainOptHueDown, kFountainOptHueUp, kFountainOptRadial})
                enabled.push_back(IsDlgItemEnabled(w, id) ? 1 : 0);
            SendMsg(w, MakeCommand(IDCANCEL, BN_CLICKED));
        }
    });
    EXPECT_TRUE(app.router().Dispatch(kCtlBucketOptions));
    EXPECT_EQ(enabled, (std::vector<int>{0, 0, 0, 1}));
}

// The hue models blend round the colour circle: from blue to yellow the
// falling hue passes through green, the rising one through red.
TEST_F(FountainTest, TheHueModelsGoRoundTheirWay)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/hue.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 64, 8));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t blue[4] = {0, 0, 255, 0}, yellow[4] = {255, 255, 0, 0};
    OptionsSetForeColor(blue);
    OptionsSetBackColor(yellow);
    for (const int model : {1, 2}) {
        SCOPED_TRACE(model);
        ChooseFountain(0, model, 50);
        DragImage(view, {0, 4}, {63, 4});
        const Img now = ReadImage(image);
        bool green = false, red = false;
        for (int x = 0; x < 64; ++x) {
            const int r = now.at(x, 4, 0), g = now.at(x, 4, 1), b = now.at(x, 4, 2);
            green = green || (g > 240 && r < 40 && b < 40);
            red = red || (r > 240 && g < 40 && b < 40);
        }
        EXPECT_EQ(green, model == 1);
        EXPECT_EQ(red, model == 2);
        EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
        Pump();
    }
}

// The fountain goes into the journal with its points in the journal's units
// and replays on the unfilled image to the same pixels.
TEST_F(FountainTest, AFountainIsJournalledAndReplays)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartRecording("fjournal.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t fore[4] = {200, 10, 30, 0}, back[4] = {10, 220, 40, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    ChooseFountain(1, 0, 40);
    const Img original = ReadImage(image);
    DragImage(view, {12, 30}, {40, 10});
    const Img filled = ReadImage(image);
    ASSERT_NE(filled, original);

    const JournalEntry* fill = OnlyFill(image);
    ASSERT_NE(fill, nullptr);
    const JournalEntry& e = *fill;
    ASSERT_EQ(e.subOperation, 2);
    ASSERT_EQ(e.length, 20);
    const std::vector<std::byte> payload(e.Payload(), e.Payload() + e.length);
    const auto byte = [&](std::size_t i) { return std::to_integer<int>(payload[i]); };
    EXPECT_EQ(byte(0), 0) << "radial";
    EXPECT_EQ(byte(1), 0) << "RGB";
    EXPECT_EQ(byte(2), 40) << "the midpoint";
    Point16 start{12, 30}, end{40, 10};
    JournalPointToUnits(*image->journal, &start);
    JournalPointToUnits(*image->journal, &end);
    EXPECT_EQ(static_cast<std::int16_t>(byte(4) | byte(5) << 8), start.x);
    EXPECT_EQ(static_cast<std::int16_t>(byte(6) | byte(7) << 8), start.y);
    EXPECT_EQ(static_cast<std::int16_t>(byte(8) | byte(9) << 8), end.x);
    EXPECT_EQ(static_cast<std::int16_t>(byte(10) | byte(11) << 8), end.y);
    EXPECT_EQ((std::array<int, 6>{byte(12), byte(13), byte(14), byte(16), byte(17), byte(18)}),
              (std::array<int, 6>{200, 10, 30, 10, 220, 40}));
    UndoThenReplay(image, e, original, filled);
}

// The whiteout paints back the picture as its file holds it: over a stroke
// of the paintbrush it restores the file's pixels under the brush, as one
// undo step.
TEST_F(PaintingToolsTest, TheWhiteoutPaintsBackThePictureOfTheFile)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/whiteout.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 64, 48));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const Img file = ReadImage(image);
    const std::uint8_t fore[4] = {200, 30, 10, 0};
    OptionsSetForeColor(fore);
    ASSERT_NE(ChooseHard(kCmdPaintbrush, 9), nullptr);
    const ViewContext* vc = view->GetContext();
    auto window = [vc](std::vector<Point16> path) {
        for (Point16& p : path)
            p = Point16{static_cast<std::int16_t>(p.x - vc->visible.left), static_cast<std::int16_t>(p.y - vc->visible.top)};
        return path;
    };
    Drag(view, window({{10, 20}, {50, 20}}));
    const Img painted = ReadImage(image);
    ASSERT_NE(painted, file);

    ASSERT_NE(ChooseHard(kCmdWhiteout, 5), nullptr);
    const std::vector<Point16> across{{30, 10}, {30, 35}};
    Drag(view, window(across));
    Img want = painted;
    for (const Point16& d : DabCentres(across))
        ForDab(d.x, d.y, 5, [&](int x, int y) {
            for (int c = 0; c < 3; ++c)
                want.at(x, y, c) = file.at(x, y, c);
        });
    const Img now = ReadImage(image);
    EXPECT_EQ(now, want);
    EXPECT_NE(now, painted);
    EXPECT_TRUE(messages.shown.empty()) << "no message about a missing saved copy";

    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ReadImage(image), painted) << "the whiteout undone";
}


// ---- the tools without a panel, and the contrast brush ----

std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// A dab that gives every covered byte a value computed from the image before
// the stroke (start) and the image before this dab (now).
DabInk PerByte(std::function<std::uint8_t(const Img& now, const Img& start, int x, int y, int c)> f)
{
    return [f = std::move(f)](const Img& now, const Img& start, Img& out, int cx, int cy, int size) {
        ForDab(cx, cy, size, [&](int x, int y) {
            for (int c = 0; c < out.n; ++c)
                out.at(x, y, c) = f(now, start, x, y, c);
        });
    };
}

// Mid-grey becomes white, black and white become black.
std::uint8_t Fold(int v)
{
    if (v == 0 || v == 255)
        return 0;
    if (v == 127 || v == 128)
        return 255;
    return static_cast<std::uint8_t>(v < 127 ? 2 * v : 510 - 2 * v);
}

// The seven-tap blur of radius 3: weights 2, 16, 45, 64, 45, 16, 2 over 190.
int Blur7(const std::function<int(int)>& at)
{
    return (2 * (at(-3) + at(3)) + 16 * (at(-2) + at(2)) + 45 * (at(-1) + at(1)) + 64 * at(0)) / 190;
}

// The effect brush's blur (and with sharpen, its sharpening) of one dab: the
// rows of the unpainted image blurred across, then each column blurred down
// over the dab's rows with the image as it stands above and below the dab.
DabInk EffectBlur(bool sharpen)
{
    return [sharpen](const Img& now, const Img& start, Img& out, int cx, int cy, int size) {
        const int top = cy - (size - 1) / 2, bottom = cy + size / 2;
        const int left = cx - (size - 1) / 2, right = cx + size / 2;
        for (int c = 0; c < out.n; ++c)
            for (int x = left; x <= right; ++x) {
                auto across = [&](int y) { return Blur7([&](int d) { return start.at(x + d, y, c); }); };
                auto column = [&](int y) { return y >= top && y <= bottom ? across(y) : now.at(x, y, c); };
                for (int y = top; y <= bottom; ++y) {
                    const int b = Blur7([&](int d) { return column(y + d); });
                    const int o = start.at(x, y, c);
                    out.at(x, y, c) = static_cast<std::uint8_t>(sharpen && b != o ? Clamp8((76 * o - 24 * b) / 52) : b);
                }
            }
    };
}

// Strong edges of the unpainted image turn black, weak ones keep their tone,
// flat areas turn white; a pixel this stroke has changed is left alone.
DabInk EffectOutline()
{
    return [](const Img& now, const Img& start, Img& out, int cx, int cy, int size) {
        ForDab(cx, cy, size, [&](int x, int y) {
            if (now.at(x, y, 0) != start.at(x, y, 0))
                return;
            for (int c = 0; c < out.n; ++c) {
                auto s = [&](int dx, int dy) { return int{start.at(x + dx, y + dy, c)}; };
                const int gx = (2 * (s(-1, 0) - s(1, 0)) + (s(-1, -1) - s(1, -1)) + (s(-1, 1) - s(1, 1))) >> 2;
                const int gy = (2 * (s(0, -1) - s(0, 1)) + (s(-1, -1) + s(1, -1)) - (s(-1, 1) + s(1, 1))) >> 2;
                const int e = (gx * gx + gy * gy) / 2;
                out.at(x, y, c) = e > 800 ? 0 : e > 400 ? start.at(x, y, c) : 255;
            }
        });
    };
}

// A dab at least a dab's width or height from the last painted one fills
// itself with the average of the unpainted pixels under it; the first
// stroke after start counts from (0, 0).
DabInk EffectMosaic()
{
    auto last = std::make_shared<Point16>(Point16{0, 0});
    return [last](const Img&, const Img& start, Img& out, int cx, int cy, int size) {
        if (std::abs(cx - last->x) < size && std::abs(cy - last->y) < size)
            return;
        *last = Point16{static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy)};
        for (int c = 0; c < out.n; ++c) {
            int sum = 0;
            ForDab(cx, cy, size, [&](int x, int y) { sum += start.at(x, y, c); });
            ForDab(cx, cy, size, [&](int x, int y) { out.at(x, y, c) = static_cast<std::uint8_t>(sum / (size * size)); });
        }
    };
}

// Every byte of every dab moves by a small offset drawn from the generator
// g = 9353 g + 4097 (16 bits), which starts at 131.
DabInk EffectNoise()
{
    auto g = std::make_shared<unsigned>(131);
    return [g](const Img&, const Img&, Img& out, int cx, int cy, int size) {
        static constexpr int kOffsets[8] = {-3, -2, -1, 0, 0, 1, 2, 3};
        ForDab(cx, cy, size, [&](int x, int y) {
            for (int c = 0; c < out.n; ++c) {
                *g = (*g * 9353 + 4097) & 0xFFFF;
                out.at(x, y, c) = Clamp8(out.at(x, y, c) + kOffsets[*g >> 13]);
            }
        });
    };
}

TEST_F(PaintingToolsTest, EachEffectOfTheEffectBrushPaintsAsItsModelAndUndoGivesThePixelsBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("effects.tif");
    ASSERT_NE(view, nullptr);
    const std::vector<Point16> ell{{12, 12}, {40, 12}, {40, 30}};
    const std::vector<Point16> line{{10, 24}, {50, 24}};
    // The tint takes hue and saturation from the brush colour through the
    // engine's colour model; it has no small model here.
    struct EffectCase {
        int mode;
        ToolCase tool;
    };
    const std::vector<EffectCase> cases = {
        {kBrushEffectLighten, {"lighten one level", 0, 5, ell,
                          PerByte([](const Img& now, const Img&, int x, int y, int c) {
                              return Clamp8(now.at(x, y, c) + 1);
                          })}},
        {kBrushEffectDarken, {"darken one level", 0, 5, ell,
                         PerByte([](const Img& now, const Img&, int x, int y, int c) {
                             return Clamp8(now.at(x, y, c) - 1);
                         })}},
        {kBrushEffectFold, {"fold", 0, 5, ell,
                       PerByte([](const Img&, const Img& start, int x, int y, int c) { return Fold(start.at(x, y, c)); })}},
        {kBrushEffectBlur, {"blur", 0, 5, line, EffectBlur(false)}},
        {kBrushEffectSharpen, {"sharpen", 0, 5, line, EffectBlur(true)}},
        {kBrushEffectEmboss, {"emboss", 0, 5, ell,
                         PerByte([](const Img&, const Img& start, int x, int y, int c) {
                             return Clamp8(start.at(x - 1, y - 1, c) - start.at(x + 1, y + 1, c) + 128);
                         })}},
        {kBrushEffectOutline, {"outline", 0, 5, ell, EffectOutline()}},
        {kBrushEffectMosaic, {"mosaic", 0, 5, ell, EffectMosaic()}},
        {kBrushEffectNoise, {"noise", 0, 5, line, EffectNoise()}},
        {kBrushEffectShift, {"shift", 0, 5, ell,
                        PerByte([](const Img&, const Img& start, int x, int y, int c) {
                            return start.at(x + 1, y + 1, c);
                        })}},
    };
    for (EffectCase c : cases) {
        // Each effect starts from the state of a fresh program: the noise
        // generator and the last mosaic centre.
        EffectBrushResetForTests();
        EffectBrushSetMode(c.mode);
        c.tool.kind = kToolPaintEffect;
        RunCases(view, {c.tool});
    }
}

// The highlight steps every channel toward the foreground; at full weight it
// reaches it in one dab.
// The tint effect gives each pixel under the brush the hue and saturation
// of the brush colour and keeps the brightness (the largest channel) the
// picture had before the stroke; the model is the common hexcone colour
// model, so the program's byte-sized hue may differ by a few levels.
TEST_F(PaintingToolsTest, TheTintEffectTakesTheBrushColourAndKeepsTheBrightness)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("tint.tif");
    ASSERT_NE(view, nullptr);
    CVstlApp& app = *App();
    ImageRecord* image = view->GetContext()->image;
    const Img original = ReadImage(image);
    const std::uint8_t fore[4] = {40, 200, 120, 0};
    OptionsSetForeColor(fore);
    // Hue (0..360) and saturation (0..1) of the brush colour.
    const double r0 = fore[0], g0 = fore[1], b0 = fore[2];
    const double top = std::max({r0, g0, b0}), span = top - std::min({r0, g0, b0});
    const double sat = span / top;
    double hue = top == r0 ? 60.0 * (g0 - b0) / span : top == g0 ? 120.0 + 60.0 * (b0 - r0) / span
                                                                  : 240.0 + 60.0 * (r0 - g0) / span;
    if (hue < 0)
        hue += 360.0;
    auto tinted = [&](double v, int c) {
        const double chroma = v * sat, h = hue / 60.0;
        const double x = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
        const int sector = static_cast<int>(h) % 6;
        const double rgb[6][3] = {{chroma, x, 0}, {x, chroma, 0}, {0, chroma, x},
                                  {0, x, chroma}, {x, 0, chroma}, {chroma, 0, x}};
        return rgb[sector][c] + (v - chroma);
    };
    EffectBrushSetMode(kBrushEffectTint);
    BrushParams* b = ChooseKind(kToolPaintEffect, 5);
    ASSERT_NE(b, nullptr);
    const std::vector<Point16> path2{{12, 12}, {40, 12}, {40, 30}};
    const ViewContext* vc = view->GetContext();
    std::vector<Point16> drag;
    for (const Point16& p : path2)
        drag.push_back(Point16{static_cast<std::int16_t>(p.x - vc->visible.left),
                               static_cast<std::int16_t>(p.y - vc->visible.top)});
    Drag(view, drag);
    const Img now = ReadImage(image);
    std::vector<bool> under(static_cast<std::size_t>(now.w) * now.h, false);
    for (const Point16& d : DabCentres(path2))
        ForDab(d.x, d.y, 5, [&](int x, int y) { under[static_cast<std::size_t>(y) * now.w + x] = true; });
    int bad = 0, painted = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x) {
            const bool in = under[static_cast<std::size_t>(y) * now.w + x];
            painted += in;
            const double v = std::max({original.at(x, y, 0), original.at(x, y, 1), original.at(x, y, 2)});
            for (int c = 0; c < 3; ++c) {
                const double want = in ? tinted(v, c) : original.at(x, y, c);
                if (std::abs(now.at(x, y, c) - want) > (in ? 6.0 : 0.0) && bad++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << " channel " << c << ": " << int(now.at(x, y, c))
                                  << " expected " << want << " (was " << int(original.at(x, y, c)) << ")";
            }
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(painted, 100);
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ReadImage(image), original);
}

TEST_F(PaintingToolsTest, TheHighlightBrushPaintsTheForegroundOnAColourImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("highlight.tif");
    ASSERT_NE(view, nullptr);
    const std::uint8_t fore[4] = {200, 30, 10, 0};
    OptionsSetForeColor(fore);
    ToolCase c{"highlight", 0, 5, {{12, 12}, {40, 12}, {40, 30}}, Fill({200, 30, 10})};
    c.kind = kToolHighlight;
    RunCases(view, {c});
}

TEST_F(PaintingToolsTest, TheHighlightBrushPaintsTheForegroundGreyOnAGreyImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("grey-highlight.tif", true);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetContext()->image->buffers[0].depth, 8);
    OptionsSetForeGray(60);
    ToolCase c{"grey highlight", 0, 5, {{12, 12}, {40, 12}, {40, 30}}, Fill({60, 60, 60})};
    c.kind = kToolHighlight;
    RunCases(view, {c});
}

// The contrast brush maps what each dab covers through a contrast table of
// the strength; its first dab only builds the table, and every later dab
// raises the contrast of what the dab before left.
DabInk ContrastInk(int tonePercent)
{
    auto first = std::make_shared<bool>(true);
    return [first, tonePercent](const Img& now, const Img&, Img& out, int cx, int cy, int size) {
        if (*first) {
            *first = false;
            return;
        }
        const int contrast = tonePercent * 32 / 100;
        const int d = contrast <= 0 ? 4 * contrast + 128 : (contrast + 8) * 16;
        ForDab(cx, cy, size, [&](int x, int y) {
            for (int c = 0; c < out.n; ++c)
                out.at(x, y, c) = Clamp8((((d >> 2) * (now.at(x, y, c) - 127)) >> 5) + 127);
        });
    };
}

TEST_F(PaintingToolsTest, TheContrastBrushRaisesTheContrastDabByDab)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("contrast.tif");
    ASSERT_NE(view, nullptr);
    // What the contrast brush's panel adds at a strength of 60: the tone
    // table mode and a contrast of 2 x 60 - 100 percent.
    auto contrast = [](BrushParams& b) {
        b.blendMode = 5;
        b.flags = kBrushContrastTable;
        b.tonePercent = 20;
    };
    constexpr std::uint32_t kCmdContrast = 33006;
    RunCases(view, {{"contrast", kCmdContrast, 5, {{10, 24}, {20, 24}}, ContrastInk(20), contrast}});
}


// The stamp brush in sample mode: Ctrl+click keeps the dab-sized block of
// pixels around the point (moved inside the image); every dab pixel then
// takes a pick of that block, pixel number (N g) >> 16 of the N pixels in
// row order, g the generator g = 9353 g + 4097 (16 bits) from 0.
DabInk SampleInk(const Img& picture, Point16 at, int size)
{
    std::vector<std::array<std::uint8_t, 3>> block;
    const int left = std::clamp(at.x - size / 2, 0, picture.w - size);
    const int top = std::clamp(at.y - size / 2, 0, picture.h - size);
    for (int y = top; y < top + size; ++y)
        for (int x = left; x < left + size; ++x)
            block.push_back({picture.at(x, y, 0), picture.at(x, y, 1), picture.at(x, y, 2)});
    auto g = std::make_shared<unsigned>(0);
    return [block, g](const Img&, const Img&, Img& out, int cx, int cy, int dab) {
        const auto n = static_cast<unsigned>(block.size());
        ForDab(cx, cy, dab, [&](int x, int y) {
            *g = (*g * 9353 + 4097) & 0xFFFF;
            const auto& pick = block[(n * *g) >> 16];
            for (int c = 0; c < 3; ++c)
                out.at(x, y, c) = pick[static_cast<std::size_t>(c)];
        });
    };
}

TEST_F(PaintingToolsTest, TheStampInSampleModeScattersPicksOfTheSampledPixels)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("stamp.tif");
    ASSERT_NE(view, nullptr);
    const Img picture = ReadImage(view->GetContext()->image);
    SourceInksFree();
    // Sample mode is the stamp's option; taking it rebuilds the brush as
    // the options dialog's OK does, so the Ctrl+click keeps a sample.
    auto sampleMode = [](BrushParams& b) {
        b.modeBits = static_cast<std::uint16_t>(b.modeBits | kModeSampledStamp);
        ToolRebuildBrush();
    };
    ToolCase c{"stamp sample", 0, 5, {{12, 12}, {40, 12}, {40, 30}}, SampleInk(picture, {50, 40}, 5), sampleMode,
               true, Point16{50, 40}};
    c.kind = kToolStamp;
    RunCases(view, {c});
}

TEST_F(PaintingToolsTest, TheStampInSampleModeRefusesAStrokeBeforeASample)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("nosample.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const Img picture = ReadImage(image);
    SourceInksFree();
    BrushParams* b = ChooseKind(kToolStamp, 5);
    ASSERT_NE(b, nullptr);
    b->modeBits = static_cast<std::uint16_t>(b->modeBits | kModeSampledStamp);
    ToolRebuildBrush();
    const ViewContext* vc = view->GetContext();
    std::vector<Point16> drag{{12, 12}, {40, 12}};
    for (Point16& p : drag)
        p = Point16{static_cast<std::int16_t>(p.x - vc->visible.left), static_cast<std::int16_t>(p.y - vc->visible.top)};
    Drag(view, drag);
    EXPECT_EQ(ReadImage(image), picture) << "nothing painted without a sample";
    EXPECT_FALSE(messages.shown.empty()) << "the missing source is told";
}


// The stamp in tile mode paints the 32 x 32 sample its Ctrl+click took
// around a point: each dab is the sample's size, and every pixel it covers
// shows the sample pixel of the tiling's fixed phase, wherever the dab falls
// (the phase is the sample's place, taken from the dab's centre).
TEST_F(PaintingToolsTest, TheStampInTileModePaintsTheSampleItsPickTookInAFixedPhase)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/stamp-tile.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 128, 96));
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const Img picture = ReadImage(image);
    const ViewContext* vc = view->GetContext();
    auto window = [vc](Point16 p) {
        return Point16{static_cast<std::int16_t>(p.x - vc->visible.left),
                       static_cast<std::int16_t>(p.y - vc->visible.top)};
    };
    BrushParams* b = ChooseKind(kToolStamp, 5);
    ASSERT_NE(b, nullptr);
    b->stampSpacing = 0;  // tile mode: one dab at the press and at each move
    ToolRebuildBrush();

    const std::vector<Point16> drag{{50, 40}, {64, 44}, {80, 58}, {96, 62}};
    std::vector<Point16> inWindow;
    for (const Point16& p : drag)
        inWindow.push_back(window(p));
    // No sample yet: the stroke is refused with its message.
    Drag(view, inWindow);
    EXPECT_EQ(ReadImage(image), picture) << "nothing painted without a sample";
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown.back().text.find("pattern sample"), std::string::npos) << messages.shown.back().text;

    ASSERT_NE(image->journal, nullptr);
    image->journal->Init();
    image->journal->SetImage(image);
    // The pick at (20, 22) takes the square from (4, 6) to (36, 38).
    const Point16 pick = window(Point16{20, 22});
    Mouse(view->hwnd(), MsgKind::LButtonDown, pick, MK_LBUTTON | MK_CONTROL);
    Mouse(view->hwnd(), MsgKind::LButtonUp, pick, MK_CONTROL);
    Pump();
    ASSERT_EQ(ReadImage(image), picture) << "the Ctrl+click changed the image";
    const int left = 4, top = 6, side = 32;
    auto tile = [&](int x, int y, int c) {
        const int col = ((x - left + side / 2) % side + side) % side;
        const int row = ((y - top + side / 2) % side + side) % side;
        return picture.at(left + col, top + row, c);
    };
    Img want = picture;
    for (const Point16& d : drag)
        ForDab(d.x, d.y, side, [&](int x, int y) {
            for (int c = 0; c < want.n; ++c)
                want.at(x, y, c) = tile(x, y, c);
        });
    ASSERT_NE(want, picture);

    Drag(view, inWindow);
    const Img now = ReadImage(image);
    int bad = 0;
    for (int y = 0; y < now.h; ++y)
        for (int x = 0; x < now.w; ++x)
            for (int c = 0; c < now.n; ++c)
                if (now.at(x, y, c) != want.at(x, y, c) && bad++ == 0)
                    ADD_FAILURE() << "at " << x << "," << y << " channel " << c << ": " << int(now.at(x, y, c))
                                  << " expected " << int(want.at(x, y, c)) << " (was " << int(picture.at(x, y, c))
                                  << ")";
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(App()->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ReadImage(image), picture) << "undone";

    // The journal keeps the sample point with the stroke: a replay takes the
    // sample there again, whatever sample the views hold, and paints the same.
    std::vector<const JournalEntry*> strokes;
    for (const JournalEntry* e = image->journal->First(); e; e = e->next)
        if ((e->category & ~kJournalUndoneBit) == kJournalBrush)
            strokes.push_back(e);
    ASSERT_EQ(strokes.size(), 1u);
    const std::vector<std::byte> payload(strokes[0]->Payload(), strokes[0]->Payload() + strokes[0]->length);
    const std::int16_t parameter = strokes[0]->parameter, sub = strokes[0]->subOperation;
    image->journal->StopRecording();
    SampleBufferReset();
    EXPECT_EQ(ReplayOperation(image, parameter, kJournalBrush, sub, payload), 0);
    EXPECT_EQ(ReadImage(image), want) << "the replay stamps the same tiles";
}

// The view command that takes the selection's rectangle as the pattern
// sample: a rectangle of at most 32 pixels a side becomes the sample of the
// image's depth, pixel for pixel; a larger one is refused with its message
// and the sample held stays.
TEST_F(PaintingToolsTest, TheSelectionsRectangleBecomesThePatternSampleUpTo32PixelsASide)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("sample.tif");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const Img picture = ReadImage(image);
    ASSERT_EQ(picture.n, 3);
    SampleBufferReset();

    const struct {
        const char* what;
        Rect16 rect;
        bool taken;
    } cases[] = {
        {"a small rectangle", {5, 7, 15, 15}, true},
        {"32 pixels a side", {20, 10, 52, 42}, true},
        {"33 pixels across", {0, 0, 33, 20}, false},
        {"33 pixels down", {1, 2, 11, 35}, false},
    };
    Rect16 held{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.shown.clear();
        // The rectangle a selection leaves in the base buffer.
        image->buffers[0].bounds = c.rect;
        EXPECT_EQ(ImageViewCommand(view->GetContext(), 5200), 0);
        Pump();
        if (c.taken) {
            held = c.rect;
            EXPECT_TRUE(messages.shown.empty());
        } else {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_NE(messages.shown.back().text.find("too large for a pattern sample"), std::string::npos)
                << messages.shown.back().text;
        }
        PatternSampleView sample;
        ASSERT_TRUE(SampleBufferGet(24, &sample));
        ASSERT_EQ(sample.width, held.Width());
        ASSERT_EQ(sample.height, held.Height());
        ASSERT_EQ(sample.bytesPerPixel, 3);
        const auto* pixels = static_cast<const std::uint8_t*>(BlockLock(sample.block));
        ASSERT_NE(pixels, nullptr);
        int wrong = 0;
        for (int y = 0; y < sample.height; ++y)
            for (int x = 0; x < sample.width; ++x)
                for (int k = 0; k < 3; ++k)
                    wrong += pixels[(static_cast<std::size_t>(y) * sample.width + x) * 3 + k] !=
                             picture.at(held.left + x, held.top + y, k);
        BlockUnlock(sample.block);
        EXPECT_EQ(wrong, 0);
    }
    image->buffers[0].bounds = Rect16{0, 0, 64, 48};
    SampleBufferReset();
}

// The user meets the effect brush in a recorded journal: its stroke goes into
// the image's journal with the effect, and replaying the entry paints
// same effect whatever effect is chosen at the time, which it leaves as it was.
TEST_F(PaintingToolsTest, AnEffectStrokeIsJournalledAndReplaysItsOwnEffect)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("effect-journal.tif");
    ASSERT_NE(view, nullptr);
    CVstlApp& app = *App();
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image->journal, nullptr);
    image->journal->Init();
    image->journal->SetImage(image);
    const Img original = ReadImage(image);
    EffectBrushSetMode(kBrushEffectEmboss);
    ASSERT_NE(ChooseKind(kToolPaintEffect, 5), nullptr);
    const ViewContext* vc = view->GetContext();
    std::vector<Point16> drag{{12, 12}, {40, 12}, {40, 30}};
    for (Point16& p : drag)
        p = Point16{static_cast<std::int16_t>(p.x - vc->visible.left), static_cast<std::int16_t>(p.y - vc->visible.top)};
    Drag(view, drag);
    const Img embossed = ReadImage(image);
    ASSERT_NE(embossed, original);

    std::vector<const JournalEntry*> strokes;
    for (const JournalEntry* e = image->journal->First(); e; e = e->next)
        if ((e->category & ~kJournalUndoneBit) == kJournalBrush)
            strokes.push_back(e);
    ASSERT_EQ(strokes.size(), 1u);
    const JournalEntry& e = *strokes[0];
    EXPECT_EQ(e.subOperation, 13) << "the effect brush's own sub-operation";
    const std::vector<std::byte> payload(e.Payload(), e.Payload() + e.length);
    const std::int16_t parameter = e.parameter, sub = e.subOperation;

    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(ReadImage(image), original);
    image->journal->StopRecording();
    EffectBrushSetMode(kBrushEffectFold);
    EXPECT_EQ(ReplayOperation(image, parameter, kJournalBrush, sub, payload), 0);
    // The journal keeps a brush's size as a share of 32 pixels and scales it
    // back to the image's size: on an image under 256 pixels a side the
    // 5-pixel brush (15 %) replays 1 pixel wide.
    Img want = original;
    const DabInk emboss = PerByte([](const Img&, const Img& start, int x, int y, int c) {
        return Clamp8(start.at(x - 1, y - 1, c) - start.at(x + 1, y + 1, c) + 128);
    });
    for (const Point16& d : DabCentres({{12, 12}, {40, 12}, {40, 30}})) {
        Img out = want;
        emboss(want, original, out, d.x, d.y, 1);
        want = std::move(out);
    }
    EXPECT_EQ(ReadImage(image), want) << "the replay embosses along the stroke";
    EXPECT_EQ(EffectBrushMode(), kBrushEffectFold) << "the chosen effect is kept";
}

}  // namespace
}  // namespace image_view_program

}  // namespace painting_test
