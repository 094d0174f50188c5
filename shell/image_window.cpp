#include "shell/image_window.h"

#include <algorithm>
#include <cstdlib>

#include "document/edit_commands.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/palette_record.h"
#include "core/option_record.h"
#include "document/selection_mask.h"
#include "paint/paint_tool_mouse.h"
#include "paint/selection_tool_settings.h"
#include "paint/stroke_engine.h"
#include "paint/tool_manager.h"
#include "paint/tool_panel.h"
#include "document/undo_chain.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "services/app_services.h"
#include "operations/effect_layer.h"
#include "shell/shape_tools.h"
#include "shell/view_members.h"
#include "shell/fountain_tool.h"
#include "shell/handle_tools.h"
#include "tools/bucket_fill.h"
#include "tools/pattern_fill.h"
#include "tools/ui/text_tool.h"
#include "view/pixel_info.h"
#include "view/band_draw.h"
#include "view/display_cache.h"
#include "view/display_rows.h"
#include "view/zoom.h"

namespace {

struct WindowCore {
    int axisLock = 0;  // 0 off, 1 armed, 2 horizontal, 3 vertical
    Point16 axisStart{};
    int paintButton = 0;  // 0 none, 1 primary, 2 alternate
    Rect16 paintClamp{};
    bool panActive = false;
    Rect16 panStartVisible{};
    Point16 panStartPoint{};
    bool painting = false;
    bool selDragging = false;
    int selAction = 0;
    const ViewContext* selView = nullptr;  // the view the selection drag began in
    bool mouseCaptured = false;
    const ViewContext* captureView = nullptr;  // the view holding the mouse
    // The last event's view and window point.
    const ViewContext* lastView = nullptr;
    Point16 lastPoint{};
};

WindowCore& W()
{
    static WindowCore core;
    return core;
}

std::int16_t Clamp16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

int ClientWidth(const ViewContext* view) { return std::max<int>(view->frame.right - view->frame.left, 0); }
int ClientHeight(const ViewContext* view) { return std::max<int>(view->frame.bottom - view->frame.top, 0); }

CImageViewMembers* OwnerOf(const ViewContext* view) { return static_cast<CImageViewMembers*>(view->owner); }

// The image rectangle in the view's window coordinates, rounded outwards and,
// when zoomed out, grown by one pixel so that the averaged edges repaint too.
Rect16 WindowRectOf(const ViewContext* view, const Rect16& image)
{
    const std::int64_t num = std::max<int>(view->zoomNumerator, 1), den = std::max<int>(view->zoomDenominator, 1);
    std::int64_t left = image.left * num / den - view->visible.left;
    std::int64_t top = image.top * num / den - view->visible.top;
    std::int64_t right = (image.right * num + den - 1) / den - view->visible.left;
    std::int64_t bottom = (image.bottom * num + den - 1) / den - view->visible.top;
    if (den > num) {
        --left;
        --top;
        ++right;
        ++bottom;
    }
    return Rect16{Clamp16(left), Clamp16(top), Clamp16(right), Clamp16(bottom)};
}

}  // namespace

Point16 ViewImagePoint(const ViewContext* view, int x, int y)
{
    const std::int64_t num = std::max<int>(view->zoomNumerator, 1), den = std::max<int>(view->zoomDenominator, 1);
    return Point16{Clamp16((static_cast<std::int64_t>(x) + view->visible.left) * den / num),
                   Clamp16((static_cast<std::int64_t>(y) + view->visible.top) * den / num)};
}

int ViewSetupZoom(ViewContext* view)
{
    if (!view || !view->image)
        return 0;
    ImageRecord* image = view->image;
    ++image->attachCount;
    view->zoomCode = 0;
    view->zoomNumerator = 1;
    view->zoomDenominator = 1;
    view->clientWidth = image->width;
    view->clientHeight = image->height;
    view->visible.left = 0;
    view->visible.top = 0;
    view->visible.right = Clamp16(std::min<int>(ClientWidth(view), image->width));
    view->visible.bottom = Clamp16(std::min<int>(ClientHeight(view), image->height));
    view->viewWord = 0;
    SetCurrentViewContext(view);
    return 0;
}

