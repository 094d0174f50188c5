/*
 * Draws for dialogs and for callers that hold a context: frames, fills, lines, rubber bands,
 * resource pictures and tool buttons. Most calls taking a DialogHandle reach their context through
 * HandleDc. For a recorded dialog that is the one DlgBeginDraw stored in its record, so they draw
 * nothing outside a DlgBeginDraw and DlgEndDraw pair; for the static view a context is fetched and
 * released within the call. DlgPaintSolid instead fetches the window's context itself. Functions
 * taking a Dc draw straight on it. The library, the static view window and the marching pattern
 * live in one shared State, and pictures need DrawSetLibrary first.
 */
#include "dialogs/dialog_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/dc.h"
#include "platform/resource_library.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"

namespace {

constexpr ColorRef kBlack = Rgb(0, 0, 0);
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kLightGrey = Rgb(192, 192, 192);
constexpr ColorRef kDarkGrey = Rgb(128, 128, 128);

// The tool-button sheet: 24-pixel icons in two columns on a 26-pixel pitch
// after a 2-pixel margin.
constexpr int kIconSize = 24;
constexpr int kIconPitch = 26;
constexpr int kIconMargin = 2;
constexpr int kIconColumns = 2;

// One instance serves the whole program, so a step of the pattern made for one marching frame
// shows in the next frame drawn anywhere.
struct State {
    const ResourceLibrary* library = nullptr;
    Hwnd staticView = kNoWindow;
    std::uint8_t pattern = kMarchingPatternStart;
};

State& S()
{
    static State s;
    return s;
}

// The high word: 0x10003 gives 1, a recorded dialog, whose slot is 3.
std::uint32_t KindOf(DialogHandle h) { return h >> 16; }

// Bits that leave on the right come back on the left: 0x01 turned by 1 gives 0x80. The second mask
// keeps the left shift at 0 when n is 0, so the value then comes back unchanged.
std::uint8_t RotateRight(std::uint8_t v, int n)
{
    n &= 7;
    return static_cast<std::uint8_t>((v >> n) | (v << ((8 - n) & 7)));
}

// The context of a handle for one call, given back when the scope ends.
class HandleDc {
public:
    // The context may be null, so users test get() before drawing.
    explicit HandleDc(DialogHandle h) : h_(h), dc_(DlgGetDC(h)) {}
    ~HandleDc() { DlgReleaseDC(h_, dc_); }
    HandleDc(const HandleDc&) = delete;
    HandleDc& operator=(const HandleDc&) = delete;
    Dc* get() const { return dc_; }

private:
    DialogHandle h_;
    Dc* dc_;
};

// The rectangle filled and outlined in the one colour, the context's pen
// and brush put back.
void FillSolid(Dc& dc, const Rect16& r, ColorRef color)
{
    // Pen and brush share the colour because Rectangle draws its border with the pen; with the old
    // pen left in, the edge would keep another colour. The right and bottom edges of r are not
    // covered.
    const Pen pen = dc.SelectPen(MakePen(PS_SOLID, 1, color));
    const Brush brush = dc.SelectBrush(SolidBrush(color));
    dc.Rectangle(r.left, r.top, r.right, r.bottom);
    (void)dc.SelectPen(pen);
    (void)dc.SelectBrush(brush);
}

// Saves what a rubber band changes in the context and puts it back.
class SavedState {
public:
    // Reads the context's settings before the caller changes them. The current position is not
    // among them, so a rubber band made with MoveTo and LineTo leaves it moved.
    explicit SavedState(Dc& dc)
        : dc_(dc), rop_(dc.GetROP2()), pen_(dc.CurrentPen()), brush_(dc.CurrentBrush()), bkMode_(dc.GetBkMode()),
          bkColor_(dc.GetBkColor())
    {
    }
    // Runs on every way out of the drawing function, early returns included.
    ~SavedState()
    {
        dc_.SetROP2(rop_);
        dc_.SelectPen(pen_);
        dc_.SelectBrush(brush_);
        dc_.SetBkMode(bkMode_);
        dc_.SetBkColor(bkColor_);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    Dc& dc_;
    int rop_;
    Pen pen_;
    Brush brush_;
    int bkMode_;
    ColorRef bkColor_;
};

// A width of 0 or less means no outline at all, not a thinnest line.
Pen BlackPen(int width) { return width > 0 ? MakePen(PS_SOLID, width, kBlack) : StockPen(NULL_PEN); }

}  // namespace

// Only the pointer is kept, so the library must outlive the drawing calls or be replaced here
// first.
void DrawSetLibrary(const ResourceLibrary* library) { S().library = library; }
void DlgSetStaticViewWindow(Hwnd window) { S().staticView = window; }

int DlgBeginDraw(DialogHandle h)
{
    DialogRecord* rec = DlgGetRecord(h);
    // DlgGetRecord also accepts a bare slot number, which the kind test refuses. A context already
    // held is kept, so pairs do not nest: after two begins the first DlgEndDraw releases it. The
    // answer is 0 in every case and does not tell whether a context was obtained.
    if (!rec || KindOf(h) == kDlgKindPlain || rec->window == kNoWindow || rec->drawingContext)
        return 0;
    rec->drawingContext = GetDC(rec->window);
    return 0;
}

void DlgEndDraw(DialogHandle h)
{
    DialogRecord* rec = DlgGetRecord(h);
    if (!rec || KindOf(h) == kDlgKindPlain || !rec->drawingContext)
        return;
    ReleaseDC(rec->window, static_cast<Dc*>(rec->drawingContext));
    // Clearing the pointer makes later handle calls draw nothing and lets DlgBeginDraw fetch a new
    // context.
    rec->drawingContext = nullptr;
}

// A recorded dialog lends the context it holds, which is null outside a begin and end pair. The
// static view gets a new one that must go back through DlgReleaseDC. Other kinds get null.
Dc* DlgGetDC(DialogHandle h)
{
    switch (KindOf(h)) {
    case kDlgKindRecorded:
        if (const DialogRecord* rec = DlgGetRecord(h))
            return static_cast<Dc*>(rec->drawingContext);
        return nullptr;
    case kDlgKindStaticView: return S().staticView != kNoWindow ? GetDC(S().staticView) : nullptr;
    default: return nullptr;
    }
}

void DlgReleaseDC(DialogHandle h, Dc* dc)
{
    // A recorded dialog's context stays with its record until DlgEndDraw. The static view's is
    // released against the window set at that moment, so that window must not change between the
    // two calls.
    if (dc && KindOf(h) == kDlgKindStaticView)
        ReleaseDC(S().staticView, dc);
}

void DlgFrameRect(DialogHandle h, const Rect16& r, ColorRef color, int penWidth)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get()) {
        const Pen pen = dc->SelectPen(MakePen(PS_SOLID, penWidth, color));
        const Brush brush = dc->SelectBrush(NullBrush());
        // Rectangle leaves out its right and bottom edges; adding 1 puts the border on them. With
        // left 10, right 20 and a pen of 1, the vertical lines stand at 10 and 20.
        dc->Rectangle(r.left, r.top, r.right + 1, r.bottom + 1);
        dc->SelectPen(pen);
        dc->SelectBrush(brush);
    }
}

