/*
 * Steps along lines in whole pixels, draws them through callbacks and places a snapped line in a
 * square grid. The stepper keeps its state in the caller's record, which must be initialised
 * before the first step. The drawer takes its callbacks and constant value from one file-wide
 * record, so they must be set before a draw and stay in force until replaced. It keeps a signed
 * distance beside its error term to pick the edge value.
 */
#include "paint/line_stepper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// Falls from 127 on the line to 0 at 31/32 pixel. The inside values start at 128 and rise to 255,
// so the two tables form one ramp across the edge.
constexpr std::array<int, kLineCoverageEntries> kOutside = {127, 122, 117, 112, 107, 102, 97, 92, 87, 82, 77,
                                                            72,  68,  63,  58,  54,  49,  45, 41, 37, 33, 29,
                                                            25,  21,  18,  15,  12,  9,   6,  4,  2,  0};
// Stored as the amount below full coverage.
constexpr std::array<int, kLineCoverageEntries> kInsideDrop = {127, 119, 109, 100, 92, 85, 78, 72, 66, 61, 46,
                                                               42,  38,  35,  32,  29, 26, 23, 21, 19, 17, 15,
                                                               13,  11,  9,   7,   6,  4,  3,  2,  1,  0};
// Bits 9..13 of a distance in 1/16384 pixel are its 1/32 pixel.
constexpr int kCoverageShift = 9;
constexpr int kFullCoverage = 255;

struct Drawer {
    LineStepPut put;
    LineStepGet get;
    int value = 0;
};
Drawer drawer;

// Drops the sign, since the side is chosen elsewhere: a distance of -7327 gives 14. A full pixel,
// 16384, would wrap to 0.
int CoverageIndex(int distance) { return (std::abs(distance) >> kCoverageShift) & (kLineCoverageEntries - 1); }

void Put(int x, int y, int v)
{
    if (drawer.put)
        drawer.put(x, y, v);
}

// Without a get callback nothing counts as filled, so the edge test yields outside values.
bool Filled(int x, int y) { return drawer.get && drawer.get(x, y) != 0; }

// Keeps the low 16 bits. The doubled increments fit while the line spans at most 16383 pixels
// along either axis.
std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

}  // namespace

void LineStepperInit(LineStepper* s, Point16 from, Point16 to)
{
    const int dx = to.x - from.x, dy = to.y - from.y;
    const int adx = std::abs(dx), ady = std::abs(dy);
    s->dx = S16(dx);
    s->dy = S16(dy);
    s->adx = S16(adx);
    s->ady = S16(ady);
    // The error starts at twice the minor extent less the major one. From (0, 0) to (4, 2) it is 0
    // with increments 4 and -4, so the walk goes (1, 1), (2, 1), (3, 2), (4, 2).
    if (adx < ady) {
        s->minorIncrement = S16(2 * adx);
        s->error = S16(dy >= 0 ? 2 * adx - dy : 2 * adx + dy);
        s->diagonalIncrement = S16(dy >= 0 ? 2 * (adx - dy) : 2 * (adx + dy));
    } else {
        s->minorIncrement = S16(2 * ady);
        s->error = S16(2 * ady - adx);
        s->diagonalIncrement = S16(2 * (ady - adx));
    }
    // x and y already hold the first pixel, so a caller that uses them before each step covers
    // both ends in count passes.
    s->count = S16(std::max(adx, ady) + 1);
    s->x = from.x;
    s->y = from.y;
}

int LineStepperNext(LineStepper* s)
{
    if (s->count < 1)
        return 0;
    --s->count;
    const bool yMajor = s->adx < s->ady;
    const int sx = s->dx < 0 ? -1 : 1, sy = s->dy < 0 ? -1 : 1;
    if (yMajor)
        s->y = S16(s->y + sy);
    else
        s->x = S16(s->x + sx);
    // The zero tests below matter for a line of no length: its error is 0, so this branch runs,
    // yet the minor coordinate must stay put.
    if (s->error >= 0) {
        if (yMajor)
            s->x = S16(s->x + (s->dx == 0 ? 0 : sx));
        else
            s->y = S16(s->y + (s->dy == 0 ? 0 : sy));
        s->error = S16(s->error + s->diagonalIncrement);
    } else {
        s->error = S16(s->error + s->minorIncrement);
    }
    return 1;
}

void LineStepSetCallbacks(LineStepPut put, LineStepGet get, int value)
{
    drawer.put = std::move(put);
    drawer.get = std::move(get);
    drawer.value = value;
}

// Both lookups wrap the index to 0..31. Half a pixel, index 16, gives 49 outside and 229 inside.
int LineCoverageOutside(int index) { return kOutside[static_cast<std::size_t>(index & (kLineCoverageEntries - 1))]; }
int LineCoverageInside(int index)
{
    return kFullCoverage - kInsideDrop[static_cast<std::size_t>(index & (kLineCoverageEntries - 1))];
}

