#include "shell/colour_swatch.h"

#include <cstring>

#include "core/option_record.h"
#include "document/image_record.h"
#include "paint/paint_colours.h"
#include "paint/paint_swatch.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "tools/palette_colours.h"
#include "tools/ui/colour_ramp.h"

namespace {

// The palette slot is too small for the large squares: an 18-pixel rectangle
// takes the 12-pixel ones, which overlap to 18 x 18.
constexpr int kSwatchSide = 18;
constexpr int kSwatchCell = 12;

// The program's one swatch, drawn again when the colours change.
ColourSwatch* g_shown = nullptr;

}  // namespace

ColourSwatch::~ColourSwatch()
{
    if (g_shown == this)
        g_shown = nullptr;
    if (IsWindow(hwnd_))
        DestroyWindow(hwnd_);
}

bool ColourSwatch::Create(Hwnd parent, const Rect16& rect)
{
    hwnd_ = CreateLayerWindow([this](const Msg& msg) { return Proc(msg); }, parent);
    if (hwnd_ == kNoWindow)
        return false;
    client_ = Rect16{0, 0, static_cast<std::int16_t>(rect.right - rect.left),
                     static_cast<std::int16_t>(rect.bottom - rect.top)};
    MoveWindow(hwnd_, rect);
    SetClientSize(hwnd_, client_.right, client_.bottom);
    ShowWindow(hwnd_, SW_SHOWNA);
    g_shown = this;
    return true;
}

Rect16 ColourSwatch::SwatchRect() const
{
    const auto left = static_cast<std::int16_t>((client_.right - kSwatchSide) / 2);
    const auto top = static_cast<std::int16_t>((client_.bottom - kSwatchSide) / 2);
    return Rect16{left, top, static_cast<std::int16_t>(left + kSwatchSide), static_cast<std::int16_t>(top + kSwatchSide)};
}

Rect16 ColourSwatch::ForegroundRect() const
{
    const Rect16 r = SwatchRect();
    const int half = kSwatchCell / 2;
    return Rect16{static_cast<std::int16_t>(r.left + half), static_cast<std::int16_t>(r.top + half), r.right, r.bottom};
}

void ColourSwatch::Draw()
{
    const Rect16 r = SwatchRect();
    // The squares show the colours that paint the current picture: a grey
    // picture paints with the grey levels, an indexed one with the nearest
    // colours of its table.
    std::uint8_t fore[3], back[3];
    PalPaintColour(false, fore);
    PalPaintColour(true, back);
    const PaintSwatchImages images = PaintSwatchBuild(r.right - r.left, fore, back);
    const int s = images.cell, half = s / 2;
    ColourRampBlit(hwnd_, Rect16{r.left, r.top, static_cast<std::int16_t>(r.left + s), static_cast<std::int16_t>(r.top + s)},
                   images.back.data(), s, s);
    const Rect16 foreSquare{static_cast<std::int16_t>(r.left + half), static_cast<std::int16_t>(r.top + half),
                            static_cast<std::int16_t>(r.left + half + s), static_cast<std::int16_t>(r.top + half + s)};
    ColourRampBlit(hwnd_, foreSquare, images.fore.data(), s, s);
}

std::intptr_t ColourSwatch::Proc(const Msg& msg)
{
    switch (msg.kind) {
    case MsgKind::Paint:
        Draw();
        return 0;
    case MsgKind::LButtonUp: {
        const Rect16 r = SwatchRect();
        const Rect16 back{r.left, r.top, static_cast<std::int16_t>(r.left + kSwatchCell),
                          static_cast<std::int16_t>(r.top + kSwatchCell)};
        const bool foreground = ForegroundRect().ContainsPoint(msg.pt);
        if (!foreground && !back.ContainsPoint(msg.pt))
            return 0;
        // A 32-bit image is painted in inks: the picker opens on them.
        const ImageRecord* image = ViewContextCount() > 0 ? GetCurrentImage() : nullptr;
        const bool inks = image && image->bitsPerPixel == 32;
        // The picker opens on the colour the square shows (a grey picture's
        // grey, an indexed one's entry), which is what paints here.
        std::uint8_t rgb[4] = {0, 0, 0, 0}, ink[4] = {0, 0, 0, 0};
        PalPaintColourForms(!foreground, rgb, ink);
        // The picker is modal: the slots outlive it.
        (void)PaintColorPick(rgb, ink, nullptr, foreground, inks, GetMainWindow());
        return 0;
    }
    default:
        return DefWindowProc(msg);
    }
}

void ColourSwatchRefresh()
{
    if (g_shown && IsWindow(g_shown->GetHwnd())) {
        InvalidateRect(g_shown->GetHwnd(), nullptr, true);
        UpdateWindow(g_shown->GetHwnd());
    }
}
