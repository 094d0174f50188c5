#pragma once
// The dialog framework's bitmap slider: up to 16 arrow-shaped thumbs on a
// sunken groove, dragged with the mouse inside the room between their
// neighbours. The state block lives in the framework's slider item; these
// functions draw into the slider window's retained surface.

#include <array>
#include <cstdint>

#include "platform/color.h"
#include "platform/messages.h"
#include "platform/geometry.h"

class Surface;

constexpr int kSliderMaxThumbs = 16;
// The track's ends lie this far inside the control's left and right edges.
constexpr int kSliderTrackInset = 13;

struct BitmapSliderState {
    std::int32_t dragging = 0;
    std::int32_t reserved = 0;
    Hwnd window = kNoWindow;
    std::int16_t minimum = 0;
    std::int16_t maximum = 0;
    std::int16_t trackLeft = 0;
    std::int16_t top = 0;
    std::int16_t trackRight = 0;
    std::int16_t bottom = 0;
    std::int16_t thumbCount = 0;
    std::array<std::int16_t, kSliderMaxThumbs> thumbPositions{};
    std::uint32_t dialog = 0;
    std::int16_t callerWord = 0;
    std::int16_t visible = 0;
    Rect16 groove;  // in the slider window's client coordinates
    std::int16_t thumbWidth = 0;
    const Surface* thumbBitmap = nullptr;  // drawn for every thumb
    const Surface* secondBitmap = nullptr;
    const Surface* thirdBitmap = nullptr;  // drawn instead while disabled, when there is one
    // While 0 the thumbs show disabled and the mouse is ignored.
    std::int16_t enabled = 1;
    // The line the thumbs run along.
    ColorRef track = Rgb(0, 0, 0);
};

// 0 without changes for a count of 0 or above 16, a right edge left of the left
// edge or a missing thumb picture; else fills the state, places the thumbs and
// answers 1. The first successful call makes the shared thumb outline.
int BitmapSliderInit(BitmapSliderState& state, Hwnd window, int minimum, int maximum, Point16 topLeft,
                     Point16 bottomRight, int thumbCount, const Surface* thumbBitmap, const Surface* secondBitmap,
                     const Surface* thirdBitmap, std::uint32_t dialog, int callerWord, const Rect16& groove);
// The value of a thumb's position, limited to the range.
int BitmapSliderValue(const BitmapSliderState& state, int thumb);
// Places the thumb for the value and redraws (nothing is drawn while the
// slider is invisible); the index, or -1 for a bad index.
int BitmapSliderSetValue(BitmapSliderState& state, int thumb, int value);
// Stores the flag and repaints the groove, with the thumbs when visible.
void BitmapSliderShow(BitmapSliderState& state, bool visible);
// Stores the flag and redraws when visible.
void BitmapSliderEnable(BitmapSliderState& state, bool enabled);
// The groove and the thumbs, as the dialog's paint shows them.
void BitmapSliderPaint(const BitmapSliderState& state);
// Press, move and release of the slider window; the affected thumb index, 0 on
// release, -1 when the message was not used.
int BitmapSliderMouse(BitmapSliderState& state, const Msg& msg);
int BitmapSliderIsDragging(const BitmapSliderState& state);
void BitmapSliderDrawGroove(Hwnd window, const Rect16& rect, ColorRef track = Rgb(0, 0, 0));
void BitmapSliderDrawThumbs(const BitmapSliderState& state, std::uint32_t rop);
// The thumb being dragged (-1 when none).
int BitmapSliderDraggedThumb();

// Forgets the shared outline and drag state (tests).
void ResetBitmapSlidersForTests();