void ViewInvalidateImageRectOf(const ImageRecord* image, const Rect16* rect)
{
    if (!image)
        return;
    WindowCore& w = W();
    const bool progress = !w.painting && (!rect || rect->right - rect->left >= kInvalidateProgressWidth);
    if (progress)
        ProgressUpdate(kProgressBegin, 0);
    for (int i = 0;; ++i) {
        ViewContext* view = GetViewContextAt(i);
        if (!view)
            break;
        if (!view->image || view->image->imageId != image->imageId)
            continue;
        const Rect16 whole{0, 0, Clamp16(view->image->buffers[0].width), Clamp16(view->image->buffers[0].height)};
        Rect16 r = WindowRectOf(view, rect ? *rect : whole);
        if (r.IsEmpty())
            continue;
        DisplayCacheInvalidateWindowRect(view, &r);
        CImageViewMembers* owner = OwnerOf(view);
        if (w.painting) {
            // Input waiting cuts a paint short (the event being handled
            // counts as waiting): what it left undrawn is the window's to
            // paint next, or that part of the stroke stays off the screen.
            if (BandDraw(view, &r) != 0 && !r.IsEmpty() && owner)
                owner->Invalidate(&r);
        } else if (owner) {
            owner->Invalidate(&r);
        }
    }
    if (progress)
        ProgressUpdate(kProgressEnd, 100);
}

void ViewInvalidateImageRect(const Rect16* rect)
{
    // While a painting tool handles an event, what it changed is the picture
    // of the window the event came to, whichever window another command left
    // current: the stroke shows where it is painted, from its first dab.
    const WindowCore& w = W();
    const ViewContext* current = w.painting && w.lastView ? w.lastView : GetCurrentViewContext();
    ViewInvalidateImageRectOf(current ? current->image : nullptr, rect);
}

void ViewRepaintThroughSeparation()
{
    for (int i = 0;; ++i) {
        ViewContext* view = GetViewContextAt(i);
        if (!view)
            break;
        if (!DisplayThroughSeparation(view))
            continue;
        if (CImageViewMembers* owner = OwnerOf(view))
            owner->Invalidate(nullptr);
    }
}

int ViewScrollBy(ViewContext* view, int dx, int dy)
{
    if (CImageViewMembers* owner = view ? OwnerOf(view) : nullptr)
        owner->ScrollBy(dx, dy);
    return 1;
}

void ViewAutoScroll(ViewContext* view, Point16 windowPoint, int* dx, int* dy)
{
    int sx = 0, sy = 0;
    if (view && view->image) {
        const std::int64_t num = std::max<int>(view->zoomNumerator, 1), den = std::max<int>(view->zoomDenominator, 1);
        const std::int64_t scaledRight = view->image->buffers[0].width * num / den;
        const std::int64_t scaledBottom = view->image->buffers[0].height * num / den;
        if (windowPoint.x >= ClientWidth(view) && view->visible.right < scaledRight)
            sx = kAutoScrollStep;
        else if (windowPoint.x < 0 && view->visible.left > 0)
            sx = -kAutoScrollStep;
        if (windowPoint.y >= ClientHeight(view) && view->visible.bottom < scaledBottom)
            sy = kAutoScrollStep;
        else if (windowPoint.y < 0 && view->visible.top > 0)
            sy = -kAutoScrollStep;
        if (sx || sy)
            ViewScrollBy(view, sx, sy);
    }
    if (dx)
        *dx = sx;
    if (dy)
        *dy = sy;
}

