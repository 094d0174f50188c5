/*
 * Keeps several thumbs on one track and converts between their pixel places and the values they
 * stand for. BitmapSliderInit fills the caller's state block; the setters then store a place and
 * redraw, and BitmapSliderMouse carries a thumb through press, move and release. A place is an
 * offset from trackLeft, and the value is worked out from it on request. The outline, the last
 * pointer x and the dragged index sit in one module record shared by the sliders, so one drag is
 * tracked at a time. During a drag an inverted outline follows the pointer, and the release draws
 * the pictures again.
 */
#include "dialogs/bitmap_slider.h"

#include <algorithm>
#include <optional>

#include "platform/dc.h"
#include "platform/region.h"
#include "platform/rop.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/window_ops.h"

namespace {

constexpr ColorRef kGrooveFace = Rgb(192, 192, 192);
constexpr ColorRef kGrooveLight = Rgb(255, 255, 255);
constexpr ColorRef kGrooveShadow = Rgb(128, 128, 128);

struct SliderModule {
    // Made once from the first slider's thumb picture, as all thumbs share a shape.
    std::optional<Region> outline;
    // Set by the latest BitmapSliderInit. BitmapSliderDrawGroove gets no state block and takes the
    // inset of its line from here.
    int thumbWidth = 0;
    int lastX = 0;  // screen x of the last press or move
    int draggedThumb = -1;
};
SliderModule g;

int TrackLength(const BitmapSliderState& s)
{
    return s.trackRight - s.trackLeft;
}

// Left edge of a thumb's picture.
int ThumbLeft(const BitmapSliderState& s, int thumb)
{
    // An even width has no middle pixel, so the picture moves one to the right: with trackLeft 13
    // and position 0, a width of 10 starts at 9 and a width of 11 at 8.
    const int w = s.thumbWidth;
    return s.trackLeft + s.thumbPositions[thumb] - w / 2 + (w % 2 == 0 ? 1 : 0);
}

// An arrow pointing up on a base four pixels high, in coordinates relative to the thumb's top left
// corner. Users copy the region and offset the copy.
Region MakeOutline(int w, int h)
{
    const Point16 points[] = {
        {-1, static_cast<std::int16_t>(h)},
        {-1, static_cast<std::int16_t>(h - 4)},
        {0, static_cast<std::int16_t>(h - 4)},
        {static_cast<std::int16_t>(w / 2), -1},
        {static_cast<std::int16_t>(w - 1), static_cast<std::int16_t>(h - 4)},
        {static_cast<std::int16_t>(w), static_cast<std::int16_t>(h - 4)},
        {static_cast<std::int16_t>(w), static_cast<std::int16_t>(h)},
    };
    return Region::FromPolygon(points, FillMode::Winding);
}

// Inverts the outline at the thumb's present place, so a second call at the same place erases it.
// A move must therefore call it once before and once after changing the position.
void XorThumb(const BitmapSliderState& s, int thumb)
{
    if (!g.outline)
        return;
    Dc* dc = GetDC(s.window);
    if (!dc)
        return;
    Region r = *g.outline;
    r.Offset(ThumbLeft(s, thumb), s.top);
    dc->SetROP2(R2_NOT);
    dc->FrameRgn(r, StockBrush(BLACK_BRUSH), 1, 1);
    ReleaseDC(s.window, dc);
}

// A disabled slider's track is drawn in the shadow colour.
ColorRef TrackColour(const BitmapSliderState& s) { return s.enabled ? s.track : kGrooveShadow; }

// The groove goes first because its fill wipes the old thumbs; the new ones are drawn over it.
void Redraw(const BitmapSliderState& s)
{
    if (!s.visible)
        return;
    BitmapSliderDrawGroove(s.window, s.groove, TrackColour(s));
    BitmapSliderDrawThumbs(s, SRCCOPY);
}

int ScreenX(Hwnd window, Point16 pt)
{
    return ClientToScreen(window, pt).x;
}

}  // namespace

