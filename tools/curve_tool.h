#pragma once
// The curve tool draws cubic Bezier curves in two steps. A drag draws a
// straight line, which becomes a curve with its control points at a third and
// two thirds of it; the curve stays inverted on the window with four handles
// (squares at its ends, circles at its control points) that drags bend. A
// press away from the handles draws the curve into the image with the panel's
// width and nib in the foreground colour, as one undoable change, and starts
// the next line. A curve still waiting when the tool goes away is drawn too.

#include <cstdint>

#include "platform/geometry.h"
#include "tools/drag_tracker.h"

// A handle takes the presses within this many window pixels before it (and
// one fewer after).
constexpr int kCurveHandleReach = 4;
// A line longer than this many window pixels on one axis becomes a curve.
constexpr int kCurveMinimumDrag = 4;

class CCurveTool : public CDragTracker {
public:
    enum State : std::int32_t {
        kNoCurve = 0,
        kCurveShown = 1,
        kDraggingLine = 2,
        kDraggingStart = 3,
        kDraggingEnd = 4,
        kDraggingFirstControl = 5,
        kDraggingSecondControl = 6,
    };
    // The handles, in the order a press tests them.
    enum Handle { kStart = 0, kEnd = 1, kFirstControl = 2, kSecondControl = 3 };

    explicit CCurveTool(ViewContext* view) : CDragTracker(view) {}
    // Removes the feedback and draws a curve still waiting into the image.
    ~CCurveTool() override;

    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // Ends the line (it becomes a curve when long enough) or a handle's drag;
    // always answers 0: the tool stays.
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void DrawFeedback() override;
    // Draws the curve into the image.
    virtual void Apply();
    // Forgets a curve waiting, so that nothing is drawn when the tool goes
    // (its view is closing); the feedback is left as it is.
    void Discard() { state_ = kNoCurve; }

    State CurrentState() const { return state_; }
    const Point16& HandlePoint(Handle h) const { return handles_[h]; }
    const Point16& StartWindowPoint() const { return startWindow_; }

private:
    void StartLine(int alternate);
    void DrawCurve(Point16 p0, Point16 p1, Point16 p2, Point16 p3);
    void DrawCurvePiece(const int* x, const int* y);

    State state_ = kNoCurve;
    std::int32_t startSet_ = 0;
    std::int32_t continueMode_ = 0;
    Point16 startWindow_;
    Point16 startImage_;
    Point16 previousEndWindow_;
    Point16 previousEndImage_;
    Point16 handles_[4];
    Point16 grabOffset_;
    std::int16_t depth_ = 0;
};
