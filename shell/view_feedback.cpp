/*
 * Draws inverted tool feedback on a view's window, either one line through a briefly held window
 * DC or the redraws of four tool modules in turn.
 */
#include "shell/view_feedback.h"

#include <cstdint>

#include "dialogs/dialog_drawing.h"
#include "document/image_record.h"
#include "paint/stroke_engine.h"
#include "platform/window_dc.h"
#include "shell/handle_tools.h"
#include "shell/shape_tools.h"
#include "shell/fountain_tool.h"

namespace {

constexpr int kInvertMode = 2;

}  // namespace

void ViewXorLine(ViewContext* view, Point16 from, Point16 to)
{
    if (!view || !view->window)
        return;
    const auto hwnd = static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
    Dc* dc = GetDC(hwnd);
    if (!dc)
        return;
    XorLine(*dc, from.x, from.y, to.x, to.y, kInvertMode, 1);
    // Every successful GetDC is released here, so no DC outlives the line.
    ReleaseDC(hwnd, dc);
}

// The flag is ignored, so calls must pair up around a repaint.
void ViewToolFeedback(ViewContext* view, bool /*show*/)
{
    // Inverted drawing: the same call hides and shows.
    CloneCrosshairRedraw(view);
    ShapeToolRedrawFeedback(view);
    FountainToolRedraw(view);
    HandleToolRedraw(view);
}
