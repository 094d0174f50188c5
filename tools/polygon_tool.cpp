/*
 * Turns pointer drags into polygon corners and hands the finished corner list to ShapeApply. In
 * CPolygonTool, Begin and End append corners to two parallel lists, one in window and one in image
 * coordinates, and DoubleClick closes the shape. CRegPolyTool recomputes its corners from a centre
 * and the pointer on each move and draws at End. Feedback is XORed, so a second identical draw
 * erases the first: the stored points must not change between drawing and erasing. PolygonDescribe
 * builds the description for both tools.
 */
#include "tools/polygon_tool.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "document/image_record.h"
#include "services/app_services.h"
#include "tools/shape_apply.h"
#include "tools/shape_rasterizer.h"

namespace {

constexpr int kMinSides = 3;
constexpr int kMaxSides = 10;
constexpr double kFullTurn = 6.283185307;

// Clamping comes before the cast because converting an out-of-range double to a 16-bit integer is
// undefined. 40000 gives 32767, and a fraction is cut toward zero.
std::int16_t Clamp16(double v) { return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)); }

// The shape the polygon tools hand over: kind polygon, the round nib, the
// width, fill and outline of ten bits of an option word.
void PolygonDescribe(const ImageRecord* image, std::uint32_t bits, const Point16* points, int count,
                     ShapeDescription& d)
{
    using namespace shape_bits;
    d = ShapeDescription{};
    d.kind = kShapePolygon;
    // Bits above the width, fill and outline fields are ignored, so callers may pass an option
    // word with other fields still in its upper part.
    d.penWidth = ShapePenUnits(image, static_cast<int>(bits & kWidthMask));
    d.fill = (bits >> kFillBit) & 1;
    d.outline = (bits >> kOutlineBit) & 1;
    d.nibShape = kNibCircle;
    d.pointCount = static_cast<std::int16_t>(std::min(count, 32767));
    // Only the pointer is stored, so the caller's corner array must stay alive and unchanged until
    // the description has been used.
    d.points = points;
    d.bounds = ShapePointsExtent(points, count);
    ShapeSetColours(image, d);
}

}  // namespace

// ---- polygon ----

CPolygonTool::CPolygonTool(ViewContext* view) : CLineTool(view)
{
    try {
        window_.reserve(kPolygonFirstCapacity);
        image_.reserve(kPolygonFirstCapacity);
    } catch (const std::bad_alloc&) {
        // No room yet: the first corner tries again.
    }
}

CPolygonTool::~CPolygonTool()
{
    Hide();
    shown_ = 0;
}

// Both lists grow together, so index i names the same corner in each. A repeat is judged by window
// position alone and counts as success without adding anything.
int CPolygonTool::AppendVertex(Point16 window, Point16 image)
{
    if (!window_.empty() && window_.back() == window)
        return 1;
    try {
        // Growth is in fixed steps: a full list of 50 makes room for 75, then 100. The second
        // reserve follows the first list's new capacity to keep the two in step.
        if (window_.size() == window_.capacity()) {
            window_.reserve(window_.capacity() + kPolygonCapacityStep);
            image_.reserve(window_.capacity());
        }
        window_.push_back(window);
        image_.push_back(image);
    } catch (const std::bad_alloc&) {
        // An exception can arrive after only one list has grown. Dropping the extra entry makes
        // the sizes equal again, so the corners placed earlier remain usable.
        if (image_.size() > window_.size())
            image_.pop_back();
        if (window_.size() > image_.size())
            window_.pop_back();
        return 0;
    }
    return 1;
}