void LineStepDraw(int x0, int y0, int x1, int y1, bool antialias, bool edgeTest)
{
    // Lines along an axis get the constant value even with antialias. A single point also ends
    // here, so the major extent divided by below is at least 1.
    if (y0 == y1) {
        for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            Put(x, y0, drawer.value);
        return;
    }
    if (x0 == x1) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            Put(x0, y, drawer.value);
        return;
    }
    if (x0 > x1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int major = x1 - x0, minor = std::abs(y1 - y0);
    const bool yDecreasing = y1 < y0;
    const bool yMajor = minor > major;
    if (yMajor)
        std::swap(major, minor);
    const int sy = yDecreasing ? -1 : 1;
    // Axis step along the major axis; the diagonal step goes one along each.
    const int ax = yMajor ? 0 : 1, ay = yMajor ? sy : 0;
    const int gx = 1, gy = sy;
    const double r = static_cast<double>(minor) / major;
    // k is the distance that one pixel across the major axis makes, kd the change for one axis
    // step. A slope of 1/2 gives 14654 and 7327, so a diagonal step changes the distance by -7327
    // and the next axis step brings it back to 0.
    const int k = static_cast<int>(kLineDistanceOne / std::sqrt(1.0 + r * r));
    const int kd = (static_cast<int>(kLineDistanceOne * r) * k) >> 14;
    const int errAxis = 2 * minor, errDiagonal = 2 * (minor - major);
    int error = 2 * minor - major;
    int x = x0, y = y0, distance = 0;

    // Without the edge test both sides fade as outside: with antialias, (0, 0) to (4, 2) puts 127,
    // 58, 127, 58, 127.
    if (!(antialias && edgeTest)) {
        for (int i = 0; i <= major; ++i) {
            Put(x, y, antialias ? kOutside[static_cast<std::size_t>(CoverageIndex(distance))] : drawer.value);
            if (error >= 0) {
                x += gx;
                y += gy;
                distance += kd - k;
                error += errDiagonal;
            } else {
                x += ax;
                y += ay;
                distance += kd;
                error += errAxis;
            }
        }
        return;
    }

    // Runs of axis steps between diagonal steps. Beside a run's start the
    // pixel behind it and the one across the side the diagonal steps lean
    // to; beside its end the pixel ahead and the one across the other side:
    // a filled pair makes that side the inside of a filled area. A diagonal
    // step lowers the distance, so pixels on the leaning side have negative
    // distances.
    const int px = gx - ax, py = gy - ay;
    int i = 0;
    while (i <= major) {
        const int startX = x, startY = y, startDistance = distance, startError = error;
        int length = 0;
        // Walk the run to find its end without drawing.
        int ex = x, ey = y, ee = error;
        for (;;) {
            ++length;
            // A run ends where the next step would be diagonal, or at the line's last pixel.
            if (i + length > major || ee >= 0)
                break;
            ex += ax;
            ey += ay;
            ee += errAxis;
        }
        // Asked before the run's first pixel is put, so its own pixels cannot count as filled.
        const bool firstInside = Filled(startX - ax, startY - ay) && Filled(startX + px, startY + py);
        const bool secondInside = Filled(ex + ax, ey + ay) && Filled(ex - px, ey - py);
        x = startX;
        y = startY;
        distance = startDistance;
        error = startError;
        for (int j = 0; j < length; ++j, ++i) {
            // A distance of exactly 0 goes with the leaning side.
            const bool inside = distance > 0 ? secondInside : firstInside;
            const int index = CoverageIndex(distance);
            Put(x, y, inside ? LineCoverageInside(index) : kOutside[static_cast<std::size_t>(index)]);
            if (error >= 0) {
                x += gx;
                y += gy;
                distance += kd - k;
                error += errDiagonal;
            } else {
                x += ax;
                y += ay;
                distance += kd;
                error += errAxis;
            }
        }
    }
}

void SnapAngleToSteps(SnappedLine* out, int n, int strength, int amount, int angle)
{
    // An odd n gives the grid a middle cell to turn the line about. n must be at least 2, which
    // becomes 3, to keep the divisor above zero. Angles are in tenths of a degree: n = 5 gives
    // steps of 225.
    n |= 1;
    const int s = std::max(1, 1800 / (2 * n - 2));
    // Rounded to the nearest step on both sides of zero: rounding a negative
    // direction up would turn -90 degrees into -67.5.
    const int tenths = 10 * angle;
    int a = ((tenths >= 0 ? tenths + s / 2 : tenths - s / 2) / s) * s;
    bool mirrored = false;
    // Half a turn more gives the same line with its ends exchanged, so they are swapped back
    // below. With n = 5, -90 degrees is worked out as 90, then runs from row 0 to row 4 in column
    // 2.
    if (a < 0) {
        a += 1800;
        mirrored = true;
    }
    const int c = n / 2;
    int r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    // Up to 45 degrees and beyond 135 the ends lie on the outer columns and the rows vary; in
    // between they lie on the outer rows and the columns vary. With n = 5, 45 degrees runs from
    // row 4, column 0 to row 0, column 4.
    if (a <= 450) {
        r0 = c + a / s;
        c0 = 0;
        r1 = c - a / s;
        c1 = n - 1;
    } else if (a <= 1350) {
        r0 = n - 1;
        c0 = n - 1 + (a - 1350) / s;
        r1 = 0;
        c1 = (1350 - a) / s;
    } else {
        r0 = c + (1800 - a) / s;
        c0 = n - 1;
        r1 = c + (a - 1800) / s;
        c1 = 0;
    }
    if (mirrored) {
        std::swap(r0, r1);
        std::swap(c0, c1);
    }
    out->n = S16(n);
    // The divisions drop the fraction: a strength of 50 becomes 64, an amount of 50 becomes 127.
    out->strength = S16(strength * 128 / 100);
    out->amount = S16(amount * 255 / 100);
    out->startRow = S16(r0);
    out->startColumn = S16(c0);
    out->endRow = S16(r1);
    out->endColumn = S16(c1);
}
