#include "tools/rectangle_tool.h"

#include <algorithm>
#include <cstdlib>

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
    anchorWindow_ = WindowPoint();
    anchorImage_ = ImagePoint();
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
}

void CRectangleTool::Update(int constrain, int alternate, std::int16_t x, std::int16_t y)
{
    CDragTracker::Update(constrain, alternate, x, y);
    if (!IsActive())
        return;
    if (constrain)
        Constrain();
    MoveFeedbackToTracked();
}

void CRectangleTool::DrawFeedback()
{
    if (DragFeedbackSurface* surface = DragTrackerSurface())
        surface->XorRectangle(View(), anchorWindow_.x, anchorWindow_.y, DrawnWindowPoint().x, DrawnWindowPoint().y,
                              FeedbackPen().x);
}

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
    return Rect16{std::min(anchorImage_.x, finalImage_.x), std::min(anchorImage_.y, finalImage_.y),
                  std::max(anchorImage_.x, finalImage_.x), std::max(anchorImage_.y, finalImage_.y)};
}
