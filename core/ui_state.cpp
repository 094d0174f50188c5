/*
 * Keeps the interface layer's shared state in one object and passes window-system requests to the
 * installed view. Status codes are turned into text here and shown through ShowModal, which
 * disables the registered windows and sets the modal flag around MessageShow. Cursor numbers are
 * first looked up in a fixed table and then tried on the view, with the arrow as last resort. The
 * view, the main window and the window list must be filled in before disabling or timers can reach
 * a real window; building texts needs none of them.
 */
#include "core/ui_state.h"

#include "core/ports.h"
#include "core/status_subject.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "platform/sinks.h"
#include "platform/strings.h"

namespace {

// The resource cursor 49 falls back to when its own is missing.
constexpr std::uint32_t kCursor49Fallback = 108;

struct State {
    UiView* view = nullptr;
    std::uintptr_t resourceInstance = 0;
    std::string appTitle;
    std::string appFolder;
    UiWindow mainWindow = 0;
    // A 0 marks a free slot; closing windows leave gaps that later ones fill, so the order means
    // nothing.
    std::array<UiWindow, kUiWindowListSize> windows{};
    // 1 while no modal box is up, which is also its state before start-up.
    int modalFlag = 1;
    // The number last asked for, not the shape that was really shown.
    int lastCursor = kCursorArrow;
};

State& S()
{
    // Built on first use, so a call during another file's static initialisation still finds it
    // ready.
    static State state;
    return state;
}

UiCursorChoice System(UiSystemCursor shape) { return UiCursorChoice{false, shape, 0, 0}; }
UiCursorChoice Resource(std::uint32_t id, std::uint32_t fallback = 0) { return UiCursorChoice{true, UiSystemCursor::kArrow, id, fallback}; }

// Shows a box between the modal marks with the program's windows disabled,
// as every message of this layer does.
MessageAnswer ShowModal(MessageRequest request)
{
    // The windows are disabled before the box appears and enabled only after it has closed, so no
    // input reaches them in between.
    UiDisableWindows();
    UiModalBegin();
    const MessageAnswer answer = MessageShow(request);
    UiModalEnd();
    UiEnableWindows();
    return answer;
}

}  // namespace

UiCursorChoice UiCursorFor(int number)
{
    // A table because the run has a gap: 2 gives 102 but 3 gives 104, while 103 belongs to number
    // 27.
    static constexpr std::uint32_t k2To9[] = {102, 104, 105, 106, 107, 108, 109, 110};
    if (number >= 2 && number <= 9)
        return Resource(k2To9[number - 2]);
    // 12 gives 111 and 20 gives 119; 21 and 22 are left to the switch because their resources are
    // in swapped order.
    if (number >= 12 && number <= 20)
        return Resource(static_cast<std::uint32_t>(111 + number - 12));
    if (number >= 40 && number <= 43)
        return Resource(static_cast<std::uint32_t>(126 + number - 40));
    if (number >= 46 && number <= 48)
        return Resource(static_cast<std::uint32_t>(132 + number - 46));
    // 66 to 72 give 137 to 143. The next numbers continue at 146, so 73 to 80 need a range of
    // their own.
    if (number >= 66 && number <= 72)
        return Resource(static_cast<std::uint32_t>(137 + number - 66));
    if (number >= 73 && number <= 80)
        return Resource(static_cast<std::uint32_t>(146 + number - 73));
    switch (number) {
    case 1: return System(UiSystemCursor::kWait);
    case 10: return System(UiSystemCursor::kCross);
    case 11: return Resource(101);
    case 21: return Resource(121);
    case 22: return Resource(120);
    case 23: return System(UiSystemCursor::kIBeam);
    case 24: return Resource(122);
    case 27: return Resource(103);
    case 30: return System(UiSystemCursor::kSizeNeSw);
    case 31: return System(UiSystemCursor::kSizeNS);
    case 32: return System(UiSystemCursor::kSizeNwSe);
    case 33: return System(UiSystemCursor::kSizeWE);
    case 34: return Resource(135);
    // Resource 145 stood in for the size-all shape only on platforms that
    // lack it; GetPlatform never names one.
    case 35: return System(UiSystemCursor::kSizeAll);
    case 36: return Resource(136);
    case 44: return Resource(131);
    case 45: return Resource(130);
    case 49: return Resource(144, kCursor49Fallback);
    default: return System(UiSystemCursor::kArrow);
    }
}

UiView* UiSetView(UiView* view) { return std::exchange(S().view, view); }

