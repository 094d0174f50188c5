#include "view/full_screen.h"

#include <algorithm>

#include "document/image_record.h"
#include "platform/dc.h"
#include "platform/messages.h"
#include "platform/system_metrics.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "view/band_draw.h"
#include "view/display_rows.h"

namespace {

struct FullScreenState {
    ImageRecord* image = nullptr;
    DialogHandle dialog = 0;
    std::uint16_t mode = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    // The picture's place on the screen and its zoom.
    Rect16 picture{};
    std::int16_t num = 1;
    std::int16_t den = 1;
    // The dialog window's own procedure, below the one that takes the keys.
    WindowProc dialogProc;
};

FullScreenState& S()
{
    static FullScreenState state;
    return state;
}

std::int16_t Clamp16(long v) { return static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767)); }

// The largest reduction that shows the whole image; small images stay 1:1.
void FitPicture(FullScreenState& s)
{
    const ImageBuffer& b = s.image->buffers[0];
    const long w = std::max<int>(b.width, 1), h = std::max<int>(b.height, 1);
    long zw = w, zh = h;
    s.num = s.den = 1;
    if (w > s.screenWidth || h > s.screenHeight) {
        // Compared crosswise so that neither quotient is rounded.
        if (w * s.screenHeight >= h * s.screenWidth) {
            s.num = Clamp16(s.screenWidth);
            s.den = Clamp16(w);
        } else {
            s.num = Clamp16(s.screenHeight);
            s.den = Clamp16(h);
        }
        zw = std::max<long>(1, w * s.num / s.den);
        zh = std::max<long>(1, h * s.num / s.den);
    }
    const long left = (s.screenWidth - zw) / 2, top = (s.screenHeight - zh) / 2;
    s.picture = Rect16{Clamp16(left), Clamp16(top), Clamp16(left + zw), Clamp16(top + zh)};
}

void Close() { (void)DlgClose(S().dialog); }
void CloseOnClick(std::uint16_t, Point16) { Close(); }

bool IsModifierKey(std::uint32_t key)
{
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL;
}

// Any key returns to the program, and does only that: the dialog's own key
// handling knows only Esc, Enter and the arrows, and a key it leaves alone
// must not reach the image window's shortcuts below. A modifier pressed on
// its own waits for the key it modifies.
std::intptr_t KeyProc(const Msg& m)
{
    switch (m.kind) {
    case MsgKind::KeyDown:
    case MsgKind::SysKeyDown:
        if (IsModifierKey(m.id))
            return 0;
        Close();
        return 0;
    case MsgKind::Char:
    case MsgKind::SysChar:
        // A key the keyboard table does not name arrives as its character only.
        Close();
        return 0;
    default: {
        const WindowProc& below = S().dialogProc;
        return below ? below(m) : DefWindowProc(m);
    }
    }
}