int BitmapSliderInit(BitmapSliderState& state, Hwnd window, int minimum, int maximum, Point16 topLeft,
                     Point16 bottomRight, int thumbCount, const Surface* thumbBitmap, const Surface* secondBitmap,
                     const Surface* thirdBitmap, std::uint32_t dialog, int callerWord, const Rect16& groove)
{
    if (thumbCount <= 0 || thumbCount > kSliderMaxThumbs || bottomRight.x < topLeft.x || !thumbBitmap ||
        thumbBitmap->IsNull())
        return 0;
    state = BitmapSliderState{};
    state.window = window;
    state.minimum = static_cast<std::int16_t>(minimum);
    state.maximum = static_cast<std::int16_t>(maximum);
    state.trackLeft = static_cast<std::int16_t>(topLeft.x + kSliderTrackInset);
    state.top = topLeft.y;
    state.trackRight = static_cast<std::int16_t>(bottomRight.x - kSliderTrackInset);
    state.bottom = bottomRight.y;
    state.thumbCount = static_cast<std::int16_t>(thumbCount);
    // The pixel count includes both ends. From 13 to 113 it is 101: one thumb starts at 50, two at
    // 0 and 100, and three at 0, 49 and 100.
    const int span = state.trackRight - state.trackLeft + 1;
    if (thumbCount == 1) {
        state.thumbPositions[0] = static_cast<std::int16_t>(static_cast<std::uint16_t>(span) / 2);
    } else {
        const int step = span / (thumbCount - 1);
        state.thumbPositions[0] = 0;
        for (int i = 1; i < thumbCount - 1; ++i)
            state.thumbPositions[i] = static_cast<std::int16_t>(i * step - 1);
        state.thumbPositions[thumbCount - 1] = static_cast<std::int16_t>(span - 1);
    }
    state.dialog = dialog;
    state.callerWord = static_cast<std::int16_t>(callerWord);
    state.visible = 1;
    state.groove = groove;
    state.thumbWidth = static_cast<std::int16_t>(thumbBitmap->Width());
    state.thumbBitmap = thumbBitmap;
    state.secondBitmap = secondBitmap;
    state.thirdBitmap = thirdBitmap;
    g.thumbWidth = state.thumbWidth;
    if (!g.outline)
        g.outline = MakeOutline(thumbBitmap->Width(), thumbBitmap->Height());
    return 1;
}

int BitmapSliderValue(const BitmapSliderState& state, int thumb)
{
    const int length = TrackLength(state);
    if (thumb < 0 || thumb >= state.thumbCount || length <= 0)
        return state.minimum;  // a control narrower than the two insets has no track
    // The range counts values, so the far end comes out one too high and the clamp corrects it:
    // for 0 to 100 on 200 pixels, position 200 gives 101, answered as 100.
    const int range = state.maximum - state.minimum + 1;
    const int value = state.minimum + (state.thumbPositions[thumb] * range + length / 2) / length;
    return std::clamp(value, static_cast<int>(state.minimum), std::max<int>(state.minimum, state.maximum));
}

int BitmapSliderSetValue(BitmapSliderState& state, int thumb, int value)
{
    if (thumb < 0 || thumb >= state.thumbCount)
        return -1;
    const int spread = state.maximum - state.minimum;
    const int range = spread + 1;
    int position = 0;
    if (range > 0) {  // an empty range (maximum below minimum) keeps the thumb at the start
        // Rounded to the nearest pixel, so that BitmapSliderValue finds the same value again: on
        // 200 pixels with 0 to 100, the value 100 lands at 198, which reads back as 100. The
        // neighbours are not consulted, although dragging expects the thumbs in ascending order.
        const int v = std::clamp(value - state.minimum, 0, spread);
        position = (TrackLength(state) * v + range / 2) / range;
    }
    state.thumbPositions[thumb] = static_cast<std::int16_t>(position);
    Redraw(state);
    return thumb;
}

void BitmapSliderShow(BitmapSliderState& state, bool visible)
{
    state.visible = visible ? 1 : 0;
    // Drawn when hiding too, since the bare groove is what removes the thumbs.
    BitmapSliderDrawGroove(state.window, state.groove, TrackColour(state));
    if (visible)
        BitmapSliderDrawThumbs(state, SRCCOPY);
}

void BitmapSliderEnable(BitmapSliderState& state, bool enabled)
{
    state.enabled = enabled ? 1 : 0;
    Redraw(state);
}

void BitmapSliderPaint(const BitmapSliderState& state) { Redraw(state); }

int BitmapSliderIsDragging(const BitmapSliderState& state)
{
    return state.dragging;
}

int BitmapSliderDraggedThumb()
{
    return g.draggedThumb;
}

void BitmapSliderDrawGroove(Hwnd window, const Rect16& rect, ColorRef track)
{
    Dc* dc = GetDC(window);
    if (!dc)
        return;
    dc->FillRect(rect, SolidBrush(kGrooveFace));
    dc->SelectPen(MakePen(PS_SOLID, 1, kGrooveLight));
    dc->MoveTo(rect.left, rect.bottom - 1);
    dc->LineTo(rect.left, rect.top);
    dc->LineTo(rect.right, rect.top);
    dc->SelectPen(MakePen(PS_SOLID, 1, kGrooveShadow));
    dc->MoveTo(rect.left + 1, rect.bottom - 1);
    dc->LineTo(rect.right - 1, rect.bottom - 1);
    dc->LineTo(rect.right - 1, rect.top);
    dc->SelectPen(MakePen(PS_SOLID, 1, track));
    const int middle = (rect.top + rect.bottom) / 2;
    dc->MoveTo(rect.left + g.thumbWidth / 2, middle);
    dc->LineTo(rect.right - g.thumbWidth / 2, middle);
    ReleaseDC(window, dc);
}

