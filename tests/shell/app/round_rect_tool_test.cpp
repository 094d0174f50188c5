// The rounded-rectangle tool: the shape a drag describes, and a drag in the
// running program that draws it into the image with its panel's settings,
// shows an inverted outline while dragging, and is one undo step.

#include <algorithm>
#include <array>
#include <cmath>

#include "document/image_record.h"
#include "tests/shell/app/image_view_fixture.h"
#include "paint/drawing_panels.h"
#include "platform/dialog_box.h"
#include "platform/qt/pwindow.h"
#include "shell/round_rect_tool.h"
#include "shell/shape_tools.h"
#include "store/plane_access.h"
#include "tools/drag_tracker.h"
#include "tools/shape_rasterizer.h"
#include "tests/support/oracle.h"

namespace round_rect_tool_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRoundRect = 33028;

TEST(RoundRectDescribeTest, OrdersTheCornersAndScalesWidthAndCornerByTheResolution)
{
    OptionsInitDefaults();
    const std::uint8_t fore[4] = {10, 20, 30, 0}, back[4] = {200, 210, 220, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    OptionsSetForeGray(40);
    OptionsSetBackGray(250);
    struct Case {
        const char* what;
        std::int16_t type;
        std::uint16_t resolution;
        std::uint32_t word;
        std::int16_t pen, corner;
        int fill, outline;
        std::uint8_t colour1, colour2;  // first byte
    };
    const Case cases[] = {
        {"colour at 72 dpi, width 3, fill", kImageTypeRgb, 72, 3 | 0x100, 30, 28, 1, 0, 10, 200},
        {"colour at 144 dpi, width 3, outline", kImageTypeRgb, 144, 3 | 0x200, 15, 14, 0, 1, 10, 200},
        {"grey at 300 dpi, width 40, both", 1, 300, 40 | 0x300, 96, 7, 1, 1, 40, 250},
        {"no resolution counts as 72", kImageTypeRgb, 0, 1, 10, 28, 0, 0, 10, 200},
    };
    for (const Case& c : cases) {
        ImageRecord image{};
        image.imageType = c.type;
        image.resolutionX = c.resolution;
        ShapeDescription d;
        RoundRectDescribe(&image, Rect16{50, 80, 10, 20}, c.word, d);
        EXPECT_EQ(d.kind, kShapeRoundRect) << c.what;
        EXPECT_EQ(d.bounds, (Rect16{10, 20, 50, 80})) << c.what;
        EXPECT_EQ(d.penWidth, c.pen) << c.what;
        EXPECT_EQ(d.cornerMode, 0) << c.what;
        EXPECT_EQ(d.cornerSize, c.corner) << c.what;
        EXPECT_EQ(d.fill, c.fill) << c.what;
        EXPECT_EQ(d.outline, c.outline) << c.what;
        EXPECT_EQ(d.colour1[0], c.colour1) << c.what;
        EXPECT_EQ(d.colour2[0], c.colour2) << c.what;
        if (c.type != kImageTypeRgb) {
            EXPECT_EQ(d.colour1[1], c.colour1) << c.what;
            EXPECT_EQ(d.colour1[2], c.colour1) << c.what;
            EXPECT_EQ(d.colour2[2], c.colour2) << c.what;
        }
    }
    OptionsInitDefaults();
}

class RoundRectProgramTest : public ProgramFixture {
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
        ProgramFixture::TearDown();
    }
};

// How far the centre of pixel (x, y) lies inside (positive) or outside the
// rounded rectangle covering [left, right + 1) x [top, bottom + 1) with
// circular corners of radius r, in pixels.
double InsideBy(int x, int y, int left, int top, int right, int bottom, double r)
{
    const double px = x + 0.5, py = y + 0.5;
    const double l = left, t = top, rr = right + 1.0, b = bottom + 1.0;
    const double cx = std::clamp(px, l + r, rr - r), cy = std::clamp(py, t + r, b - r);
    const double dx = px - cx, dy = py - cy;
    if (dx == 0 && dy == 0)
        return std::min({px - l, rr - px, py - t, b - py});
    return r - std::sqrt(dx * dx + dy * dy);
}

