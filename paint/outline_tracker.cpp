#include "paint/outline_tracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>
#include <vector>

#include "document/image_record.h"
#include "paint/point_list.h"
#include "paint/ports.h"
#include "paint/selection_tool_settings.h"
#include "platform/no_memory.h"
#include "paint/tool_manager.h"
#include "core/ui_state.h"
#include "services/app_services.h"

namespace {

struct TrackerState {
    std::int16_t outlineType = 0;
    std::int16_t kind = 0;  // the kind of the gesture under way
    ViewContext* view = nullptr;  // the view the gesture under way belongs to
    bool buttonDown = false;
    bool polygonStarted = false;
    bool listLocked = false;

    Point16 pressImage;
    Point16 pressWindow;
    Point16 lastWindow;  // the last vertex or freehand point, window coordinates
    Point16 lastImage;
    Rect16 limits;  // where the pointer is held, window coordinates (inclusive)

    // Box: its anchor and the box drawn now (inclusive image coordinates).
    Point16 anchor;
    Rect16 box;
    bool boxShown = false;
    Point16 boxPointer;

    // Polygon: the rubber line drawn now, from the last corner to this
    // point. A polygon's lines are drawn between image points placed in the
    // window as the view stands when they are drawn, so that the view can
    // draw them again after a zoom or a scroll, and erasing one takes off
    // what is on the window.
    bool rubberShown = false;
    Point16 rubberImage;

    // While the view paints a lines' area again: the drawing is held to it.
    const Rect16* clip = nullptr;

    int movement = 0;
};
TrackerState g;

bool IsPress(int code) { return code == kMousePress || code == kMouseAltPress; }
bool IsRelease(int code) { return code == kMouseRelease || code == kMouseAltRelease; }
bool IsDouble(int code) { return code == kMouseDouble || code == kMouseAltDouble; }

int ZoomNum(const ViewContext* v) { return v->zoomNumerator > 0 ? v->zoomNumerator : 1; }
int ZoomDen(const ViewContext* v) { return v->zoomDenominator > 0 ? v->zoomDenominator : 1; }

std::int16_t Clamp16(long v) { return static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767)); }

int ImageWidth(const ViewContext* v) { return v->image->width; }
int ImageHeight(const ViewContext* v) { return v->image->height; }

bool InsideImage(const ViewContext* v, Point16 i)
{
    return i.x >= 0 && i.y >= 0 && i.x < ImageWidth(v) && i.y < ImageHeight(v);
}

Point16 ClampToImage(const ViewContext* v, Point16 i)
{
    return {Clamp16(std::clamp<int>(i.x, 0, std::max(ImageWidth(v) - 1, 0))),
            Clamp16(std::clamp<int>(i.y, 0, std::max(ImageHeight(v) - 1, 0)))};
}

Point16 ClampToLimits(Point16 w)
{
    return {std::clamp(w.x, g.limits.left, g.limits.right), std::clamp(w.y, g.limits.top, g.limits.bottom)};
}

// The image frame in window coordinates: (0, 0) and (width, height) drawn.
Rect16 ImageFrame(const ViewContext* v)
{
    const Point16 a = TrackerImageToWindow(v, {0, 0});
    const Point16 b = TrackerImageToWindow(v, {Clamp16(ImageWidth(v)), Clamp16(ImageHeight(v))});
    return {a.x, a.y, b.x, b.y};
}

// The window box of an inclusive image box; the same for drawing and erasing.
Rect16 WindowBox(const ViewContext* v, Rect16 box)
{
    const Point16 a = TrackerImageToWindow(v, {box.left, box.top});
    const Point16 b = TrackerImageToWindow(v, {Clamp16(box.right + 1), Clamp16(box.bottom + 1)});
    return {a.x, a.y, b.x, b.y};
}

void XorLine(ViewContext* v, Point16 a, Point16 b)
{
    if (Paint().trackerXorLine)
        Paint().trackerXorLine(v, a, b, g.clip);
}

void XorBox(ViewContext* v, std::int16_t kind, Rect16 box)
{
    const Rect16 w = WindowBox(v, box);
    if (kind == kOutlineEllipse) {
        if (Paint().trackerXorEllipse)
            Paint().trackerXorEllipse(v, w);
    } else if (Paint().trackerXorRectangle) {
        Paint().trackerXorRectangle(v, w);
    }
}

