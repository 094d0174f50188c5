// The shape tools in the running program: a drag (or clicks) with each tool
// over an open image shows an inverted rubber band, then draws the shape with
// its panel's settings and the current colours, as one undo step.

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "document/image_record.h"
#include "formats/format_codes.h"
#include "tests/shell/app/image_view_fixture.h"
#include "paint/drawing_panels.h"
#include "platform/dialog_box.h"
#include "platform/qt/pwindow.h"
#include "shell/round_rect_tool.h"
#include "shell/shape_tools.h"
#include "store/plane_access.h"
#include "tools/drag_tracker.h"
#include "tools/pattern_fill.h"

namespace shape_tools_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRegPoly = 33030;
constexpr std::uint32_t kCmdPolygon = 33031;
constexpr std::uint32_t kCmdLine = 33032;
constexpr std::uint32_t kCmdCurve = 33033;
constexpr std::uint32_t kCmdRectangle = 33027;
constexpr std::uint32_t kCmdEllipse = 33029;
constexpr int kWidth = 120, kHeight = 90;

constexpr Pixel kFore{20, 200, 40};
constexpr Pixel kBack{230, 30, 120};

Rgb8 Inverted(Rgb8 under)
{
    return Rgb8{static_cast<std::uint8_t>(255 - ScreenGamma(under.r)),
                static_cast<std::uint8_t>(255 - ScreenGamma(under.g)),
                static_cast<std::uint8_t>(255 - ScreenGamma(under.b))};
}

// How far the centre of a pixel lies inside a shape (negative: outside), in pixels.
using InsideFn = std::function<double(double px, double py)>;

// Inside a line of a width along a segment, pixel centres at +0.5.
InsideFn AlongSegment(double x0, double y0, double x1, double y1, double width)
{
    return [=](double px, double py) {
        const double dx = x1 - x0, dy = y1 - y0;
        const double len2 = dx * dx + dy * dy;
        const double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0.0;
        const double ex = px - (x0 + t * dx), ey = py - (y0 + t * dy);
        return width / 2 - std::sqrt(ex * ex + ey * ey);
    };
}

class ShapeToolsProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // The wiring gives the drag trackers the views' inverting drawing.
        ASSERT_EQ(DragTrackerSurface(), ViewDragFeedbackSurface());
    }
    void TearDown() override
    {
        (void)ShapeToolCancel();
        PatternFillResetForTests();
        ProgramFixture::TearDown();
    }

    // Opens a picture and keeps its view, image, window and first pixels.
    void Open()
    {
        ASSERT_TRUE(HaveImageMagick());
        const std::string path = files.path() + "/shapes.tif";
        ASSERT_TRUE(WritePicture(path, "TIFF", kWidth, kHeight));
        app_ = &Start({path});
        ASSERT_TRUE(app_->InitInstance());
        Pump();
        ASSERT_EQ(Documents().size(), 1u);
        Use(ViewOf(Documents()[0]));
        SetColours();
    }

    // The view the mouse goes to and whose image is checked.
    void Use(VistrlImageMFCView* view)
    {
        view_ = view;
        ASSERT_NE(view_, nullptr);
        image_ = view_->GetContext()->image;
        ASSERT_NE(image_, nullptr);
        const ViewContext* vc = view_->GetContext();
        ASSERT_EQ(vc->zoomNumerator, vc->zoomDenominator);
        ox_ = vc->visible.left;
        oy_ = vc->visible.top;
        h_ = view_->hwnd();
        original_ = Pixels();
    }

    static void SetColours()
    {
        const std::uint8_t fore[4] = {kFore[0], kFore[1], kFore[2], 0}, back[4] = {kBack[0], kBack[1], kBack[2], 0};
        OptionsSetForeColor(fore);
        OptionsSetBackColor(back);
    }

    // Chooses the tool; its panel writes its settings at the next press.
    void Choose(std::uint32_t command, const char* width = nullptr, int modeButton = 0)
    {
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        ASSERT_NE(frame, nullptr);
        // As a click on the palette does: the tool before is put away first.
        if (PaletteTool* before = frame->paletteBar()->GetCurrentTool())
            before->Deactivate();
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(command)), 1);
        const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
        if (width) {
            ASSERT_TRUE(SetDlgItemText(bar, kCtlShapeWidthEdit, width));
        }
        if (modeButton)
            SendMsg(bar, MakeCommand(modeButton, BN_CLICKED));
    }

    // Window point of an image point.
    Point16 W(int x, int y) const
    {
        return Point16{static_cast<std::int16_t>(x - ox_), static_cast<std::int16_t>(y - oy_)};
    }
    void Mouse(MsgKind kind, Point16 p, std::uint16_t keys) { ProgramFixture::Mouse(h_, kind, p, keys); }
    void Press(Point16 p, std::uint16_t keys = 0) { Mouse(MsgKind::LButtonDown, p, MK_LBUTTON | keys); }
    void Move(Point16 p, std::uint16_t keys = 0) { Mouse(MsgKind::MouseMove, p, MK_LBUTTON | keys); }
    void Release(Point16 p, std::uint16_t keys = 0)
    {
        Mouse(MsgKind::LButtonUp, p, keys);
        Pump();
    }
    void Click(Point16 p)
    {
        Press(p);
        Release(p);
    }

    std::vector<Pixel> Pixels() const { return ProgramFixture::ImagePixels(image_); }
    Pixel At(const std::vector<Pixel>& p, int x, int y) const { return p[static_cast<std::size_t>(y) * kWidth + x]; }

    // Pixels at least `band` inside the shape have the colour, those at least
    // `band` outside are unchanged, and those between lie between the two.
    // Answers how many were inside and how many outside.
    std::pair<int, int> ExpectShape(const InsideFn& inside, Pixel colour, double band, const char* what)
    {
        const std::vector<Pixel> now = Pixels();
        int bad = 0, in = 0, out = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double d = inside(x + 0.5, y + 0.5);
                const Pixel was = At(original_, x, y), is = At(now, x, y);
                bool ok = true;
                if (d >= band) {
                    ok = is == colour;
                    ++in;
                } else if (d <= -band) {
                    ok = is == was;
                    ++out;
                } else {
                    for (int c = 0; c < 3; ++c)
                        ok = ok && is[c] >= std::min(was[c], colour[c]) && is[c] <= std::max(was[c], colour[c]);
                }
                if (!ok && bad++ == 0)
                    ADD_FAILURE() << what << ": at " << x << "," << y << " (" << d << " inside): " << int(is[0])
                                  << "," << int(is[1]) << "," << int(is[2]);
            }
        EXPECT_EQ(bad, 0) << what;
        return {in, out};
    }

    void ExpectOneUndoStepBack()
    {
        EXPECT_EQ(image_->modified, 1);
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        EXPECT_EQ(Pixels(), original_);
    }

    // The screen at an image point, and the inverse of the picture there.
    Rgb8 ShownAt(int x, int y) const { return Shown(h_, x - ox_, y - oy_); }
    static Rgb8 InvertedPicture(int x, int y) { return Inverted(PatternPixel(x, y)); }

    CVstlApp* app_ = nullptr;
    VistrlImageMFCView* view_ = nullptr;
    ImageRecord* image_ = nullptr;
    Hwnd h_{};
    int ox_ = 0, oy_ = 0;
    std::vector<Pixel> original_;
};

TEST_F(ShapeToolsProgramTest, TheRectangleDrawsItsFilledBoxFromCornerToCornerAndUndoTakesItBack)
{
    Open();
    Choose(kCmdRectangle, "3", kCtlModeFillOnly);
    Press(W(90, 70));
    Move(W(50, 40));
    Move(W(15, 12));
    // The inverted rectangle follows the drag: the middle of its top side.
    EXPECT_EQ(ShownAt(50, 12), InvertedPicture(50, 12));
    // A repaint of the window meanwhile keeps it there, and nothing else.
    InvalidateRect(h_, nullptr, true);
    Pump();
    EXPECT_EQ(ShownAt(50, 12), InvertedPicture(50, 12));
    EXPECT_EQ(ShownAt(50, 40), (Rgb8{ScreenGamma(PatternPixel(50, 40).r), ScreenGamma(PatternPixel(50, 40).g),
                                     ScreenGamma(PatternPixel(50, 40).b)}));
    Release(W(15, 12));
    EXPECT_FALSE(ShapeToolIsActive());
    // The press made the panel write its settings: width 3, fill, no outline, plain.
    EXPECT_EQ((OptionsGet()->curveRectOptions >> 12) & 0x1FFF, 3u | 1u << 8);
    const auto [in, out] = ExpectShape(
        [](double px, double py) { return std::min({px - 15, 91 - px, py - 12, 71 - py}); }, kBack, 1.0,
        "rectangle");
    EXPECT_GT(in, 2000);
    EXPECT_GT(out, 4000);
    // The view shows the new pixels.
    EXPECT_EQ(ShownAt(50, 40), (Rgb8{ScreenGamma(kBack[0]), ScreenGamma(kBack[1]), ScreenGamma(kBack[2])}));
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, ShiftMakesTheRectangleASquare)
{
    Open();
    Choose(kCmdRectangle, "1", kCtlModeFillOnly);
    Press(W(20, 60));
    Move(W(70, 40), MK_SHIFT);
    Release(W(70, 40), MK_SHIFT);
    // dx 50, dy -20: a 20-pixel square toward the upper right.
    ExpectShape([](double px, double py) { return std::min({px - 20, 41 - px, py - 40, 61 - py}); }, kBack, 1.0,
                "square");
}