void DlgFillRect(DialogHandle h, const Rect16& r, ColorRef color)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get())
        FillSolid(*dc, r, color);
}

// Works without DlgBeginDraw, on a context of its own, and leaves one held by the record alone.
void DlgPaintSolid(DialogHandle h, const Rect16& r, ColorRef color)
{
    const Hwnd window = DlgGetHwnd(h);
    if (window == kNoWindow)
        return;
    if (Dc* dc = GetDC(window)) {
        FillSolid(*dc, r, color);
        ReleaseDC(window, dc);
    }
}

// The border lies inside r, its last column at right - 1, whereas DlgFrameRect reaches right
// itself.
void DlgFrameRectBlack(DialogHandle h, const Rect16& r)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get())
        dc->FrameRect(r, SolidBrush(kBlack));
}

void DlgDraw3dFrame(DialogHandle h, const Rect16& r, bool sunken)
{
    HandleDc hdc(h);
    Dc* dc = hdc.get();
    if (!dc)
        return;
    ColorRef light = GetSysColor(COLOR_BTNHIGHLIGHT);
    ColorRef dark = GetSysColor(COLOR_BTNSHADOW);
    if (sunken)
        std::swap(light, dark);
    // Two nested one-pixel rings. For a rectangle from 0 to 10 the first has its light top on
    // columns 0 to 8 and its dark bottom on 0 to 9, so the top-right and bottom-left corners are
    // dark; the second ring runs from 1 to 8.
    for (int i = 0; i < 2; ++i) {
        const int l = r.left + i, t = r.top + i, rr = r.right - 1 - i, b = r.bottom - 1 - i;
        dc->FillRect(Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(rr),
                            static_cast<std::int16_t>(t + 1)},
                     SolidBrush(light));
        dc->FillRect(Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(l + 1),
                            static_cast<std::int16_t>(b)},
                     SolidBrush(light));
        dc->FillRect(Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(b), static_cast<std::int16_t>(rr + 1),
                            static_cast<std::int16_t>(b + 1)},
                     SolidBrush(dark));
        dc->FillRect(Rect16{static_cast<std::int16_t>(rr), static_cast<std::int16_t>(t), static_cast<std::int16_t>(rr + 1),
                            static_cast<std::int16_t>(b + 1)},
                     SolidBrush(dark));
    }
}

