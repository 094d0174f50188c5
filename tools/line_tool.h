#pragma once
// The line tool: a drag draws a straight line (snapped to the nearest 45
// degrees while Shift is held) with its panel's width and nib in the
// foreground colour, or stamps the current pattern along it, as one undoable
// change. The tool stays current after a drag: in fan mode every line starts
// at the first press point, and a drag with the right button starts at the
// end of the previous line (a connected polyline).

#include <cstdint>

#include "platform/geometry.h"
#include "tools/drag_tracker.h"

// The status bar's reading of a line from start to end (y downwards): its
// length and its angle in degrees counter-clockwise from the right, 360 for a
// line straight to the right and 90 straight up.
double ShapeLineLength(Point16 start, Point16 end);
double ShapeLineAngle(Point16 start, Point16 end);
// The end snapped onto the nearest of the eight 45-degree directions from start.
Point16 ShapeSnapLine(Point16 start, Point16 end);

class CLineTool : public CDragTracker {
public:
    explicit CLineTool(ViewContext* view) : CDragTracker(view) {}
    ~CLineTool() override;

    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // Without a drag, answers 0. Otherwise draws the line and answers 0: the
    // tool stays for the next drag.
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // The inverted line from the start to the drawn point.
    void DrawFeedback() override;
    // Snaps the tracked point to 45 degrees around the start; the image point follows.
    virtual void Constrain();

    const Point16& StartWindowPoint() const { return startWindow_; }
    const Point16& StartImagePoint() const { return startImage_; }
    const Point16& EndImagePoint() const { return endImage_; }

protected:
    // The status bar's length and angle of the tracked point from the start.
    void ShowLineStatus();

    std::int32_t startSet_ = 0;
    std::int32_t fanMode_ = 0;
    Point16 startWindow_;
    Point16 startImage_;
    Point16 endWindow_;
    Point16 endImage_;
};
