#include "shell/handle_tools.h"

#include <algorithm>
#include <cmath>

#include "core/ui_state.h"
#include "document/edit_commands.h"
#include "document/image_record.h"
#include "document/mouse_codes.h"
#include "operations/effect_layer.h"
#include "operations/image_transform.h"
#include "shell/image_window.h"
#include "paint/ports.h"
#include "paint/tool_manager.h"
#include "shell/view_commands.h"

namespace {

constexpr int kCursorArrow = 0;
constexpr int kCursorCropCorner = 43;
constexpr int kCursorCropInside = 44;
constexpr int kCursorCropOutside = 45;
constexpr int kCursorStraighten = 21;
constexpr double kTenthsPerRadian = 572.9582790879778;
constexpr int kFirstHookKind = 64;
constexpr int kFirstHookCommand = 8072;
constexpr int kLastHookCommand = 8077;

struct HandleState {
    std::int16_t kind = 0;
    bool pressed = false;
    bool rectSet = false;
    bool handlesShown = false;
    std::array<Point16, 4> corners{};
    Point16 anchor{};       // window
    Point16 anchorImage{};  // image pixels
    Point16 last{};
    ViewContext* view = nullptr;  // the view the handles are drawn on
    Point16 pressImage{};  // free rotate: the press in image pixels
};

HandleState& H()
{
    static HandleState h;
    return h;
}

bool IsPress(int code) { return code == kMousePress || code == kMouseAltPress; }
bool IsRelease(int code) { return code == kMouseRelease || code == kMouseAltRelease; }

void XorRect(ViewContext* view, Rect16 r)
{
    if (Paint().trackerXorRectangle)
        Paint().trackerXorRectangle(view, r);
}
void XorLine(ViewContext* view, Point16 a, Point16 b)
{
    if (Paint().trackerXorLine)
        Paint().trackerXorLine(view, a, b);
}

void DrawOutline(ViewContext* view)
{
    const auto& c = H().corners;
    if (c[1].y == c[0].y && c[3].x == c[0].x) {
        XorRect(view, Rect16{c[0].x, c[0].y, c[2].x, c[2].y});
        return;
    }
    for (int i = 0; i < 4; ++i)
        XorLine(view, c[i], c[(i + 1) % 4]);
}

void DrawHandles(ViewContext* view)
{
    for (const Point16& p : H().corners)
        XorRect(view, Rect16{static_cast<std::int16_t>(p.x - kHandleHalf), static_cast<std::int16_t>(p.y - kHandleHalf),
                             static_cast<std::int16_t>(p.x + kHandleHalf + 1),
                             static_cast<std::int16_t>(p.y + kHandleHalf + 1)});
}

// The snapped window point of a pointer: whole image pixels inside the image.
Point16 Snap(const ViewContext* view, Point16 p, Point16* image)
{
    const Point16 i = HandleWindowToImage(view, p);
    if (image)
        *image = i;
    return HandleImageToWindow(view, i);
}

void EraseAll(ViewContext* view)
{
    HandleState& h = H();
    if (!h.handlesShown)
        return;
    DrawOutline(view);
    if (h.rectSet)
        DrawHandles(view);
}

void EndCrop()
{
    HandleState& h = H();
    h.kind = 0;
    h.pressed = false;
    h.rectSet = false;
    h.handlesShown = false;
    h.view = nullptr;
    ToolRefreshButtons();
    SetToolCursor(kCursorArrow);
}

void StartRectangle(ViewContext* view, Point16 p)
{
    HandleState& h = H();
    SetToolCursor(kCursorCropCorner);
    h.anchor = Snap(view, p, &h.anchorImage);
    h.last = h.anchor;
    h.corners = HandleCornersFromPoints(h.anchor, h.last);
    h.view = view;
    DrawOutline(view);
    h.handlesShown = true;
}

void ApplyCrop(ViewContext* view)
{
    HandleState& h = H();
    Point16 other{};
    (void)Snap(view, h.last, &other);
    const Rect16 r{std::min(h.anchorImage.x, other.x), std::min(h.anchorImage.y, other.y),
                   std::max(h.anchorImage.x, other.x), std::max(h.anchorImage.y, other.y)};
    EraseAll(view);
    h.handlesShown = false;
    ImageRecord* image = view->image;
    if (r.Width() > 0 && r.Height() > 0 && image) {
        image->buffers[0].bounds = r;
        // The crop reports its own failure; the image and the view then stay.
        (void)ViewCoreCommand(view, kViewCrop);
    }
    EndCrop();
}

int CropMouse(ViewContext* view, int code, int x, int y)
{
    HandleState& h = H();
    const Point16 p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    if (code == kMouseMove && !h.pressed) {
        if (!h.rectSet)
            SetToolCursor(kCursorCropCorner);
        else if (HandleHitCorner(h.corners, p) >= 0)
            SetToolCursor(kCursorCropCorner);
        else
            SetToolCursor(HandleInside(h.corners, p) ? kCursorCropInside : kCursorCropOutside);
        return 1;
    }
    if (IsPress(code)) {
        if (h.pressed)
            return 1;
        h.pressed = true;
        if (!h.rectSet) {
            StartRectangle(view, p);
            return 1;
        }
        if (const int corner = HandleHitCorner(h.corners, p); corner >= 0) {
            // That corner is dragged again from its opposite one.
            EraseAll(view);
            h.rectSet = false;
            h.anchor = Snap(view, h.corners[(corner + 2) % 4], &h.anchorImage);
            h.last = Snap(view, p, nullptr);
            h.corners = HandleCornersFromPoints(h.anchor, h.last);
            DrawOutline(view);
            h.handlesShown = true;
            return 1;
        }
        if (HandleInside(h.corners, p)) {
            ApplyCrop(view);
            return 1;
        }
        EraseAll(view);
        h.rectSet = false;
        StartRectangle(view, p);
        return 1;
    }
    if (code == kMouseMove && h.pressed) {
        const Point16 s = Snap(view, p, nullptr);
        if (s.x != h.last.x || s.y != h.last.y) {
            DrawOutline(view);
            h.corners = HandleCornersFromPoints(h.anchor, s);
            DrawOutline(view);
            h.last = s;
        }
        return 1;
    }
    if (IsRelease(code) && h.pressed) {
        if (ImageRecord* image = view->image; image && image->selectionActive)
            (void)SelectionApplyCommand(image, static_cast<std::int16_t>(view->displayMode), kViewSelectNone);
        if (!h.rectSet && h.last.x != h.anchor.x && h.last.y != h.anchor.y) {
            h.rectSet = true;
            DrawHandles(view);
        }
        h.pressed = false;
        SetToolCursor(kCursorArrow);
        if (!h.rectSet) {
            if (h.handlesShown)
                DrawOutline(view);
            EndCrop();
        }
        return 1;
    }
    return 1;
}

int FreeRotateMouse(ViewContext* view, int code, int x, int y)
{
    HandleState& h = H();
    const Point16 p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    SetToolCursor(kCursorStraighten);
    if (IsPress(code)) {
        if (h.pressed)
            return 1;
        h.pressed = true;
        h.anchor = p;
        h.pressImage = HandleWindowToImage(view, p);
        h.last = p;
        h.view = view;
        return 1;
    }
    if (code == kMouseMove && h.pressed) {
        if (p.x != h.last.x || p.y != h.last.y) {
            if (h.last.x != h.anchor.x || h.last.y != h.anchor.y)
                XorLine(view, h.anchor, h.last);
            XorLine(view, h.anchor, p);
            h.last = p;
        }
        return 1;
    }
    if (IsRelease(code) && h.pressed) {
        if (h.last.x != h.anchor.x || h.last.y != h.anchor.y)
            XorLine(view, h.anchor, h.last);
        const Point16 end = HandleWindowToImage(view, p);
        const int dx = end.x - h.pressImage.x, dy = end.y - h.pressImage.y;
        ImageRecord* image = view->image;
        TransformGeometry geometry;
        if (dx != 0 && dy != 0 && image &&
            TransformRotateGeometry(*image, static_cast<std::int16_t>(HandleFreeRotateAngle(dx, dy)),
                                    RotateFit::kKeepCanvas, &geometry) == kStatusOk) {
            bool sized = false;
            // The transform reports its own failure and leaves the image.
            if (RotateImageRegion(image, view->displayMode, geometry, &sized) == kStatusOk)
                ViewInvalidateImageRectOf(image, nullptr);
        }
        h.kind = 0;
        h.pressed = false;
        h.view = nullptr;
        ToolRefreshButtons();
        return 1;
    }
    return 1;
}

}  // namespace