TEST_F(ShapeToolsProgramTest, APatternRectangleWithoutAPatternSaysSoAndLeavesTheImageAndItsUndoAlone)
{
    Open();
    ASSERT_EQ(PatternFillCurrent(), nullptr);
    // A plain rectangle first, so that the undo below shows which step it takes back.
    Choose(kCmdRectangle, "2", kCtlModeFillOnly);
    Press(W(10, 10));
    Move(W(30, 30));
    Release(W(30, 30));
    const std::vector<Pixel> first = Pixels();
    ASSERT_NE(first, original_);
    image_->modified = 0;
    // The fifth preset tiles the pattern over the fill.
    const Hwnd bar = FrameDialogBarPanel(dynamic_cast<CVstlFrame*>(app_->mainFrame())->frame(), kToolOptionBarId);
    ASSERT_TRUE(ComboBoxControl(bar, kCtlDrawPresetList).SetCurSel(4));
    SendMsg(bar, MakeCommand(kCtlDrawPresetList, CBN_SELCHANGE));
    SendMsg(bar, MakeCommand(kCtlModeFillOutline, BN_CLICKED));
    const std::size_t boxes = messages.shown.size();
    Press(W(50, 40));
    Move(W(90, 80));
    Release(W(90, 80));
    EXPECT_EQ((OptionsGet()->curveRectOptions >> 22) & 7, 4u);
    ASSERT_EQ(messages.shown.size(), boxes + 1);
    EXPECT_EQ(messages.shown.back().text, "No pattern has been chosen. Choose one with Options > Choose Pattern.");
    EXPECT_EQ(Pixels(), first);
    EXPECT_EQ(image_->modified, 0);
    // No empty step was taken: one undo takes the plain rectangle back.
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(Pixels(), original_);
}