// Uses whatever pen, brush and draw mode the context has, as chosen by DlgSelectPen,
// DlgSelectBrush and DlgSetDrawMode.
void DlgRectangle(DialogHandle h, int left, int top, int right, int bottom)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get())
        dc->Rectangle(left, top, right, bottom);
}

void DlgFillFace(DialogHandle h, int left, int top, int right, int bottom)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get()) {
        dc->FillRect(Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                            static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)},
                     SolidBrush(GetSysColor(COLOR_BTNFACE)));
        // The light grey brush stays selected after the call, so a following DlgRectangle on the
        // same context fills with it.
        dc->SelectBrush(StockBrush(LTGRAY_BRUSH));
    }
}

void DlgMoveTo(DialogHandle h, int x, int y)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get())
        dc->MoveTo(x, y);
}

void DlgLineTo(DialogHandle h, int x, int y)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get())
        dc->LineTo(x, y);
}

// Starts at the current position, left by DlgMoveTo or the previous line, and moves it to x, y.
// The end pixel itself is not drawn.
void DlgLineToColor(DialogHandle h, int x, int y, ColorRef color)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get()) {
        const Pen pen = dc->SelectPen(MakePen(PS_SOLID, 1, color));
        dc->LineTo(x, y);
        dc->SelectPen(pen);
    }
}

// Mode 2 inverts what is on the screen, so drawing the same line again removes it; any other mode
// draws plainly. On a recorded dialog the mode lasts until it is changed or the context is
// released.
void DlgSetDrawMode(DialogHandle h, int mode)
{
    HandleDc hdc(h);
    if (Dc* dc = hdc.get())
        dc->SetROP2(mode == 2 ? R2_NOT : R2_COPYPEN);
}

// The old pen is not put back: on a recorded dialog the choice holds for the calls that follow. An
// unknown number leaves the pen as it is.
void DlgSelectPen(DialogHandle h, int which)
{
    HandleDc hdc(h);
    Dc* dc = hdc.get();
    if (!dc)
        return;
    switch (which) {
    case 0: dc->SelectPen(StockPen(NULL_PEN)); break;
    case 1: dc->SelectPen(StockPen(BLACK_PEN)); break;
    case 2: dc->SelectPen(StockPen(WHITE_PEN)); break;
    default: break;
    }
}

