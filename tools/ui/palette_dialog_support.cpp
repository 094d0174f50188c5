/*
 * Drawing and keyboard helpers for palette dialogs. A caller first fills a view context for its
 * window, then passes it to the drawing functions, which build 32-bit pixels with the first byte
 * unused and send them through the display calls. The key helper turns a key code into a step in
 * the colour table.
 */
#include "tools/ui/palette_dialog_support.h"

#include <vector>

#include "document/image_record.h"
#include "platform/dialog_box.h"
#include "platform/window_ops.h"
#include "view/display_blit.h"

namespace {
constexpr std::uint16_t kPaletteDisplayMode = 135;
constexpr int kPixelBytes = 4;
}  // namespace

// Clears whatever the context held. frame may be a single item's rectangle, while the visible area
// is the window's whole client area.
void PaletteDialogContext(ViewContext& c, Hwnd window, Rect16 frame)
{
    c = ViewContext{};
    c.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    const Rect16 client = GetClientRect(window);
    c.frame = frame;
    c.visible = client;
    c.clientWidth = static_cast<std::uint16_t>(client.Width());
    c.clientHeight = static_cast<std::uint16_t>(client.Height());
    c.displayMode = kPaletteDisplayMode;
}

void PaletteDrawPixels(ViewContext* context, int x, int y, int width, int height, const std::uint8_t* pixels)
{
    if (!context || width <= 0 || height <= 0 || !pixels)
        return;
    RowBlock block;
    block.width = static_cast<std::uint16_t>(width);
    block.rows = static_cast<std::uint16_t>(height);
    // Row bytes must fit in 16 bits, so width may be at most 16383 (16383 * 4 = 65532).
    block.rowBytes = static_cast<std::uint16_t>(width * kPixelBytes);
    block.depth = 32;
    block.data = const_cast<std::uint8_t*>(pixels);
    if (DisplayImageRows(context, block, false) == kStatusOk)
        DisplayImageRowsNext(context, block, x, y);
    // Runs even when the start call failed and no rows were sent.
    DisplayImageRowsEnd(context);
}

void PaletteDrawSwatch(ViewContext* context, Rect16 rect, const std::uint8_t rgb[3])
{
    const int width = rect.Width(), height = rect.Height();
    if (width <= 2 || height <= 2)
        return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * kPixelBytes, 0);
    // The outermost pixels stay zero and form a black frame; a 3 x 3 swatch therefore shows one
    // coloured pixel.
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x) {
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * kPixelBytes];
            p[1] = rgb[0];
            p[2] = rgb[1];
            p[3] = rgb[2];
        }
    PaletteDrawPixels(context, rect.left, rect.top, width, height, pixels.data());
}

// There is no lower limit: a rectangle narrower than 2n comes out with right below left, so
// callers must check the size.
Rect16 PaletteInset(Rect16 r, int n)
{
    return Rect16{static_cast<std::int16_t>(r.left + n), static_cast<std::int16_t>(r.top + n),
                  static_cast<std::int16_t>(r.right - n), static_cast<std::int16_t>(r.bottom - n)};
}

// On false, *step is left untouched. Control is tested before the mask strips the flag bits, so
// keys with other flags still step.
bool PaletteTableKeyStep(DialogHandle dialog, int tableId, int code, ColorTableStep* step)
{
    if (!step || (code & kDlgKeyControl) || GetDlgFocusId(DlgGetHwnd(dialog)) != tableId)
        return false;
    switch (code & kDlgKeyMask) {
    case kDlgKeyUp: *step = ColorTableStep::kUp; return true;
    case kDlgKeyDown: *step = ColorTableStep::kDown; return true;
    case kDlgKeyLeft: *step = ColorTableStep::kLeft; return true;
    case kDlgKeyRight: *step = ColorTableStep::kRight; return true;
    case kDlgKeyHome: *step = ColorTableStep::kFirst; return true;
    case kDlgKeyEnd: *step = ColorTableStep::kLast; return true;
    default: return false;
    }
}
