#include "view/pixel_info.h"

#include <algorithm>
#include <cstdio>

#include "document/image_record.h"
#include "platform/system_metrics.h"
#include "platform/window_ops.h"
#include "store/color_space.h"
#include "store/region_buffers.h"
#include "view/ports.h"

namespace {

constexpr std::uint8_t kCodeGrey = 1;
constexpr std::uint8_t kCodeRgb = 7;
constexpr std::uint8_t kCodeCmyk = 15;
constexpr int kPixelBytes = 4;

struct PixelInfoWindow {
    DialogHandle dialog = 0;
    Hwnd window = kNoWindow;
    bool shown = false;
    bool placed = false;
};

PixelInfoWindow& W()
{
    static PixelInfoWindow window;
    return window;
}

bool SingleChannelMode(int mode)
{
    switch (mode) {
    case 1: case 2: case 4: case 8: case 16: case 32: case 64: case 128: return true;
    default: return false;
    }
}

void SetItems(const char* red, const char* green, const char* blue)
{
    const DialogHandle d = W().dialog;
    DlgSetValue(d, kPixelInfoItemRed, red);
    DlgSetValue(d, kPixelInfoItemGreen, green);
    DlgSetValue(d, kPixelInfoItemBlue, blue);
}

// The close box hides the window as the View command does; the command's
// check mark and the setting kept for the next run follow through the port.
void OnClose()
{
    PixelInfoWindowToggle(false);
    ViewLayer().pixelInfo.closed();
}

void InitItems()
{
    const DialogHandle d = W().dialog;
    if (DialogRecord* record = DlgGetRecord(d))
        record->close = OnClose;
    for (int id : {kPixelInfoItemRed, kPixelInfoItemGreen, kPixelInfoItemBlue})
        (void)DlgAddStaticText(d, id, "", 0, nullptr);
}

}  // namespace

bool PixelColourAt(const ViewContext* view, int x, int y, std::uint8_t rgb[3])
{
    if (!view || !view->image || !rgb)
        return false;
    const ImageRecord* image = view->image;
    const ImageBuffer& base = image->buffers[0];
    // Drags captured beyond the window's left or top edge come here too.
    if (x < 0 || y < 0 || x >= base.width || y >= base.height || base.storeHandle <= 0)
        return false;
    const int depth = base.depth;
    const int mode = view->displayMode & 0xFF;
    const bool single = SingleChannelMode(mode);
    std::uint8_t code = kCodeGrey;
    if (single)
        code = static_cast<std::uint8_t>(mode);
    else if (depth >= 32)
        code = kCodeCmyk;
    else if (depth >= 24)
        code = kCodeRgb;
    TmmRegionLoan region(base.storeHandle, kPixelBytes, depth >= 32 ? kTmmViewDeep : kTmmViewRgb);
    if (!region || (region->status < 0 && region->status != kTmmRegionUnbound))
        return false;
    region->requested = code;
    region->rect = Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(x + 1),
                          static_cast<std::int16_t>(y + 1)};
    region->xScale = region->yScale = kTmmScaleOne;
    if (TmmGetRegion(region.get()) < 0)
        return false;
    const std::uint8_t* p = region->data;
    if (single || depth < 24) {
        // The palette gives an indexed pixel its colour; its index alone
        // would pass for a grey.
        if (!single && image->imageType == kImageTypeIndexed) {
            std::copy(image->palette[p[0]], image->palette[p[0]] + 3, rgb);
            return true;
        }
        rgb[0] = rgb[1] = rgb[2] = p[0];
        return true;
    }
    if (depth >= 32) {
        TmmCmykToRgb(1, 4, p, p + 1, p + 2, p + 3, 3, rgb, rgb + 1, rgb + 2);
        return true;
    }
    std::copy(p, p + 3, rgb);
    return true;
}

