#pragma once
// The ellipse tool: the press point is the centre and the pointer a corner of
// the ellipse's box (a circle while Shift is held); an inverted ellipse
// follows the drag and the release draws the ellipse with its panel's width,
// fill and outline and the current colours, as one undoable change. The tool
// stays current after a drag: a drag with the right button keeps the centre
// of the last one, drawing concentric ellipses.

#include <cstdint>

#include "platform/geometry.h"
#include "tools/drag_tracker.h"

class CEllipseTool : public CDragTracker {
public:
    explicit CEllipseTool(ViewContext* view) : CDragTracker(view) {}
    ~CEllipseTool() override;

    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // Without a drag, answers 0. Otherwise draws the ellipse and answers 0:
    // the tool stays for the next drag.
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // The inverted ellipse on the box mirrored about the centre.
    void DrawFeedback() override;
    // A circle: the pointer moves to centre + (r, r), r its distance from the
    // centre; the image point follows.
    virtual void Constrain();

    const Point16& CentreWindowPoint() const { return centreWindow_; }
    const Point16& CentreImagePoint() const { return centreImage_; }
    // The ellipse's box in image pixels from the centre and the final point.
    Rect16 FinalImageBox() const;

private:
    std::int32_t centreSet_ = 0;
    Point16 centreWindow_;
    Point16 centreImage_;
    Point16 finalWindow_;
    Point16 finalImage_;
};
