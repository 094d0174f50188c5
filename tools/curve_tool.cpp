/*
 * Runs an interactive curve over the view window as a state machine: a press starts a line, its
 * release turns the line into four Bezier handles, and a later press either bends a handle or
 * sends the curve to the image. Begin, Update and End move state_ along, and DrawFeedback reads it
 * to choose between the plain line and the curve with its handles. Because the feedback is
 * inverted, it must be erased while state_, the handles and the drawn points still hold what was
 * drawn. The handles stay in window pixels until Apply converts them through the view.
 */
#include "tools/curve_tool.h"

#include <algorithm>
#include <cstdlib>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "document/image_record.h"
#include "platform/resource_table.h"
#include "services/app_services.h"
#include "tools/line_tool.h"
#include "tools/shape_apply.h"
#include "tools/shape_rasterizer.h"

namespace {

// The status texts over an image: no curve yet, a curve waiting.
constexpr std::uint32_t kStringCurveHover = rid::str::kCurveHover;
constexpr std::uint32_t kStringCurveShownHover = rid::str::kCurveShownHover;
// The feedback's curve is split in halves until its control polygon is this
// short (in 1/256 pixel) or four levels deep: at most eight pieces.
constexpr int kCurveFlatness = 5000;
constexpr int kCurveMaxDepth = 4;
// The extra eight bits keep the fractions that repeated halving produces. A 16-bit coordinate
// times 256 is at most 2^23 in size, so the sums below fit in 32 bits.
constexpr int kCurveScale = 256;

std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

bool Hits(Point16 handle, Point16 p)
{
    // The range is half open: a handle at 100 takes presses from 96 to 103.
    return handle.x - kCurveHandleReach <= p.x && p.x < handle.x + kCurveHandleReach &&
           handle.y - kCurveHandleReach <= p.y && p.y < handle.y + kCurveHandleReach;
}

}  // namespace

CCurveTool::~CCurveTool()
{
    // The erasing comes before Apply, while the pixels under the feedback are still those it
    // inverted. A line still being dragged is dropped, since kDraggingLine passes neither test
    // below.
    Hide();
    shown_ = 0;
    // A curve waiting on the window (or being bent) goes into the image
    // rather than being lost when the tool goes away.
    if (state_ == kCurveShown || state_ >= kDraggingStart)
        Apply();
}

void CCurveTool::StartLine(int alternate)
{
    // The bit is read at each line's start, so a change in the options takes effect with the next
    // line. While it is set, a new line keeps the start of the line before it, so successive lines
    // fan out from one point; while it is clear, an alternate press starts at the previous curve's
    // end and a plain one at the pointer.
    continueMode_ = (OptionsGet()->curveRectOptions >> shape_bits::kToggleBit) & 1;
    if (!startSet_) {
        startWindow_ = windowPoint_;
        startImage_ = imagePoint_;
        startSet_ = 1;
    } else if (!continueMode_) {
        if (alternate) {
            startWindow_ = previousEndWindow_;
            startImage_ = previousEndImage_;
        } else {
            startWindow_ = windowPoint_;
            startImage_ = imagePoint_;
        }
    }
    // The drawn end must be set before the first drawing, because Update erases by drawing the
    // same line again. With a kept start this first line already reaches from there to the
    // pointer.
    drawnWindowPoint_ = windowPoint_;
    drawnImagePoint_ = imagePoint_;
    Show();
    DrawFeedback();
}