void DlgSelectBrush(DialogHandle h, int which)
{
    HandleDc hdc(h);
    Dc* dc = hdc.get();
    if (!dc)
        return;
    switch (which) {
    case 0: dc->SelectBrush(StockBrush(NULL_BRUSH)); break;
    case 1: dc->SelectBrush(StockBrush(BLACK_BRUSH)); break;
    case 2: dc->SelectBrush(StockBrush(WHITE_BRUSH)); break;
    case 3: dc->SelectBrush(StockBrush(LTGRAY_BRUSH)); break;
    default: break;
    }
}

void DlgPaintUserItem(DialogHandle h, int bitmapId, const Rect16& r)
{
    HandleDc hdc(h);
    Dc* dc = hdc.get();
    if (!dc)
        return;
    // This id is a marker, not a picture, so it is tested before the library is asked. The box is
    // outlined with the current pen, and its draw mode and brush stay set afterwards.
    if (bitmapId == kDlgUserItemFaceBox) {
        dc->SetROP2(R2_COPYPEN);
        dc->SelectBrush(StockBrush(LTGRAY_BRUSH));
        dc->Rectangle(r.left, r.top, r.right, r.bottom);
        return;
    }
    DibView dib;
    if (ResourceFindBitmap(static_cast<std::uint32_t>(bitmapId), dib) == kStatusOk)
        DrawBitmapResource(*dc, dib, r.left, r.top, dib.width, dib.height, 0, 0);
}

// ---- rubber bands -------------------------------------------------------------------

void XorLine(Dc& dc, int x1, int y1, int x2, int y2, int mode, int width)
{
    SavedState saved(dc);
    dc.SetROP2(mode == 2 ? R2_NOT : R2_COPYPEN);
    dc.SelectPen(MakePen(PS_SOLID, std::max(width, 1), kBlack));
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
}

void XorRectangle(Dc& dc, int left, int top, int right, int bottom, int flags, int width)
{
    SavedState saved(dc);
    // Invert wins over the hatch flag; with neither, every pixel touched by pen or brush turns
    // black. For the brush, the black flag wins over the hatch.
    dc.SetROP2((flags & kXorInvert) ? R2_NOT : (flags & kXorCopyHatch) ? R2_COPYPEN : R2_BLACK);
    if (flags & kXorBlackBrush) {
        dc.SelectBrush(StockBrush(BLACK_BRUSH));
    } else if (flags & kXorCopyHatch) {
        dc.SelectBrush(HatchBrush(HS_FDIAGONAL, kBlack));
        dc.SetBkMode(OPAQUE);
        dc.SetBkColor(kWhite);
    } else {
        dc.SelectBrush(NullBrush());
    }
    dc.SelectPen(BlackPen(width));
    // Without a pen, Rectangle fills one pixel less each way. Adding 1 makes up for it: from 10 to
    // 20 the fill covers columns 10 to 19, as it does with a pen.
    if (width <= 0) {
        ++right;
        ++bottom;
    }
    dc.Rectangle(left, top, right, bottom);
}

void XorRoundRect(Dc& dc, int left, int top, int right, int bottom, int cornerWidth, int cornerHeight, int flags,
                  int width)
{
    SavedState saved(dc);
    dc.SetROP2((flags & kXorInvert) ? R2_NOT : R2_COPYPEN);
    dc.SelectBrush((flags & kXorBlackBrush) ? StockBrush(BLACK_BRUSH) : NullBrush());
    dc.SelectPen(BlackPen(width));
    dc.RoundRect(left, top, right, bottom, cornerWidth, cornerHeight);
}

void XorEllipse(Dc& dc, int left, int top, int right, int bottom, int flags, int width)
{
    SavedState saved(dc);
    dc.SetROP2((flags & kXorInvert) ? R2_NOT : R2_COPYPEN);
    dc.SelectBrush((flags & kXorBlackBrush) ? StockBrush(BLACK_BRUSH) : NullBrush());
    dc.SelectPen(BlackPen(width));
    dc.Ellipse(left, top, right, bottom);
}

void DrawLineColor(Dc& dc, int x1, int y1, int x2, int y2, ColorRef color)
{
    const Pen pen = dc.SelectPen(MakePen(PS_SOLID, 1, color));
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
    dc.SelectPen(pen);
}

