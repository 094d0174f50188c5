/*
 * Draws the outline of a round rectangle during a drag and paints the shape when the drag ends.
 * The outline goes through a DragFeedbackSurface that inverts pixels on the view's window. End
 * removes it, fixes the final rectangle, has RoundRectDescribe turn that rectangle and the option
 * word into a ShapeDescription, and passes this to ShapeApply.
 */
#include "shell/round_rect_tool.h"

#include <algorithm>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "dialogs/dialog_drawing.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "platform/window_dc.h"
#include "services/app_services.h"
#include "shell/image_window.h"
#include "tools/shape_apply.h"
#include "tools/shape_rasterizer.h"

namespace {

// The round rectangle's ten bits of the shape word.
constexpr std::uint32_t kWidthMask = 0xFF;
constexpr int kFillBit = 8;
constexpr int kOutlineBit = 9;

// Inverting drawing on the view's window.
class ViewDragFeedback final : public DragFeedbackSurface {
public:
    // Fetches the window's device context for one drawing and releases it afterwards; a view
    // without a window draws nothing. As the drawing inverts, repeating it with the same arguments
    // erases it.
    template <class Draw>
    static void OnWindow(ViewContext* view, Draw draw)
    {
        if (!view || !view->window)
            return;
        const Hwnd h = static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
        if (Dc* dc = GetDC(h)) {
            draw(*dc);
            ReleaseDC(h, dc);
        }
    }
    void XorLine(ViewContext* view, int x0, int y0, int x1, int y1, int pen) override
    {
        OnWindow(view, [&](Dc& dc) { ::XorLine(dc, x0, y0, x1, y1, kXorInvert, pen); });
    }
    void XorRectangle(ViewContext* view, int l, int t, int r, int b, int pen) override
    {
        OnWindow(view, [&](Dc& dc) { ::XorRectangle(dc, l, t, r, b, kXorInvert, pen); });
    }
    void XorEllipse(ViewContext* view, int l, int t, int r, int b, int pen) override
    {
        OnWindow(view, [&](Dc& dc) { ::XorEllipse(dc, l, t, r, b, kXorInvert, pen); });
    }
    void XorRoundRect(ViewContext* view, int l, int t, int r, int b, int cw, int ch, int pen) override
    {
        OnWindow(view, [&](Dc& dc) { ::XorRoundRect(dc, l, t, r, b, cw, ch, kXorInvert, pen); });
    }
};

}  // namespace

CRoundRectTool::CRoundRectTool(ViewContext* view) : CRectangleTool(view)
{
    feedbackPen_ = Point16{kRoundRectFeedbackPen, kRoundRectFeedbackPen};
}

CRoundRectTool::~CRoundRectTool()
{
    Hide();
    shown_ = 0;
    active_ = 0;
}

// Erasing relies on drawing the same figure again, so the corners, corner size and pen must be
// unchanged between the two calls. Without a surface there is no feedback.
void CRoundRectTool::DrawFeedback()
{
    if (DragFeedbackSurface* surface = DragTrackerSurface())
        surface->XorRoundRect(View(), anchorWindow_.x, anchorWindow_.y, DrawnWindowPoint().x, DrawnWindowPoint().y,
                              kRoundRectFeedbackCorner, kRoundRectFeedbackCorner, FeedbackPen().x);
}

// Sorts the corners first, since a drag may go up or left: left 90 and right 10 become 10 and 90.
// All fields start from their defaults, so nothing remains from an earlier description.
void RoundRectDescribe(const ImageRecord* image, const Rect16& rect, std::uint32_t shapeWord,
                       ShapeDescription& d)
{
    d = ShapeDescription{};
    d.kind = kShapeRoundRect;
    d.bounds = Rect16{std::min(rect.left, rect.right), std::min(rect.top, rect.bottom),
                      std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)};
    // A resolution of 0 would divide by zero: such an image counts as 72 dpi.
    const double resolution = image && image->resolutionX > 0 ? image->resolutionX : 72;
    const auto width = static_cast<double>(shapeWord & kWidthMask);
    // Sizes are divided by the resolution, so doubling it halves them. Adding 0.5 rounds to
    // nearest, and the cap keeps the pen width within 16 bits.
    d.penWidth = static_cast<std::int16_t>(std::min(width * kRoundRectPenUnits / resolution + 0.5, 32767.0));
    // A shape word of 0x305 means width 5 with both fill and outline set.
    d.fill = (shapeWord >> kFillBit) & 1;
    d.outline = (shapeWord >> kOutlineBit) & 1;
    d.nibShape = kNibCircle;
    d.cornerMode = 0;
    d.cornerSize = static_cast<std::int16_t>(kRoundRectCornerUnits / resolution + 0.5);
    if (image && image->imageType == kImageTypeRgb) {
        const std::uint8_t* fore = OptionsGetForeColor();
        const std::uint8_t* back = OptionsGetBackColor();
        std::copy(fore, fore + 3, d.colour1);
        std::copy(back, back + 3, d.colour2);
    } else {
        // Outside RGB images one grey fills all three bytes of a colour.
        std::fill(std::begin(d.colour1), std::end(d.colour1), PalHeldGrey(image, OptionsGetForeGray()));
        std::fill(std::begin(d.colour2), std::end(d.colour2), PalHeldGrey(image, OptionsGetBackGray()));
    }
    std::copy(std::begin(d.colour1), std::end(d.colour1), d.gradientColour);
}

// Answers 1 on every path, even when no drag is active or the view has no image.
int CRoundRectTool::End(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    if (!IsActive())
        return 1;
    (void)CDragTracker::End(constrain, alternate, x, y);
    (void)SetToolCursor(kRoundRectCursor);
    if (HVAppServices* services = AppServices())
        services->ClearStatus();
    // The inverted outline must go before the shape is painted: inverting it again over new pixels
    // would leave marks instead of erasing it.
    RemoveFeedback();
    KeepFinalPoints();
    kept_ = FinalImageRect();

    ViewContext* view = View();
    ImageRecord* image = view ? view->image : nullptr;
    if (!image)
        return 1;
    // The width goes to ShapeApply as it stands in the word, beside the pen width scaled by
    // resolution in the description.
    const std::uint32_t word = OptionsGet()->shapeOptions;
    ShapeDescription description;
    RoundRectDescribe(image, kept_, word, description);

    (void)ShapeApply(view, description, static_cast<int>(word & kWidthMask));
    return 1;
}

DragFeedbackSurface* ViewDragFeedbackSurface()
{
    // The surface keeps no state, so one object serves all views; it is static and callers must
    // not delete it.
    static ViewDragFeedback surface;
    return &surface;
}
