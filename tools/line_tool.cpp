/*
 * Turns drags into straight lines or rows of pattern stamps. Begin picks the start point from the
 * fan mode, the button and the previous line; Update moves the feedback and the status reading;
 * End paints between the image points. Start and end are kept in window and image pixels together,
 * and both outlive a drag because the next one may continue from them.
 */
#include "tools/line_tool.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "document/image_record.h"
#include "platform/resource_table.h"
#include "services/app_services.h"
#include "tools/pattern_fill.h"
#include "tools/shape_apply.h"
#include "tools/shape_rasterizer.h"

namespace {

// The status text shown over an image while no line is dragged.
constexpr std::uint32_t kStringLineHover = rid::str::kLineHover;

std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

double ShapeLineLength(Point16 start, Point16 end)
{
    const double dx = end.x - start.x, dy = end.y - start.y;
    return std::sqrt(dx * dx + dy * dy);
}

double ShapeLineAngle(Point16 start, Point16 end)
{
    const double dx = end.x - start.x, dy = end.y - start.y;
    // Window y grows downwards, so the angle is taken from 360 to turn it counter-clockwise.
    // Straight up, atan2 gives -90, hence 450 and then 90; straight down gives 270. A line without
    // length reads 360.
    double angle = 360.0 - std::atan2(dy, dx) * 180.0 / std::numbers::pi;
    if (angle > 360.0)
        angle -= 360.0;
    if (angle < 0.0)
        angle += 360.0;
    return angle;
}

Point16 ShapeSnapLine(Point16 start, Point16 end)
{
    const double angle = ShapeLineAngle(start, end);
    const int dx = end.x - start.x, dy = end.y - start.y;
    Point16 p = end;
    // Each direction owns a sector of 45 degrees, and the first one spans the jump from 360 to 0.
    // The later tests have no lower bound and rely on this order. A line without length lands here
    // and stays put.
    if (angle < 22.5 || angle >= 337.5 || (angle >= 157.5 && angle < 202.5))
        p.y = start.y;
    else if ((angle < 67.5) || (angle >= 202.5 && angle < 247.5))
        p.y = Clamp16(start.y - dx);
    else if ((angle < 112.5) || (angle >= 247.5 && angle < 292.5))
        p.x = start.x;
    else
        p.x = Clamp16(start.x + dy);
    return p;
}

CLineTool::~CLineTool()
{
    // Done here while virtual calls still reach this class's DrawFeedback.
    Hide();
    shown_ = 0;
}

void CLineTool::Begin(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (IsActive())
        return;
    CDragTracker::Begin(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // Read once per drag, so a change in the panel takes effect at the next press.
    fanMode_ = (OptionsGet()->lineOptions >> shape_bits::kToggleBit) & 1;
    // In fan mode a start that is already set is left alone, so switching the mode on later fans
    // out from the start of the last line.
    if (!startSet_) {
        startWindow_ = windowPoint_;
        startImage_ = imagePoint_;
        startSet_ = 1;
    } else if (!fanMode_) {
        if (alternate) {
            startWindow_ = endWindow_;
            startImage_ = endImage_;
        } else {
            startWindow_ = windowPoint_;
            startImage_ = imagePoint_;
        }
    }
    // The snap turns about the start, which has to be settled first.
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
}

void CLineTool::Update(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    CDragTracker::Update(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    HVAppServices* services = AppServices();
    if (!IsActive()) {
        if (services) {
            services->ShowPointStatus(View(), &imagePoint_);
            services->ShowStatusId(kStringLineHover);
        }
        return;
    }
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
    ShowLineStatus();
}

void CLineTool::ShowLineStatus()
{
    if (HVAppServices* services = AppServices())
        services->ShowLineStatus(View(), &imagePoint_, &startImage_, ShapeLineLength(startImage_, imagePoint_),
                                 ShapeLineAngle(startImage_, imagePoint_));
}

void CLineTool::DrawFeedback()
{
    if (DragFeedbackSurface* surface = DragTrackerSurface())
        surface->XorLine(View(), startWindow_.x, startWindow_.y, drawnWindowPoint_.x, drawnWindowPoint_.y,
                         FeedbackPen().x);
}

void CLineTool::Constrain()
{
    // Snapping uses window points, the same ones the feedback is drawn with.
    const Point16 p = ShapeSnapLine(startWindow_, windowPoint_);
    (void)Track(p.x, p.y);
}

int CLineTool::End(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (!IsActive())
        return 0;
    (void)CDragTracker::End(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    RemoveFeedback();
    // Stored before the checks below, so a connected line can continue from here even when nothing
    // was painted.
    endWindow_ = drawnWindowPoint_;
    endImage_ = drawnImagePoint_;

    ViewContext* view = View();
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return 0;
    using namespace shape_bits;
    const OptionRecord* o = OptionsGet();
    const std::uint32_t word = o->lineOptions;
    const int width = static_cast<int>(word & kWidthMask);
    if ((word >> kLinePatternBit) & 1) {
        CPatternFill* pattern = PatternFillCurrent();
        // Tested before the change is opened, so a missing pattern leaves no change to finish.
        if (!pattern) {
            ShapeShowNoPattern();
            return 0;
        }
        if (ShapeBeginChange(view) < 0)
            return 0;
        (void)pattern->TileAlongLine(image, startImage_, endImage_, o->lineSpacing);
        // The fill ends before the change is finished, whatever the tiling answered.
        pattern->EndFill();
        ShapeFinishChange(view, nullptr, 0);
        return 0;
    }
    const Point16 points[2] = {startImage_, endImage_};
    ShapeDescription d;
    d.kind = kShapeLine;
    d.outline = 1;
    d.fill = 0;
    d.penWidth = ShapePenUnits(image, width);
    d.nibShape = ShapeNibOf((word >> kNibShift) & kNibMask);
    d.pointCount = 2;
    // The description only points at the local array, so it must be used before End returns.
    d.points = points;
    d.bounds = ShapePointsExtent(points, 2);
    ShapeSetColours(image, d);
    (void)ShapeApply(view, d, width);
    return 0;
}
