#pragma once
// The rectangle tool's drag: the part of the rectangle tool that the
// rounded-rectangle tool builds on. A press anchors the rectangle, moves drag
// its other corner (a square while Shift is held) and an inverted rectangle
// follows the pointer. Applying the rectangle itself (fill modes, gradients,
// the pattern) is not here yet: End is the tracker's.

#include <cstdint>

#include "platform/geometry.h"
#include "tools/drag_tracker.h"

class CRectangleTool : public CDragTracker {
public:
    explicit CRectangleTool(ViewContext* view) : CDragTracker(view) {}
    // Removes the feedback while this class's DrawFeedback still exists.
    ~CRectangleTool() override;

    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // The inverted rectangle from the anchor to the drawn window point.
    void DrawFeedback() override;
    // Makes the tracked point the corner of a square on the anchor: the
    // longer side shrinks to the shorter; the image point follows.
    virtual void Constrain();

    const Point16& AnchorWindowPoint() const { return anchorWindow_; }
    const Point16& AnchorImagePoint() const { return anchorImage_; }
    const Point16& FinalWindowPoint() const { return finalWindow_; }
    const Point16& FinalImagePoint() const { return finalImage_; }

protected:
    // The drag's last drawn points become the final points.
    void KeepFinalPoints();
    // The image rectangle from the anchor to the final point, each axis ordered.
    Rect16 FinalImageRect() const;

    Point16 anchorWindow_;
    Point16 anchorImage_;
    Point16 finalWindow_;
    Point16 finalImage_;
};