void BitmapSliderDrawThumbs(const BitmapSliderState& state, std::uint32_t rop)
{
    const Surface* shown = !state.enabled && state.thirdBitmap ? state.thirdBitmap : state.thumbBitmap;
    if (!shown || !g.outline)
        return;
    Dc* dc = GetDC(state.window);
    if (!dc)
        return;
    // The Dc takes a mutable surface, but here it is the source of the copy and is not drawn on.
    Dc picture(const_cast<Surface*>(shown));
    for (int i = 0; i < state.thumbCount; ++i) {
        const int left = ThumbLeft(state, i);
        Region clip = *g.outline;
        // A clip region is in device coordinates while BitBlt takes logical ones, so the viewport
        // origin is added for the clip alone.
        clip.Offset(left + dc->GetViewportOrg().x, state.top + dc->GetViewportOrg().y);
        dc->SelectClipRgn(&clip);
        dc->BitBlt(left, state.top, shown->Width(), shown->Height(), picture, 0, 0, rop);
    }
    dc->SelectClipRgn(nullptr);
    ReleaseDC(state.window, dc);
}

int BitmapSliderMouse(BitmapSliderState& state, const Msg& msg)
{
    // A slider disabled in the middle of a drag still takes messages, so that the release can end
    // the drag and free the pointer.
    if (!state.visible || (!state.enabled && !state.dragging))
        return -1;
    const int n = state.thumbCount;
    const int length = TrackLength(state);
    const int half = state.thumbWidth / 2;
    switch (msg.kind) {
    case MsgKind::LButtonDown: {
        if (msg.pt.y < state.top || msg.pt.y > state.bottom)
            return -1;
        const int x = msg.pt.x;
        auto onThumb = [&](int i) {
            const int centre = state.trackLeft + state.thumbPositions[i];
            return x >= centre - half && x <= centre + half;
        };
        int thumb = -1;
        for (int i = 0; i < n && thumb < 0; ++i)
            if (onThumb(i))
                thumb = i;
        if (thumb < 0)
            return -1;
        // Overlapping thumbs: the press goes to the one with more room to move.
        while (thumb + 1 < n && onThumb(thumb + 1)) {
            // With two thumbs at the far end of a 100 pixel track, ahead is 0 and behind is 100,
            // so the first is taken and can go back. With both at 0 the second is taken.
            const int next = thumb + 1;
            const int ahead = (next + 1 < n ? state.thumbPositions[next + 1] : length) - state.thumbPositions[next];
            const int behind = state.thumbPositions[thumb] - (thumb > 0 ? state.thumbPositions[thumb - 1] : 0);
            if (ahead <= behind)
                break;
            thumb = next;
        }
        g.lastX = ScreenX(state.window, msg.pt);
        state.dragging = 1;
        g.draggedThumb = thumb;
        const int position = state.thumbPositions[thumb];
        const int before = position - (thumb > 0 ? state.thumbPositions[thumb - 1] : 0);
        const int after = (thumb + 1 < n ? state.thumbPositions[thumb + 1] : length) - position;
        // The pointer gets the same room as the thumb, measured from where it was pressed: with
        // the thumb at 50 between neighbours at 20 and 80, a press at x 65 confines it to 35
        // through 95. The extra 1 is there because the right edge of the confinement is exclusive.
        const Point16 topLeft =
            ClientToScreen(state.window, Point16{static_cast<std::int16_t>(x - before), state.top});
        const Point16 bottomRight =
            ClientToScreen(state.window, Point16{static_cast<std::int16_t>(x + after + 1), state.bottom});
        const Rect16 confine{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        ClipCursor(&confine);
        XorThumb(state, thumb);
        return thumb;
    }
    case MsgKind::MouseMove: {
        if (!state.dragging || g.draggedThumb < 0)
            return -1;
        const int thumb = g.draggedThumb;
        const int x = ScreenX(state.window, msg.pt);
        if (x != g.lastX) {
            // The confinement keeps the thumb between its neighbours; where the
            // window system cannot confine the pointer the limits are kept here.
            const int low = thumb > 0 ? state.thumbPositions[thumb - 1] : 0;
            const int high = thumb + 1 < n ? state.thumbPositions[thumb + 1] : length;
            const int moved = std::clamp(state.thumbPositions[thumb] + (x - g.lastX), low, high);
            XorThumb(state, thumb);
            state.thumbPositions[thumb] = static_cast<std::int16_t>(moved);
            XorThumb(state, thumb);
        }
        g.lastX = x;
        return thumb;
    }
    case MsgKind::LButtonUp: {
        if (!state.dragging)
            return -1;
        // The fresh groove removes the inverted outline along with the old pictures before the
        // thumbs are drawn at their final places.
        BitmapSliderDrawGroove(state.window, state.groove, TrackColour(state));
        state.dragging = 0;
        BitmapSliderDrawThumbs(state, SRCCOPY);
        g.draggedThumb = -1;
        ClipCursor(nullptr);
        return 0;
    }
    default:
        return -1;
    }
}

void ResetBitmapSlidersForTests()
{
    g = SliderModule{};
}