namespace {

// Status message of a tool that cannot work on the image's depth.
constexpr Status kStatusToolRefused = -7009;
// Cursors.
constexpr int kCursorArrow = 0;
constexpr int kCursorZoomIn = 2;
constexpr int kCursorZoomOut = 27;
constexpr int kCursorNoZoom = 47;
constexpr int kToolBucket = 5;
constexpr int kBucketCursor = 19;
constexpr int kCursorOverSelection = 49;

bool IsPress(int code) { return code == kMousePress || code == kMouseAltPress; }
bool IsRelease(int code) { return code == kMouseRelease || code == kMouseAltRelease; }

bool AxisLockExcluded(int kind)
{
    switch (kind) {
    case 2: case 3: case 12: case 13: case 14: case 15: case 16: case 18: case 27: case 48: case 68: case 257:
    case 258: case 30: case 31:
        return true;
    default:
        return false;
    }
}

// The tools of these option panels (the smudge and the contrast brush)
// share their kinds with tools that work below eight bits, so they are
// told apart by their panel.
constexpr std::uint32_t kPanelContrastBrush = 33006;
constexpr std::uint32_t kPanelSmudge = 33011;

bool RefusedBelowEightBits(int kind)
{
    switch (kind) {
    case 8: case 9: case 10: case 11: case 17: case 21: case 22: case 23: case 26: case 34:
        return true;
    default:
        break;
    }
    if (kind >= 80 && kind <= 86)
        return true;
    const CToolPanel* panel = PaintToolCurrentPanel();
    const std::uint32_t command = panel ? panel->GetCommandId() : 0;
    return command == kPanelContrastBrush || command == kPanelSmudge;
}

void ShowPosition(const ViewContext* view, Point16 imagePoint, bool withColour)
{
    HVAppServices* services = AppServices();
    if (!services)
        return;
    if (withColour)
        services->ShowPointColorStatus(view, &imagePoint);
    else
        services->ShowPointStatus(view, &imagePoint);
}

int Pan(ViewContext* view, int code, int x, int y)
{
    WindowCore& w = W();
    SetToolCursor(CurrentToolBitmap());
    if (code == kMousePress && !w.panActive) {
        w.panStartVisible = view->visible;
        w.panStartPoint = Point16{Clamp16(x), Clamp16(y)};
        w.panActive = true;
    } else if (code == kMouseRelease) {
        w.panActive = false;
    } else if (code == kMouseMove && w.panActive) {
        const int clientW = ClientWidth(view), clientH = ClientHeight(view);
        int left = w.panStartVisible.left + (w.panStartPoint.x - x);
        int top = w.panStartVisible.top + (w.panStartPoint.y - y);
        left = std::max(0, std::min(left, std::max(0, view->clientWidth - clientW)));
        top = std::max(0, std::min(top, std::max(0, view->clientHeight - clientH)));
        if (left != view->visible.left || top != view->visible.top)
            ViewScrollBy(view, left - view->visible.left, top - view->visible.top);
    }
    return 1;
}

int ZoomTool(ViewContext* view, int kind, int code, int flags, int x, int y)
{
    bool in = kind == 18;
    if (IsPress(code))
        in = (kind == 18) == (code == kMousePress);
    else if (flags & kMouseFlagCtrl)
        in = !in;
    int cursor = in ? kCursorZoomIn : kCursorZoomOut;
    const int num = view->zoomNumerator, den = view->zoomDenominator;
    if (in && ((num >= kZoomMaxEnlarge && den == 1) || (den == 1 && num > 1 && ZoomRatioInvalid(view, num * 2, 1))))
        cursor = kCursorNoZoom;
    if (!in && num == 1 && den >= kZoomMaxReduce)
        cursor = kCursorNoZoom;
    SetToolCursor(cursor);
    if (IsPress(code))
        (void)ZoomAtPoint(view, in ? kMousePress : kMouseAltPress, x, y);
    return 1;
}

int SelectionTool(ViewContext* view, int kind, int code, int flags, int x, int y)
{
    WindowCore& w = W();
    ImageRecord* image = view->image;
    const bool hasSelection = HasSelection(image);
    const Point16 imagePoint = ViewImagePoint(view, x, y);
    const bool maskView = (view->displayMode & 0xFF) == 128;
    const bool over = hasSelection && !maskView && SelectionHitTest(image, imagePoint);
    const bool shift = flags & kMouseFlagShift;
    int cursor = kind == 4 || kind == 15 ? 8 : kind == 13 ? (image->imageType == kImageTypeIndexed ? 48 : 11)
                                                          : CurrentToolBitmap();
    if (!w.selDragging && hasSelection) {
        if (shift)
            cursor = (kind == 1 || kind == 4) ? kCursorArrow : cursor;
        else if (over)
            cursor = kCursorOverSelection;
    }
    SetToolCursor(cursor);
    // While the axis lock is armed or holds, the status bar shows the box
    // from where the lock began to the pointer.
    if (w.axisLock != 0)
        if (HVAppServices* services = AppServices()) {
            const Point16 anchor = ViewImagePoint(view, w.axisStart.x, w.axisStart.y);
            const Point16 size{Clamp16(std::abs(imagePoint.x - anchor.x)), Clamp16(std::abs(imagePoint.y - anchor.y))};
            services->ShowRectStatus(view, &imagePoint, &anchor, &size);
        }
    // A drag belongs to the view it began in; an outline given up meanwhile
    // (the user chose another tool or window) ends it, and the next press
    // begins afresh.
    if (w.selDragging && (w.selView != view || !TrackerIsTracking())) {
        if (!IsPress(code))
            return 1;
        w.selDragging = false;
        w.selAction = 0;
    }
    if (ImageHasFloating(image) && !shift && FloatingTrackMouse(view, code, x, y))
        return 1;
    if (IsPress(code) && !w.selDragging) {
        if (kind == 13 && image->imageType == kImageTypeIndexed) {
            ShowStatusError(kStatusToolRefused);
            return 0;
        }
        if (hasSelection && shift) {
            if (kind == 1 || kind == 4)
                return 1;
            w.selAction = code == kMousePress ? 2 : 4;
        } else if (over) {
            w.selAction = code == kMousePress ? 257 : 258;
        } else {
            w.selAction = 1;
        }
        w.selDragging = true;
        w.selView = view;
    }
    if (w.selAction == 257 || w.selAction == 258) {
        w.selDragging = false;
        (void)FloatingTrackMouse(view, code, x, y);
        w.selAction = 0;
        return 1;
    }
    if (w.selAction == 0)
        return 1;
    const int r = ToolTrackMouse(view, code, flags, Point16{Clamp16(x), Clamp16(y)});
    const bool finish = kind == 3 ? (code == kMouseDouble || code == kMouseAltDouble) : IsRelease(code);
    if (!finish)
        return 1;
    const std::int16_t mode = static_cast<std::int16_t>(view->displayMode);
    if (r > 0) {
        if (hasSelection)
            (void)SelectionApplyCommand(image, mode, kSelCodeNone);
    } else if (r == 0) {
        ToolTrackDrawOutline(view);
        const bool alternate = w.selAction == 1 && (code == kMouseAltRelease || code == kMouseAltDouble);
        (void)SelectionApplyTool(image, mode, static_cast<std::int16_t>(w.selAction), static_cast<std::int16_t>(kind),
                                 alternate ? 1 : 0);
    }
    w.selAction = 0;
    w.selDragging = false;
    return 1;
}

constexpr int kKindEraser = 7;
constexpr int kKindColourEraser = 34;
constexpr int kDisplayMaskOnly = 128;
// The painting cursors: the alternate form (a Ctrl press, or Ctrl held while
// the pointer moves with no button), and the eraser's by the reduction.
constexpr int kCursorPaintAlternate = 24;
constexpr int kCursorEraserNear = 3;
constexpr int kCursorEraserQuarter = 28;
constexpr int kCursorEraserFar = 29;

int PaintCursor(const ViewContext* view, int kind, int code, int flags)
{
    const WindowCore& w = W();
    const bool alternate =
        w.paintButton == 2 || (code == kMouseMove && w.paintButton == 0 && (flags & kMouseFlagCtrl) != 0);
    switch (kind) {
    case kKindEraser:
        if (alternate)
            return kCursorPaintAlternate;
        if (view->zoomDenominator <= 2)
            return kCursorEraserNear;
        return view->zoomDenominator == 4 ? kCursorEraserQuarter : kCursorEraserFar;
    case 8: case 19: case 20: case 23:
        return alternate ? kCursorPaintAlternate : CurrentToolBitmap();
    default:
        return CurrentToolBitmap();
    }
}

bool PaintingKind(int kind)
{
    return (kind >= 7 && kind <= 12) || (kind >= 19 && kind <= 26) || kind == 34 || kind == 35 || kind == 52;
}

// A painting tool's event: the undo checkpoint at a primary press, the point
// kept inside the image (and scrolled along while a button is down), the
// views repainting at once while the tool works.
int PaintTool(ViewContext* view, int kind, int code, int flags, int x, int y)
{
    WindowCore& w = W();
    ImageRecord* image = view->image;
    if (code == kMouseAltPress && (image->imageType == 5 || image->imageType == kImageTypeGreyAlpha))
        return 0;
    const ImageBuffer& base = image->buffers[0];
    if (IsPress(code)) {
        if (w.paintButton != 0)
            return 0;
        w.paintClamp = Rect16{1, 1, Clamp16(base.width - 2), Clamp16(base.height - 2)};
    }
    if (IsPress(code))
        ShowPosition(view, ViewImagePoint(view, x, y), kind == kToolDropper || kind == kKindColourEraser);
    if (code == kMousePress)
        w.paintButton = 1;
    else if (code == kMouseAltPress)
        w.paintButton = 2;
    SetToolCursor(PaintCursor(view, kind, code, flags));
    // A clone stroke with no source at all is refused at its press, with a
    // box: it takes no checkpoint, so that while the box is up the picture
    // shows neither a change nor a step to undo.
    const bool refusedClone = code == kMousePress && kind == kToolClone && !StrokeCloneImage();
    if (code == kMousePress && kind != kToolDropper && !refusedClone) {
        const std::uint8_t planes = static_cast<std::uint8_t>(view->displayMode & 0xFF);
        const std::uint8_t undoMode = planes == 128 ? planes : static_cast<std::uint8_t>(planes & 0x7F);
        if (UndoBeginChange(image, 0, undoMode, true) < 0) {
            w.paintButton = 0;
            return 0;
        }
        image->modified = 1;
    }
    const bool buttonDown = w.paintButton != 0;
    if (w.axisLock == 2)
        y = w.axisStart.y;
    else if (w.axisLock == 3)
        x = w.axisStart.x;
    Point16 point = ViewImagePoint(view, x, y);
    if (buttonDown) {
        int dx = 0, dy = 0;
        ViewAutoScroll(view, Point16{Clamp16(x), Clamp16(y)}, &dx, &dy);
        point.x = Clamp16(point.x + dx);
        point.y = Clamp16(point.y + dy);
    }
    const Rect16& c = w.paintClamp;
    if (buttonDown && !c.IsEmpty()) {
        point.x = std::clamp(point.x, c.left, std::max(c.left, c.right));
        point.y = std::clamp(point.y, c.top, std::max(c.top, c.bottom));
    }
    if (code == kMouseRelease || code == kMouseAltRelease)
        w.paintButton = 0;
    // The marquee stays off while the stroke paints, so that no dash is drawn
    // into the pixels the stroke shows.
    if (w.paintButton != 0)
        (void)SelectionSetMaskField(image, 0);
    w.painting = true;
    (void)BandModeSwap(0);
    const int result = PaintToolMouse(view, code, static_cast<std::uint16_t>(flags), point.x, point.y);
    w.painting = false;
    (void)BandModeSwap(1);
    if (w.paintButton == 0)
        (void)SelectionSetMaskField(image, 1);
    if (result == 0 && IsPress(code))
        w.paintButton = 0;
    // Painted in the mask alone, the selection's bounds follow the mask.
    if (code == kMouseRelease && (view->displayMode & 0xFF) == kDisplayMaskOnly && !ImageHasFloating(image)) {
        (void)SelectionCommand(image, kSelectRebound);
        ProgressUpdate(kProgressEnd, 0);
    }
    return result;
}

// The bucket fills at a press of the left button: the region of like colour
// around the pixel, the whole area or the region with the pattern, painted
// or colourised as the fill options say, with one undo step; the views of the
// image show it.
int Bucket(ViewContext* view, int code, Point16 imagePoint)
{
    SetToolCursor(kBucketCursor);
    if (code != kMousePress)
        return 1;
    ImageRecord* image = view->image;
    BucketFill fill = BucketFromOptions(image);
    // A region is found on the picture as shown, a floating piece put down
    // into it first: the point is the picture's, and the piece's outline
    // does not hold the click.
    const bool putDown = fill.area == BucketArea::kRegionAtPoint && ImageHasFloating(image);
    if (!putDown && HasSelection(image) && !SelectionHitTest(image, imagePoint))
        return 1;
    const ImageBuffer& buffer = putDown ? image->buffers[0] : image->CurrentBuffer();
    fill.point = Point16{Clamp16(imagePoint.x - buffer.x), Clamp16(imagePoint.y - buffer.y)};
    const std::uint8_t planes = static_cast<std::uint8_t>(view->displayMode & 0xFF);
    const std::uint8_t mode = planes == 128 ? planes : static_cast<std::uint8_t>(planes & 0x7F);
    fill.colour = BucketColour(image, mode);
    SelToolSettings wand{};
    SelToolGetJournalSettings(&wand, kSelKindWand);
    std::copy(std::begin(wand.values), std::end(wand.values), fill.wand.begin());
    fill.hasWand = true;
    const Status s = BucketFillApply(image, mode, fill);
    if (s == kStatusOk) {
        // The project replays the fill at its own size.
        BucketFill recorded = fill;
        if (image->journal)
            JournalPointToUnits(*image->journal, &recorded.point);
        const auto record = BucketRecordBytes(recorded);
        if (const Status r = JournalRecordEffect(image, mode, kEffectBucketFill, record); r < 0)
            ShowStatusError(r);
    } else if (s != kStatusCancelled && s != kPatternMissingMessage) {
        ShowStatusError(s);
    }
    // Also after a failure: the selection the fill borrowed is shown again.
    ViewInvalidateImageRectOf(image, nullptr);
    return 1;
}

}  // namespace

