/*
 * Tracks how far a long operation has come, shows it in the status bar, in a delayed box and to
 * the ProgressSink, and watches for a cancel. A run goes through ProgressUpdate: a begin, then
 * steps, then an end; stages pushed in between scale each step's percent into an overall one. The
 * functions share one static State and draw through a ProgressView, which may be null. A box
 * command, Escape or the sink sets the cancel flag, and step-test calls answer it. The full
 * teardown needs depth 0, so callers must restore the depth before the last end.
 */
#include "core/progress.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/sinks.h"
#include "platform/strings.h"
#include "core/ui_state.h"

namespace {

struct State {
    // Borrowed from the caller of ProgressSetView and not deleted here.
    ProgressView* view = nullptr;

    std::string statusText;
    std::string boxTitle;
    // While set, ProgressCloseBox leaves the box open; the end of a run at depth 0 clears it.
    bool openedWithTitle = false;
    // The caption the run gave the box's button (empty: the box's own),
    // kept for a box that opens later in the run.
    std::string cancelText;

    bool boxOpen = false;
    int boxLastPercent = 0;

    bool cancelled = false;
    std::uint32_t startTick = 0;  // 0: not started
    std::uint32_t keyCheckTick = 0;
    // Whether keyCheckTick holds a check: the first test of a run looks at
    // once, whatever pumped before it.
    bool keyChecked = false;
    bool modalPump = false;

    std::int16_t depth = 0;
    // Entries below depth are live: parts holds how many parts a stage has, part the one it is in.
    // Index 0 is the outermost stage.
    std::array<std::int16_t, kProgressMaxStages> parts{};
    std::array<std::int16_t, kProgressMaxStages> part{};

    // Zero until ProgressLayoutGauge has run; DrawGauge draws nothing before that.
    std::uint32_t statusBar = 0;
    Rect16 gaugeArea;
    bool gaugeControl = false;
    Rect16 gaugeBar;
    int gaugeLastPos = 0;