// Both corners are included: each line stops short of its end, where the next one starts. From 0,0
// to 10,5 the outline is 11 pixels wide and 6 high.
void DrawRectOutlineColor(Dc& dc, int x1, int y1, int x2, int y2, ColorRef color)
{
    const Pen pen = dc.SelectPen(MakePen(PS_SOLID, 1, color));
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y1);
    dc.LineTo(x2, y2);
    dc.LineTo(x1, y2);
    dc.LineTo(x1, y1);
    dc.SelectPen(pen);
}

void DrawMarchingFrame(Dc& dc, const Rect16& r, int mode, bool animate)
{
    State& s = S();
    SavedState saved(dc);
    const bool invert = mode == 2;
    dc.SetROP2(invert ? R2_NOT : R2_COPYPEN);
    // Moves the stripes one pixel for this and later frames, even when the rectangle turns out
    // empty.
    if (animate)
        s.pattern = RotateRight(s.pattern, 1);
    if (!invert || animate) {
        std::array<std::uint8_t, 8> rows{};
        // Each row is the one above turned one bit further, which makes the stripes diagonal: 0xF0
        // would be followed by 0x78 and 0x3C.
        for (int i = 0; i < 8; ++i)
            rows[static_cast<std::size_t>(i)] = RotateRight(s.pattern, i);
        dc.SelectBrush(PatternBrush(rows));
        const std::uint32_t rop = invert ? PATINVERT : 0x00F00021u;  // PATCOPY
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        if (w <= 0 || h <= 0)
            return;
        // The sides leave out the top and bottom rows, and the size tests stop a strip being laid
        // twice on a thin frame. With PATINVERT a pixel drawn twice would return to what it was,
        // leaving gaps.
        dc.PatBlt(r.left, r.top, w, 1, rop);
        if (h > 1)
            dc.PatBlt(r.left, r.bottom - 1, w, 1, rop);
        if (h > 2) {
            dc.PatBlt(r.left, r.top + 1, 1, h - 2, rop);
            if (w > 1)
                dc.PatBlt(r.right - 1, r.top + 1, 1, h - 2, rop);
        }
        return;
    }
    // Inverting without animation uses solid lines, so a second identical call erases the frame.
    // Each line omits its end pixel, so on a frame at least 2 pixels each way the corners are
    // inverted just once.
    dc.SelectPen(StockPen(BLACK_PEN));
    dc.MoveTo(r.left, r.top);
    dc.LineTo(r.right - 1, r.top);
    dc.LineTo(r.right - 1, r.bottom - 1);
    dc.LineTo(r.left, r.bottom - 1);
    dc.LineTo(r.left, r.top);
}

std::uint8_t MarchingPattern() { return S().pattern; }

// ---- resource bitmaps ------------------------------------------------------------

Status ResourceFindBitmap(std::uint32_t id, DibView& out)
{
    // Cleared first, so a missing library or a failed lookup does not leave the caller an earlier
    // picture.
    out = DibView{};
    if (!S().library)
        return kStatusResourceMissing;
    std::span<const std::byte> packed;
    if (Status st = S().library->bitmapDib(id, packed); st != kStatusOk)
        return st;
    return DibParse(packed, out);
}

// sourceY counts from the top of the picture however its rows are stored. For a bottom-up picture
// 80 rows high, 24 rows from row 2 give sy = 80 - 2 - 24 = 54.
void DrawBitmapResource(Dc& dc, const DibView& dib, int x, int y, int width, int height, int sourceX, int sourceY)
{
    // Screens are true colour here, so pictures always go straight to the
    // context; the transfer counts bottom-up rows from the bottom.
    const int sy = dib.topDown ? sourceY : dib.height - sourceY - height;
    dc.SetDIBitsToDevice(x, y, width, height, sourceX, sy, dib);
}

