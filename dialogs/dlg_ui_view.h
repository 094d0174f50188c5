#pragma once
// The interface layer's window-system side (core/ui_state.h's UiView)
// over the platform layer: cursors by number, enabling windows around modal
// boxes, timers on a window, the beep and the file layer's last error.

#include "core/ui_state.h"

class DlgUiView final : public UiView {
public:
    void setSystemCursor(UiSystemCursor shape) override;
    // Answers false when the resource library has no such cursor, so that the
    // caller can fall back.
    bool setResourceCursor(std::uint32_t id) override;
    void refreshPointer() override;
    void enableWindow(UiWindow window, bool enable) override;
    void setTimer(UiWindow window, std::uint16_t id, std::uint16_t milliseconds) override;
    void killTimer(UiWindow window, std::uint16_t id) override;
    void beep() override;
    int lastFileError() override;
};
