#include "shell/handle_tools.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/progress.h"
#include "core/ui_state.h"
#include "document/floating_piece.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "platform/resource_table.h"
#include "document/edit_commands.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "document/mouse_codes.h"
#include "operations/effect_layer.h"
#include "operations/image_transform.h"
#include "shell/image_window.h"
#include "paint/ports.h"
#include "paint/tool_manager.h"
#include "paint/tool_panel.h"
#include "shell/view_commands.h"
#include "tools/text_object_list.h"

namespace {

constexpr int kCursorArrow = 0;
constexpr int kCursorCropCorner = 43;
constexpr int kCursorCropInside = 44;
constexpr int kCursorCropOutside = 45;
constexpr int kCursorStraighten = 21;
constexpr int kCursorResizeRising = 30;   // corners 1 and 3
constexpr int kCursorResizeFalling = 32;  // corners 0 and 2
constexpr int kCursorMovePiece = 49;
constexpr int kCursorRotateCorner = 46;
constexpr int kCursorRotateInside = 17;
// A drag scales by at least this much (in 1/256), about 4 %.
constexpr int kMinimumScale = 10;
constexpr std::uint32_t kTextResizing = rid::str::kProgressResize;
constexpr std::uint32_t kTextRotating = rid::str::kProgressRotate;
constexpr double kTenthsPerRadian = 572.9582790879778;
constexpr double kRadiansPerTenth = 0.0017453277777777778;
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
    // The crop tool's pointer in image pixels: with the anchor's, what the
    // box holds of the picture, so that it stays on it when the view zooms
    // or scrolls.
    Point16 lastImage{};
    ViewContext* view = nullptr;  // the view the handles are drawn on
    Point16 pressImage{};  // free rotate: the press in image pixels
    // The resize and rotate tools.
    bool cornerDrag = false;
    bool bodyDrag = false;
    bool transformApplied = false;
    bool resizeActive = false;
    bool rotateActive = false;
    bool fresh = true;
    bool wholeImage = false;
    bool movedSinceTransform = false;
    bool transformShown = false;  // handles and outline of kinds 30 and 31 are drawn
    int previewEntries = 0;       // journal entries of the preview in the image now
    int cornerIndex = 0;
    int initialWidth = 1;
    int initialHeight = 1;
    double aspect = 1.0;
    Point16 startTopLeft{};       // rotate: the window rectangle at the start
    Point16 startBottomRight{};
    Point16 scrollOrigin{};
    int zoomNumerator = 1;        // rotate: the view's zoom the window points are of
    int zoomDenominator = 1;
    Point16 centre{};
    int startAngle = 0;
    int accumulated = 0;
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
        Paint().trackerXorLine(view, a, b, nullptr);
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

// A handle tool that ends by itself gives the pointer back to the tool of
// the panel shown in the option bar (whose button stays pressed): the next
// drag paints or selects as the bar says instead of doing nothing.
void BackToBarTool()
{
    ToolRefreshButtons();
    if (CToolPanel* panel = Paint().currentPanel())
        panel->Reselect();
}

void EndCrop()
{
    HandleState& h = H();
    h.kind = 0;
    h.pressed = false;
    h.rectSet = false;
    h.handlesShown = false;
    h.view = nullptr;
    BackToBarTool();
    SetToolCursor(kCursorArrow);
}

// The crop box's window points where its picture points show now.
void PlaceCropBox(const ViewContext* view)
{
    HandleState& h = H();
    h.anchor = HandleImageToWindow(view, h.anchorImage);
    h.last = HandleImageToWindow(view, h.lastImage);
    h.corners = HandleCornersFromPoints(h.anchor, h.last);
}

void StartRectangle(ViewContext* view, Point16 p)
{
    HandleState& h = H();
    SetToolCursor(kCursorCropCorner);
    h.anchor = Snap(view, p, &h.anchorImage);
    h.last = h.anchor;
    h.lastImage = h.anchorImage;
    h.corners = HandleCornersFromPoints(h.anchor, h.last);
    h.view = view;
    DrawOutline(view);
    h.handlesShown = true;
}

void ApplyCrop(ViewContext* view)
{
    HandleState& h = H();
    const Point16 other = h.lastImage;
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
            // That corner is dragged again from its opposite one, which
            // keeps the picture point it has (a window point would round it
            // to this zoom).
            EraseAll(view);
            h.rectSet = false;
            const auto box = HandleCornersFromPoints(h.anchorImage, h.lastImage);
            h.anchorImage = box[static_cast<std::size_t>((corner + 2) % 4)];
            h.anchor = HandleImageToWindow(view, h.anchorImage);
            h.last = Snap(view, p, &h.lastImage);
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
        Point16 image{};
        const Point16 s = Snap(view, p, &image);
        if (s.x != h.last.x || s.y != h.last.y) {
            DrawOutline(view);
            h.corners = HandleCornersFromPoints(h.anchor, s);
            DrawOutline(view);
            h.last = s;
            h.lastImage = image;
        }
        return 1;
    }
    if (IsRelease(code) && h.pressed) {
        // The box crops the picture as it is shown: a floating piece goes
        // down into it with the selection, as Select None puts it down.
        if (ImageRecord* image = view->image; image && (image->selectionActive || ImageHasFloating(image)))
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


// ---- resize and rotate ------------------------------------------------------

// Window to image rounding up, without the crop tool's clamp: a piece may
// lie partly outside the image.
Point16 WindowToImageUnclamped(const ViewContext* view, Point16 w)
{
    const int n = std::max<int>(view->zoomNumerator, 1), d = std::max<int>(view->zoomDenominator, 1);
    const auto up = [&](int v) {
        const long p = static_cast<long>(v) * d;
        return static_cast<int>(p >= 0 ? (p + n - 1) / n : -((-p) / n));
    };
    return Point16{static_cast<std::int16_t>(std::clamp(up(w.x + view->visible.left), -32768, 32767)),
                   static_cast<std::int16_t>(std::clamp(up(w.y + view->visible.top), -32768, 32767))};
}

// The corners of what the tools work on (the piece, the selection's bounds
// or the whole image), in window pixels.
std::array<Point16, 4> CornersFromBuffer(const ViewContext* view)
{
    Point16 centre{};
    const Rect16 r = TransformPlaneRect(*view->image, &centre);
    const ImageBuffer& b = view->image->CurrentBuffer();
    const Point16 tl = HandleImageToWindow(view, Point16{static_cast<std::int16_t>(r.left + b.x),
                                                          static_cast<std::int16_t>(r.top + b.y)});
    const Point16 br = HandleImageToWindow(view, Point16{static_cast<std::int16_t>(r.right + b.x),
                                                          static_cast<std::int16_t>(r.bottom + b.y)});
    return HandleCornersFromPoints(tl, br);
}

void DrawTransformHandles(ViewContext* view)
{
    DrawOutline(view);
    DrawHandles(view);
}

// Takes the handles and outline off the view, when they are shown.
void HideTransformHandles(ViewContext* view)
{
    HandleState& h = H();
    if (h.transformShown && view) {
        if (!h.cornerDrag)
            DrawHandles(view);
        DrawOutline(view);
    }
    h.transformShown = false;
}

void ShowTransformHandles(ViewContext* view)
{
    HandleState& h = H();
    if (h.transformShown || !view)
        return;
    DrawTransformHandles(view);
    h.transformShown = true;
}

// Records a step of the floating piece that belongs to the version of the
// image's last entry, so that one Undo takes both.
void RecordJoined(ViewContext* view, int code, const FloatingParams& params)
{
    ImageRecord* image = view->image;
    Journal* journal = image->journal;
    if (!journal || !journal->IsRecording() || !journal->Current())
        return;
    const std::int16_t before = journal->Count();
    if (JournalRecordFloatOp(image, static_cast<std::int16_t>(view->displayMode & 0xFF), code, params) == kStatusOk &&
        journal->Count() != before)
        journal->JoinCurrent();
}

// The piece a resize or rotation made goes down into the picture and its
// outline becomes the selection.
void CommitPiece(ViewContext* view)
{
    ImageRecord* image = view->image;
    if (!image || !ImageHasFloating(image))
        return;
    if (FloatPlaceAsSelection(image, true) == kStatusOk) {
        // Placed within the transform's version: a replay places it too,
        // with the rectangle shrunk to the selected pixels as here.
        FloatingParams placed;
        placed.fitToSelected = true;
        RecordJoined(view, kFloatCodePlaceSelect, placed);
    }
    ViewInvalidateImageRectOf(image, nullptr);
}

void EndTransformTool(ViewContext* view)
{
    HandleState& h = H();
    HideTransformHandles(view);
    if (h.transformApplied && view)
        CommitPiece(view);
    h.kind = 0;
    h.pressed = h.cornerDrag = h.bodyDrag = false;
    h.transformApplied = h.movedSinceTransform = false;
    h.resizeActive = h.rotateActive = false;
    h.previewEntries = 0;
    h.fresh = true;
    h.view = nullptr;
}



// Takes back the preview of the last drag so that every drag transforms the
// piece as it was at the start once.
bool TakeBackPreview(ViewContext* view)
{
    HandleState& h = H();
    const int entries = std::exchange(h.previewEntries, 0);
    if (!h.transformApplied || h.movedSinceTransform)
        return true;
    Rect16 changed{};
    if (UndoStepVersion(view->image, &changed, kUndoCommandUndo) != kStatusOk)
        return false;
    // The preview's entries (joined as one) go with its version, so that a
    // replay does not apply a transform the picture no longer holds.
    if (Journal* journal = view->image->journal; journal && entries > 0)
        journal->Undo();
    return true;
}

// Transforms the piece (lifting the selection first) and records the
// transform in the journal; answers the number of entries recorded through
// `entries`.
Status TransformPiece(ViewContext* view, const TransformGeometry& g, int* entries)
{
    ImageRecord* image = view->image;
    const Journal* journal = image->journal;
    const std::int16_t before = journal ? journal->Count() : 0;
    const Status s = RotateImageRegion(image, view->displayMode, g, nullptr);
    *entries = journal ? journal->Count() - before : 0;
    return s;
}

void ResizeApply(ViewContext* view)
{
    HandleState& h = H();
    ImageRecord* image = view->image;
    const std::array<Point16, 4> target = HandleCornersFromPoints(h.anchor, h.last);
    if (!TakeBackPreview(view)) {
        EndTransformTool(view);
        return;
    }
    const Point16 topLeft = WindowToImageUnclamped(view, target[0]);
    const Point16 bottomRight = WindowToImageUnclamped(view, target[2]);
    TransformGeometry g;
    g.sourceRect = TransformPlaneRect(*image, &g.sourceCentre);
    const std::int32_t w = std::max(bottomRight.x - topLeft.x, 1), ht = std::max(bottomRight.y - topLeft.y, 1);
    g.destinationRect = {0, 0, w, ht};
    g.centreX = TransformCentreEighths(0, w);
    g.centreY = TransformCentreEighths(0, ht);
    // The piece fills the rectangle its handles show, at any zoom: its scales
    // are that rectangle's size in image pixels over the piece's (the drag in
    // window pixels rounds differently, and the picture would then miss the
    // rectangle's edges).
    g.scaleX = HandleDragScale(w, g.sourceRect.Width());
    g.scaleY = HandleDragScale(ht, g.sourceRect.Height());
    ProgressSetText(kTextResizing);
    int entries = 0;
    const Status s = TransformPiece(view, g, &entries);
    ProgressSetText(0);
    h.previewEntries = entries;
    if (s == kStatusOk && ImageHasFloating(image)) {
        image->buffers[1].x = topLeft.x;
        image->buffers[1].y = topLeft.y;
        // The transform puts the piece about the selection's centre; the
        // handles hold it at the anchor, and a replay must too.
        FloatingParams move;
        move.point = topLeft;
        RecordJoined(view, kFloatCodeMove, move);
        h.transformApplied = true;
        h.movedSinceTransform = false;
    } else {
        // The old piece is back (or nothing changed): it is what the handles show.
        h.transformApplied = false;
    }
    ViewInvalidateImageRectOf(image, nullptr);
    h.corners = CornersFromBuffer(view);
    ShowTransformHandles(view);
}

// The direction from a to b in tenths of a degree, counter-clockwise with y
// pointing up, as a value in -3599..0.
int AngleTo(const ViewContext* view, Point16 a, Point16 b)
{
    const Point16 ia = WindowToImageUnclamped(view, a), ib = WindowToImageUnclamped(view, b);
    const int dx = ib.x - ia.x, dy = ib.y - ia.y;
    return HandleAngle(dx, dy);
}

void RotateApply(ViewContext* view, int change)
{
    HandleState& h = H();
    ImageRecord* image = view->image;
    if (!TakeBackPreview(view)) {
        EndTransformTool(view);
        return;
    }
    h.accumulated = HandleWrapTenths(h.accumulated + change);
    TransformGeometry g;
    if (TransformRotateGeometry(*image, static_cast<std::int16_t>(h.accumulated), RotateFit::kEnlargeCanvas, &g) !=
        kStatusOk)
        return;
    ProgressSetText(kTextRotating);
    if (h.wholeImage) {
        // The whole picture turns as the rotate command turns it, recorded in the journal.
        bool sized = false;
        const std::int32_t oldWidth = image->width, oldHeight = image->height;
        const Status s = RotateImageRegion(image, view->displayMode, g, &sized);
        ProgressSetText(0);
        if (s == kStatusOk)
            TextObjectsFollowTransform(image, oldWidth, oldHeight, g);
        if (s == kStatusOk && sized)
            ViewFollowNewSize(view);
        ViewInvalidateImageRectOf(image, nullptr);
        h.transformApplied = false;
        EndTransformTool(view);
        BackToBarTool();
        return;
    }
    int entries = 0;
    const Status s = TransformPiece(view, g, &entries);
    ProgressSetText(0);
    h.previewEntries = entries;
    h.transformApplied = s == kStatusOk && ImageHasFloating(image);
    h.movedSinceTransform = false;
    ViewInvalidateImageRectOf(image, nullptr);
}

int RotateMouse(ViewContext* view, int code, int x, int y)
{
    HandleState& h = H();
    const Point16 p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    if (!h.rotateActive)
        return 0;
    if (code == kMouseMove && !h.pressed) {
        if (HandleHitCorner(h.corners, p) >= 0)
            SetToolCursor(kCursorRotateCorner);
        else
            SetToolCursor(h.transformApplied && HandleInside(h.corners, p) ? kCursorRotateInside : kCursorArrow);
        return 1;
    }
    if (IsPress(code)) {
        if (h.pressed)
            return 1;
        if (HandleHitCorner(h.corners, p) >= 0) {
            h.pressed = true;
            h.cornerDrag = true;
            if (h.transformShown)
                DrawHandles(view);
            h.centre = Point16{static_cast<std::int16_t>((h.startTopLeft.x + h.startBottomRight.x) / 2),
                               static_cast<std::int16_t>((h.startTopLeft.y + h.startBottomRight.y) / 2)};
            h.startAngle = AngleTo(view, h.centre, p);
            return 1;
        }
        if (h.transformApplied && HandleInside(h.corners, p)) {
            EndTransformTool(view);
            BackToBarTool();
            SetToolCursor(kCursorArrow);
        }
        return 1;
    }
    if (code == kMouseMove && h.pressed && h.cornerDrag) {
        DrawOutline(view);
        const int rotation = h.startAngle + h.accumulated - AngleTo(view, h.centre, p);
        h.corners = HandleRotateCorners(HandleCornersFromPoints(h.startTopLeft, h.startBottomRight), h.centre,
                                        rotation);
        DrawOutline(view);
        return 1;
    }
    if (IsRelease(code) && h.pressed) {
        h.pressed = false;
        h.cornerDrag = false;
        DrawHandles(view);
        RotateApply(view, h.startAngle - AngleTo(view, h.centre, p));
        return 1;
    }
    return 1;
}

int ResizeMouse(ViewContext* view, int code, bool shift, int x, int y)
{
    HandleState& h = H();
    const Point16 p{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    if (!h.resizeActive)
        return 0;
    if (code == kMouseMove && !h.pressed) {
        const int corner = HandleHitCorner(h.corners, p);
        if (corner >= 0)
            SetToolCursor(corner == 1 || corner == 3 ? kCursorResizeRising : kCursorResizeFalling);
        else
            SetToolCursor(HandleInside(h.corners, p) ? kCursorMovePiece : kCursorArrow);
        return 1;
    }
    if (IsPress(code)) {
        if (h.pressed)
            return 1;
        if (const int corner = HandleHitCorner(h.corners, p); corner >= 0) {
            h.pressed = true;
            HideTransformHandles(view);
            h.corners = CornersFromBuffer(view);
            h.cornerDrag = true;
            h.cornerIndex = corner;
            h.anchor = h.corners[(corner + 2) % 4];
            h.last = h.corners[corner];
            if (!h.transformApplied || h.movedSinceTransform) {
                // A piece narrower than a window pixel at this zoom still scales.
                h.initialWidth = std::max(h.corners[2].x - h.corners[0].x, 1);
                h.initialHeight = std::max(h.corners[2].y - h.corners[0].y, 1);
                h.aspect = static_cast<double>(h.initialWidth) / h.initialHeight;
            }
            DrawOutline(view);
            h.transformShown = true;
            return 1;
        }
        if (HandleInside(h.corners, p)) {
            h.pressed = true;
            HideTransformHandles(view);
            h.bodyDrag = true;
            (void)FloatingTrackMouse(view, kMouseLeftDown, x, y);
        }
        return 1;
    }
    if (code == kMouseMove && h.pressed) {
        if (h.bodyDrag) {
            (void)FloatingTrackMouse(view, kMouseMove, x, y);
            return 1;
        }
        SetToolCursor(kCursorArrow);
        DrawOutline(view);
        Point16 q = p;
        const bool left = h.cornerIndex == 0 || h.cornerIndex == 3;
        const bool up = h.cornerIndex == 0 || h.cornerIndex == 1;
        q.x = left ? std::min<std::int16_t>(q.x, static_cast<std::int16_t>(h.anchor.x - 1))
                   : std::max<std::int16_t>(q.x, static_cast<std::int16_t>(h.anchor.x + 1));
        q.y = up ? std::min<std::int16_t>(q.y, static_cast<std::int16_t>(h.anchor.y - 1))
                 : std::max<std::int16_t>(q.y, static_cast<std::int16_t>(h.anchor.y + 1));
        if (shift) {
            const int dy = static_cast<int>(std::trunc((q.x - h.anchor.x) / h.aspect));
            const int y2 = (h.cornerIndex == 1 || h.cornerIndex == 3) ? h.anchor.y - dy : h.anchor.y + dy;
            q.y = static_cast<std::int16_t>(std::clamp(y2, -32768, 32767));
        }
        h.corners = HandleCornersFromPoints(h.anchor, q);
        DrawOutline(view);
        h.last = q;
        return 1;
    }
    if (IsRelease(code) && h.pressed) {
        h.pressed = false;
        if (h.bodyDrag) {
            (void)FloatingTrackMouse(view, kMouseLeftUp, x, y);
            h.bodyDrag = false;
            h.movedSinceTransform = true;
            h.corners = CornersFromBuffer(view);
            ShowTransformHandles(view);
            return 1;
        }
        h.cornerDrag = false;
        DrawOutline(view);
        h.transformShown = false;
        ResizeApply(view);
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
            const bool whole = TransformTurnsWholePicture(*image, geometry);
            const std::int32_t oldWidth = image->width, oldHeight = image->height;
            // The transform reports its own failure and leaves the image.
            if (RotateImageRegion(image, view->displayMode, geometry, &sized) == kStatusOk) {
                if (whole)
                    TextObjectsFollowTransform(image, oldWidth, oldHeight, geometry);
                // A selection turns as a piece lifted off the picture: it is
                // put down where it turned, as the rotate tool puts its piece
                // down when it ends, so the picture (and a save of it) holds
                // the turn.
                CommitPiece(view);
                ViewInvalidateImageRectOf(image, nullptr);
            }
        }
        h.kind = 0;
        h.pressed = false;
        h.view = nullptr;
        BackToBarTool();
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

std::int16_t HandleToolArmed()
{
    const std::int16_t kind = H().kind;
    return kind == kHandleToolCrop || kind == kHandleToolResize || kind == kHandleToolRotate ||
                   kind == kHandleToolFreeRotate
               ? kind
               : std::int16_t{0};
}

void HandleToolDisarm(ViewContext* view)
{
    const std::int16_t kind = HandleToolArmed();
    if (kind == 0)
        return;
    // The crop, resize and rotate tools are the tool manager's current tool:
    // finishing it ends them through their hooks and activates the option
    // bar's tool again. Straighten only holds the pointer.
    ToolFinishCurrent(view);
    HandleToolEnd(view);
    if (kind == kHandleToolFreeRotate)
        BackToBarTool();
}

void HandleToolChoose(ViewContext* view, std::int16_t kind)
{
    if (kind != 0 && HandleToolArmed() == kind) {
        HandleToolDisarm(view);
        return;
    }
    ToolFinishCurrent(view);
    // A handle tool armed before (Straighten is no tool of the manager's)
    // gives way.
    if (HandleToolArmed() != 0)
        HandleToolEnd(view);
    switch (kind) {
    case kHandleToolCrop:
        ToolSetCurrent(kToolHandle29, 0, nullptr);
        H().kind = kHandleToolCrop;
        break;
    case kHandleToolFreeRotate:
        (void)HandleToolKindFromCommand(kHandleCommandStraighten);
        break;
    case kHandleToolResize:
        ToolSetCurrent(kToolHandle30, 0, nullptr);
        (void)ResizeToolHook(view, kHandlePhaseStart);
        break;
    case kHandleToolRotate:
        ToolSetCurrent(kToolHandle31, 0, nullptr);
        (void)RotateToolHook(view, kHandlePhaseStart);
        break;
    default:
        break;
    }
}

int HandleDragScale(int dragged, int initial)
{
    int v = static_cast<int>(std::trunc(dragged * 256.0 / std::max(initial, 1)));
    if (std::abs(v) < kMinimumScale)
        v = dragged < 0 ? -kMinimumScale : kMinimumScale;
    return std::clamp(v, -kTransformScaleMax, kTransformScaleMax);
}

int HandleWrapTenths(int tenths)
{
    if (tenths > 3599)
        return tenths - 3600;
    if (tenths < -3599)
        return tenths + 3600;
    return tenths;
}

int HandleAngle(int dx, int dy)
{
    if (dy == 0)
        return dx >= 0 ? 0 : -1800;
    if (dx == 0)
        return dy > 0 ? -900 : -2700;
    const int a = static_cast<int>(std::trunc(std::atan(static_cast<double>(dy) / dx) * kTenthsPerRadian));
    if (dx < 0)
        return -a - 1800;
    return dy > 0 ? -a : -(a + 3600);
}

std::array<Point16, 4> HandleRotateCorners(const std::array<Point16, 4>& corners, Point16 centre, int tenths)
{
    const double radians = tenths * kRadiansPerTenth;
    const double c = std::cos(radians), s = std::sin(radians);
    std::array<Point16, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const double dx = corners[i].x - centre.x, dy = corners[i].y - centre.y;
        out[i] = Point16{static_cast<std::int16_t>(std::clamp<long>(centre.x + std::lround(std::trunc(c * dx - s * dy)),
                                                                     -32768, 32767)),
                         static_cast<std::int16_t>(std::clamp<long>(centre.y + std::lround(std::trunc(c * dy + s * dx)),
                                                                     -32768, 32767))};
    }
    return out;
}

int ResizeToolHook(ViewContext* view, int phase)
{
    HandleState& h = H();
    if (phase == kHandlePhaseCanStart) {
        if (view && view->image && HasSelection(view->image))
            return 1;
        UiBeep();
        return 0;
    }
    if (h.resizeActive || h.rotateActive)
        EndTransformTool(h.view ? h.view : view);
    if (phase != kHandlePhaseStart || !view || !view->image)
        return 0;
    h.view = view;
    h.kind = kHandleToolResize;
    h.corners = CornersFromBuffer(view);
    h.pressed = h.cornerDrag = h.bodyDrag = h.transformApplied = h.movedSinceTransform = false;
    h.resizeActive = true;
    ShowTransformHandles(view);
    return 0;
}

int RotateToolHook(ViewContext* view, int phase)
{
    HandleState& h = H();
    if (phase == kHandlePhaseCanStart) {
        if (view && view->image && HasSelection(view->image))
            return 1;
        UiBeep();
        return 0;
    }
    if (h.resizeActive || h.rotateActive)
        EndTransformTool(h.view ? h.view : view);
    if (phase != kHandlePhaseStart || !view || !view->image)
        return 0;
    h.view = view;
    h.kind = kHandleToolRotate;
    h.wholeImage = !HasSelection(view->image) && !ImageHasFloating(view->image);
    h.corners = CornersFromBuffer(view);
    h.startTopLeft = h.corners[0];
    h.startBottomRight = h.corners[2];
    h.scrollOrigin = Point16{view->visible.left, view->visible.top};
    h.zoomNumerator = std::max<int>(view->zoomNumerator, 1);
    h.zoomDenominator = std::max<int>(view->zoomDenominator, 1);
    h.accumulated = 0;
    h.pressed = h.cornerDrag = h.bodyDrag = h.transformApplied = h.movedSinceTransform = false;
    h.fresh = false;
    h.rotateActive = true;
    ShowTransformHandles(view);
    return 0;
}

bool HandleTransformToolActive() { return H().resizeActive || H().rotateActive; }

int HandleToolMouse(ViewContext* view, int message, int x, int y)
{
    if (!view || !view->image)
        return 0;
    if (H().kind == kHandleToolResize)
        return ResizeMouse(view, message & kHandleMessageMask, (message & kMouseFlagShift) != 0, x, y);
    if (H().kind == kHandleToolRotate)
        return RotateMouse(view, message & kHandleMessageMask, x, y);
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
    if (h.resizeActive || h.rotateActive)
        EndTransformTool(h.view ? h.view : view);
    // The box is erased where it was drawn, whichever view is current now.
    if (ViewContext* drawn = h.view ? h.view : view; h.handlesShown && drawn)
        EraseAll(drawn);
    h.rectSet = false;
    h.pressed = false;
    h.handlesShown = false;
    h.view = nullptr;
    h.kind = 0;
}

void HandleToolViewClosing(ViewContext* view)
{
    HandleState& h = H();
    if (!view || h.view != view)
        return;
    h.transformShown = false;
    h.handlesShown = false;
    HandleToolEnd(view);
}

void HandleToolRedraw(ViewContext* view)
{
    HandleState& h = H();
    if ((h.kind == kHandleToolResize || h.kind == kHandleToolRotate) && h.transformShown && view == h.view) {
        const int n = std::max<int>(view->zoomNumerator, 1), d = std::max<int>(view->zoomDenominator, 1);
        if (h.kind == kHandleToolRotate &&
            (view->visible.left != h.scrollOrigin.x || view->visible.top != h.scrollOrigin.y ||
             std::int64_t{n} * h.zoomDenominator != std::int64_t{d} * h.zoomNumerator)) {
            // The view scrolled or zoomed since the handles were drawn: every
            // stored window point goes where its picture point now shows.
            const double scale = static_cast<double>(n) * h.zoomDenominator / (static_cast<double>(d) * h.zoomNumerator);
            const auto move = [&](Point16& q) {
                q.x = static_cast<std::int16_t>(std::clamp<long>(
                    std::lround((q.x + h.scrollOrigin.x) * scale) - view->visible.left, -32768, 32767));
                q.y = static_cast<std::int16_t>(std::clamp<long>(
                    std::lround((q.y + h.scrollOrigin.y) * scale) - view->visible.top, -32768, 32767));
            };
            for (Point16& c : h.corners)
                move(c);
            move(h.startTopLeft);
            move(h.startBottomRight);
            move(h.centre);
            h.scrollOrigin = Point16{view->visible.left, view->visible.top};
            h.zoomNumerator = n;
            h.zoomDenominator = d;
        } else if (h.kind == kHandleToolResize && !h.cornerDrag && !h.pressed) {
            h.corners = CornersFromBuffer(view);
        }
        DrawOutline(view);
        if (!h.cornerDrag)
            DrawHandles(view);
        return;
    }
    if (h.kind != kHandleToolCrop || !h.handlesShown || view != h.view)
        return;
    // A zoom or a scroll repaints the view: the box is drawn where its
    // picture points show now (a scroll moved what was drawn there too, so
    // the first call erases it).
    PlaceCropBox(view);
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