SelectionToolWords Settings(std::int16_t kind)
{
    SelectionToolWords words{};
    SelToolGetSettings(&words, kind);
    return words;
}

void ShowPoint(const ViewContext* v, Point16 image)
{
    if (HVAppServices* services = AppServices())
        services->ShowPointStatus(v, &image);
}

void ShowBox(const ViewContext* v, Point16 pointer)
{
    if (HVAppServices* services = AppServices()) {
        const Point16 size{Clamp16(g.box.right - g.box.left + 1), Clamp16(g.box.bottom - g.box.top + 1)};
        services->ShowRectStatus(v, &pointer, &g.anchor, &size);
    }
}

// Adds a point; on a full list shows the status and answers false.
bool AddPoint(Point16 point)
{
    if (PointListAdd(point) == kStatusOk)
        return true;
    ShowStatusError(kStatusPointListFull, kStatusPointListFull);
    return false;
}

// ---- polygon and line -------------------------------------------------------------

// The pointer seen from the last vertex, held to the nearest of the eight
// directions (window coordinates).
Point16 SnapToDirection(Point16 last, Point16 w)
{
    const int dx = w.x - last.x;
    const int dy = w.y - last.y;
    if (dx == 0 && dy == 0)
        return w;
    double a = 360.0 - std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * 180.0 / std::numbers::pi;
    a = std::fmod(a, 360.0);
    if (a < 0)
        a += 360.0;
    if (a < 22.5 || (a >= 157.5 && a < 202.5) || a >= 337.5)
        return {w.x, last.y};
    if ((a >= 22.5 && a < 67.5) || (a >= 202.5 && a < 247.5))
        return {w.x, Clamp16(last.y - dx)};
    if ((a >= 67.5 && a < 112.5) || (a >= 247.5 && a < 292.5))
        return {last.x, w.y};
    return {Clamp16(last.x + dy), w.y};
}

// A polygon's line between two image points, where the view shows them now.
void XorImageLine(ViewContext* v, Point16 from, Point16 to)
{
    XorLine(v, TrackerImageToWindow(v, from), TrackerImageToWindow(v, to));
}

void EraseRubber(ViewContext* v)
{
    if (g.rubberShown)
        XorImageLine(v, g.lastImage, g.rubberImage);
    g.rubberShown = false;
}

// Ends the polygon: the line's end point, the closing edge, flags cleared.
void EndPolygon(ViewContext* v, Point16 w, Point16 i, bool addEndPoint)
{
    EraseRubber(v);
    if (addEndPoint && !(i == g.lastImage)) {
        XorImageLine(v, g.lastImage, i);
        if (AddPoint(i)) {
            g.lastWindow = w;
            g.lastImage = i;
        }
    }
    PointListData* list = PointListLock();
    if (list) {
        if (list->count > 2)
            XorImageLine(v, g.lastImage, list->points[0]);
        PointListUnlock();
    }
    g.polygonStarted = false;
    g.buttonDown = false;
}

std::int16_t TrackPolygon(ViewContext* v, int code, Point16 w, bool& ended)
{
    const SelectionToolWords s = Settings(g.kind);
    if (s[0] == 1 && g.polygonStarted) {
        if (!g.buttonDown)
            w = SnapToDirection(TrackerImageToWindow(v, g.lastImage), w);
        else if (s[1] == 1)
            w.x = g.pressWindow.x;
        else
            w.y = g.pressWindow.y;
    }
    const Point16 i = TrackerWindowToImage(v, w);
    if (!InsideImage(v, i)) {
        if (!IsDouble(code) && !(g.kind == kOutlineLine && IsRelease(code)))
            return 0;
        // Ending outside gives the outline up rather than leaving it open for
        // the next gesture.
        EraseRubber(v);
        g.polygonStarted = false;
        g.buttonDown = false;
        return 1;
    }
    const bool endsHere = IsDouble(code) || (g.kind == kOutlineLine && IsRelease(code));
    if (IsPress(code)) {
        g.buttonDown = true;
        if (!g.polygonStarted) {
            PointListReset();
            AddPoint(i);
            g.polygonStarted = true;
            g.pressImage = i;
            g.pressWindow = w;
            g.lastWindow = w;
            g.lastImage = i;
        } else if (!(i == g.lastImage)) {
            EraseRubber(v);
            g.pressWindow = w;
            if (!AddPoint(i)) {
                EndPolygon(v, w, i, false);
                ended = true;
                return 0;
            }
            XorImageLine(v, g.lastImage, i);
            g.lastWindow = w;
            g.lastImage = i;
        }
    } else if (endsHere && g.polygonStarted) {
        EndPolygon(v, w, i, g.kind == kOutlineLine);
        ended = true;
    } else if (IsRelease(code)) {
        g.buttonDown = false;
    } else if (code == kMouseMove && !g.buttonDown && g.polygonStarted) {
        EraseRubber(v);
        XorImageLine(v, g.lastImage, i);
        g.rubberShown = true;
        g.rubberImage = i;
    }
    ShowPoint(v, i);
    return 0;
}