void CPolygonTool::Begin(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (IsActive())
        return;
    CDragTracker::Begin(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // Later segments start where the previous one ended, not at the new press, which keeps the
    // outline connected. Only the first press adds a corner here; the others are added by End.
    if (segmentStarted_) {
        startWindow_ = endWindow_;
        startImage_ = endImage_;
    } else {
        startWindow_ = windowPoint_;
        startImage_ = imagePoint_;
        if (!AppendVertex(windowPoint_, imagePoint_)) {
            // Without a first corner the drag is cancelled. segmentStarted_ is still 0, so the
            // next press tries again as a first press.
            active_ = 0;
            return;
        }
        segmentStarted_ = 1;
    }
    if (constrain)
        Constrain();
    if (!shown_)
        Show();
    drawnWindowPoint_ = windowPoint_;
    drawnImagePoint_ = imagePoint_;
    DrawSegment();
}

void CPolygonTool::Update(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    CDragTracker::Update(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    if (!IsActive()) {
        if (HVAppServices* services = AppServices())
            services->ShowPointStatus(View(), &imagePoint_);
        return;
    }
    // Erases the segment at the old drawn points. This must precede their update below, or the old
    // line would stay on the window.
    DrawSegment();
    if (constrain)
        Constrain();
    drawnWindowPoint_ = windowPoint_;
    drawnImagePoint_ = imagePoint_;
    ShowLineStatus();
    DrawSegment();
}

int CPolygonTool::End(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (!IsActive())
        return 0;
    (void)CDragTracker::End(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // The corner is taken from the last drawn point, not the raw release position, so it matches
    // the line the user saw, including any constraint.
    endWindow_ = drawnWindowPoint_;
    endImage_ = drawnImagePoint_;
    // The segment stays on the window as an edge of the outline, which the
    // feedback redraws from the corners from now on; a segment that added no
    // corner (a click in place, or no room) is no edge and goes.
    const std::size_t before = window_.size();
    const int added = AppendVertex(endWindow_, endImage_);
    if (window_.size() == before)
        DrawSegment();
    return added ? 0 : 1;
}

int CPolygonTool::DoubleClick(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (IsActive())
        return 1;
    (void)CDragTracker::DoubleClick(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // The edges are erased from the corner list, so this has to happen before another corner is
    // appended.
    RemoveFeedback();
    endWindow_ = drawnWindowPoint_;
    endImage_ = drawnImagePoint_;
    (void)AppendVertex(endWindow_, endImage_);
    ViewContext* view = View();
    ImageRecord* image = view ? view->image : nullptr;
    // Two drags are enough for a triangle: the first gives corners 1 and 2, the second gives
    // corner 3. With fewer corners, or no image, nothing is drawn.
    if (VertexCount() <= 2 || !image)
        return 1;
    const std::uint32_t bits = OptionsGet()->shapeOptions >> shape_bits::kPolygonShift;
    ShapeDescription d;
    PolygonDescribe(image, bits, image_.data(), VertexCount(), d);
    (void)ShapeApply(view, d, static_cast<int>(bits & shape_bits::kWidthMask));
    return 1;
}

void CPolygonTool::DrawSegment()
{
    // The qualified call bypasses this class's DrawFeedback, which itself calls DrawSegment during
    // a drag; a virtual call would recurse without end.
    CLineTool::DrawFeedback();
}

void CPolygonTool::DrawFeedback()
{
    DragFeedbackSurface* surface = DragTrackerSurface();
    if (!surface)
        return;
    // Starting at 1 pairs each corner with its predecessor and draws nothing for zero or one
    // corner. The outline stays open, with no edge from the last corner to the first.
    for (std::size_t i = 1; i < window_.size(); ++i)
        surface->XorLine(View(), window_[i - 1].x, window_[i - 1].y, window_[i].x, window_[i].y, FeedbackPen().x);
    // While a segment is dragged it is on the window too, and a repaint
    // around it must take it off and put it back with the edges.
    if (active_)
        DrawSegment();
}

// ---- regular polygon ----

CRegPolyTool::~CRegPolyTool()
{
    Hide();
    shown_ = 0;
}

void CRegPolyTool::Begin(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (IsActive())
        return;
    using namespace shape_bits;
    const int sides = static_cast<int>((OptionsGet()->regPolyOptions >> kSidesShift) & kSidesMask);
    // Tested before the drag starts, so a rejected count leaves the tool inactive. The upper limit
    // also keeps later indexing inside the ten-entry corner arrays.
    if (sides < kMinSides || sides > kMaxSides)
        return;
    CDragTracker::Begin(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // The count is fixed at the press; changing the option during a drag does not alter the
    // polygon being dragged.
    sides_ = static_cast<std::int16_t>(sides);
    // With alternate set, the centre of the previous drag is kept in both coordinate systems. The
    // very first drag has none, so it takes the press point regardless.
    if (!centreSet_ || !alternate) {
        centreWindow_ = windowPoint_;
        centreImage_ = imagePoint_;
        centreSet_ = 1;
    }
    if (constrain)
        Constrain();
    drawnWindowPoint_ = windowPoint_;
    drawnImagePoint_ = imagePoint_;
    ComputeVertices();
    Show();
    DrawFeedback();
}

void CRegPolyTool::Update(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    CDragTracker::Update(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    HVAppServices* services = AppServices();
    if (!IsActive()) {
        if (services)
            services->ShowPointStatus(View(), &imagePoint_);
        return;
    }
    // vertices_ still holds the outline on the window, so it is erased here before ComputeVertices
    // overwrites it.
    if (shown_)
        DrawFeedback();
    if (constrain)
        Constrain();
    drawnWindowPoint_ = windowPoint_;
    drawnImagePoint_ = imagePoint_;
    if (services)
        services->ShowLineStatus(View(), &imagePoint_, &centreImage_, ShapeLineLength(centreImage_, imagePoint_),
                                 ShapeLineAngle(centreImage_, imagePoint_));
    ComputeVertices();
    if (!shown_)
        Show();
    DrawFeedback();
}

// Corner 0 is the drawn point itself; the others are that point turned about the centre in equal
// angles. With centre (100,100), drawn point (100,50) and 4 sides, the radius is 50 and the step a
// quarter turn, so corner 1 is (150,100) and corner 2 is (100,150). A zero radius puts every
// corner on the centre.
void CRegPolyTool::ComputeVertices()
{
    vertices_[0] = drawnWindowPoint_;
    const double dx = drawnWindowPoint_.x - centreWindow_.x, dy = drawnWindowPoint_.y - centreWindow_.y;
    const double r = std::sqrt(dx * dx + dy * dy);
    double a = std::atan2(dy, dx);
    // The lower bound of 1 avoids dividing by zero while no drag has set a side count yet.
    const double step = kFullTurn / std::max<int>(sides_, 1);
    for (int i = 1; i < sides_; ++i) {
        a += step;
        vertices_[i] = Point16{Clamp16(centreWindow_.x + std::trunc(std::cos(a) * r + 0.5)),
                               Clamp16(centreWindow_.y + std::trunc(std::sin(a) * r + 0.5))};
    }
}

void CRegPolyTool::Constrain()
{
    // Keeps the pointer's distance but drops its direction. With centre (100,100) and pointer
    // (130,140) the distance is 50, so the tracked point becomes (100,50). The centre must be set
    // before this runs.
    const double dx = windowPoint_.x - centreWindow_.x, dy = windowPoint_.y - centreWindow_.y;
    const double r = std::trunc(std::sqrt(dx * dx + dy * dy) + 0.5);
    (void)Track(centreWindow_.x, Clamp16(centreWindow_.y - r));
}

void CRegPolyTool::DrawFeedback()
{
    DragFeedbackSurface* surface = DragTrackerSurface();
    if (!surface || sides_ < kMinSides)
        return;
    // The remainder closes the outline: with 5 sides, the last edge runs from corner 4 back to
    // corner 0.
    for (int i = 0; i < sides_; ++i) {
        const Point16& a = vertices_[i];
        const Point16& b = vertices_[(i + 1) % sides_];
        surface->XorLine(View(), a.x, a.y, b.x, b.y, FeedbackPen().x);
    }
}

int CRegPolyTool::End(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (!IsActive())
        return 0;
    (void)CDragTracker::End(constrain, alternate, x, y);
    (void)SetToolCursor(kShapeToolCursor);
    // Takes the inverted outline off the window before ShapeApply draws the shape.
    RemoveFeedback();
    finalWindow_ = drawnWindowPoint_;
    finalImage_ = drawnImagePoint_;
    ViewContext* view = View();
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return 0;
    // The corners stay on the window for the next drag's feedback; the shape
    // takes them in image pixels.
    Point16 corners[kMaxSides];
    // Each window corner is converted separately with the view as it is at release. The local
    // array outlives the ShapeApply call, as the stored pointer requires.
    for (int i = 0; i < sides_; ++i)
        corners[i] = DragWindowToImage(view, vertices_[i].x, vertices_[i].y);
    const std::uint32_t bits = OptionsGet()->regPolyOptions;
    ShapeDescription d;
    PolygonDescribe(image, bits, corners, sides_, d);
    (void)ShapeApply(view, d, static_cast<int>(bits & shape_bits::kWidthMask));
    return 0;
}