int HandleFreeRotateAngle(int dx, int dy)
{
    const int c = std::abs(dx), d = std::abs(dy);
    if (c == 0 || d == 0)
        return 0;
    const double x = std::atan(static_cast<double>(std::min(c, d)) / std::max(c, d)) * kTenthsPerRadian;
    const int tenths = static_cast<int>(std::trunc(x));
    const bool sameSigns = static_cast<long>(dx) * dy > 0;
    return (sameSigns && c < d) || (!sameSigns && c >= d) ? tenths : -tenths;
}

std::int16_t HandleToolGetKind() { return H().kind; }
void HandleToolSetKind(std::int16_t kind) { H().kind = kind; }

int HandleToolKindFromCommand(int command)
{
    std::int16_t kind = 0;
    if (command == kHandleCommandStraighten)
        kind = kHandleToolFreeRotate;
    else if (command == kHandleCommandNothing)
        kind = kHandleToolNothing;
    else if (command >= kFirstHookCommand && command <= kLastHookCommand)
        kind = static_cast<std::int16_t>(kFirstHookKind + command - kFirstHookCommand);
    H().kind = kind;
    return 0;
}

int HandleToolMouse(ViewContext* view, int message, int x, int y)
{
    if (!view || !view->image)
        return 0;
    if (H().kind == kHandleToolCrop)
        return CropMouse(view, message, x, y);
    if (H().kind == kHandleToolFreeRotate)
        return FreeRotateMouse(view, message, x, y);
    if (H().kind == kHandleToolNothing) {
        SetToolCursor(kCursorStraighten);
        return 1;
    }
    return 0;
}