    // A run reported to the ProgressSink, from the first begin to the end at depth 0.
    bool sinkRun = false;
};

State& S()
{
    static State state;
    return state;
}

// Cuts to the text limit without splitting a character of several bytes.
std::string Clip(std::string_view text)
{
    if (text.size() <= kProgressMaxTextChars)
        return std::string(text);
    std::size_t n = kProgressMaxTextChars;
    // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the lead byte,
    // which is then left out with the rest. The size check above makes text[n] a valid read.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return std::string(text.substr(0, n));
}

// Without a view time stands still at 0.
std::uint32_t Now() { return S().view ? S().view->tickCount() : 0; }

void SetStatus(std::uint32_t id, std::string text)
{
    S().statusText = std::move(text);
    if (StatusSinkCurrent())
        StatusSinkCurrent()->show(id, S().statusText);
}

// Shows the text with a gauge control beside it when there is room, and otherwise paints the
// progress behind the text itself.
void DrawGauge(const std::string& text, bool redraw, int percent)
{
    State& s = S();
    if (!s.view || s.statusBar == 0)
        return;
    percent = std::clamp(percent, 0, 100);
    const std::string padded = text.empty() ? std::string() : " " + text + " ";
    const int textWidth = s.view->measureGaugeText(padded);

    Rect16 bar = s.gaugeArea;
    const int barLeft = s.gaugeArea.left + textWidth + kGaugeBarGap;
    bar.left = static_cast<std::int16_t>(barLeft);
    bar.right = static_cast<std::int16_t>(std::min<int>(barLeft + kGaugeBarWidth, s.gaugeArea.right));
    // The control moves to a changed place only when the pane is redrawn
    // (the status bar was resized, or a run begins or ends).
    if (redraw) {
        if (!(bar == s.gaugeBar) && s.gaugeControl) {
            s.view->destroyGaugeControl();
            s.gaugeControl = false;
        }
        s.gaugeBar = bar;
    }

    // If creation fails the flag stays false, this call falls through to the text bar, and the
    // next call tries again.
    if (!s.gaugeControl && !padded.empty() && bar.right - bar.left > kGaugeMinBarWidth) {
        s.gaugeControl = s.view->createGaugeControl(bar);
        s.gaugeBar = bar;
        // A new control starts empty.
        s.gaugeLastPos = 0;
    }

    // Empty text also ends here: it clears the pane, and there is nothing to paint a text bar on.
    if (s.gaugeControl || padded.empty()) {
        s.view->setPaneText(padded);
        if (s.gaugeControl && percent != s.gaugeLastPos) {
            s.view->setGaugeControlPos(percent);
            s.gaugeLastPos = percent;
        }
        return;
    }

    GaugeTextBar textBar;
    textBar.text = padded;
    textBar.area = s.gaugeArea;
    textBar.textWidth = textWidth;
    // The bar spans the text's width: for 80 pixels of text at 25 percent the split lies 20 pixels
    // from the left edge.
    textBar.splitX = s.gaugeArea.left + textWidth * percent / 100;
    textBar.redraw = redraw;
    const int separatorX = s.gaugeArea.left + textWidth + kGaugeSeparatorGap;
    textBar.separatorX = separatorX < s.gaugeArea.right ? separatorX : -1;
    s.view->drawGaugeTextBar(textBar);
}

void DestroyGaugeControl()
{
    State& s = S();
    if (s.gaugeControl && s.view)
        s.view->destroyGaugeControl();
    s.gaugeControl = false;
}

void DrawBoxBar(int percent)
{
    State& s = S();
    if (!s.boxOpen || percent == s.boxLastPercent)
        return;
    // The second argument is true when the bar moves back, as from 60 to 40.
    if (s.view)
        s.view->drawBoxBar(percent, percent < s.boxLastPercent);
    s.boxLastPercent = percent;
}

void SetCursor()
{
    State& s = S();
    const bool overCancel = s.boxOpen && s.view && s.view->pointerOverCancel();
    SetToolCursor(overCancel ? kCursorArrow : kCursorWait);
}

}  // namespace

// Answers the previous view so that the caller can put it back.
ProgressView* ProgressSetView(ProgressView* view) { return std::exchange(S().view, view); }

// Each stage shares out the slice left by the stage outside it. With stage 0 at part 1 of 4 and
// stage 1 at part 1 of 2, the sum is 25 + 12.5 and the remaining slice 12.5; a step of 50 percent
// adds 6.25, and 43.75 is cut to 43.
int ProgressOverallPercent(int percent)
{
    const State& s = S();
    double w = 100.0;
    double sum = 0.0;
    for (int i = 0; i < s.depth; ++i) {
        sum += w * s.part[static_cast<std::size_t>(i)] / s.parts[static_cast<std::size_t>(i)];
        w /= s.parts[static_cast<std::size_t>(i)];
    }
    const double overall = percent * w * 0.01 + sum;
    // Clamped before the conversion so that a part far beyond its stage
    // cannot overflow the integer.
    return static_cast<int>(std::clamp(overall, 0.0, 100.0));
}

