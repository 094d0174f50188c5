#pragma once
// The polygon tools. The polygon tool places its corners one by one: each
// press and release adds a corner, the edges drawn so far stay inverted on
// the window, and a double click closes the polygon and draws it with its
// panel's width, fill and outline and the current colours. The regular
// polygon tool drags a polygon of 3 to 10 equal sides out of its centre (one
// corner at the pointer, or straight above the centre while Shift is held).

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "tools/line_tool.h"

// Corners the polygon makes room for at first, and how many more each time it is full.
constexpr int kPolygonFirstCapacity = 50;
constexpr int kPolygonCapacityStep = 25;

class CPolygonTool : public CLineTool {
public:
    explicit CPolygonTool(ViewContext* view);
    ~CPolygonTool() override;

    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // Ends a segment: its end becomes a corner. Answers 0, or 1 (the polygon is
    // abandoned) when no room could be made for the corner.
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // Closes the polygon and draws it when it has three corners or more;
    // answers 1 (done), or 0 while a drag is active.
    int DoubleClick(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // The edges between the corners placed so far, and the segment being
    // dragged.
    void DrawFeedback() override;
    // The segment being dragged.
    void DrawSegment();
    // Adds the tracked point as a corner (window point and image point): 1
    // when added or equal to the last corner, 0 when there is no room.
    int AppendVertex(Point16 window, Point16 image);

    int VertexCount() const { return static_cast<int>(window_.size()); }
    std::size_t VertexCapacity() const { return window_.capacity(); }
    const std::vector<Point16>& WindowVertices() const { return window_; }
    const std::vector<Point16>& ImageVertices() const { return image_; }

private:
    std::int32_t segmentStarted_ = 0;
    // The corners as placed: on the window for the feedback, and in the image,
    // where the polygon is drawn even if the view scrolled or zoomed since.
    std::vector<Point16> window_;
    std::vector<Point16> image_;
};

class CRegPolyTool : public CDragTracker {
public:
    explicit CRegPolyTool(ViewContext* view) : CDragTracker(view) {}
    ~CRegPolyTool() override;

    // Ignored when the panel's side count is outside 3..10.
    void Begin(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    // Draws the polygon; answers 0: the tool stays, and a drag with the right
    // button draws another polygon around the same centre.
    int End(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void Update(int constrain, int alternate, std::int16_t x, std::int16_t y) override;
    void DrawFeedback() override;
    // The pointer moves straight above the centre at its distance from it.
    virtual void Constrain();
    // The corners on the window from the centre and the drawn point.
    void ComputeVertices();

    int Sides() const { return sides_; }
    const Point16& CentreWindowPoint() const { return centreWindow_; }
    // Corner i (0 is the pointer), window pixels.
    const Point16& Vertex(int i) const { return vertices_[static_cast<std::size_t>(i)]; }

private:
    std::int32_t centreSet_ = 0;
    std::int16_t sides_ = 0;
    Point16 centreWindow_;
    Point16 centreImage_;
    Point16 finalWindow_;
    Point16 finalImage_;
    Point16 vertices_[10];
};