void PixelInfoWindowCreate()
{
    PixelInfoWindow& w = W();
    if (w.dialog)
        return;
    const DialogHandle d = DlgCreate(0, kPixelInfoTemplate, &InitItems);
    if (static_cast<std::int32_t>(d) < 0)
        return;
    w.dialog = d;
    Hwnd window = kNoWindow;
    if (DlgRunModeless(d, kPixelInfoTemplate, &window, 0) < 0 || window == kNoWindow) {
        if (DlgGetRecord(d))
            DlgClose(d);
        w = PixelInfoWindow{};
        return;
    }
    w.window = window;
    DlgRegisterModeless(window);
    Rect16 blue{};
    if (DlgGetItemRect(d, kPixelInfoItemBlue, blue) == kStatusOk) {
        // As narrow as its values allow, but wide enough for its caption.
        const int frameWidth = GetWindowRect(window).Width() - GetClientRect(window).Width();
        const int width = std::max(blue.right + kPixelInfoClientPad, WindowCaptionWidth(window) - frameWidth);
        (void)DlgSetClientSize(d, width, blue.bottom + kPixelInfoClientPad);
    }
    const Rect16 r = GetWindowRect(window);
    (void)DlgMoveWindow(d, kPixelInfoCreateAt, kPixelInfoCreateAt, r.Width(), r.Height(), false);
}

void PixelInfoWindowDestroy()
{
    PixelInfoWindow& w = W();
    if (!w.dialog)
        return;
    if (w.window != kNoWindow)
        DlgUnregisterModeless(w.window);
    if (DlgGetRecord(w.dialog))
        DlgClose(w.dialog);
    w = PixelInfoWindow{};
}

void PixelInfoWindowToggle(bool shown)
{
    PixelInfoWindow& w = W();
    w.shown = shown;
    if (w.window == kNoWindow)
        return;
    if (shown && !w.placed) {
        PixelInfoWindowPlace();
        w.placed = true;
    }
    if (!shown)
        PixelInfoClear();
    ShowWindow(w.window, shown ? SW_SHOWNA : SW_HIDE);
}

void PixelInfoWindowPlace()
{
    PixelInfoWindow& w = W();
    const Hwnd main = GetMainWindow();
    if (w.window == kNoWindow || main == kNoWindow)
        return;
    const Rect16 client = GetClientRect(main);
    const Rect16 own = GetWindowRect(w.window);
    const int width = own.Width(), height = own.Height();
    const Point16 at = ClientToScreen(
        main, Point16{static_cast<std::int16_t>(client.right - kPixelInfoPlaceMargin - width),
                      static_cast<std::int16_t>(kPixelInfoPlaceTop)});
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int left = std::max(0, std::min<int>(at.x, screenWidth - width));
    const int top = std::max(0, std::min<int>(at.y, screenHeight - height));
    (void)DlgMoveWindow(w.dialog, left, top, width, height, true);
}

void PixelInfoWindowMoveTo(Point16 screenPos)
{
    PixelInfoWindow& w = W();
    if (w.window == kNoWindow)
        return;
    const Rect16 own = GetWindowRect(w.window);
    const int width = own.Width(), height = own.Height();
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int left = std::max(0, std::min<int>(screenPos.x, screenWidth - width));
    const int top = std::max(0, std::min<int>(screenPos.y, screenHeight - height));
    (void)DlgMoveWindow(w.dialog, left, top, width, height, true);
    w.placed = true;
}

bool PixelInfoWindowPlaced(Point16* screenPos)
{
    const PixelInfoWindow& w = W();
    if (w.window == kNoWindow || !w.placed)
        return false;
    const Rect16 r = GetWindowRect(w.window);
    if (screenPos)
        *screenPos = Point16{r.left, r.top};
    return true;
}

void PixelInfoUpdate(const ViewContext* view, int x, int y)
{
    if (!W().shown || W().window == kNoWindow)
        return;
    std::uint8_t rgb[3];
    if (!PixelColourAt(view, x, y, rgb)) {
        PixelInfoClear();
        return;
    }
    char text[3][8];
    for (int k = 0; k < 3; ++k)
        std::snprintf(text[k], sizeof text[k], "%d", rgb[k]);
    SetItems(text[0], text[1], text[2]);
}

void PixelInfoClear()
{
    if (W().window != kNoWindow)
        SetItems("", "", "");
}

DialogHandle PixelInfoDialog() { return W().dialog; }

bool PixelInfoShown() { return W().shown && W().window != kNoWindow; }