// Answers a block the caller owns and must free, or 0 with both sizes 0 on failure. Each pixel
// takes four bytes, 255 first and then the decoded value from its high colour byte down: 0x102030
// becomes 255, 16, 32, 48. Rows follow without padding, so at width 10 row 3 starts at byte 120.
BlockHandle LoadBitmapResourcePixels(std::uint32_t id, int& width, int& height)
{
    width = 0;
    height = 0;
    DibView dib;
    if (ResourceFindBitmap(id, dib) != kStatusOk)
        return 0;
    // Widened before multiplying, so that a large picture does not overflow int.
    const std::size_t bytes = static_cast<std::size_t>(dib.width) * static_cast<std::size_t>(dib.height) * 4;
    const BlockHandle block = BlockAlloc(bytes);
    if (!block)
        return 0;
    auto* out = static_cast<std::uint8_t*>(BlockLock(block));
    if (!out) {
        BlockFree(block);
        return 0;
    }
    std::vector<std::uint32_t> row(static_cast<std::size_t>(dib.width));
    for (int y = 0; y < dib.height; ++y) {
        DibDecodeRow(dib, y, 0, dib.width, row.data());
        std::uint8_t* p = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(dib.width) * 4;
        for (std::uint32_t px : row) {
            *p++ = 255;
            *p++ = static_cast<std::uint8_t>(px >> 16);
            *p++ = static_cast<std::uint8_t>(px >> 8);
            *p++ = static_cast<std::uint8_t>(px);
        }
    }
    // The block is handed over unlocked, and the sizes are set only now that its pixels are
    // complete.
    BlockUnlock(block);
    width = dib.width;
    height = dib.height;
    return block;
}

int ToolButtonWidth() { return kToolButtonSize; }
int ToolButtonHeight() { return kToolButtonSize; }

// Answers 1 when drawn, or 0 with nothing painted when the sheet cannot be found. Any state but
// pressed is drawn raised.
int ToolButtonDraw(Dc& dc, int icon, int x, int y, int state)
{
    DibView sheet;
    if (ResourceFindBitmap(kToolButtonBitmap, sheet) != kStatusOk)
        return 0;
    auto rect = [](int l, int t, int r, int b) {
        return Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                      static_cast<std::int16_t>(b)};
    };
    const int n = kToolButtonSize;
    // The frame covers n + 1 pixels, from x to x + n, so buttons placed n apart share a border
    // line.
    dc.FrameRect(rect(x, y, x + n + 1, y + n + 1), SolidBrush(kBlack));
    dc.FillRect(rect(x + 1, y + 1, x + n, y + n), SolidBrush(kLightGrey));
    const bool pressed = state == kToolButtonPressed;
    if (pressed) {
        dc.FillRect(rect(x + 1, y + 1, x + n, y + 2), SolidBrush(kDarkGrey));
        dc.FillRect(rect(x + 1, y + 1, x + 2, y + n), SolidBrush(kDarkGrey));
    } else {
        dc.FillRect(rect(x + 1, y + 1, x + n - 1, y + 3), SolidBrush(kWhite));
        dc.FillRect(rect(x + 1, y + 1, x + 3, y + n - 1), SolidBrush(kWhite));
        // Drawn after the white edges, so the dark ones take the corners where they overlap.
        dc.FillRect(rect(x + 1, y + n - 2, x + n, y + n), SolidBrush(kDarkGrey));
        dc.FillRect(rect(x + n - 2, y + 1, x + n, y + n), SolidBrush(kDarkGrey));
    }
    // Icons count from 1, along the rows; 0 or less gives a blank button. Icon 4 has column 1 and
    // row 1, so its source starts at 2 + 26 = 28 both ways. A pressed button shifts its picture
    // one pixel right and down.
    if (icon >= 1) {
        const int column = (icon - 1) % kIconColumns;
        const int row = (icon - 1) / kIconColumns;
        const int shift = pressed ? 1 : 0;
        DrawBitmapResource(dc, sheet, x + 2 + shift, y + 2 + shift, kIconSize, kIconSize,
                           kIconMargin + column * kIconPitch, kIconMargin + row * kIconPitch);
    }
    return 1;
}

// Forgets the library and the static view and restarts the pattern. Contexts held by dialog
// records are not released here.
void DrawReset() { S() = State{}; }
