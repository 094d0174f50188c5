/*
 * Turns a mouse drag into an image rectangle and paints it. Begin stores the anchor in window and
 * image coordinates; Update tracks the opposite corner, squares it through Constrain on request
 * and moves the feedback. End keeps the last drawn points, unpacks the option word through
 * RectangleDescribe, then either runs the pattern fill inside a change it begins itself or leaves
 * the whole change to ShapeApply. Feedback needs the window points, painting the image points.
 */
#include "tools/rectangle_tool.h"

#include <algorithm>
#include <cstdlib>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "document/image_record.h"
#include "services/app_services.h"
#include "tools/pattern_fill.h"
#include "tools/shape_apply.h"
#include "tools/shape_rasterizer.h"

namespace {

// The fill modes of the rectangle's presets that blend, and the gradient each gives.
constexpr std::uint32_t kModeLeftToRight = 1;
constexpr std::uint32_t kModeTopToBottom = 2;
constexpr std::uint32_t kModeBox = 3;

// Any other mode, the pattern's 4 included, gives no gradient; End recognises the pattern from the
// option word itself.
std::int32_t GradientOfMode(std::uint32_t mode)
{
    switch (mode) {
    case kModeLeftToRight:
        return kShapeGradientLeftToRight;
    case kModeTopToBottom:
        return kShapeGradientTopToBottom;
    case kModeBox:
        return kShapeGradientBox;
    default:
        return kShapeGradientNone;
    }
}

}  // namespace

void RectangleDescribe(const ImageRecord* image, const Rect16& rect, std::uint32_t word, int gradientParameter,
                       ShapeDescription& d)
{
    using namespace shape_bits;
    d = ShapeDescription{};
    d.kind = kShapeRectangle;
    d.bounds = Rect16{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                      std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
    // The width field holds 0 to 255 pixels; 10 pixels at 72 dpi become 10 * 720 / 72 = 100 units.
    d.penWidth = ShapePenUnits(image, static_cast<int>((word >> kRectWidthShift) & kWidthMask));
    d.fill = (word >> kRectFillBit) & 1;
    d.outline = (word >> kRectOutlineBit) & 1;
    d.nibShape = kNibSquare;
    ShapeSetColours(image, d);
    d.gradientMode = GradientOfMode((word >> kRectModeShift) & kRectModeMask);
    if (d.gradientMode != kShapeGradientNone)
        d.gradientParameter = static_cast<std::int16_t>(gradientParameter);
}

CRectangleTool::~CRectangleTool()
{
    Hide();
    shown_ = 0;
}

void CRectangleTool::Begin(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (IsActive())
        return;
    CDragTracker::Begin(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // Set before Constrain, which measures the square from the anchor.
    anchorWindow_ = WindowPoint();
    anchorImage_ = ImagePoint();
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
}

void CRectangleTool::Update(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    CDragTracker::Update(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    HVAppServices* services = AppServices();
    if (!IsActive()) {
        if (services)
            services->ShowPointStatus(View(), &imagePoint_);
        return;
    }
    // Must precede the feedback move, so that the rectangle shown is already the square.
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
    if (services) {
        const Point16 size{static_cast<std::int16_t>(imagePoint_.x - anchorImage_.x),
                           static_cast<std::int16_t>(imagePoint_.y - anchorImage_.y)};
        services->ShowRectStatus(View(), &imagePoint_, &anchorImage_, &size);
    }
}

int CRectangleTool::End(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (!IsActive())
        return 1;
    (void)CDragTracker::End(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    if (HVAppServices* services = AppServices())
        services->ClearStatus();
    RemoveFeedback();
    KeepFinalPoints();

    ViewContext* view = View();
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return 1;
    using namespace shape_bits;
    const std::uint32_t word = OptionsGet()->curveRectOptions;
    const int width = static_cast<int>((word >> kRectWidthShift) & kWidthMask);
    ShapeDescription d;
    RectangleDescribe(image, FinalImageRect(), word, OptionsGet()->fillBlend, d);
    // With the fill bit off, pattern mode skips this branch and ShapeApply draws at most the
    // outline.
    if (((word >> kRectModeShift) & kRectModeMask) == kRectModePattern && d.fill) {
        // Without a pattern nothing is drawn, so no undo step is taken and the
        // image is not marked changed.
        CPatternFill* pattern = PatternFillCurrent();
        if (!pattern) {
            ShapeShowNoPattern();
            return 1;
        }
        if (ShapeBeginChange(view) < 0)
            return 1;
        // The pattern replaces the solid fill: left set, the flag would make ShapeRasterize paint
        // the fill colour over it. The outline follows the pattern so that it lies on top.
        d.fill = 0;
        // The rectangle's corners are its last pixels; the fill takes the
        // rectangle up to the pixel after them.
        const Rect16 area{d.bounds.left, d.bounds.top, static_cast<std::int16_t>(d.bounds.right + 1),
                          static_cast<std::int16_t>(d.bounds.bottom + 1)};
        const int filled = pattern->FillRect(image, area, true);
        pattern->EndFill();
        if (filled && d.outline)
            (void)ShapeRasterize(image, d, 0);
        ShapeFinishChange(view, &d.bounds, width);
        return 1;
    }
    (void)ShapeApply(view, d, width);
    return 1;
}

void CRectangleTool::DrawFeedback()
{
    // Inverting the same pixels twice restores them, so this uses the drawn point; the tracked one
    // may already have moved on.
    if (DragFeedbackSurface* surface = DragTrackerSurface())
        surface->XorRectangle(View(), anchorWindow_.x, anchorWindow_.y, DrawnWindowPoint().x, DrawnWindowPoint().y,
                              FeedbackPen().x);
}

// Shortens the longer side but keeps the drag's direction. With the anchor at (10, 10) and the
// pointer at (40, -90), dx is 30 and dy -100, so y becomes 10 - 30 = -20. Equal sides change
// nothing; a drag straight along one axis collapses onto the anchor.
void CRectangleTool::Constrain()
{
    const int dx = windowPoint_.x - anchorWindow_.x;
    const int dy = windowPoint_.y - anchorWindow_.y;
    int x = windowPoint_.x, y = windowPoint_.y;
    if (std::abs(dy) > std::abs(dx))
        y = anchorWindow_.y + (dy <= 0 ? -std::abs(dx) : std::abs(dx));
    else if (std::abs(dx) > std::abs(dy))
        x = anchorWindow_.x + (dx <= 0 ? -std::abs(dy) : std::abs(dy));
    (void)Track(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}

void CRectangleTool::KeepFinalPoints()
{
    finalWindow_ = DrawnWindowPoint();
    finalImage_ = DrawnImagePoint();
}

Rect16 CRectangleTool::FinalImageRect() const
{
    // A drag may run left or up: anchor (50, 40) and final point (20, 60) give left 20, top 40,
    // right 50, bottom 60.
    return Rect16{std::min(anchorImage_.x, finalImage_.x), std::min(anchorImage_.y, finalImage_.y),
                  std::max(anchorImage_.x, finalImage_.x), std::max(anchorImage_.y, finalImage_.y)};
}
