/*
 * Fits a copy of the caller's rectangle to the image, centres it, hatches it and writes a resource
 * string over it; the window variant borrows a device context around the same drawing.
 */
#include "view/image_file_placeholder.h"

#include "formats/image_file.h"
#include "platform/color.h"
#include "platform/dc.h"
#include "platform/device_caps.h"
#include "platform/strings.h"
#include "platform/window_dc.h"

namespace {

constexpr ColorRef kPlaceholderHatchColour = Rgb(192, 192, 192);

}  // namespace

void DrawImageFilePlaceholder(CImageFileBase& file, Dc& dc, Rect16& rect)
{
    Rect16 fitted = rect;
    file.FitRectToImage(fitted);
    const int fittedWidth = fitted.right - fitted.left;
    const int fittedHeight = fitted.bottom - fitted.top;
    Rect16 centred;
    // Half of the leftover space goes on each side: a fit 60 wide in a rect from 10 to 110 leaves
    // 40, so left is 10 + 20 = 30 and right 90.
    centred.left = static_cast<std::int16_t>(rect.left + ((rect.right - rect.left) - fittedWidth) / 2);
    centred.top = static_cast<std::int16_t>(rect.top + ((rect.bottom - rect.top) - fittedHeight) / 2);
    centred.right = static_cast<std::int16_t>(centred.left + fittedWidth);
    centred.bottom = static_cast<std::int16_t>(centred.top + fittedHeight);

    dc.FillRect(centred, HatchBrush(HS_BDIAGONAL, kPlaceholderHatchColour));
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    LogFont font;
    // Points become pixels at the device's vertical resolution; the minus sign asks for character
    // height rather than cell height.
    font.height = -(kPlaceholderPointSize * GetDeviceCaps(dc, LOGPIXELSY) / kPointsPerInch);
    font.weight = FW_NORMAL;
    font.charSet = 0;
    font.pitchAndFamily = kPlaceholderPitchAndFamily;
    font.face = kPlaceholderFontFace;
    const LogFont oldFont = dc.SelectFont(font);
    Rect16 textRect = centred;
    dc.DrawText(LoadResString(kPlaceholderTextId), textRect, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    // The context belongs to the caller, so its font and background mode are put back.
    dc.SelectFont(oldFont);
    dc.SetBkMode(oldMode);
    rect = centred;
}

void DrawImageFilePlaceholderOnWindow(CImageFileBase& file, Hwnd window, Rect16& rect)
{
    Dc* dc = GetDC(window);
    if (!dc)
        return;
    DrawImageFilePlaceholder(file, *dc, rect);
    ReleaseDC(window, dc);
}
