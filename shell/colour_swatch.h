#pragma once
// The paint colour swatch in the tool palette: the background square behind,
// the foreground square over it. A click on a square opens the colour picker
// for that colour; the swatch is drawn again whenever the colours change.

#include "platform/geometry.h"
#include "platform/messages.h"

class ColourSwatch {
public:
    ColourSwatch() = default;
    ~ColourSwatch();
    ColourSwatch(const ColourSwatch&) = delete;
    ColourSwatch& operator=(const ColourSwatch&) = delete;

    // A child window of parent at rect (parent's client coordinates).
    bool Create(Hwnd parent, const Rect16& rect);
    Hwnd GetHwnd() const { return hwnd_; }
    // Where the squares are drawn, in the swatch window's client coordinates.
    Rect16 SwatchRect() const;
    // Where the foreground square lies within SwatchRect.
    Rect16 ForegroundRect() const;

private:
    std::intptr_t Proc(const Msg& msg);
    void Draw();

    Hwnd hwnd_ = kNoWindow;
    Rect16 client_{};
};

// Draws the swatch of the program again in the current colours (nothing when
// it has none).
void ColourSwatchRefresh();
