#pragma once
// The rectangle tool, which the rounded-rectangle tool builds on. A press
// anchors the rectangle, moves drag its other corner (a square while Shift is
// held) and an inverted rectangle follows the pointer; the release draws the
// rectangle with its panel's width, fill, outline and fill mode (solid, three
// gradients or the current pattern) and the current colours, as one undoable
// change.

#include <cstdint>

#include "platform/geometry.h"
#include "tools/drag_tracker.h"

struct ImageRecord;
struct ShapeDescription;

// The rectangle's description from its option word (the rectangle's bits of
// curveRectOptions) and gradient parameter: kind, the ordered rectangle, the
// square nib, fill and outline, the gradient of the fill mode, the colours.
void RectangleDescribe(const ImageRecord* image, const Rect16& rect, std::uint32_t word, int gradientParameter,
                       ShapeDescription& description);

class CRectangleTool : public CDragTracker {
public:
    explicit CRectangleTool(ViewContext* view) : CDragTracker(view) {}
    // Removes the feedback while this class's DrawFeedback still exists.
    ~CRectangleTool() override;

    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // Without a drag, answers 1 at once. Otherwise ends the drag, removes the
    // feedback and draws the rectangle (nothing when the undo version cannot
    // be taken); answers 1: the tool is done after each drag.
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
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
