#pragma once
// Small line services of the painting engine that other subsystems use too:
// an integer stepper that walks a line pixel by pixel, a line drawer that
// calls a pixel callback along a line (optionally with anti-aliased edge
// values), and the snapped angle that turns a direction into the end points
// of a line across an n x n kernel.

#include <cstdint>
#include <functional>

#include "platform/geometry.h"

// A Bresenham walk from one point to another; the caller owns it.
struct LineStepper {
    std::int16_t dx = 0;
    std::int16_t dy = 0;
    std::int16_t adx = 0;
    std::int16_t ady = 0;
    std::int16_t minorIncrement = 0;
    std::int16_t diagonalIncrement = 0;
    std::int16_t error = 0;
    std::int16_t count = 0;  // steps left, major + 1 at the start
    std::int16_t x = 0;
    std::int16_t y = 0;
};

// Sets the stepper at from, heading for to.
void LineStepperInit(LineStepper* stepper, Point16 from, Point16 to);
// One pixel further along the major axis (and the minor one when the error
// says so); 1 after a step, 0 once the count is used up.
int LineStepperNext(LineStepper* stepper);

// The line drawer's pixel callbacks: put writes a value at a pixel; get
// answers non-zero for a pixel already filled (the edge test).
using LineStepPut = std::function<void(int x, int y, int value)>;
using LineStepGet = std::function<int(int x, int y)>;
void LineStepSetCallbacks(LineStepPut put, LineStepGet get, int value);

// Distances from the ideal line are kept in 1/16384 pixel; the coverage
// tables are indexed by 1/32 pixel.
constexpr int kLineDistanceOne = 16384;
constexpr int kLineCoverageEntries = 32;
// The edge value of a pixel at a distance (1/32 pixel) outside and inside a filled area.
int LineCoverageOutside(int index);
int LineCoverageInside(int index);

// Draws the line from (x0, y0) to (x1, y1), both ends included, through the
// put callback: the constant value, or with antialias the edge value by the
// pixel's distance from the ideal line; edgeTest asks the get callback which
// side of the line is already filled.
void LineStepDraw(int x0, int y0, int x1, int y1, bool antialias, bool edgeTest);

// The line across an n x n grid at a direction: n (made odd), the scaled
// strength and amount, start row, start column, end row, end column.
struct SnappedLine {
    std::int16_t n = 0;
    std::int16_t strength = 0;  // strength x 128 / 100
    std::int16_t amount = 0;    // amount x 255 / 100
    std::int16_t startRow = 0;
    std::int16_t startColumn = 0;
    std::int16_t endRow = 0;
    std::int16_t endColumn = 0;
};
// angle in degrees, -180..180; the direction snaps to steps of
// 180 / (n - 1) degrees.
void SnapAngleToSteps(SnappedLine* out, int n, int strength, int amount, int angle);