int ImageWindowProc(ViewContext* view, int code, int x, int y)
{
    if (!view || !view->image)
        return 0;
    WindowCore& w = W();
    w.lastView = view;
    w.lastPoint = Point16{Clamp16(x), Clamp16(y)};
    Point16 imagePoint = ViewImagePoint(view, x, y);
    PixelInfoUpdate(view, imagePoint.x, imagePoint.y);
    // The zoom tools' commands set them as handle tools, which take the
    // pointer from the current tool.
    const std::int16_t handle = HandleToolGetKind();
    const int kind = handle == kHandleToolZoomIn || handle == kHandleToolZoomOut ? handle : CurrentToolKind();
    if (code != kMousePress && code != kMouseAltPress)
        ShowPosition(view, imagePoint, kind == 11 || kind == 12 || kind == 13 || kind == 34);
    const int flags = code & kMouseFlagsMask;
    code &= kMouseToolCodeMask;

    if (!AxisLockExcluded(kind)) {
        if (IsPress(code) && (flags & kMouseFlagShift)) {
            w.axisLock = 1;
            w.axisStart = Point16{Clamp16(x), Clamp16(y)};
        } else if (IsRelease(code)) {
            w.axisLock = 0;
        } else if (w.axisLock == 1) {
            const int dx = std::abs(w.axisStart.x - x), dy = std::abs(w.axisStart.y - y);
            if (dx <= kAxisLockDeadZone && dy <= kAxisLockDeadZone)
                return 1;
            w.axisLock = dy < dx ? 2 : 3;
        }
    }

    const ImageBuffer& base = view->image->buffers[0];
    if (IsPress(code) && (base.depth < 8 || view->image->imageType == kImageTypeIndexed) &&
        RefusedBelowEightBits(kind)) {
        // A refused press is never captured, so no release would end the lock.
        w.axisLock = 0;
        ShowStatusError(kStatusToolRefused);
        return 0;
    }

    // A handle tool holds the pointer while its kind is set; the resize
    // tool keeps its proportions with Shift.
    if (const std::int16_t handle = HandleToolGetKind();
        handle == kHandleToolCrop || handle == kHandleToolFreeRotate || handle == kHandleToolNothing)
        return HandleToolMouse(view, code, x, y);
    if (const std::int16_t handle = HandleToolGetKind(); handle == kHandleToolResize || handle == kHandleToolRotate)
        return HandleToolMouse(view, code | (flags & kMouseFlagShift), x, y);

    switch (kind) {
    case 1: case 2: case 3: case 4: case 14: case 15:
        return SelectionTool(view, kind, code, flags, x, y);
    case 13:
        return (view->displayMode & 0xFF) == 128 ? 1 : SelectionTool(view, kind, code, flags, x, y);
    case 6:
        return Pan(view, code, x, y);
    case 18:
    case 27:
        return ZoomTool(view, kind, code, flags, x, y);
    case 33:
        SetToolCursor(CurrentToolBitmap());
        return 1;
    case 49: case 50: case 51:
        SetToolCursor(21);
        return 1;
    case kToolBucket:
        return Bucket(view, code, imagePoint);
    case kFountainToolKind:
        return FountainToolMouse(view, code, Clamp16(x), Clamp16(y));
    case kTextToolKind48: case kTextMaskToolKind: case kTextToolKind:
        return TextToolMouse(view, code, x, y);
    case kShapeToolFirstKind: case kRegPolyToolKind: case kPolygonToolKind: case kLineToolKind:
    case kCurveToolKind: case kRectangleToolKind: case kEllipseToolKind:
        return DrawShapeProcessMouse(view, kind, code, flags, Clamp16(x), Clamp16(y));
    default:
        if (PaintingKind(kind))
            return PaintTool(view, kind, code, flags, x, y);
        // The handle tools have no mouse handler in the program yet: their
        // events are taken and do nothing.
        return 1;
    }
}