int ProgressUpdate(int mode, int percent)
{
    State& s = S();
    if (mode == kProgressEnd) {
        s.startTick = 0;
        s.keyCheckTick = 0;
        s.keyChecked = false;
        percent = 100;
        // An end inside a stage leaves the text, box, cancel flag and sink run to the outer
        // operation.
        if (s.depth == 0) {
            if (!s.statusText.empty())
                SetStatus(0, std::string());
            // Must come before ProgressCloseBox, which refuses to close a box opened with a title.
            s.openedWithTitle = false;
            s.cancelText.clear();
            ProgressCloseBox();
            SetToolCursor(kCursorArrow);
            s.cancelled = false;
            if (s.sinkRun) {
                s.sinkRun = false;
                ProgressSinkEnd();
            }
        }
        // Removed before the DrawGauge below, which creates a new control if text remains and
        // there is room.
        DestroyGaugeControl();
    } else if (mode == kProgressBegin) {
        s.startTick = Now();
        s.keyChecked = false;
        // A text of one character counts as a placeholder and gives way to the working text. The
        // fallback has two spaces, so a later begin does not replace it again.
        if (s.statusText.size() == 1) {
            const auto working = FindResString(kProgressStringWorking);
            SetStatus(working ? kProgressStringWorking : 0, working ? Clip(*working) : std::string("  "));
        }
        // Begins nested in a running operation join its sink run, so the sink gets one begin and
        // one end.
        if (!s.sinkRun) {
            s.sinkRun = true;
            ProgressSinkBegin();
        }
    }

    DrawGauge(s.statusText, mode == kProgressEnd || mode == kProgressBegin, percent);

    if (mode >= kProgressBegin && mode <= kProgressStepTest)
        SetCursor();

    if (mode == kProgressStep || mode == kProgressStepTest) {
        const std::uint32_t now = Now();
        // Covers steps that arrive without a begin, and steps after a nested end has zeroed the
        // tick.
        if (s.startTick == 0)
            s.startTick = now;
        // Only staged runs get the box: a single loop that runs long shows
        // its progress in the status bar alone.
        if (now - s.startTick > kProgressBoxDelayMs && s.depth > 0)
            ProgressOpenBox();
        const int overall = ProgressOverallPercent(percent);
        DrawBoxBar(overall);
        if (s.sinkRun)
            ProgressSinkStep(overall);
    }

    // A cancel already noted skips the pump. Plain steps do not pump, so a loop that uses only
    // those does not notice a cancel here.
    if (mode == kProgressStepTest && (s.cancelled || ProgressPump() != 0))
        return kProgressCancelled;
    return 0;
}

// Id 0 gives empty text. An id with no string falls back to the working string, then to the
// built-in text.
std::string ProgressLoadText(std::uint32_t id)
{
    if (id == 0)
        return std::string();
    if (auto text = FindResString(id))
        return Clip(*text);
    if (auto text = FindResString(kProgressStringWorking))
        return Clip(*text);
    return std::string(kProgressWorkingText);
}

namespace {

void ShowText(std::uint32_t id, std::string text)
{
    State& s = S();
    SetStatus(id, std::move(text));
    DrawGauge(s.statusText, true, 0);
    if (s.boxOpen && s.view)
        s.view->setBoxText(kProgressBoxTextControl, s.statusText);
}

}  // namespace

void ProgressSetText(std::uint32_t id)
{
    const bool found = id == 0 || FindResString(id).has_value();
    const bool working = !found && FindResString(kProgressStringWorking).has_value();
    // The id handed on names the string really shown, or is 0 when the built-in text stands in.
    ShowText(found ? id : (working ? kProgressStringWorking : 0), ProgressLoadText(id));
}

void ProgressShowText(std::string_view text) { ShowText(0, Clip(text)); }

void ProgressOpenBoxText(int flag, std::uint32_t id)
{
    if (flag != 0)
        return;
    S().boxTitle = Clip(LoadResString(id));
    S().openedWithTitle = true;
    // The title has to be stored first, because ProgressOpenBox reads it while setting up the box.
    ProgressOpenBox();
}

void ProgressOpenBox()
{
    State& s = S();
    if (s.boxOpen)
        return;
    s.cancelled = false;
    if (!s.view || !s.view->openBox())
        return;
    s.boxOpen = true;
    s.boxLastPercent = 0;
    s.view->setBoxText(kProgressBoxTextControl, s.statusText);
    if (s.openedWithTitle)
        s.view->setBoxText(kProgressBoxTitleControl, s.boxTitle);
    if (!s.cancelText.empty())
        s.view->setCancelText(s.cancelText);
}

void ProgressCloseBox()
{
    State& s = S();
    if (!s.boxOpen || s.openedWithTitle)
        return;
    if (s.view)
        s.view->closeBox();
    s.boxOpen = false;
}