void HandleToolEnd(ViewContext* view)
{
    HandleState& h = H();
    if (h.handlesShown && view)
        EraseAll(view);
    h.rectSet = false;
    h.pressed = false;
    h.handlesShown = false;
    h.view = nullptr;
    h.kind = 0;
}

void HandleToolRedraw(ViewContext* view)
{
    HandleState& h = H();
    if (h.kind != kHandleToolCrop || !h.handlesShown || view != h.view)
        return;
    DrawOutline(view);
    if (h.rectSet)
        DrawHandles(view);
}

Point16 HandleWindowToImage(const ViewContext* view, Point16 w)
{
    const int n = std::max<int>(view->zoomNumerator, 1), d = std::max<int>(view->zoomDenominator, 1);
    int x = ((w.x + view->visible.left) * d + n - 1) / n;
    int y = ((w.y + view->visible.top) * d + n - 1) / n;
    const int width = view->image ? view->image->buffers[0].width : 0;
    const int height = view->image ? view->image->buffers[0].height : 0;
    x = std::clamp(x, 0, width);
    y = std::clamp(y, 0, height);
    return Point16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
}

Point16 HandleImageToWindow(const ViewContext* view, Point16 i)
{
    const int n = std::max<int>(view->zoomNumerator, 1), d = std::max<int>(view->zoomDenominator, 1);
    return Point16{static_cast<std::int16_t>(i.x * n / d - view->visible.left),
                   static_cast<std::int16_t>(i.y * n / d - view->visible.top)};
}

std::array<Point16, 4> HandleCornersFromPoints(Point16 a, Point16 b)
{
    const std::int16_t l = std::min(a.x, b.x), r = std::max(a.x, b.x);
    const std::int16_t t = std::min(a.y, b.y), bo = std::max(a.y, b.y);
    return {Point16{l, t}, Point16{r, t}, Point16{r, bo}, Point16{l, bo}};
}

int HandleHitCorner(const std::array<Point16, 4>& corners, Point16 p)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(p.x - corners[i].x) <= kHandleHitSlack && std::abs(p.y - corners[i].y) <= kHandleHitSlack)
            return i;
    return -1;
}

bool HandleInside(const std::array<Point16, 4>& c, Point16 p)
{
    for (int i = 0; i < 4; ++i) {
        const Point16 a = c[i], b = c[(i + 1) % 4];
        const long cross = static_cast<long>(p.y - a.y) * (b.x - a.x) - static_cast<long>(b.y - a.y) * (p.x - a.x);
        if (cross <= 0)
            return false;
    }
    return true;
}

void HandleToolsResetForTests() { H() = HandleState{}; }
