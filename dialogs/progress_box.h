#pragma once
// The progress box of long operations (template 129 of the resource library:
// title line 1000, status text 1001, bar area 1002 and a Cancel button) and
// the rest of the window-system side of progress, as the ProgressView that
// core/progress.h drives.
//
// While a run waits for input the pumps never re-enter the engines: with the
// box open only the box is served (other windows' paints, timers and posted
// messages wait), without it only the keyboard is looked at for Esc.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/color.h"
#include "platform/messages.h"
#include "core/progress.h"

class ResourceLibrary;

// The colour of the box's bar, and of the bar's empty part.
constexpr ColorRef kProgressBarColor = 0x800000;  // RGB(0, 0, 128)

class DlgProgressView final : public ProgressView {
public:
    // The gauge in the status bar belongs to the main frame's status bar,
    // which hands in these when it exists; without them the gauge text goes
    // to the current status sink and nothing else is drawn.
    struct GaugeHost {
        std::function<bool(const Rect16& rect)> createControl;
        std::function<void()> destroyControl;
        std::function<void(int percent)> setControlPos;
        std::function<void(const GaugeTextBar& bar)> drawTextBar;
    };

    explicit DlgProgressView(const ResourceLibrary* library);
    ~DlgProgressView() override;
    DlgProgressView(const DlgProgressView&) = delete;
    DlgProgressView& operator=(const DlgProgressView&) = delete;

    void setGaugeHost(GaugeHost host) { gauge_ = std::move(host); }

    std::uint32_t tickCount() override;
    bool openBox() override;
    void closeBox() override;
    void setBoxText(int control, std::string_view text) override;
    void setCancelText(std::string_view text) override;
    void drawBoxBar(int percent, bool clearFirst) override;
    bool pointerOverCancel() override;
    void pumpBox(bool all) override;
    int takeKey() override;
    int measureGaugeText(std::string_view text) override;
    bool createGaugeControl(const Rect16& rect) override;
    void destroyGaugeControl() override;
    void setGaugeControlPos(int percent) override;
    void setPaneText(std::string_view text) override;
    void drawGaugeTextBar(const GaugeTextBar& bar) override;

    // The box's window (kNoWindow while closed) and its bar area.
    Hwnd box() const { return box_; }
    const Rect16& barRect() const { return bar_; }

private:
    std::intptr_t BoxProc(const Msg& msg);

    const ResourceLibrary* library_;
    Hwnd box_ = kNoWindow;
    Rect16 bar_;
    bool fullPump_ = false;
    GaugeHost gauge_;
};
