/*
 * Turns a drag into an ellipse mirrored about a centre. Begin and Update let CDragTracker record
 * the pointer, replace that point through Constrain when asked, then move the inverted outline.
 * End removes the outline and takes the last drawn point as the final corner. The centre is kept
 * twice: the window pair places the feedback, the image pair the painted box, so both must be set
 * together.
 */
#include "tools/ellipse_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "document/image_record.h"
#include "services/app_services.h"
#include "tools/shape_apply.h"
#include "tools/shape_rasterizer.h"

CEllipseTool::~CEllipseTool()
{
    // During this destructor a virtual call to DrawFeedback still reaches this class; once the
    // base destructor runs it no longer can.
    Hide();
    shown_ = 0;
}

void CEllipseTool::Begin(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (IsActive())
        return;
    CDragTracker::Begin(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // The first drag sets a centre even with alternate given, since there is no earlier one to
    // keep.
    if (!centreSet_ || !alternate) {
        centreWindow_ = windowPoint_;
        centreImage_ = imagePoint_;
        centreSet_ = 1;
    }
    // The radius is measured from the centre, so this has to follow the choice of centre and
    // precede the move of the feedback.
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
}

void CEllipseTool::Update(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    CDragTracker::Update(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    HVAppServices* services = AppServices();
    if (!IsActive()) {
        if (services)
            services->ShowPointStatus(View(), &imagePoint_);
        return;
    }
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
    if (services) {
        const Point16 size{static_cast<std::int16_t>(imagePoint_.x - centreImage_.x),
                           static_cast<std::int16_t>(imagePoint_.y - centreImage_.y)};
        services->ShowRectStatus(View(), &imagePoint_, &centreImage_, &size);
    }
}

void CEllipseTool::DrawFeedback()
{
    DragFeedbackSurface* surface = DragTrackerSurface();
    if (!surface)
        return;
    // The pointer's opposite corner: a centre at 100 and a pointer at 130 give 70 and 130. The
    // pointer may lie on either side, hence the min and max below.
    const int x0 = 2 * centreWindow_.x - drawnWindowPoint_.x, y0 = 2 * centreWindow_.y - drawnWindowPoint_.y;
    const int x1 = drawnWindowPoint_.x, y1 = drawnWindowPoint_.y;
    surface->XorEllipse(View(), std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1),
                        FeedbackPen().x);
}

void CEllipseTool::Constrain()
{
    const double dx = windowPoint_.x - centreWindow_.x, dy = windowPoint_.y - centreWindow_.y;
    // Rounded to the nearest pixel: an offset of (3, 4) gives r = 5 and the corner centre + (5,
    // 5), so the circle passes through the pointer.
    const int r = static_cast<int>(std::sqrt(dx * dx + dy * dy) + 0.5);
    (void)Track(static_cast<std::int16_t>(std::clamp(centreWindow_.x + r, -32768, 32767)),
                static_cast<std::int16_t>(std::clamp(centreWindow_.y + r, -32768, 32767)));
}

Rect16 CEllipseTool::FinalImageBox() const
{
    // Half extents without sign keep the box ordered for any drag direction: centre 10 and final 4
    // give 4 to 16. The mirrored side can leave the 16-bit range, so each edge is clamped.
    const int rx = std::abs(finalImage_.x - centreImage_.x), ry = std::abs(finalImage_.y - centreImage_.y);
    auto c = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
    return Rect16{c(centreImage_.x - rx), c(centreImage_.y - ry), c(centreImage_.x + rx), c(centreImage_.y + ry)};
}

int CEllipseTool::End(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (!IsActive())
        return 0;
    (void)CDragTracker::End(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    if (HVAppServices* services = AppServices())
        services->ClearStatus();
    RemoveFeedback();
    // Constrain is not run again here; the corner is the one the feedback last used.
    finalWindow_ = drawnWindowPoint_;
    finalImage_ = drawnImagePoint_;

    ViewContext* view = View();
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return 0;
    using namespace shape_bits;
    const std::uint32_t word = OptionsGet()->shapeOptions >> kEllipseShift;
    const int width = static_cast<int>(word & kWidthMask);
    ShapeDescription d;
    d.kind = kShapeEllipse;
    d.bounds = FinalImageBox();
    d.penWidth = ShapePenUnits(image, width);
    d.fill = (word >> kFillBit) & 1;
    d.outline = (word >> kOutlineBit) & 1;
    d.nibShape = kNibCircle;
    ShapeSetColours(image, d);
    (void)ShapeApply(view, d, width);
    return 0;
}