void UiInit(std::uintptr_t resourceInstance, std::string_view appTitle, std::string_view appFolder)
{
    State& s = S();
    s.resourceInstance = resourceInstance;
    s.appTitle = std::string(appTitle);
    s.appFolder = std::string(appFolder);
    // Only the list is emptied: the view, main window, modal flag and last cursor keep what they
    // held.
    s.windows.fill(0);
}

std::uintptr_t UiGetResourceInstance() { return S().resourceInstance; }
const std::string& UiGetAppTitle() { return S().appTitle; }
const std::string& UiGetAppFolder() { return S().appFolder; }

void UiSetMainWindow(UiWindow window) { S().mainWindow = window; }
UiWindow UiGetMainWindow() { return S().mainWindow; }

std::string UiStatusErrorText(Status code, Status detail)
{
    // A failed write whose real cause was a full disk (or a file that was
    // never opened) is worded as such. For the write failure itself the file
    // layer's last error decides; another failure whose cause was a failed
    // write says so with its detail code.
    bool diskFull = false;
    if (code == kStatusWriteFailed) {
        // Without a view the error counts as 0, so the write failure keeps its own text.
        const int error = S().view ? S().view->lastFileError() : 0;
        diskFull = error == kUiErrorNoSpace || error == kUiErrorBadDescriptor;
    } else {
        diskFull = detail == kStatusWriteFailed;
    }
    // Codes are negative and text numbers positive: -7003 looks up text 7003, unless the disk-full
    // text replaces it.
    const auto id = diskFull ? kUiStringDiskFull : static_cast<std::uint32_t>(std::abs(static_cast<int>(code)));
    // The small codes are the modules' own, and their numbers name other
    // texts (string 1 excepted, which says the file ends early): they, and a
    // code without a text, are worded generally, never as a bare number.
    std::string text = id >= kUiSmallestWordedStatus || id == kUiStringFileEndsEarly || diskFull
                           ? LoadResString(id)
                           : std::string();
    if (text.empty())
        text = LoadResString(kUiStringStatusFailed);
    if (text.size() > kUiMaxMessageChars) {
        // Not inside a character of several bytes.
        std::size_t n = kUiMaxMessageChars;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If a two-byte character fills
        // positions 254 and 255, n steps back to 254 and the whole character goes. Reading text[n]
        // is in range because the text is longer than n.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        text.resize(n);
    }
    // Added after the cut, so the detail number survives even behind the longest text.
    return text + " (" + std::to_string(detail) + ")";
}

void ShowStatusError(Status code, Status detail) { ShowStatusError(code, detail, {}); }

void ShowStatusError(Status code, Status detail, std::string_view subject)
{
    // The user already knows about a cancel, so either code being one ends the call before any
    // box.
    if (code == kStatusCancelled || detail == kStatusCancelled)
        return;
    MessageRequest request;
    request.caption = S().appTitle;
    request.text = UiStatusErrorText(code, detail);
    // A failure carries the error icon, as every other failure's box does.
    request.icon = MessageIcon::kError;
    if (!subject.empty())
        request.text += "\n" + std::string(subject);
    ShowModal(std::move(request));
}

std::string UiFormatTwoNumbers(std::string_view format, std::int64_t first, std::int64_t second)
{
    const std::int64_t values[] = {first, second};
    std::size_t used = 0;
    std::string out;
    std::size_t i = 0;
    // Copies plain characters and swaps conversions for values in order. "%5ld of %d" with 12 and
    // 40 gives "12 of 40": flags, width and length are skipped over, not applied.
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // A conversion: flags, width, length, then the letter.
        std::size_t j = i + 1;
        while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos)
            ++j;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9')
            ++j;
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h'))
            ++j;
        const bool integer = j < format.size() && (format[j] == 'd' || format[j] == 'i' || format[j] == 'u');
        // Only the percent sign is copied here and scanning resumes right behind it, so "%s", a
        // third integer conversion or a lone sign at the end comes out unchanged.
        if (!integer || used == std::size(values)) {
            out += c;
            ++i;
            continue;
        }
        out += std::to_string(values[used++]);
        i = j + 1;
    }
    return out;
}