// ---- box ---------------------------------------------------------------------------

Rect16 BoxFor(const ViewContext* v, Point16 p)
{
    const SelectionToolWords s = Settings(g.kind);
    const int w = ImageWidth(v);
    const int h = ImageHeight(v);
    if (s[0] == kBoxModeFixedSize) {
        const int fw = std::max<int>(s[3], 1);
        const int fh = std::max<int>(s[4], 1);
        const int left = std::max(0, std::min<int>(p.x, w - fw));
        const int top = std::max(0, std::min<int>(p.y, h - fh));
        return {Clamp16(left), Clamp16(top), Clamp16(std::min(left + fw, w) - 1), Clamp16(std::min(top + fh, h) - 1)};
    }
    int dx = p.x - g.anchor.x;
    int dy = p.y - g.anchor.y;
    if (s[0] == kBoxModeFixedRatio && s[1] > 0 && s[2] > 0) {
        const int sx = dx < 0 ? -1 : 1;
        const int sy = dy < 0 ? -1 : 1;
        long bw = std::abs(dx);
        long bh = std::abs(dy);
        if (bw * s[2] >= bh * s[1])
            bh = bw * s[2] / s[1];
        else
            bw = bh * s[1] / s[2];
        // The box may not leave the image: shrink it keeping the ratio.
        const long roomX = sx > 0 ? w - 1 - g.anchor.x : g.anchor.x;
        const long roomY = sy > 0 ? h - 1 - g.anchor.y : g.anchor.y;
        if (bw > roomX) {
            bw = roomX;
            bh = bw * s[2] / s[1];
        }
        if (bh > roomY) {
            bh = roomY;
            bw = bh * s[1] / s[2];
        }
        dx = static_cast<int>(sx * bw);
        dy = static_cast<int>(sy * bh);
    }
    const int x2 = g.anchor.x + dx;
    const int y2 = g.anchor.y + dy;
    return {Clamp16(std::min<int>(g.anchor.x, x2)), Clamp16(std::min<int>(g.anchor.y, y2)),
            Clamp16(std::max<int>(g.anchor.x, x2)), Clamp16(std::max<int>(g.anchor.y, y2))};
}

// The ellipse inside an inclusive box, as a closed outline: one quarter found
// row by row, then mirrored top to bottom and left to right.
void AddEllipse(Rect16 box)
{
    const long w = box.right - box.left + 1;
    const long h = box.bottom - box.top + 1;
    const long a = w * w;
    const long b = h * h;
    std::vector<Point16> quarter;
    long previous = -1;
    for (long j = 0; j <= h / 2; ++j) {
        const long dj = j - h / 2;
        long steps = -1;
        for (long c = -(w / 2); c <= 0; ++c) {
            if (a * b >= 4 * b * c * c + 4 * a * dj * dj) {
                steps = c + w / 2;
                break;
            }
        }
        if (steps < 0 || steps == previous)
            continue;
        previous = steps;
        quarter.push_back({Clamp16(box.left + steps), Clamp16(box.top + j)});
    }
    std::vector<Point16> outline = quarter;
    for (auto it = quarter.rbegin(); it != quarter.rend(); ++it)
        outline.push_back({it->x, Clamp16(box.top + box.bottom - it->y)});
    const std::size_t half = outline.size();
    for (std::size_t k = half; k-- > 0;)
        outline.push_back({Clamp16(box.left + box.right - outline[k].x), outline[k].y});
    // Every pass goes through the list's bound; repeated points are dropped.
    Point16 last{};
    bool any = false;
    for (const Point16& p : outline) {
        if (any && (p == last || p == outline.front()))
            continue;
        if (PointListAdd(p) != kStatusOk)
            break;
        last = p;
        any = true;
    }
}

