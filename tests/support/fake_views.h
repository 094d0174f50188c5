#pragma once
// Recording fakes of the progress view and the interface view, for the tests
// of every folder. Each installs itself when made and puts the one before it
// back when destroyed. Their clock only moves when a test advances it.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/progress.h"
#include "core/ui_state.h"

class FakeProgressView final : public ProgressView {
public:
    FakeProgressView();
    ~FakeProgressView() override;
    FakeProgressView(const FakeProgressView&) = delete;
    FakeProgressView& operator=(const FakeProgressView&) = delete;

    void advance(std::uint32_t ms) { now += ms; }
    // A key waiting for the window with the focus.
    void pressKey(int key) { keys.push_back(key); }

    std::uint32_t tickCount() override { return now; }
    bool openBox() override;
    void closeBox() override;
    void setBoxText(int control, std::string_view text) override;
    void setCancelText(std::string_view text) override;
    void drawBoxBar(int percent, bool clearFirst) override;
    bool pointerOverCancel() override { return pointerOnCancel; }
    void pumpBox(bool all) override;
    int takeKey() override;
    int measureGaugeText(std::string_view text) override;
    bool createGaugeControl(const Rect16& rect) override;
    void destroyGaugeControl() override;
    void setGaugeControlPos(int percent) override;
    void setPaneText(std::string_view text) override;
    void drawGaugeTextBar(const GaugeTextBar& bar) override;

    // Settings of the fake.
    std::uint32_t now = 100000;
    bool boxCanOpen = true;
    bool pointerOnCancel = false;
    // The user presses the box's Cancel button during the next box pump.
    bool cancelAtNextPump = false;
    // Pixels per character of the gauge font.
    int charWidth = 6;
    std::deque<int> keys;

    // What the user sees.
    bool boxOpen = false;
    int boxesOpened = 0;
    std::map<int, std::string> boxTexts;
    std::string cancelText;
    int boxBarPercent = 0;  // the bar as drawn
    bool gaugeControl = false;
    Rect16 gaugeControlRect;
    int gaugeControlPos = 0;
    std::string paneText;
    std::vector<GaugeTextBar> textBars;
    int keysTaken = 0;
    int boxPumps = 0;
    int fullPumps = 0;
    // Every call in order, one short line each ("openBox", "boxBar 37 clear"...).
    std::vector<std::string> log;

private:
    ProgressView* previous_;
};

class FakeUiView final : public UiView {
public:
    FakeUiView();
    ~FakeUiView() override;
    FakeUiView(const FakeUiView&) = delete;
    FakeUiView& operator=(const FakeUiView&) = delete;

    void setSystemCursor(UiSystemCursor shape) override;
    bool setResourceCursor(std::uint32_t id) override;
    void refreshPointer() override { ++pointerRefreshes; }
    void enableWindow(UiWindow window, bool enable) override;
    void setTimer(UiWindow window, std::uint16_t id, std::uint16_t milliseconds) override;
    void killTimer(UiWindow window, std::uint16_t id) override;
    void beep() override { ++beeps; }
    int lastFileError() override { return fileError; }

    // Settings of the fake.
    std::set<std::uint32_t> missingCursors;
    int fileError = 0;

    // What the user sees.
    bool cursorIsResource = false;
    UiSystemCursor cursorShape = UiSystemCursor::kArrow;
    std::uint32_t cursorResource = 0;
    int pointerRefreshes = 0;
    std::set<UiWindow> disabled;
    std::map<std::pair<UiWindow, std::uint16_t>, std::uint16_t> timers;
    int beeps = 0;
    // Each enable or disable in order: window, then 1 enabled / 0 disabled.
    std::vector<std::pair<UiWindow, int>> enableCalls;

private:
    UiView* previous_;
};