std::uint16_t ViewSelectionPlaneMode(const ImageRecord* image, std::uint16_t mode)
{
    const std::uint16_t low = mode & 0xFF;
    if (low == kChannelCodeMask || !image || !ImageHasFloating(image))
        return low;
    const std::int16_t depth = image->buffers[1].depth;
    return depth == 32 ? kChannelCodeInk : depth == 24 ? kChannelCodeRgb : kChannelCodeOne;
}

std::uint32_t ViewSelectionPlaneColor(const ImageRecord* image, std::uint16_t mode, int which)
{
    const bool fore = which != 0;
    auto pack = [](const std::uint8_t* bytes, int n) {
        std::uint32_t v = 0;
        for (int k = 0; k < n; ++k)
            v |= std::uint32_t{bytes[k]} << (8 * k);
        return v;
    };
    if ((mode & 0x0F) == 0x0F)
        return pack(fore ? OptionsGetForeHsb() : OptionsGetBackHsb(), 4);
    if ((mode & 0x07) == 0x07)
        return pack(fore ? OptionsGetForeColor() : OptionsGetBackColor(), 3);
    std::uint8_t level = PalHeldGrey(image, fore ? OptionsGetForeGray() : OptionsGetBackGray());
    if (image && image->imageType == kImageTypeIndexed) {
        const std::uint8_t* rgb = fore ? OptionsGetForeColor() : OptionsGetBackColor();
        level = static_cast<std::uint8_t>(PalNearestIndex(image, rgb[0], rgb[1], rgb[2]));
    }
    return std::uint32_t{level} * 0x010101u;
}