void Paint(const Rect16& area)
{
    FullScreenState& s = S();
    const Hwnd window = DlgGetHwnd(s.dialog);
    if (window == kNoWindow || !s.image)
        return;
    if (Dc* dc = GetDC(window)) {
        const Brush black{BS_SOLID, Rgb(0, 0, 0)};
        const Rect16& p = s.picture;
        // The four bands around the picture, each cut to the area painted.
        const Rect16 bands[] = {{area.left, area.top, area.right, p.top},
                                {area.left, p.bottom, area.right, area.bottom},
                                {area.left, p.top, p.left, p.bottom},
                                {p.right, p.top, area.right, p.bottom}};
        for (Rect16 band : bands) {
            band.left = std::max(band.left, area.left);
            band.top = std::max(band.top, area.top);
            band.right = std::min(band.right, area.right);
            band.bottom = std::min(band.bottom, area.bottom);
            if (band.left < band.right && band.top < band.bottom)
                dc->FillRect(band, black);
        }
        ReleaseDC(window, dc);
    }
    // A private view of the picture, its rows placed at the picture's corner.
    ViewContext view{};
    view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    view.image = s.image;
    view.frame = s.picture;
    view.offsetFlag = 1;
    view.zoomNumerator = s.num;
    view.zoomDenominator = s.den;
    view.clientWidth = static_cast<std::uint16_t>(s.picture.Width());
    view.clientHeight = static_cast<std::uint16_t>(s.picture.Height());
    view.visible = Rect16{0, 0, Clamp16(s.picture.Width()), Clamp16(s.picture.Height())};
    view.displayMode = s.mode;
    std::fill(std::begin(view.overlayColour), std::end(view.overlayColour), std::uint8_t{255});
    Rect16 rows{static_cast<std::int16_t>(std::max(area.left, s.picture.left) - s.picture.left),
                static_cast<std::int16_t>(std::max(area.top, s.picture.top) - s.picture.top),
                static_cast<std::int16_t>(std::min(area.right, s.picture.right) - s.picture.left),
                static_cast<std::int16_t>(std::min(area.bottom, s.picture.bottom) - s.picture.top)};
    if (rows.left >= rows.right || rows.top >= rows.bottom)
        return;
    // Drawn whole: nothing resumes an interrupted paint here.
    (void)BandModeSwap(0);
    (void)BandDraw(&view, &rows);
}

void Init()
{
    FullScreenState& s = S();
    const DialogHandle d = s.dialog;
    (void)DlgAddUserItem(d, kFullScreenItem, nullptr, &Paint, &CloseOnClick, nullptr, nullptr, nullptr);
    (void)DlgAddPushButton(d, static_cast<int>(IDOK), &Close);
    (void)DlgAddPushButton(d, static_cast<int>(IDCANCEL), &Close);
    if (const Hwnd window = DlgGetHwnd(d); window != kNoWindow)
        s.dialogProc = SetWindowProc(window, &KeyProc);
    (void)DlgMoveWindow(d, 0, 0, s.screenWidth, s.screenHeight, false);
    (void)DlgSetClientSize(d, s.screenWidth, s.screenHeight);
    (void)DlgSetItemRect(d, kFullScreenItem,
                         Rect16{0, 0, Clamp16(s.screenWidth), Clamp16(s.screenHeight)});
    const Rect16 away{Clamp16(s.screenWidth), Clamp16(s.screenHeight), Clamp16(s.screenWidth + 1),
                      Clamp16(s.screenHeight + 1)};
    (void)DlgSetItemRect(d, static_cast<int>(IDOK), away);
    (void)DlgSetItemRect(d, static_cast<int>(IDCANCEL), away);
    // Hidden as well: a button holding the keyboard focus would keep the
    // arrows and Tab for itself, and they would never return. Esc and Enter
    // still press them.
    (void)DlgShowItem(d, static_cast<int>(IDOK), false);
    (void)DlgShowItem(d, static_cast<int>(IDCANCEL), false);
}

}  // namespace

std::int16_t FullScreenView(ImageRecord* image, std::uint16_t displayMode)
{
    FullScreenState& s = S();
    if (!image || image->buffers[0].storeHandle <= 0 || s.dialog)
        return 0;
    s.image = image;
    const int depth = image->buffers[0].depth;
    s.mode = displayMode ? displayMode : depth >= 32 ? kModeCmyk : depth >= 24 ? kModeRgb : kModeGrey;
    s.screenWidth = std::max(1, GetSystemMetrics(SM_CXSCREEN));
    s.screenHeight = std::max(1, GetSystemMetrics(SM_CYSCREEN));
    FitPicture(s);
    s.dialog = DlgCreate(0, kFullScreenTemplate, &Init);
    if (static_cast<std::int32_t>(s.dialog) < 0) {
        s = FullScreenState{};
        return 0;
    }
    const std::int16_t result = DlgRunModal(s.dialog, kFullScreenTemplate, 0, 1);
    if (DlgGetRecord(s.dialog))
        (void)DlgClose(s.dialog);
    s = FullScreenState{};
    return result;
}

DialogHandle FullScreenDialog() { return S().dialog; }
