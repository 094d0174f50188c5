/*
 * Computes where a centred window lands, by arithmetic on rectangles alone, and supplies hooks
 * without effect.
 */
#include "core/window_utils.h"

Rect16 CenterRectOn(const Rect16& window, const Rect16& main, int screenWidth, int screenHeight)
{
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    int left = (main.left + main.right) / 2 - width / 2;
    int top = (main.top + main.bottom) / 2 - height / 2;
    if (left < 0)
        left = 0;
    if (top < 0)
        top = 0;
    // Runs after the zero limit and wins over it: a window 1000 wide on a screen 800 wide ends
    // with left at -200.
    if (left + width > screenWidth)
        left = screenWidth - width;
    if (top + height > screenHeight)
        top = screenHeight - height;
    Rect16 out;
    out.left = static_cast<std::int16_t>(left);
    out.top = static_cast<std::int16_t>(top);
    out.right = static_cast<std::int16_t>(left + width);
    out.bottom = static_cast<std::int16_t>(top + height);
    return out;
}

int DlgStubTrue() { return 1; }
void DlgStubNoop() {}
void ProgressStubNoop() {}
void PreviewStubNoop(int) {}
