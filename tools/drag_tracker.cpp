/*
 * Keeps the state shared by the drag tools: whether a drag is active, whether feedback is shown,
 * and the tracked and drawn points. Mouse events pass through Track, which stores the window point
 * and its image point; the drawn points change only when feedback is moved, so the old picture can
 * still be erased.
 */
#include "tools/drag_tracker.h"

#include "document/image_record.h"
#include "tools/ports.h"

DragFeedbackSurface* DragTrackerSurface()
{
    // No surface is a state the tools know (nothing to draw on), not a
    // missing wire: an empty port is asked quietly.
    const Port<DragFeedbackSurface*()>& port = ToolsLayer().shapes.dragFeedback;
    return port ? port() : nullptr;
}

Point16 DragWindowToImage(const ViewContext* view, std::int16_t x, std::int16_t y)
{
    // Also keeps the division below from meeting a zero numerator.
    if (!view || view->zoomNumerator <= 0 || view->zoomDenominator <= 0)
        return Point16{x, y};
    // At zoom 2:1 with a scroll of 10, window x 5 gives 15 * 1 / 2 = 7.
    const std::int32_t n = view->zoomNumerator;
    const std::int32_t d = view->zoomDenominator;
    const std::int32_t sx = view->visible.left;
    const std::int32_t sy = view->visible.top;
    // C++ division truncates toward zero, as the tools expect for points left
    // of or above the image.
    return Point16{static_cast<std::int16_t>((x + sx) * d / n), static_cast<std::int16_t>((y + sy) * d / n)};
}

CDragTracker::CDragTracker(ViewContext* view) : view_(view) {}

CDragTracker::~CDragTracker()
{
    Hide();
    shown_ = 0;
}

void CDragTracker::Begin(int, int, std::int16_t x, std::int16_t y)
{
    if (active_)
        return;
    active_ = 1;
    Track(x, y);
}

int CDragTracker::End(int, int, std::int16_t x, std::int16_t y)
{
    if (!active_)
        return 0;
    Track(x, y);
    active_ = 0;
    return 1;
}

int CDragTracker::DoubleClick(int, int, std::int16_t x, std::int16_t y)
{
    // Leaves active_ clear, so no End has to follow.
    if (active_)
        return 0;
    Track(x, y);
    return 1;
}

void CDragTracker::Update(int, int, std::int16_t x, std::int16_t y) { Track(x, y); }

void CDragTracker::Hide()
{
    if (shown_)
        DrawFeedback();
}

void CDragTracker::DrawFeedback() {}

void CDragTracker::Show() { shown_ = 1; }

void CDragTracker::Unshow() { shown_ = 0; }

std::int16_t CDragTracker::Track(std::int16_t x, std::int16_t y)
{
    windowPoint_ = Point16{x, y};
    imagePoint_ = DragWindowToImage(view_, x, y);
    return imagePoint_.y;
}

void CDragTracker::MoveFeedbackToTracked()
{
    // The old feedback is erased at the old drawn points, so this must precede the copying; the
    // first time there is nothing to erase and only the flag is set.
    if (shown_)
        DrawFeedback();
    else
        Show();
    drawnWindowPoint_ = windowPoint_;
    drawnImagePoint_ = imagePoint_;
    DrawFeedback();
}

void CDragTracker::RemoveFeedback()
{
    if (!shown_)
        return;
    // Clearing the flag afterwards keeps a later Hide from drawing the feedback back.
    DrawFeedback();
    Unshow();
}
