// The painting tools in the running program: a drag over an open image with
// a tool of the palette paints what the tool's ink does, Edit > Undo gives
// the image back exactly, and a pen's pressure shapes the stroke.

#include <QCoreApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTimer>

#include <array>
#include <functional>

#include "image_view_fixture.h"
#include "paint/brush_params.h"
#include "paint/ports.h"
#include "paint/tablet_pressure.h"
#include "paint/tool_manager.h"
#include "platform/dialog_box.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/pwindow.h"
#include "store/plane_access.h"
#include "tests/support/test_scope.h"
#include "tools/paint_tool_options.h"

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdPen = 33019;
constexpr std::uint32_t kCmdColorEraser = 33016;

using Pixel = std::array<std::uint8_t, 3>;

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
        app_ = &app;
        EXPECT_TRUE(app.InitInstance());
        Pump();
        if (Documents().size() != 1)
            return nullptr;
        return ViewOf(Documents()[0]);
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
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        if (!frame || !frame->ToolByCommand(command))
            return false;
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
        const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
        if (choice.preset >= 0) {
            ComboBoxControl(bar, 1131).SetCurSel(choice.preset);
            app_->router().Notify(1131, CBN_SELCHANGE);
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

    static void Mouse(Hwnd h, MsgKind kind, Point16 p, std::uint16_t keys)
    {
        SendMsg(h, MakeMouse(kind, p.x, p.y, keys));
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

    // Every pixel of the image as red, green, blue.
    static std::vector<Pixel> Pixels(const ImageRecord* image)
    {
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * 3);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, 7), kStatusOk);
        std::vector<Pixel> out(std::size_t{b.width} * b.height);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
        return out;
    }

    CVstlApp* app_ = nullptr;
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
        GTEST_SKIP() << "ImageMagick is not installed";
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image, nullptr);
    const std::vector<Pixel> original = Pixels(image);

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

        const std::vector<Pixel> now = Pixels(image);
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
        EXPECT_EQ(Pixels(image), original) << c.what << " undone";
    }
}

// The colour eraser's tolerance slider decides which pixels it erases: along
// the stroke, a pixel within the tolerance of the foreground in every channel
// becomes the background, any other stays.
TEST_F(PaintingProgramTest, TheColourErasersToleranceSliderChoosesThePixelsItErases)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = Pixels(image);
    const std::vector<Point16> path = {{5, 20}, {55, 20}};
    const Pixel middle = original[std::size_t(20) * 60 + 30];
    const std::uint8_t fore[4] = {middle[0], middle[1], middle[2], 0}, back[4] = {1, 2, 3, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    for (int tolerance : {0, 40, 255}) {
        SCOPED_TRACE(tolerance);
        ASSERT_TRUE(Choose(kCmdColorEraser, {-1, 1, 3}));
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        RangeControl(FrameDialogBarPanel(frame->frame(), kToolOptionBarId), 1142).SetPos(tolerance);
        Drag(view, path);
        const std::vector<Pixel> now = Pixels(image);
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
        ASSERT_EQ(Pixels(image), original);
    }
}

// The panel's Options button opens the tool's options dialog; choosing to
// keep the lighter pixels there makes a black stroke leave the picture as it
// was, while the same stroke without it paints black.
TEST_F(PaintingProgramTest, TheOptionsDialogsLayerModeChangesWhatAStrokePaints)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = Pixels(image);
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
    EXPECT_EQ(Pixels(image), original);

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
    EXPECT_EQ(Pixels(image)[std::size_t(20) * 60 + 30], (Pixel{0, 0, 0}));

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
        GTEST_SKIP() << "ImageMagick is not installed";
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 60, 44);
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<CVstlFrame*>(app.mainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(32996)), 1);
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

// A synthetic pen stroke whose pressure rises paints dabs that grow darker
// along it; the same drag with the mouse (no pressure) paints them all at
// full strength.
TEST_F(PaintingProgramTest, APenStrokeWithRisingPressurePaintsRisingStrength)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    CVstlApp& app = Start({files.path() + "/paint.tif"});
    VistrlImageMFCView* view = Open(app, 80, 30);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t black[4] = {0, 0, 0, 0};
    OptionsSetForeColor(black);
    QWidget* widget = PWindow::FromHwnd(view->hwnd());
    ASSERT_NE(widget, nullptr);
    const std::vector<Pixel> original = Pixels(image);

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

    const std::vector<Pixel> pen1 = Pixels(image);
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
    ASSERT_EQ(Pixels(image), original);
    pressureBrush();
    std::vector<Point16> path;
    for (int x = 10; x <= 70; ++x)
        path.push_back({static_cast<std::int16_t>(x), 15});
    Drag(view, path);
    const std::vector<Pixel> mouse = Pixels(image);
    for (int x = 15; x <= 70; x += 5)
        EXPECT_EQ(mouse[15 * 80 + x], (Pixel{0, 0, 0})) << x;
}

}  // namespace
}  // namespace image_view_program
