/*
 * Draws the classic raised and sunken look out of one-pixel rings and solid fills. The edge,
 * button and bevel functions rest on the same two steps: paint a ring just inside a rectangle,
 * then shrink a copy of that rectangle past it, so the next ring or the face lands inside the
 * last. The button drawer leaves its frame to the edge drawer and relies on getting the shrunken
 * rectangle back for its face.
 */
#include "platform/classic_paint.h"

#include "platform/dc.h"

namespace {

// One ring: top and left lines in tl, bottom and right in br.
void Ring(Dc& dc, const Rect16& r, unsigned sides, ColorRef tl, ColorRef br)
{
    if (r.IsEmpty())
        return;
    const Brush a = SolidBrush(tl), b = SolidBrush(br);
    auto fill = [&dc](int l, int t, int rr, int bb, const Brush& brush) {
        if (l < rr && t < bb)
            dc.FillRect(Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(rr),
                               static_cast<std::int16_t>(bb)},
                        brush);
    };
    // Top and left stop one pixel short while bottom and right run the full length, so the
    // top-right and bottom-left corners take br. For 0,0,10,10 the top line covers x 0 to 8, and
    // the pixel at 9,0 belongs to the right line.
    if (sides & BF_TOP)
        fill(r.left, r.top, r.right - 1, r.top + 1, a);
    if (sides & BF_LEFT)
        fill(r.left, r.top, r.left + 1, r.bottom - 1, a);
    if (sides & BF_BOTTOM)
        fill(r.left, r.bottom - 1, r.right, r.bottom, b);
    if (sides & BF_RIGHT)
        fill(r.right - 1, r.top, r.right, r.bottom, b);
}

// Moves in just the sides that were drawn, so where a side is left out the next ring and the face
// run up to the original border.
void Shrink(Rect16& r, unsigned sides)
{
    if (sides & BF_LEFT)
        ++r.left;
    if (sides & BF_TOP)
        ++r.top;
    if (sides & BF_RIGHT)
        --r.right;
    if (sides & BF_BOTTOM)
        --r.bottom;
}

}  // namespace

bool DrawEdge(Dc& dc, Rect16& rect, unsigned edge, unsigned flags, const ClassicColors& c)
{
    const unsigned sides = flags & BF_RECT;
    const bool soft = flags & BF_SOFT;
    Rect16 r = rect;
    if (flags & (BF_MONO | BF_FLAT)) {
        // BF_MONO wins when both flags are set, here and for the inner ring.
        const ColorRef ring = (flags & BF_MONO) ? c.darkShadow : c.shadow;
        if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
            Ring(dc, r, sides, ring, ring);
            Shrink(r, sides);
        }
        if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
            const ColorRef inner = (flags & BF_MONO) ? c.highlight : c.face;
            Ring(dc, r, sides, inner, inner);
            Shrink(r, sides);
        }
    } else {
        // Outer ring: raised is light over dark shadow, sunken shadow over
        // highlight; inner ring: raised highlight over shadow, sunken dark
        // shadow over light. Soft edges swap the two top-left colours.
        if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
            const bool raised = edge & BDR_RAISEDOUTER;
            ColorRef tl = raised ? (soft ? c.highlight : c.light) : (soft ? c.darkShadow : c.shadow);
            ColorRef br = raised ? c.darkShadow : c.highlight;
            Ring(dc, r, sides, tl, br);
            Shrink(r, sides);
        }
        if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
            const bool raised = edge & BDR_RAISEDINNER;
            ColorRef tl = raised ? (soft ? c.light : c.highlight) : (soft ? c.shadow : c.darkShadow);
            ColorRef br = raised ? c.shadow : c.light;
            Ring(dc, r, sides, tl, br);
            Shrink(r, sides);
        }
    }
    if ((flags & BF_MIDDLE) && !r.IsEmpty())
        dc.FillRect(r, SolidBrush(c.face));
    // Without BF_ADJUST the caller's rectangle stays as it came, although the rings were drawn
    // inside it.
    if (flags & BF_ADJUST)
        rect = r;
    return true;
}

bool DrawFrameControl(Dc& dc, Rect16& rect, unsigned type, unsigned state, const ClassicColors& c)
{
    if (type != DFC_BUTTON || (state & 0xFF) != DFCS_BUTTONPUSH)
        return false;
    // BF_ADJUST turns rect into the interior, which the fills below need; the caller's rectangle
    // stays shrunk too.
    unsigned flags = BF_RECT | BF_SOFT | BF_ADJUST;
    if (state & DFCS_MONO)
        flags |= BF_MONO;
    else if (state & DFCS_FLAT)
        flags |= BF_FLAT;
    DrawEdge(dc, rect, (state & DFCS_PUSHED) ? EDGE_SUNKEN : EDGE_RAISED, flags, c);
    if (rect.IsEmpty())
        return true;
    if (state & DFCS_CHECKED) {
        // Checkerboard aligned to the surface like every pattern brush: 1-bits
        // take the background colour (highlight), 0-bits the text colour (face).
        const ColorRef oldText = dc.SetTextColor(c.face);
        const ColorRef oldBk = dc.SetBkColor(c.highlight);
        dc.FillRect(rect, PatternBrush({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}));
        dc.SetTextColor(oldText);
        dc.SetBkColor(oldBk);
    } else {
        dc.FillRect(rect, SolidBrush(c.face));
    }
    return true;
}

void DrawBevel(Dc& dc, const Rect16& rect, ColorRef topLeft, ColorRef bottomRight, int width)
{
    Rect16 r = rect;
    // With a width of 2, 0,0,10,10 gets one ring at its border and one inside 1,1,9,9; a width of
    // zero draws nothing.
    for (int i = 0; i < width && !r.IsEmpty(); ++i) {
        Ring(dc, r, BF_RECT, topLeft, bottomRight);
        Shrink(r, BF_RECT);
    }
}
