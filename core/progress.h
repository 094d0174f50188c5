#pragma once
// Progress of long operations and the user's cancel, through one call:
// ProgressUpdate(mode, percent). Progress shows in the status bar's first pane
// (the status text followed by a bar, or the text itself filled like a bar
// when there is no room) and, once a staged operation has run for more than
// three seconds, in a modeless box with a Cancel button. Nested operations
// push stages so that the box's bar covers the whole run.
//
// Everything visible goes through a ProgressView that the user-interface
// layer installs (tests install FakeProgressView). The status text is also
// sent to the current StatusSink, and the run's begin, overall percent,
// cancel test and end to the current ProgressSink (platform/sinks.h), so
// that engine tests see a run through the shared fakes as well.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/resource_table.h"

// What ProgressUpdate answers when the user cancelled.
constexpr int kProgressCancelled = 27;

enum ProgressMode : int {
    kProgressEnd = 0,
    kProgressBegin = 1,
    kProgressStep = 2,
    kProgressStepTest = 3,  // step, then test for cancel
};

constexpr int kProgressMaxStages = 10;
constexpr std::size_t kProgressMaxTextChars = 127;

// The staged run must last this long before the box opens.
constexpr std::uint32_t kProgressBoxDelayMs = 3000;
// Without a box the keyboard is looked at no more often than this, so that
// tight loops calling mode 3 stay cheap.
constexpr std::uint32_t kProgressKeyCheckMs = 100;

// The box: its template and controls.
constexpr std::uint32_t kProgressBoxTemplate = rid::dlg::kProgressBox;
constexpr int kProgressBoxTitleControl = 1000;
constexpr int kProgressBoxTextControl = 1001;
constexpr int kProgressBoxBarControl = 1002;

// The text shown when a status text is missing, and its last resort.
constexpr std::uint32_t kProgressStringWorking = rid::str::kWorking;
inline constexpr std::string_view kProgressWorkingText = "Working...";

constexpr int kProgressKeyEscape = 27;

// The gauge in the status bar's pane: the pane moved in by these, the bar
// after the text, and the narrowest bar worth a control.
constexpr int kGaugeInsetLeft = 8;
constexpr int kGaugeInsetTop = 1;
constexpr int kGaugeInsetRight = 5;
constexpr int kGaugeInsetBottom = 2;
constexpr int kGaugeBarGap = 5;
constexpr int kGaugeBarWidth = 150;
constexpr int kGaugeMinBarWidth = 30;
constexpr int kGaugeSeparatorGap = 2;

// The status text drawn as its own bar when no bar fits beside it.
struct GaugeTextBar {
    std::string text;     // padded with one space each side
    Rect16 area;          // the gauge area
    int textWidth = 0;
    int splitX = 0;       // left of it: background on black; right: black on background
    bool redraw = false;  // fill the whole area with the background first
    int separatorX = -1;  // raised one-pixel separator here; -1: it does not fit
    friend bool operator==(const GaugeTextBar&, const GaugeTextBar&) = default;
};

// The window-system side of progress. The real one lives with the dialog
// framework and the Qt layer.
class ProgressView {
public:
    virtual ~ProgressView() = default;

    // Milliseconds from any fixed point; wraps after 2^32.
    virtual std::uint32_t tickCount() = 0;

    // The box (template kProgressBoxTemplate) owned by the main window,
    // centred on it and shown; its commands call ProgressBoxCommand. False
    // when it cannot be created.
    virtual bool openBox() = 0;
    // Activates the main window and destroys the box.
    virtual void closeBox() = 0;
    // Sets a control's text and repaints it.
    virtual void setBoxText(int control, std::string_view text) = 0;
    virtual void setCancelText(std::string_view text) = 0;
    // Fills the bar area from its left edge to left + width x percent / 100;
    // clearFirst: the area is emptied first because the percent went down.
    virtual void drawBoxBar(int percent, bool clearFirst) = 0;
    virtual bool pointerOverCancel() = 0;

    // Handles the waiting messages: only the box's, or with all every
    // message of the program.
    virtual void pumpBox(bool all) = 0;
    // Removes the first waiting key-down, key-up or character message of the
    // window with the focus and answers its key code; 0 when there is none.
    virtual int takeKey() = 0;

    // The gauge in the status bar: text width in the gauge font, the bar
    // control (range 0..100, child of the status bar), the pane's text (shown
    // at once) and the text drawn as a bar.
    virtual int measureGaugeText(std::string_view text) = 0;
    virtual bool createGaugeControl(const Rect16& rect) = 0;
    virtual void destroyGaugeControl() = 0;
    virtual void setGaugeControlPos(int percent) = 0;
    virtual void setPaneText(std::string_view text) = 0;
    virtual void drawGaugeTextBar(const GaugeTextBar& bar) = 0;
};

// Installs the view (not owned; nullptr removes it) and answers the one before.
// Kept as a hand-over rather than a port: the application object makes the
// view with its main window and takes it back when the window goes, so the
// core holds an object for the application's lifetime only, and the tests of
// every layer put their recording view in and restore the one before.
ProgressView* ProgressSetView(ProgressView* view);

// Mode 0 ends, 1 begins, 2 steps, 3 steps and tests for cancel; percent is
// 0..100 of the current stage. Answers kProgressCancelled when mode 3 finds
// the run cancelled, else 0.
int ProgressUpdate(int mode, int percent);

// The status text from a text number: id 0 is empty, a missing text gives
// text kProgressStringWorking, then kProgressWorkingText.
std::string ProgressLoadText(std::uint32_t id);
void ProgressSetText(std::uint32_t id);
void ProgressShowText(std::string_view text);

// With flag 0, opens the box with the text of id as its title; it then stays
// open until a mode 0 at depth 0. Other flags do nothing.
void ProgressOpenBoxText(int flag, std::uint32_t id);
void ProgressOpenBox();
void ProgressCloseBox();
void ProgressSetDetail(std::string_view text);
// The caption of the box's button for the rest of the run (the box opened
// later takes it too).
void ProgressSetCancelText(std::string_view text);
// A command of the box (its Cancel button): the run is cancelled.
void ProgressBoxCommand();

// Stages: a push answers the new stage's index, which the caller gives back
// to ProgressSetDepth when its steps are done.
int ProgressPushStage(int parts);
void ProgressSetStagePart(int index, int part);
void ProgressSetDepth(int depth);
int ProgressDepth();

// The percent of the whole run for a step at percent of the innermost stage.
int ProgressOverallPercent(int percent);

// Lets the user act; answers 1 when the run is cancelled.
int ProgressPump();
void ProgressSetModalPump(int flag);

// The status bar's size changed: the gauge is drawn in paneRect moved in by
// the kGaugeInset values. Status bar 0: no gauge is drawn.
void ProgressLayoutGauge(std::uint32_t statusBar, const Rect16& paneRect);

const std::string& ProgressStatusText();
bool ProgressBoxIsOpen();
bool ProgressIsCancelled();
// A run is under way: begun, and not yet ended at depth 0.
bool ProgressRunActive();

// Back to the state before start-up (tests).
void ProgressReset();