TEST_F(ShapeToolsProgramTest, ThePatternPresetsTileTheChosenPatternOverTheRectangleAndAlongTheLine)
{
    Open();
    constexpr Rgb8 kTile{9, 99, 199};
    const Pixel tile{kTile.r, kTile.g, kTile.b};
    // A one-colour pattern, chosen through Edit > Choose Pattern.
    const std::string solid = files.path() + "/solid.bmp";
    ASSERT_TRUE(WritePicture(solid, "BMP3", 4, 4, [](int, int) { return kTile; }));
    ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, solid));
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);

    // The rectangle's fifth preset, filled without an outline.
    Choose(kCmdRectangle);
    // Each tool shows its own panel in the bar.
    Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
    ASSERT_TRUE(ComboBoxControl(bar, kCtlDrawPresetList).SetCurSel(4));
    SendMsg(bar, MakeCommand(kCtlDrawPresetList, CBN_SELCHANGE));
    SendMsg(bar, MakeCommand(kCtlModeFillOnly, BN_CLICKED));
    Press(W(10, 10));
    Move(W(40, 30));
    Release(W(40, 30));
    std::vector<Pixel> now = Pixels();
    for (auto [x, y] : {std::pair{10, 10}, std::pair{25, 20}, std::pair{40, 30}})
        EXPECT_EQ(At(now, x, y), tile) << x << "," << y;
    for (auto [x, y] : {std::pair{9, 20}, std::pair{41, 20}, std::pair{25, 9}, std::pair{25, 31}})
        EXPECT_EQ(At(now, x, y), At(original_, x, y)) << x << "," << y;
    ExpectOneUndoStepBack();

    // The line's second preset stamps the pattern from every point of the line.
    Choose(kCmdLine);
    bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
    ASSERT_TRUE(ComboBoxControl(bar, kCtlDrawPresetList).SetCurSel(1));
    SendMsg(bar, MakeCommand(kCtlDrawPresetList, CBN_SELCHANGE));
    ASSERT_TRUE(SetDlgItemText(bar, kCtlLineSpacingEdit, "0"));
    Press(W(20, 60));
    Move(W(100, 60));
    Release(W(100, 60));
    EXPECT_EQ(OptionsGet()->lineOptions >> 12 & 1, 1u);
    now = Pixels();
    for (auto [x, y] : {std::pair{20, 60}, std::pair{60, 61}, std::pair{103, 63}})
        EXPECT_EQ(At(now, x, y), tile) << x << "," << y;
    for (auto [x, y] : {std::pair{60, 58}, std::pair{60, 65}, std::pair{19, 60}})
        EXPECT_EQ(At(now, x, y), At(original_, x, y)) << x << "," << y;
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, TheBlendAcrossPresetRunsFromTheBackgroundToTheForegroundColourLeftToRight)
{
    Open();
    Choose(kCmdRectangle);
    const Hwnd bar = FrameDialogBarPanel(dynamic_cast<CVstlFrame*>(app_->mainFrame())->frame(), kToolOptionBarId);
    ASSERT_TRUE(ComboBoxControl(bar, kCtlDrawPresetList).SetCurSel(1));
    SendMsg(bar, MakeCommand(kCtlDrawPresetList, CBN_SELCHANGE));
    SendMsg(bar, MakeCommand(kCtlModeFillOnly, BN_CLICKED));
    Press(W(10, 20));
    Move(W(110, 60));
    Release(W(110, 60));
    const std::vector<Pixel> now = Pixels();
    // Along the middle row the green falls from the background's 30 towards
    // the foreground's 200 steadily, never back.
    int previous = -1;
    for (int x = 12; x <= 108; ++x) {
        const Pixel p = At(now, x, 40);
        EXPECT_GE(p[1], previous) << x;
        previous = p[1];
    }
    EXPECT_LE(At(now, 12, 40)[1], 40);
    EXPECT_GE(At(now, 108, 40)[1], 185);
    // Each column is one colour from top to bottom.
    for (int x : {20, 60, 100})
        EXPECT_EQ(At(now, x, 25), At(now, x, 55)) << x;
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, TheLineToolDrawsHorizontalAndVerticalLinesOfItsWidthInTheForegroundColour)
{
    Open();
    Choose(kCmdLine, "5");
    struct Case {
        const char* what;
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {"horizontal", 20, 30, 100, 30},
        {"vertical", 60, 10, 60, 80},
    };
    for (const Case& c : cases) {
        Press(W(c.x0, c.y0));
        Move(W((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2));
        Move(W(c.x1, c.y1));
        // The inverted line shows half way.
        const int mx = (c.x0 + c.x1) / 2, my = (c.y0 + c.y1) / 2;
        EXPECT_EQ(ShownAt(mx, my), InvertedPicture(mx, my)) << c.what;
        Release(W(c.x1, c.y1));
        // The line tool stays current for the next line.
        EXPECT_TRUE(ShapeToolIsActive()) << c.what;
        EXPECT_EQ(OptionsGet()->lineOptions & 0xFF, 5u) << c.what;
        const auto [in, out] =
            ExpectShape(AlongSegment(c.x0 + 0.5, c.y0 + 0.5, c.x1 + 0.5, c.y1 + 0.5, 5), kFore, 1.5, c.what);
        EXPECT_GT(in, 150) << c.what;
        ExpectOneUndoStepBack();
    }
}

TEST_F(ShapeToolsProgramTest, WithCtrlTheNextLineGoesOnFromTheEndOfTheLast)
{
    Open();
    Choose(kCmdLine, "5");
    Press(W(10, 20));
    Move(W(60, 20));
    Release(W(60, 20));
    // Pressed at (100, 80) with Ctrl, the line starts where the last ended.
    Press(W(100, 80), MK_CONTROL);
    Move(W(60, 80), MK_CONTROL);
    Release(W(60, 80), MK_CONTROL);
    const std::vector<Pixel> now = Pixels();
    EXPECT_EQ(At(now, 35, 20), kFore);
    EXPECT_EQ(At(now, 60, 50), kFore);
    // Nothing runs from the press point.
    EXPECT_EQ(At(now, 80, 80), At(original_, 80, 80));
    // Two lines, two undo steps.
    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(At(Pixels(), 60, 50), At(original_, 60, 50));
    EXPECT_EQ(At(Pixels(), 35, 20), kFore);
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, TheEllipseFillsTheBoxAroundThePressPointAndStaysForTheNextDrag)
{
    Open();
    Choose(kCmdEllipse, "2", kCtlModeFillOnly);
    Press(W(60, 45));
    Move(W(80, 55));
    Move(W(95, 70));
    // The inverted ellipse passes through the middle of its box's right side.
    bool inverted = false;
    for (int x = 93; x <= 96 && !inverted; ++x)
        inverted = ShownAt(x, 45) == InvertedPicture(x, 45);
    EXPECT_TRUE(inverted);
    Release(W(95, 70));
    EXPECT_TRUE(ShapeToolIsActive());
    // The box from 60 - 35 to 60 + 35 and from 45 - 25 to 45 + 25, edges included.
    const double cx = 60.5, cy = 45.5, a = 35.5, b = 25.5;
    const auto [in, out] = ExpectShape(
        [=](double px, double py) {
            const double nx = (px - cx) / a, ny = (py - cy) / b;
            return (1 - std::sqrt(nx * nx + ny * ny)) * std::min(a, b);
        },
        kBack, 1.5, "ellipse");
    EXPECT_GT(in, 2000);
    EXPECT_GT(out, 3000);
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, ThePolygonTakesACornerAtEachClickAndIsDrawnAtTheDoubleClick)
{
    Open();
    Choose(kCmdPolygon, "2", kCtlModeFillOnly);
    Click(W(20, 20));
    Press(W(100, 20));
    Move(W(100, 20));
    // The edge being placed shows inverted.
    EXPECT_EQ(ShownAt(60, 20), InvertedPicture(60, 20));
    Release(W(100, 20));
    Click(W(60, 80));
    EXPECT_TRUE(ShapeToolIsActive());
    EXPECT_EQ(Pixels(), original_);
    Mouse(MsgKind::LButtonDblClk, W(60, 80), MK_LBUTTON);
    Release(W(60, 80));
    EXPECT_FALSE(ShapeToolIsActive());
    const std::vector<Pixel> now = Pixels();
    // Well inside the triangle the fill; well outside the picture.
    for (auto [x, y] : {std::pair{60, 40}, std::pair{40, 30}, std::pair{80, 30}, std::pair{60, 70}})
        EXPECT_EQ(At(now, x, y), kBack) << x << "," << y;
    for (auto [x, y] : {std::pair{20, 60}, std::pair{100, 60}, std::pair{60, 15}, std::pair{10, 10}})
        EXPECT_EQ(At(now, x, y), At(original_, x, y)) << x << "," << y;
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, TheRegularPolygonIsDrawnAroundThePressPoint)
{
    Open();
    Choose(kCmdRegPoly, "2", kCtlModeFillOnly);
    Press(W(60, 45));
    Move(W(90, 45));
    Release(W(90, 45));
    const std::vector<Pixel> now = Pixels();
    // Three sides by default: corners at (90, 45), (45, 71) and (45, 19).
    for (auto [x, y] : {std::pair{60, 45}, std::pair{50, 30}, std::pair{50, 60}, std::pair{80, 45}})
        EXPECT_EQ(At(now, x, y), kBack) << x << "," << y;
    for (auto [x, y] : {std::pair{35, 45}, std::pair{80, 25}, std::pair{80, 65}, std::pair{95, 45}})
        EXPECT_EQ(At(now, x, y), At(original_, x, y)) << x << "," << y;
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, TheCurveBendsByItsHandleAndIsDrawnAtAPressAwayFromIt)
{
    Open();
    Choose(kCmdCurve, "5");
    Press(W(20, 60));
    Move(W(100, 60));
    Release(W(100, 60));
    // A curve waits on the window; nothing is drawn yet.
    EXPECT_EQ(Pixels(), original_);
    // The second control point (at 73, 60) is dragged 40 pixels up.
    Press(W(73, 60));
    Move(W(73, 20));
    Release(W(73, 20));
    EXPECT_EQ(Pixels(), original_);
    // A press away from the handles draws the curve and starts a new line.
    Press(W(10, 10));
    Release(W(10, 10));
    const std::vector<Pixel> now = Pixels();
    // The curve through (20, 60), (46, 60), (73, 20), (100, 60) runs highest
    // near x = 70, at y = 60 - 0.444 x 40 ~ 42: the straight line's middle
    // stays, the bent curve's top is painted.
    EXPECT_EQ(At(now, 60, 60), At(original_, 60, 60));
    bool painted = false;
    for (int y = 40; y <= 45 && !painted; ++y)
        painted = At(now, 68, y) == kFore;
    EXPECT_TRUE(painted);
    // The ends are on the curve.
    EXPECT_EQ(At(now, 22, 60), kFore);
    EXPECT_EQ(At(now, 98, 60), kFore);
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, APressInAnotherViewDropsThePolygonStartedInTheFirst)
{
    ASSERT_TRUE(HaveImageMagick());
    const std::string a = files.path() + "/a.tif", b = files.path() + "/b.tif";
    ASSERT_TRUE(WritePicture(a, "TIFF", kWidth, kHeight));
    ASSERT_TRUE(WritePicture(b, "TIFF", kWidth, kHeight));
    app_ = &Start({a, b});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    SetColours();
    Use(ViewOf(Documents()[0]));
    ImageRecord* firstImage = image_;
    const Hwnd firstWindow = h_;
    const std::vector<Pixel> firstPixels = original_;
    const int fx = ox_, fy = oy_;
    Choose(kCmdPolygon, "2", kCtlModeFillOnly);
    Click(W(20, 20));
    Click(W(100, 20));
    // The first edge shows inverted in the first view.
    EXPECT_EQ(ShownAt(60, 20), InvertedPicture(60, 20));

    Use(ViewOf(Documents()[1]));
    Click(W(20, 20));
    // The first view's polygon is gone, edge and all.
    const Rgb8 picture = PatternPixel(60, 20);
    EXPECT_EQ(Shown(firstWindow, 60 - fx, 20 - fy),
              (Rgb8{ScreenGamma(picture.r), ScreenGamma(picture.g), ScreenGamma(picture.b)}));
    // The second view's polygon starts at its own first click.
    Click(W(100, 20));
    Click(W(60, 80));
    Mouse(MsgKind::LButtonDblClk, W(60, 80), MK_LBUTTON);
    Release(W(60, 80));
    EXPECT_FALSE(ShapeToolIsActive());
    EXPECT_EQ(At(Pixels(), 60, 40), kBack);
    EXPECT_EQ(image_->modified, 1);
    image_ = firstImage;
    EXPECT_EQ(Pixels(), firstPixels);
    EXPECT_EQ(firstImage->modified, 0);
}

TEST_F(ShapeToolsProgramTest, ClosingTheViewOfTheLineToolDropsItAndTheOtherViewDrawsOn)
{
    ASSERT_TRUE(HaveImageMagick());
    const std::string a = files.path() + "/a.tif", b = files.path() + "/b.tif";
    ASSERT_TRUE(WritePicture(a, "TIFF", kWidth, kHeight));
    ASSERT_TRUE(WritePicture(b, "TIFF", kWidth, kHeight));
    app_ = &Start({a, b});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    SetColours();
    Document* first = Documents()[0];
    Use(ViewOf(first));
    Choose(kCmdLine, "5");
    Press(W(20, 30));
    Move(W(100, 30));
    Release(W(100, 30));
    // The line tool stays for the next line, in that view.
    ASSERT_TRUE(ShapeToolIsActive());
    first->OnCloseDocument();
    // The closed view goes at the event loop's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_FALSE(ShapeToolIsActive());
    Use(ViewOf(Documents()[0]));
    Press(W(20, 30));
    Move(W(100, 30));
    Release(W(100, 30));
    EXPECT_EQ(At(Pixels(), 60, 30), kFore);
    ExpectOneUndoStepBack();
}

TEST_F(ShapeToolsProgramTest, AStraightCurveIsItsLineAndChoosingAnotherToolPutsAWaitingCurveIn)
{
    Open();
    Choose(kCmdCurve, "5");
    Press(W(20, 45));
    Move(W(100, 45));
    Release(W(100, 45));
    EXPECT_TRUE(ShapeToolIsActive());
    EXPECT_EQ(Pixels(), original_);
    Choose(kCmdRectangle);
    EXPECT_FALSE(ShapeToolIsActive());
    // The curve's stroke may sit up to half a pixel off the line's, so the
    // band between the picture and the colour is wider here.
    const auto [in, out] = ExpectShape(AlongSegment(20.5, 45.5, 100.5, 45.5, 5), kFore, 2.0, "straight curve");
    EXPECT_GT(in, 50);
    // The curve's handles are gone from the window.
    Pump();
    EXPECT_EQ(ShownAt(50, 20), (Rgb8{ScreenGamma(PatternPixel(50, 20).r), ScreenGamma(PatternPixel(50, 20).g),
                                     ScreenGamma(PatternPixel(50, 20).b)}));
    ExpectOneUndoStepBack();
}

}  // namespace
}  // namespace image_view_program

}  // namespace shape_tools_test