// Writes to the title control and is not stored, so text sent while no box is open is dropped.
void ProgressSetDetail(std::string_view text)
{
    if (S().boxOpen && S().view)
        S().view->setBoxText(kProgressBoxTitleControl, text);
}

void ProgressSetCancelText(std::string_view text)
{
    S().cancelText = std::string(text);
    if (S().boxOpen && S().view)
        S().view->setCancelText(text);
}

void ProgressBoxCommand() { S().cancelled = true; }

// The answer is the new stage's index: callers pass it to ProgressSetStagePart, and later to
// ProgressSetDepth to remove the stage and those inside it.
int ProgressPushStage(int parts)
{
    State& s = S();
    const int index = s.depth;
    // The tables hold ten stages. A deeper push is not recorded: it answers
    // the current depth, so its caller's ProgressSetStagePart is ignored and
    // its ProgressSetDepth changes nothing, and its steps move the bar within
    // the tenth stage's current part.
    if (index >= kProgressMaxStages)
        return index;
    // A stage of no parts would divide by zero in the overall percent.
    s.parts[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(std::clamp(parts, 1, 32767));
    s.part[static_cast<std::size_t>(index)] = 0;
    s.depth = static_cast<std::int16_t>(index + 1);
    return index;
}

void ProgressSetStagePart(int index, int part)
{
    State& s = S();
    if (index >= 0 && index < s.depth)
        s.part[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(std::clamp(part, -32768, 32767));
}

// The depth can only be lowered, since the upper bound is the current depth.
void ProgressSetDepth(int depth)
{
    S().depth = static_cast<std::int16_t>(std::clamp(depth, 0, static_cast<int>(S().depth)));
}

int ProgressDepth() { return S().depth; }

int ProgressPump()
{
    State& s = S();
    // An open box handles its own input and reports a cancel through ProgressBoxCommand; the
    // keyboard is looked at only while there is no box.
    if (s.boxOpen) {
        if (s.view)
            s.view->pumpBox(s.modalPump);
    } else if (s.view) {
        const std::uint32_t now = s.view->tickCount();
        // The unsigned difference stays right when the tick counter wraps round to 0.
        if (!s.keyChecked || now - s.keyCheckTick >= kProgressKeyCheckMs) {
            s.keyCheckTick = now;
            s.keyChecked = true;
            // Other keys typed meanwhile are the view's: they wait for the
            // end of the work.
            if (s.view->takeKey() == kProgressKeyEscape)
                s.cancelled = true;
        }
    }
    if (!s.cancelled && ProgressSinkCancelRequested())
        s.cancelled = true;
    return s.cancelled ? 1 : 0;
}

void ProgressSetModalPump(int flag) { S().modalPump = flag != 0; }

// Stores the inset area without drawing; a gauge control moves at the next DrawGauge that asks for
// a redraw.
void ProgressLayoutGauge(std::uint32_t statusBar, const Rect16& paneRect)
{
    State& s = S();
    s.statusBar = statusBar;
    s.gaugeArea = paneRect;
    s.gaugeArea.left = static_cast<std::int16_t>(paneRect.left + kGaugeInsetLeft);
    s.gaugeArea.top = static_cast<std::int16_t>(paneRect.top + kGaugeInsetTop);
    s.gaugeArea.right = static_cast<std::int16_t>(paneRect.right - kGaugeInsetRight);
    s.gaugeArea.bottom = static_cast<std::int16_t>(paneRect.bottom - kGaugeInsetBottom);
}

const std::string& ProgressStatusText() { return S().statusText; }
bool ProgressBoxIsOpen() { return S().boxOpen; }
bool ProgressIsCancelled() { return S().cancelled; }
bool ProgressRunActive() { return S().sinkRun; }

// Resets the stored state but keeps the view. Neither the view nor the sink is told, so a box or
// gauge control still open is not closed by this.
void ProgressReset()
{
    ProgressView* view = S().view;
    S() = State{};
    S().view = view;
}
