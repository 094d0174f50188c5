#pragma once
// The small interface layer every subsystem uses: failure messages by status
// code, the two memory questions of the image store's start-up, cursors by the
// program's cursor number, the main window and the floating windows that are
// disabled with it around modal boxes, timers on the main window and the
// platform query.
//
// Message boxes go through platform/sinks.h's MessageSink. Everything else
// that touches the window system (cursors, enabling windows, timers, the
// beep, the file layer's last error) goes through a UiView installed by the
// user-interface layer; with none installed those calls do nothing.

#include "platform/system_info.h"
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/resource_table.h"
#include "platform/status.h"

// A window of the program as the engine knows it: a plain 32-bit handle, 0 for
// none.
using UiWindow = std::uint32_t;

// Texts by number.
constexpr std::uint32_t kUiStringDiskFull = 266;
constexpr std::uint32_t kUiStringFileEndsEarly = rid::str::kFileEndsEarly;
// The words of a failure whose code has no text of its own.
constexpr std::uint32_t kUiStringStatusFailed = rid::str::kStatusFailed;
// Below this magnitude a status code names no text of its own.
constexpr std::uint32_t kUiSmallestWordedStatus = 100;
constexpr std::uint32_t kUiStringNeedMemory = 7049;  // format with two numbers, OK only
constexpr std::uint32_t kUiStringNeedSpill = 7050;   // format with two numbers, OK and Cancel

// Status codes with a meaning of their own here.
constexpr Status kStatusWriteFailed = -7003;  // gives way to kUiStringDiskFull on a full disk
constexpr Status kStatusQuestionNeedMemory = -7049;
constexpr Status kStatusQuestionNeedSpill = -7050;

// The runtime's error numbers that turn a write failure into "disk full".
constexpr int kUiErrorNoSpace = 28;
constexpr int kUiErrorBadDescriptor = 9;

// Longest status text taken from a string before " (detail)" is added.
constexpr std::size_t kUiMaxMessageChars = 255;

constexpr int kUiWindowListSize = 30;

// Cursor numbers the other modules name.
constexpr int kCursorArrow = 0;
constexpr int kCursorWait = 1;

// The shapes the system supplies; resource cursors come by number instead.
enum class UiSystemCursor : std::uint8_t {
    kArrow,
    kWait,
    kCross,
    kIBeam,
    kSizeNeSw,
    kSizeNS,
    kSizeNwSe,
    kSizeWE,
    kSizeAll,
};

// What a cursor number stands for: a system shape, or a cursor of the
// resource library with an optional second choice when it is missing (0: the
// arrow).
struct UiCursorChoice {
    bool isResource = false;
    UiSystemCursor shape = UiSystemCursor::kArrow;
    std::uint32_t resource = 0;
    std::uint32_t fallbackResource = 0;
    friend bool operator==(const UiCursorChoice&, const UiCursorChoice&) = default;
};

// The cursor table: numbers without an entry give the arrow.
UiCursorChoice UiCursorFor(int number);

class UiView {
public:
    virtual ~UiView() = default;
    virtual void setSystemCursor(UiSystemCursor shape) = 0;
    // Sets a cursor of the resource library; false when it has no such cursor.
    virtual bool setResourceCursor(std::uint32_t id) = 0;
    // Makes the windows under the pointer set their cursor again.
    virtual void refreshPointer() = 0;
    virtual void enableWindow(UiWindow window, bool enable) = 0;
    // A periodic timer on the window, delivered to its own handler.
    virtual void setTimer(UiWindow window, std::uint16_t id, std::uint16_t milliseconds) = 0;
    virtual void killTimer(UiWindow window, std::uint16_t id) = 0;
    virtual void beep() = 0;
    // The error number of the last failed file call (ENOSPC, EBADF...), 0 when none.
    virtual int lastFileError() = 0;
};

// Installs the view (not owned; nullptr removes it) and answers the one before.
// Kept as a hand-over rather than a port: the application object makes the
// view with its main window and takes it back when the window goes, so the
// core holds an object for the application's lifetime only, and the tests of
// every layer put their recording view in and restore the one before.
UiView* UiSetView(UiView* view);

// Start-up: keeps the resource instance, the application title and the
// program folder and empties the window list. (The image registry lives above
// this library: the application starts it right after this.)
void UiInit(std::uintptr_t resourceInstance, std::string_view appTitle, std::string_view appFolder);

std::uintptr_t UiGetResourceInstance();
const std::string& UiGetAppTitle();
const std::string& UiGetAppFolder();

void UiSetMainWindow(UiWindow window);
UiWindow UiGetMainWindow();

// The box for a failure: the text whose number is the code's magnitude (at
// most kUiMaxMessageChars of it) followed by " (detail)", captioned with the
// application title, with the program's windows disabled and the modal flag
// set while it is up. The text is kUiStringDiskFull instead when the code is
// kStatusWriteFailed and the view's last file error is kUiErrorNoSpace or
// kUiErrorBadDescriptor, or when another code has kStatusWriteFailed as its
// detail. Nothing is shown when either code is kStatusCancelled.
void ShowStatusError(Status code, Status detail);
inline void ShowStatusError(Status code) { ShowStatusError(code, code); }

// The text ShowStatusError shows.
std::string UiStatusErrorText(Status code, Status detail);

// The memory questions: code kStatusQuestionNeedMemory (OK only, always
// answers 0) or kStatusQuestionNeedSpill (OK and Cancel: 0 for OK, -1 else).
// The two values fill the two numbers of the question's text. Other codes
// show nothing and answer -1.
int ShowStatusQuestion(Status code, Status detail, std::int64_t first, std::int64_t second);

// Replaces the first two integer conversions (%d, %i, %u with flags, width and
// length) of a text by the values; "%%" gives "%"; any other conversion
// stands as written, so a text cannot make the formatter read what is not there.
std::string UiFormatTwoNumbers(std::string_view format, std::int64_t first, std::int64_t second);

// A box with OK and the text, captioned with the application title.
int UiMessageBox(std::string_view text);

// Copies the text with this number into the buffer, cut to fit with its
// terminating zero; answers the number of characters copied (0 when missing).
int LoadResStringBuf(std::uint32_t id, std::span<char> buffer);

// Sets the cursor for the number and answers the number set before.
int SetToolCursor(int number);

void UiSetTimer(std::uint16_t id, std::uint16_t milliseconds);
void UiKillTimer(std::uint16_t id);

// The modal flag: UiIsModalActive answers 1 between begin and end. Not
// counted: the dialog layer calls begin for every dialog and end only when
// the outermost closes.
void UiModalBegin();
void UiModalEnd();
int UiIsModalActive();

// The floating windows disabled with the main window around modal boxes.
void UiRegisterWindow(UiWindow window);
void UiUnregisterWindow(UiWindow window);
void UiDisableWindows();
void UiEnableWindows();

void UiBeep();

// The platform family comes from the platform layer (GetPlatform, always 1).
bool IsNewShell();
bool IsNewShellUi();

// Forces a rebuild of the display palette for the view (only 8-bit screens
// have one). The display lives above this library and is reached through
// the port `Core.paletteRebuild` (core/ports.h); nothing happens while it is
// empty.
struct ViewContext;
void DisplayPaletteRebuild(ViewContext* context);

// Back to the state before start-up (tests).
void UiReset();
