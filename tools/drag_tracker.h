#pragma once
// The drag tracker: the base of the interactive shape tools (rectangle,
// rounded rectangle, ellipse, line, polygon, regular polygon, curve). One
// tracker lives while a shape is being drawn. It takes the mouse events the
// shape controller forwards in window coordinates, turns each point into
// image coordinates through the view, remembers whether a drag is under way
// and keeps the state of the rubber-band feedback that the derived tool draws.
//
// Feedback is drawn with inverting operations on the view window, so drawing
// it twice removes it. The view owns the window and is not built into this
// folder: the inverting primitives are reached through DragFeedbackSurface,
// which the Shapes.dragFeedback port answers (tests put a fake there). With
// no surface, feedback drawing does nothing.

#include <cstdint>

#include "platform/geometry.h"

struct ViewContext;

// The inverting drawing the shape tools need of a view window. Coordinates are
// window (client) pixels; penWidth is the tracker's feedback pen.
class DragFeedbackSurface {
public:
    virtual ~DragFeedbackSurface() = default;
    virtual void XorLine(ViewContext* view, int x0, int y0, int x1, int y1, int penWidth) = 0;
    virtual void XorRectangle(ViewContext* view, int left, int top, int right, int bottom, int penWidth) = 0;
    virtual void XorEllipse(ViewContext* view, int left, int top, int right, int bottom, int penWidth) = 0;
    // cornerWidth and cornerHeight: the size of the ellipse that rounds each corner.
    virtual void XorRoundRect(ViewContext* view, int left, int top, int right, int bottom, int cornerWidth,
                              int cornerHeight, int penWidth) = 0;
};

// The surface the port answers; null without one.
DragFeedbackSurface* DragTrackerSurface();

// The base tracker. The mouse operations take constrain (non-zero when Shift
// was held), alternate (non-zero for the right button, or when the view
// reports the middle-button flag) and the window point.
//
// A derived class that draws feedback calls Hide() in its own destructor: by
// the time this base destructor runs, the derived DrawFeedback is gone.
class CDragTracker {
public:
    // The view is not owned and must outlive the tracker.
    explicit CDragTracker(ViewContext* view);
    // Runs Hide and clears shown.
    virtual ~CDragTracker();
    CDragTracker(const CDragTracker&) = delete;
    CDragTracker& operator=(const CDragTracker&) = delete;

    // Button press: ignored while a drag is active; otherwise starts one and
    // tracks the point.
    virtual void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y);
    // Button release: 0 when no drag is active (the point is not tracked);
    // otherwise tracks the point, ends the drag and answers 1, which tells the
    // controller that the shape may be finished.
    virtual int End(int constrain, int alternate, std::int16_t x, std::int16_t y);
    // Double click: 0 while a drag is active; otherwise tracks the point and
    // answers 1 (finished).
    virtual int DoubleClick(int constrain, int alternate, std::int16_t x, std::int16_t y);
    // Pointer moved, with or without a button: tracks the point.
    virtual void Update(int constrain, int alternate, std::int16_t x, std::int16_t y);
    // While shown, draws the feedback once more, which removes it from the
    // window or, called again, puts it back; the shown flag is left alone
    // because the band painter calls this once before and once after each band.
    virtual void Hide();
    // Draws the feedback at the drawn points with inverting operations; the
    // base has none.
    virtual void DrawFeedback();
    virtual void Show();
    virtual void Unshow();
    // Stores the window point and the image point computed from it through the
    // view; answers the image y.
    virtual std::int16_t Track(std::int16_t x, std::int16_t y);

    bool IsActive() const { return active_ != 0; }
    bool IsShown() const { return shown_ != 0; }
    ViewContext* View() const { return view_; }
    const Point16& FeedbackPen() const { return feedbackPen_; }
    const Point16& WindowPoint() const { return windowPoint_; }
    const Point16& ImagePoint() const { return imagePoint_; }
    const Point16& DrawnWindowPoint() const { return drawnWindowPoint_; }
    const Point16& DrawnImagePoint() const { return drawnImagePoint_; }

protected:
    // The feedback protocol every derived class follows: erase the feedback
    // while it is shown, copy the tracked points into the drawn points and draw
    // it again (Show before the first drawing).
    void MoveFeedbackToTracked();
    // Erases the feedback when it is shown and clears the shown flag.
    void RemoveFeedback();

    ViewContext* view_;
    std::int32_t active_ = 0;
    std::int32_t shown_ = 0;
    Point16 feedbackPen_{1, 1};
    Point16 windowPoint_;
    Point16 imagePoint_;
    Point16 drawnWindowPoint_;
    Point16 drawnImagePoint_;
};

// Window to image: ((window + scroll origin) x zoom denominator) / zoom
// numerator in 32-bit arithmetic, truncated toward zero, kept as 16 bits. A
// missing view or a zoom that is not positive maps 1:1 without scrolling.
Point16 DragWindowToImage(const ViewContext* view, std::int16_t x, std::int16_t y);