void DrawBox(ViewContext* v, Point16 pointer)
{
    g.box = BoxFor(v, pointer);
    g.boxPointer = pointer;
    XorBox(v, g.kind, g.box);
    g.boxShown = true;
}

void EraseBox(ViewContext* v)
{
    if (g.boxShown)
        XorBox(v, g.kind, g.box);
    g.boxShown = false;
}

std::int16_t TrackBox(ViewContext* v, int code, Point16 w, bool& ended)
{
    if (IsPress(code)) {
        const Rect16 frame = ImageFrame(v);
        g.limits = {Clamp16(frame.left - kBoxFrameMargin), Clamp16(frame.top - kBoxFrameMargin),
                    Clamp16(frame.right + kBoxFrameMargin), Clamp16(frame.bottom + kBoxFrameMargin)};
        w = ClampToLimits(w);
        const Point16 i = ClampToImage(v, TrackerWindowToImage(v, w));
        g.buttonDown = true;
        g.anchor = i;
        g.pressWindow = w;
        g.lastWindow = w;
        PointListReset();
        DrawBox(v, i);
        ShowBox(v, i);
        return 0;
    }
    if (!g.buttonDown)
        return 0;
    w = ClampToLimits(w);
    if (code == kMouseMove) {
        const Point16 raw = ClampToImage(v, TrackerWindowToImage(v, w));
        // The same point may still ask for another box: Shift went down or up.
        if (raw == g.boxPointer && BoxFor(v, raw) == g.box && !ToolPointNeedsScroll(v, w))
            return 0;
        // The box is taken away before the view scrolls, so it is never
        // drawn against moved pixels.
        EraseBox(v);
        AutoScrollAtEdge(v, w);
        const Point16 i = ClampToImage(v, TrackerWindowToImage(v, w));
        DrawBox(v, i);
        g.lastWindow = w;
        ShowBox(v, i);
        return 0;
    }
    if (!IsRelease(code))
        return 0;
    g.buttonDown = false;
    ended = true;
    // A release away from the last move takes the box there first.
    if (const Point16 i = ClampToImage(v, TrackerWindowToImage(v, w)); !(i == g.boxPointer)) {
        EraseBox(v);
        DrawBox(v, i);
    }
    const SelectionToolWords s = Settings(g.kind);
    const bool fixedSize = s[0] == kBoxModeFixedSize;
    const bool empty = g.box.right <= g.box.left || g.box.bottom <= g.box.top;
    const bool click = std::abs(w.x - g.pressWindow.x) < kBoxClickDistance &&
                       std::abs(w.y - g.pressWindow.y) < kBoxClickDistance;
    ShowPoint(v, g.boxPointer);
    if (!fixedSize && (empty || click)) {
        EraseBox(v);
        return 1;
    }
    // The box stays drawn: it is the outline until the caller removes it.
    g.boxShown = false;
    if (g.kind == kOutlineEllipse) {
        AddEllipse(g.box);
    } else {
        for (Point16 p : {Point16{g.box.left, g.box.top}, Point16{g.box.right, g.box.top},
                          Point16{g.box.right, g.box.bottom}, Point16{g.box.left, g.box.bottom}})
            (void)PointListAdd(p);  // a full list keeps the points it has
    }
    return 0;
}

// ---- freehand ----------------------------------------------------------------------

std::int16_t FinishFreehand(ViewContext* v)
{
    g.buttonDown = false;
    PointListData* list = PointListLock();
    if (list) {
        if (g.kind != kOutlineWand && list->count > 1 && !(g.lastImage == list->points[0]))
            XorLine(v, g.lastWindow, TrackerImageToWindow(v, list->points[0]));
        PointListUnlock();
    }
    // The wand's outline is its click point; a lasso that hardly moved is a click.
    return g.kind != kOutlineWand && g.movement <= kFreehandClickDistance ? 1 : 0;
}