void CCurveTool::Begin(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (IsActive())
        return;
    CDragTracker::Begin(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    if (state_ == kNoCurve) {
        state_ = kDraggingLine;
        StartLine(alternate);
        return;
    }
    if (state_ != kCurveShown)
        return;
    // The first hit wins, so where handles overlap on a short curve, an end is taken before a
    // control point.
    for (int h = kStart; h <= kSecondControl; ++h)
        if (Hits(handles_[h], windowPoint_)) {
            // This relies on the dragging states following the order of the handles: handle 2
            // gives state 5, kDraggingFirstControl.
            state_ = static_cast<State>(kDraggingStart + h);
            // Keeps the handle from jumping to the pointer. A press at x 102 on a handle at 100
            // stores 2, and moving to 112 then puts the handle at 110.
            grabOffset_ = Point16{static_cast<std::int16_t>(windowPoint_.x - handles_[h].x),
                                  static_cast<std::int16_t>(windowPoint_.y - handles_[h].y)};
            return;
        }
    // The order matters: the feedback goes first, while state_ still selects the curve, then Apply
    // reads the handles, and only then does the state change for the new line.
    Hide();
    Unshow();
    Apply();
    state_ = kDraggingLine;
    StartLine(alternate);
}

void CCurveTool::Update(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    CDragTracker::Update(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    HVAppServices* services = AppServices();
    if (!IsActive()) {
        if (services) {
            services->ShowPointStatus(View(), &imagePoint_);
            services->ShowStatusId(state_ == kCurveShown ? kStringCurveShownHover : kStringCurveHover);
        }
        return;
    }
    // Erase before anything below moves the drawn points or a handle; otherwise the second drawing
    // would not cancel the first and would leave marks.
    if (shown_)
        DrawFeedback();
    drawnWindowPoint_ = windowPoint_;
    drawnImagePoint_ = imagePoint_;
    if (state_ == kDraggingLine) {
        if (services)
            services->ShowLineStatus(View(), &imagePoint_, &startImage_, ShapeLineLength(startImage_, imagePoint_),
                                     ShapeLineAngle(startImage_, imagePoint_));
    } else if (state_ >= kDraggingStart) {
        Point16& h = handles_[state_ - kDraggingStart];
        h = Point16{Clamp16(windowPoint_.x - grabOffset_.x), Clamp16(windowPoint_.y - grabOffset_.y)};
        if (services)
            services->ShowPointStatus(View(), &imagePoint_);
    } else if (services) {
        // Discard during a drag leads here: state_ is kNoCurve with the button still down, and
        // DrawFeedback then draws nothing.
        services->ShowPointStatus(View(), &imagePoint_);
        services->ShowStatusId(state_ == kCurveShown ? kStringCurveShownHover : kStringCurveHover);
    }
    if (!shown_)
        Show();
    DrawFeedback();
}

int CCurveTool::End(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (!IsActive())
        return 0;
    (void)CDragTracker::End(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    if (state_ == kDraggingLine) {
        if (shown_)
            DrawFeedback();
        // The line ends at the point last drawn, not at the release point, which the base has only
        // tracked.
        const int dx = drawnWindowPoint_.x - startWindow_.x, dy = drawnWindowPoint_.y - startWindow_.y;
        // One axis is enough: 5 by 0 becomes a curve, 4 by 4 does not.
        if (std::abs(dx) > kCurveMinimumDrag || std::abs(dy) > kCurveMinimumDrag) {
            previousEndWindow_ = drawnWindowPoint_;
            previousEndImage_ = drawnImagePoint_;
            handles_[kStart] = startWindow_;
            handles_[kEnd] = drawnWindowPoint_;
            // C++ division truncates toward zero, as the thirds must.
            handles_[kFirstControl] = Point16{static_cast<std::int16_t>(startWindow_.x + dx / 3),
                                              static_cast<std::int16_t>(startWindow_.y + dy / 3)};
            // Multiplying before dividing keeps the remainder: from x 10 with dx 101 the controls
            // land at 43 and 77, where doubling the truncated third would give 76.
            handles_[kSecondControl] = Point16{static_cast<std::int16_t>(startWindow_.x + 2 * dx / 3),
                                               static_cast<std::int16_t>(startWindow_.y + 2 * dy / 3)};
            state_ = kCurveShown;
            if (!shown_)
                Show();
            DrawFeedback();
        } else {
            // The line was already erased above, so only the flag is left to clear.
            state_ = kNoCurve;
            Unshow();
        }
    } else if (state_ >= kDraggingStart) {
        state_ = kCurveShown;
    }
    // Runs after a handle's drag too, so a later alternate press starts from where the end handle
    // was left.
    if (state_ != kNoCurve) {
        previousEndWindow_ = handles_[kEnd];
        previousEndImage_ = DragWindowToImage(View(), handles_[kEnd].x, handles_[kEnd].y);
    }
    return 0;
}

void CCurveTool::DrawFeedback()
{
    DragFeedbackSurface* surface = DragTrackerSurface();
    if (!surface || state_ == kNoCurve)
        return;
    if (state_ == kDraggingLine) {
        surface->XorLine(View(), startWindow_.x, startWindow_.y, drawnWindowPoint_.x, drawnWindowPoint_.y,
                         FeedbackPen().x);
        return;
    }
    // Counting starts at 1, so the limit of 4 allows three halvings, which gives the eight pieces.
    depth_ = 1;
    DrawCurve(handles_[kStart], handles_[kFirstControl], handles_[kSecondControl], handles_[kEnd]);
    const int r = kCurveHandleReach;
    for (int h : {kStart, kEnd})
        surface->XorRectangle(View(), handles_[h].x - r, handles_[h].y - r, handles_[h].x + r, handles_[h].y + r,
                              FeedbackPen().x);
    for (int h : {kFirstControl, kSecondControl})
        surface->XorEllipse(View(), handles_[h].x - r, handles_[h].y - r, handles_[h].x + r, handles_[h].y + r,
                            FeedbackPen().x);
}

void CCurveTool::DrawCurve(Point16 p0, Point16 p1, Point16 p2, Point16 p3)
{
    const int x[4] = {p0.x * kCurveScale, p1.x * kCurveScale, p2.x * kCurveScale, p3.x * kCurveScale};
    const int y[4] = {p0.y * kCurveScale, p1.y * kCurveScale, p2.y * kCurveScale, p3.y * kCurveScale};
    DrawCurvePiece(x, y);
}

void CCurveTool::DrawCurvePiece(const int* x, const int* y)
{
    // The length of the control polygon, with each distance taken as |dx| + |dy|. Points at x 0,
    // 10, 20 and 30 on one row give 7680, which is split; each half then measures 3840, under
    // 5000, and is drawn.
    const int s = std::abs(x[0] - x[1]) + std::abs(y[0] - y[1]) + std::abs(x[1] - x[2]) + std::abs(y[1] - y[2]) +
                  std::abs(x[2] - x[3]) + std::abs(y[2] - y[3]);
    if (depth_ >= kCurveMaxDepth || s < kCurveFlatness) {
        DragFeedbackSurface* surface = DragTrackerSurface();
        // Rounds to the nearest pixel with an exact half going down: 128 gives 0 and 129 gives 1.
        // Whole pixels come back unchanged.
        auto px = [](int v) { return (v + 127) >> 8; };
        for (int i = 0; i < 3; ++i)
            surface->XorLine(View(), px(x[i]), px(y[i]), px(x[i + 1]), px(y[i + 1]), FeedbackPen().x);
        return;
    }
    ++depth_;
    // De Casteljau halving.
    const int l1x = (x[0] + x[1]) >> 1, l1y = (y[0] + y[1]) >> 1;
    const int hx = (x[1] + x[2]) >> 1, hy = (y[1] + y[2]) >> 1;
    const int r2x = (x[2] + x[3]) >> 1, r2y = (y[2] + y[3]) >> 1;
    const int l2x = (l1x + hx) >> 1, l2y = (l1y + hy) >> 1;
    const int r1x = (hx + r2x) >> 1, r1y = (hy + r2y) >> 1;
    const int mx = (l2x + r1x) >> 1, my = (l2y + r1y) >> 1;
    // Both halves share the midpoint, so the pieces join without a gap.
    const int leftX[4] = {x[0], l1x, l2x, mx}, leftY[4] = {y[0], l1y, l2y, my};
    const int rightX[4] = {mx, r1x, r2x, x[3]}, rightY[4] = {my, r1y, r2y, y[3]};
    DrawCurvePiece(leftX, leftY);
    DrawCurvePiece(rightX, rightY);
    // Restores the caller's depth, so a right half may split as deeply as its left sibling.
    --depth_;
}

// Does nothing without a view or an image. It leaves state_ and the handles alone, so the caller
// decides what follows.
void CCurveTool::Apply()
{
    ViewContext* view = View();
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return;
    using namespace shape_bits;
    const std::uint32_t word = OptionsGet()->curveRectOptions;
    const int width = static_cast<int>(word & kWidthMask);
    // The rasteriser takes a curve's points as start, end, first control, second control.
    Point16 points[4];
    // The Handle values already follow the rasteriser's order, so each index serves both arrays.
    // The conversion uses the view's zoom and scroll at this moment.
    for (int h = kStart; h <= kSecondControl; ++h)
        points[h] = DragWindowToImage(view, handles_[h].x, handles_[h].y);
    ShapeDescription d;
    d.kind = kShapeCurve;
    d.outline = 1;
    d.fill = 0;
    d.penWidth = ShapePenUnits(image, width);
    d.nibShape = ShapeNibOf((word >> kNibShift) & kNibMask);
    d.pointCount = 4;
    d.points = points;
    d.bounds = ShapePointsExtent(points, 4);
    ShapeSetColours(image, d);
    (void)ShapeApply(view, d, width);
}
