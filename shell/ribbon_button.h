#pragma once
// The bitmap push button of the tool panels: a classic push-button face with a
// picture, latched (checked) or not, clicked with the mouse; and the digits-only
// filter of their numeric fields.

#include <cstdint>

#include "platform/messages.h"
#include "dialogs/masked_bitmap.h"

// Looks of the face.
constexpr int kLookNormal = 0;
constexpr int kLookPressed = 1;
constexpr int kLookFocused = 2;
constexpr int kLookDisabled = 3;
constexpr int kLookLatched = 4;

class CRibbonBitmapButton {
public:
    CRibbonBitmapButton() = default;
    ~CRibbonBitmapButton();
    CRibbonBitmapButton(const CRibbonBitmapButton&) = delete;
    CRibbonBitmapButton& operator=(const CRibbonBitmapButton&) = delete;

    // A child window of `parent` at rect; clicks reach the parent as Command(id, BN_CLICKED).
    bool Create(Hwnd parent, std::uint32_t id, const Rect16& rect);
    Hwnd GetHwnd() const { return hwnd_; }

    Status LoadBitmaps(const ResourceLibrary& library, std::uint32_t id);
    CMaskedBitmap& Bitmap() { return bitmap_; }
    // Nonzero latches the button; the face is redrawn with erasing.
    void SetState(int state);
    int GetState() const { return state_; }
    void SetFocus(bool focus);

    // The look for the item's ODS_ state and the latch.
    static int LookFor(std::uint16_t itemState, int latched);
    void DrawItem(Dc& dc, const DrawItemInfo& item);
    virtual void DrawButton(Dc& dc, const Rect16& rect, int look);
    virtual void DrawFace(Dc& dc, const Rect16& rect, int look);

private:
    std::intptr_t Proc(const Msg& msg);
    std::uint16_t ItemState() const;

    Hwnd hwnd_ = kNoWindow;
    std::uint32_t id_ = 0;
    int state_ = 0;
    bool pressed_ = false;   // the mouse is down over the button
    bool tracking_ = false;  // the mouse went down on it and is captured
    bool focus_ = false;
    CMaskedBitmap bitmap_;
};

// Subclasses an edit window so that only the digits and backspace reach it;
// every other character beeps. Answers false when the handle is not a window.
bool SubclassDigitEdit(Hwnd edit);
// The filter itself, ahead of the edit's own procedure.
std::intptr_t DigitEditFilter(const WindowProc& editProc, const Msg& msg);
