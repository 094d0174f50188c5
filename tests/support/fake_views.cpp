#include "tests/support/fake_views.h"

FakeProgressView::FakeProgressView() : previous_(ProgressSetView(this)) {}
FakeProgressView::~FakeProgressView() { ProgressSetView(previous_); }

bool FakeProgressView::openBox()
{
    log.push_back(boxCanOpen ? "openBox" : "openBox failed");
    if (!boxCanOpen)
        return false;
    boxOpen = true;
    ++boxesOpened;
    // A box that opens starts blank; texts of an earlier box stay readable after closeBox, up to
    // this point.
    boxTexts.clear();
    cancelText.clear();
    boxBarPercent = 0;
    return true;
}

void FakeProgressView::closeBox()
{
    log.push_back("closeBox");
    boxOpen = false;
}

void FakeProgressView::setBoxText(int control, std::string_view text)
{
    log.push_back("boxText " + std::to_string(control) + " " + std::string(text));
    boxTexts[control] = std::string(text);
}

void FakeProgressView::setCancelText(std::string_view text)
{
    log.push_back("cancelText " + std::string(text));
    cancelText = std::string(text);
}

void FakeProgressView::drawBoxBar(int percent, bool clearFirst)
{
    log.push_back("boxBar " + std::to_string(percent) + (clearFirst ? " clear" : ""));
    boxBarPercent = percent;
}

void FakeProgressView::pumpBox(bool all)
{
    log.push_back(all ? "pumpAll" : "pumpBox");
    ++(all ? fullPumps : boxPumps);
    if (cancelAtNextPump) {
        // Cleared before the command runs, so a pump made from within it would not press the
        // button again.
        cancelAtNextPump = false;
        ProgressBoxCommand();
    }
}

int FakeProgressView::takeKey()
{
    // Counted before the empty check, so keysTaken tells how often a key was asked for, not how
    // many were handed out.
    ++keysTaken;
    if (keys.empty())
        return 0;
    const int key = keys.front();
    keys.pop_front();
    log.push_back("takeKey " + std::to_string(key));
    return key;
}

// The width goes by bytes: "50%" at the default 6 pixels gives 18.
int FakeProgressView::measureGaugeText(std::string_view text) { return static_cast<int>(text.size()) * charWidth; }

bool FakeProgressView::createGaugeControl(const Rect16& rect)
{
    log.push_back("createGauge " + std::to_string(rect.left) + ".." + std::to_string(rect.right));
    gaugeControl = true;
    gaugeControlRect = rect;
    gaugeControlPos = 0;
    return true;
}

void FakeProgressView::destroyGaugeControl()
{
    log.push_back("destroyGauge");
    gaugeControl = false;
}

void FakeProgressView::setGaugeControlPos(int percent)
{
    log.push_back("gaugePos " + std::to_string(percent));
    gaugeControlPos = percent;
}

void FakeProgressView::setPaneText(std::string_view text) { paneText = std::string(text); }

void FakeProgressView::drawGaugeTextBar(const GaugeTextBar& bar)
{
    log.push_back("textBar " + std::to_string(bar.splitX));
    textBars.push_back(bar);
}

FakeUiView::FakeUiView() : previous_(UiSetView(this)) {}
FakeUiView::~FakeUiView() { UiSetView(previous_); }

void FakeUiView::setSystemCursor(UiSystemCursor shape)
{
    // cursorResource keeps its old id here, so read cursorIsResource first.
    cursorIsResource = false;
    cursorShape = shape;
}

bool FakeUiView::setResourceCursor(std::uint32_t id)
{
    // A missing cursor leaves the current one as it was.
    if (missingCursors.count(id) != 0)
        return false;
    cursorIsResource = true;
    cursorResource = id;
    return true;
}

void FakeUiView::enableWindow(UiWindow window, bool enable)
{
    // The list keeps repeated calls, which the set below cannot show.
    enableCalls.emplace_back(window, enable ? 1 : 0);
    if (enable)
        disabled.erase(window);
    else
        disabled.insert(window);
}

void FakeUiView::setTimer(UiWindow window, std::uint16_t id, std::uint16_t milliseconds)
{
    // Setting a timer again under the same window and id replaces its period.
    timers[{window, id}] = milliseconds;
}

void FakeUiView::killTimer(UiWindow window, std::uint16_t id) { timers.erase({window, id}); }