TEST_F(RoundRectProgramTest, ADragDrawsTheFilledRoundedRectangleOfThePanelAndUndoTakesItBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/shape.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 90, 70));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NE(image, nullptr);
    const std::vector<Pixel> original = ImagePixels(image);

    // The panel: fill alone, width 3; the fill takes the background colour.
    auto* frame = dynamic_cast<CVstlFrame*>(app.mainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRoundRect)), 1);
    const Hwnd bar = FrameDialogBarPanel(frame->frame(), kToolOptionBarId);
    ASSERT_TRUE(SetDlgItemText(bar, kCtlShapeWidthEdit, "3"));
    SendMsg(bar, MakeCommand(kCtlModeFillOnly, BN_CLICKED));
    const std::uint8_t fore[4] = {0, 0, 0, 0}, back[4] = {220, 40, 90, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(back);
    OptionsGet()->shapeOptions = 0;

    const ViewContext* vc = view->GetContext();
    ASSERT_EQ(vc->zoomNumerator, vc->zoomDenominator);
    const Hwnd h = view->hwnd();
    const Point16 from{70, 55}, to{12, 9};  // dragged up and to the left
    const int ox = vc->visible.left, oy = vc->visible.top;
    Mouse(h, MsgKind::LButtonDown, from, MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, Point16{40, 30}, MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, to, MK_LBUTTON);
    // While dragging the window shows the outline inverted: the middle of
    // its top side is the inverse of the picture there.
    const Rgb8 under = PatternPixel((from.x + to.x) / 2 + ox, to.y + oy);
    const Rgb8 shown = Shown(h, (from.x + to.x) / 2, to.y);
    EXPECT_EQ(shown, (Rgb8{static_cast<std::uint8_t>(255 - ScreenGamma(under.r)),
                           static_cast<std::uint8_t>(255 - ScreenGamma(under.g)),
                           static_cast<std::uint8_t>(255 - ScreenGamma(under.b))}));
    Mouse(h, MsgKind::LButtonUp, to, 0);
    Pump();
    EXPECT_FALSE(ShapeToolIsActive());
    // The press made the panel write its settings.
    EXPECT_EQ(OptionsGet()->shapeOptions & 0x3FF, 0x103u);

    // The reference: the box from the two corners, with corners of the size
    // that the image's resolution gives (2016 / resolution hundredths of an
    // inch, rounded), no larger than half the shorter side.
    const int left = to.x + ox, top = to.y + oy, right = from.x + ox, bottom = from.y + oy;
    const double resolution = image->resolutionX > 0 ? image->resolutionX : 72;
    const int corner = static_cast<int>(2016 / resolution + 0.5);
    const double radius = std::min(std::floor(corner * resolution * 8 / 100) / 8,
                                   std::min(right + 1 - left, bottom + 1 - top) / 2.0);
    const std::vector<Pixel> now = ImagePixels(image);
    const Pixel fill{220, 40, 90};
    int bad = 0, filled = 0, kept = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * 90 + x;
            const double inside = InsideBy(x, y, left, top, right, bottom, radius);
            bool ok = true;
            if (inside >= 1.0) {
                ok = now[i] == fill;
                ++filled;
            } else if (inside <= -1.0) {
                ok = now[i] == original[i];
                ++kept;
            } else {
                // The anti-aliased edge: between the picture and the fill.
                for (int c = 0; c < 3; ++c)
                    ok = ok && now[i][c] >= std::min(original[i][c], fill[c]) &&
                         now[i][c] <= std::max(original[i][c], fill[c]);
            }
            if (!ok && bad++ == 0)
                ADD_FAILURE() << "at " << x << "," << y << " (" << inside << " inside): " << int(now[i][0]) << ","
                              << int(now[i][1]) << "," << int(now[i][2]);
        }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(filled, 2000);
    // The box's own corners lie outside the rounding and keep the picture.
    for (auto [x, y] : {std::pair{left, top}, std::pair{right, top}, std::pair{left, bottom}, std::pair{right, bottom}})
        EXPECT_EQ(now[static_cast<std::size_t>(y) * 90 + x], original[static_cast<std::size_t>(y) * 90 + x])
            << x << "," << y;
    EXPECT_GT(kept, 1000);
    EXPECT_EQ(image->modified, 1);

    // The view shows the shape.
    EXPECT_EQ(Shown(h, (from.x + to.x) / 2, (from.y + to.y) / 2), (Rgb8{ScreenGamma(220), ScreenGamma(40), ScreenGamma(90)}));

    // One drag is one undo step.
    EXPECT_TRUE(app.router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ImagePixels(image), original);
}

}  // namespace
}  // namespace image_view_program

}  // namespace round_rect_tool_test