int ShowStatusQuestion(Status code, Status detail, std::int64_t first, std::int64_t second)
{
    std::uint32_t id = 0;
    MessageRequest request;
    if (code == kStatusQuestionNeedMemory) {
        id = kUiStringNeedMemory;
        request.buttons = MessageButtons::kOk;
    } else if (code == kStatusQuestionNeedSpill) {
        id = kUiStringNeedSpill;
        request.buttons = MessageButtons::kOkCancel;
    } else {
        // Leaves before anything is shown, so an unknown code reads like a refusal.
        return -1;
    }
    request.caption = S().appTitle;
    request.text = UiFormatTwoNumbers(LoadResString(id), first, second) + " (" + std::to_string(detail) + ")";
    const MessageAnswer answer = ShowModal(std::move(request));
    if (code == kStatusQuestionNeedMemory)
        return 0;
    return answer == kAnswerOk ? 0 : -1;
}

int UiMessageBox(std::string_view text)
{
    MessageRequest request;
    request.caption = S().appTitle;
    request.text = std::string(text);
    return MessageShow(request);
}

int LoadResStringBuf(std::uint32_t id, std::span<char> buffer)
{
    // Without room for the terminating zero, size() - 1 below would wrap to a huge count.
    if (buffer.empty())
        return 0;
    const std::string text = LoadResString(id);
    // Counts bytes and keeps one for the zero: a text of 10 in a buffer of 8 copies 7 and answers
    // 7.
    const std::size_t n = std::min(text.size(), buffer.size() - 1);
    std::copy_n(text.begin(), n, buffer.begin());
    buffer[n] = '\0';
    return static_cast<int>(n);
}

int SetToolCursor(int number)
{
    State& s = S();
    const int previous = s.lastCursor;
    if (s.view) {
        const UiCursorChoice choice = UiCursorFor(number);
        // A system shape counts as found from the start; a resource must first be accepted by the
        // view.
        bool set = !choice.isResource;
        if (choice.isResource) {
            set = s.view->setResourceCursor(choice.resource);
            if (!set && choice.fallbackResource != 0)
                set = s.view->setResourceCursor(choice.fallbackResource);
        }
        // An accepted resource cursor is already in place and matches neither branch.
        if (!set)
            s.view->setSystemCursor(UiSystemCursor::kArrow);
        else if (!choice.isResource)
            s.view->setSystemCursor(choice.shape);
        // Repeating the same number sets the cursor again but spares the windows a refresh.
        if (number != previous)
            s.view->refreshPointer();
    }
    // Recorded even without a view, so a caller can hand the answered number back later to restore
    // the earlier cursor.
    s.lastCursor = number;
    return previous;
}

void UiSetTimer(std::uint16_t id, std::uint16_t milliseconds)
{
    if (S().view)
        S().view->setTimer(S().mainWindow, id, milliseconds);
}

void UiKillTimer(std::uint16_t id)
{
    // The timer is found by window and id, so the main window must be the same as when it was set.
    if (S().view)
        S().view->killTimer(S().mainWindow, id);
}

void UiModalBegin() { S().modalFlag = 0; }
void UiModalEnd() { S().modalFlag = 1; }
int UiIsModalActive() { return S().modalFlag == 0 ? 1 : 0; }

void UiRegisterWindow(UiWindow window)
{
    auto& list = S().windows;
    const auto free = std::find(list.begin(), list.end(), UiWindow{0});
    // With every slot taken the window is not recorded, and EnableAll will not reach it.
    // Registering a window twice uses two slots, and each unregister frees one.
    if (free != list.end())
        *free = window;
}

void UiUnregisterWindow(UiWindow window)
{
    // Searching for 0 would match a free slot instead of a window.
    if (window == 0)
        return;
    auto& list = S().windows;
    const auto it = std::find(list.begin(), list.end(), window);
    if (it != list.end())
        *it = 0;
}

namespace {

// Skips an unset main window and free slots, so the view never receives handle 0.
void EnableAll(bool enable)
{
    State& s = S();
    if (!s.view)
        return;
    if (s.mainWindow != 0)
        s.view->enableWindow(s.mainWindow, enable);
    for (const UiWindow window : s.windows)
        if (window != 0)
            s.view->enableWindow(window, enable);
}

}  // namespace

void UiDisableWindows() { EnableAll(false); }
void UiEnableWindows() { EnableAll(true); }

void UiBeep()
{
    if (S().view)
        S().view->beep();
}

bool IsNewShell() { return GetPlatform() == 1; }
bool IsNewShellUi() { return GetPlatform() == 1; }

void DisplayPaletteRebuild(ViewContext* context)
{
    if (auto& rebuild = CoreLayer().paletteRebuild)
        rebuild(context);
}

void UiReset()
{
    // The view is only borrowed from its installer, so it is carried across; all other state
    // returns to its defaults.
    UiView* view = S().view;
    S() = State{};
    S().view = view;
}