std::int16_t TrackFreehand(ViewContext* v, int code, Point16 w, bool& ended)
{
    if (IsPress(code)) {
        const Rect16 frame = ImageFrame(v);
        g.limits = {frame.left, frame.top, Clamp16(std::min<int>(frame.right, v->clientWidth) - 1),
                    Clamp16(std::min<int>(frame.bottom, v->clientHeight) - 1)};
        w = ClampToLimits(w);
        const Point16 i = ClampToImage(v, TrackerWindowToImage(v, w));
        PointListReset();
        AddPoint(i);
        g.buttonDown = true;
        g.pressWindow = w;
        g.lastWindow = w;
        g.lastImage = i;
        g.movement = 0;
        ShowPoint(v, i);
        return 0;
    }
    if (!g.buttonDown)
        return 0;
    w = ClampToLimits(w);
    if (code == kMouseMove) {
        if (g.kind == kOutlineLasso) {
            const SelectionToolWords s = Settings(g.kind);
            if (s[0] == 1) {
                if (s[1] == 1)
                    w.x = g.lastWindow.x;
                else
                    w.y = g.lastWindow.y;
            }
        }
        const Point16 i = ClampToImage(v, TrackerWindowToImage(v, w));
        if (!(i == g.lastImage)) {
            if (!AddPoint(i)) {
                ended = true;
                return FinishFreehand(v);
            }
            XorLine(v, g.lastWindow, w);
            g.movement += std::abs(w.x - g.lastWindow.x) + std::abs(w.y - g.lastWindow.y);
            g.lastWindow = w;
            g.lastImage = i;
        }
        ShowPoint(v, i);
        return 0;
    }
    if (!IsRelease(code))
        return 0;
    ended = true;
    ShowPoint(v, g.lastImage);
    return FinishFreehand(v);
}

}  // namespace


void TrackerXorLine(ViewContext* view, Point16 from, Point16 to) { XorLine(view, from, to); }

Point16 TrackerWindowToImage(const ViewContext* v, Point16 w)
{
    const long num = ZoomNum(v);
    const long den = ZoomDen(v);
    return {Clamp16(((w.x + static_cast<long>(v->visible.left)) * den + num - 1) / num),
            Clamp16(((w.y + static_cast<long>(v->visible.top)) * den + num - 1) / num)};
}

Point16 TrackerImageToWindow(const ViewContext* v, Point16 i)
{
    const long num = ZoomNum(v);
    const long den = ZoomDen(v);
    return {Clamp16(i.x * num / den - v->visible.left), Clamp16(i.y * num / den - v->visible.top)};
}

std::int16_t ToolTrackMouse(ViewContext* view, int message, int, Point16 windowPoint)
{
    const int code = message & kMouseCodeMask;
    if (!view || !view->image)
        return IsPress(code) || IsRelease(code) || IsDouble(code) ? 1 : 0;
    if (TrackerIsTracking() && (view != g.view || (IsPress(code) && CurrentToolKind() != g.kind))) {
        // A gesture belongs to the view it began in and to its tool: the
        // pointer passing over another view draws nothing there, and a press
        // there or with another tool gives the open outline up (a polygon
        // the user never closed must not hold the point list for the next
        // tool).
        if (!IsPress(code))
            return 0;
        ToolTrackCancel();
    }
    if (IsPress(code) && !TrackerIsTracking()) {
        PointListData* list = PointListLock();
        if (!list) {
            ShowStatusError(kStatusNoMemory, kStatusNoPointList);
            return -1;
        }
        g.listLocked = true;
        list->count = 0;
        g.kind = CurrentToolKind();
        g.view = view;
    }
    if (!g.listLocked)
        return 0;

    bool ended = false;
    std::int16_t result = 0;
    switch (g.kind) {
    case kOutlineLine:
        if (code == kMousePress || code == kMouseRelease)
            result = TrackPolygon(view, code, windowPoint, ended);
        break;
    case kOutlineRectangle:
    case kOutlineEllipse:
        result = TrackBox(view, code, windowPoint, ended);
        break;
    case kOutlinePolygon:
        result = TrackPolygon(view, code, windowPoint, ended);
        break;
    default:
        result = TrackFreehand(view, code, windowPoint, ended);
        break;
    }
    if (ended && result == 0)
        g.outlineType = g.kind;

    if (!g.buttonDown && !g.polygonStarted) {
        PointListUnlock();
        g.listLocked = false;
        g.view = nullptr;
    }
    return result;
}