bool ViewPainting() { return W().painting; }
bool ViewPaintButtonDown() { return W().paintButton != 0; }
bool ViewMouseCaptured() { return W().mouseCaptured; }

bool ViewLastPoint(const ViewContext* view, Point16* point)
{
    const WindowCore& w = W();
    if (!view || w.lastView != view)
        return false;
    *point = w.lastPoint;
    return true;
}
void ViewSetMouseCaptured(bool captured)
{
    WindowCore& w = W();
    w.mouseCaptured = captured;
    w.captureView = captured ? w.lastView : nullptr;
}

void ViewMouseLost(ViewContext* view, bool closing)
{
    WindowCore& w = W();
    if (!view)
        return;
    // The floating piece's drag goes back to where it was, and an outline
    // being drawn in this view is given up.
    if (FloatingIsTracking() && (closing || w.captureView == view))
        FloatingCancelTrack();
    if (w.selView == view) {
        if (closing)
            ToolTrackViewClosing(view);
        else if (TrackerIsTracking())
            ToolTrackCancel();
        w.selDragging = false;
        w.selAction = 0;
        w.selView = nullptr;
    }
    if (w.lastView == view && closing)
        w.lastView = nullptr;
    // The text tool's rubber band or move is given up, whatever the core
    // last saw: left, it would follow the pointer with no button down in
    // every view and refuse every later press.
    TextToolMouseLost(view, closing);
    if (!w.mouseCaptured || w.captureView != view)
        return;
    if (!closing && view->image) {
        // A stroke ends where the pointer was last seen, as a release there
        // would end it; a shape being dragged is given up.
        if (w.paintButton != 0)
            (void)ImageWindowProc(view, w.paintButton == 2 ? kMouseAltRelease : kMouseRelease, w.lastPoint.x,
                                  w.lastPoint.y);
        if (ShapeToolIsActive())
            (void)ShapeToolCancel();
        (void)SelectionSetMaskField(view->image, 1);
    }
    // The fountain's line is given up with the drag: left, it would follow
    // the pointer with no button down.
    if (!closing)
        (void)FountainToolCancel();
    w.paintButton = 0;
    w.axisLock = 0;
    w.panActive = false;
    w.painting = false;
    w.mouseCaptured = false;
    w.captureView = nullptr;
}

void ImageWindowResetForTests()
{
    W() = WindowCore{};
    (void)FountainToolCancel();
}