void ToolTrackDrawOutline(ViewContext* view)
{
    if (!view)
        return;
    const std::int16_t type = g.outlineType;
    if (type == kOutlineRectangle || type == kOutlineEllipse) {
        const Rect16 b = PointListBounds();
        XorBox(view, type, Rect16{b.left, b.top, Clamp16(b.right - 1), Clamp16(b.bottom - 1)});
        return;
    }
    if (type != kOutlineLine && type != kOutlinePolygon && type != kOutlineWandShared && type != kOutlineWand &&
        type != kOutlineLasso)
        return;
    if (!PointListLock())
        return;
    const std::span<const Point16> points = PointListPoints();
    std::vector<Point16> window;
    // Without memory for the window copy no outline is drawn: drawing it
    // some other way could leave half an outline that the next one, drawn
    // the usual way, does not take away.
    if (!TryReserve(window, points.size())) {
        PointListUnlock();
        return;
    }
    for (const Point16& p : points)
        window.push_back(TrackerImageToWindow(view, p));
    PointListUnlock();
    const bool closed = type != kOutlineWand && type != kOutlineLine && window.size() > 2;
    for (std::size_t k = 1; k < window.size(); ++k)
        XorLine(view, window[k - 1], window[k]);
    if (closed)
        XorLine(view, window.back(), window.front());
}

bool ToolPointNeedsScroll(const ViewContext* view, Point16 w)
{
    if (!view || !view->image)
        return false;
    const long zoomedWidth = static_cast<long>(ImageWidth(view)) * ZoomNum(view) / ZoomDen(view);
    const long zoomedHeight = static_cast<long>(ImageHeight(view)) * ZoomNum(view) / ZoomDen(view);
    return (w.x >= view->clientWidth && view->visible.right < zoomedWidth) || (w.x < 0 && view->visible.left > 0) ||
           (w.y >= view->clientHeight && view->visible.bottom < zoomedHeight) || (w.y < 0 && view->visible.top > 0);
}

bool AutoScrollAtEdge(ViewContext* view, Point16 w)
{
    if (!ToolPointNeedsScroll(view, w))
        return false;
    const long zoomedWidth = static_cast<long>(ImageWidth(view)) * ZoomNum(view) / ZoomDen(view);
    const long zoomedHeight = static_cast<long>(ImageHeight(view)) * ZoomNum(view) / ZoomDen(view);
    int dx = 0;
    int dy = 0;
    if (w.x >= view->clientWidth && view->visible.right < zoomedWidth)
        dx = kAutoScrollStep;
    else if (w.x < 0 && view->visible.left > 0)
        dx = -kAutoScrollStep;
    if (w.y >= view->clientHeight && view->visible.bottom < zoomedHeight)
        dy = kAutoScrollStep;
    else if (w.y < 0 && view->visible.top > 0)
        dy = -kAutoScrollStep;
    if (Paint().trackerScrollBy)
        Paint().trackerScrollBy(view, dx, dy);
    return true;
}

void ToolTrackCancel()
{
    if (!g.listLocked)
        return;
    ViewContext* v = g.view;
    // What the gesture drew is drawn again, which takes it off the view.
    if (v && v->image) {
        EraseRubber(v);
        EraseBox(v);
        if (g.kind != kOutlineRectangle && g.kind != kOutlineEllipse) {
            const std::span<const Point16> points = PointListPoints();
            for (std::size_t k = 1; k < points.size(); ++k)
                XorLine(v, TrackerImageToWindow(v, points[k - 1]), TrackerImageToWindow(v, points[k]));
        }
    }
    PointListReset();
    PointListUnlock();
    g.listLocked = false;
    g.buttonDown = false;
    g.polygonStarted = false;
    g.rubberShown = false;
    g.boxShown = false;
    g.view = nullptr;
}

void ToolTrackRepaint(ViewContext* view, const Rect16& area)
{
    if (!g.listLocked || !g.polygonStarted || g.view != view || !view || !view->image || area.IsEmpty())
        return;
    const std::span<const Point16> points = PointListPoints();
    g.clip = &area;
    for (std::size_t k = 1; k < points.size(); ++k)
        XorImageLine(view, points[k - 1], points[k]);
    if (g.rubberShown)
        XorImageLine(view, g.lastImage, g.rubberImage);
    g.clip = nullptr;
}

void ToolTrackViewClosing(const ViewContext* view)
{
    if (!g.listLocked || g.view != view)
        return;
    // Nothing is drawn into a view that is going away.
    g.view = nullptr;
    g.rubberShown = false;
    g.boxShown = false;
    PointListReset();
    PointListUnlock();
    g.listLocked = false;
    g.buttonDown = false;
    g.polygonStarted = false;
}

std::int16_t TrackerOutlineType() { return g.outlineType; }

bool TrackerIsTracking() { return g.listLocked; }

void TrackerResetForTests()
{
    if (g.listLocked)
        PointListUnlock();
    g = TrackerState{};
}
