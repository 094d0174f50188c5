#pragma once
// The main frame seen without the toolkit: the program's own frame class builds
// its bars, sets status texts, shows and hides bars and keeps the layout
// through these calls; the toolkit layer implements them over its MainFrame.
// Bars are named by their control-bar id. Calls on a null frame or an unknown
// bar do nothing and answer false or an empty value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/commands.h"
#include "platform/messages.h"
#include "platform/profile.h"

class MainFrame;

// Modes of a bar's dynamic layout question.
constexpr unsigned LM_STRETCH = 0x01;
constexpr unsigned LM_HORZ = 0x02;
constexpr unsigned LM_MRUWIDTH = 0x04;
constexpr unsigned LM_HORZDOCK = 0x08;
constexpr unsigned LM_VERTDOCK = 0x10;
// A dynamic-layout answer of this length means "as long as the side allows".
constexpr int kLayoutStretch = 32767;

// Control-bar ids of the class library's standard bars.
constexpr std::uint32_t AFX_IDW_TOOLBAR = 0xE800;
constexpr std::uint32_t AFX_IDW_STATUS_BAR = 0xE801;

// A status-bar pane: id 0 is a plain text pane; `stretch` takes what the
// fixed panes leave.
struct FramePane {
    std::uint32_t id = 0;
    int width = 0;
    bool stretch = false;
};

// The frame window with `proc` as its procedure; null on failure.
MainFrame* FrameCreate(WindowProc proc, CommandRouter* router);
void FrameDestroy(MainFrame* frame);
Hwnd FrameHwnd(const MainFrame* frame);

// A tool bar at the top with buttons cut from a strip of pictures (a packed
// bitmap); id 0 in `buttons` is a separator. False when the strip is unsound
// or the id is taken.
bool FrameAddToolBar(MainFrame* frame, std::uint32_t barId, std::string_view caption,
                     std::span<const std::byte> strip, int imageWidth, int imageHeight,
                     std::span<const std::uint32_t> buttons);
// The button ids of a tool bar as built (separators as 0).
std::vector<std::uint32_t> FrameToolBarButtons(const MainFrame* frame, std::uint32_t barId);

// The status bar (bar id AFX_IDW_STATUS_BAR) with its panes.
bool FrameCreateStatusBar(MainFrame* frame, std::span<const FramePane> panes);
int FrameStatusPaneCount(const MainFrame* frame);
// With `update` the bar is repainted at once rather than at the next paint.
bool FrameSetStatusText(MainFrame* frame, int pane, std::string_view text, bool update);
std::string FrameStatusText(const MainFrame* frame, int pane);

bool FrameHasBar(const MainFrame* frame, std::uint32_t barId);
bool FrameShowBar(MainFrame* frame, std::uint32_t barId, bool show);
// Whether the bar is shown as far as the frame is concerned (true even while
// the frame itself is not on the screen yet).
bool FrameIsBarVisible(const MainFrame* frame, std::uint32_t barId);
void FrameRecalcLayout(MainFrame* frame);

// The docking layout of the bars and whether the status bar is shown, under
// "Settings"; loading answers whether a sound saved layout was applied (the
// status bar's visibility is applied whenever it was saved).
void FrameSaveBarState(const MainFrame* frame, Profile& profile);
bool FrameLoadBarState(MainFrame* frame, Profile& profile);
// The window placement as "WindowPos" under "Settings".
void FrameSavePlacement(const MainFrame* frame, Profile& profile);
// Applies a "WindowPos" saved under "Settings"; answers false (nothing
// changed) when it is missing or unsound.
bool FrameRestorePlacement(MainFrame* frame, Profile& profile);

// A dock bar (bar id) at the top that holds a panel: a layer dialog made
// from a template. Setting a panel replaces the old one (which is destroyed)
// and keeps the bar's floating state, side and position.
bool FrameAddDialogBar(MainFrame* frame, std::uint32_t barId, std::string_view caption);
bool FrameSetDialogBarPanel(MainFrame* frame, std::uint32_t barId, Hwnd panel);
Hwnd FrameDialogBarPanel(const MainFrame* frame, std::uint32_t barId);
bool FrameSetBarCaption(MainFrame* frame, std::uint32_t barId, std::string_view caption);
std::string FrameBarCaption(const MainFrame* frame, std::uint32_t barId);
// The size a dialog bar asks for a layout mode (LM_ bits) and a length (-1:
// any): the bar asks whenever it docks, floats or gets a new panel; an
// answer of kLayoutStretch leaves that direction to the dock.
struct FrameBarSize {
    int cx = 0;
    int cy = 0;
};
bool FrameSetDialogBarLayoutHook(MainFrame* frame, std::uint32_t barId,
                                 std::function<FrameBarSize(int length, unsigned mode)> hook);
// Floats a dock bar with its top-left at a screen point.
bool FrameFloatBar(MainFrame* frame, std::uint32_t barId, Point16 screen);
bool FrameIsBarFloating(const MainFrame* frame, std::uint32_t barId);
// The screen point of a floating bar's top-left corner as FrameFloatBar takes
// it; (0, 0) for a bar that does not float.
Point16 FrameBarFloatingPos(const MainFrame* frame, std::uint32_t barId);

// Called with the status bar's new size after each change of it.
bool FrameSetStatusBarResizeHook(MainFrame* frame, std::function<void(int cx, int cy)> hook);

// A tool bar (bar id) at the top whose whole content is a layer window of the
// program's (the tool palette); the bar takes the window over at its present
// size. False when the id is taken or the handle is not a layer window.
bool FrameAddWindowBar(MainFrame* frame, std::uint32_t barId, std::string_view caption, Hwnd content);

// Stops (lock) or resumes the frame's repainting while its bars are rebuilt.
bool FrameLockUpdates(MainFrame* frame, bool lock);

// The frame window's show state and restored rectangle (as "WindowPos" keeps
// them), and applying them: the rectangle first, then the state.
struct FramePlacement {
    int showCmd = 1;  // SW_SHOWNORMAL, SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED
    Rect16 normal;
};
FramePlacement FrameGetPlacement(const MainFrame* frame);
bool FrameSetPlacement(MainFrame* frame, const FramePlacement& placement);
// The window system's full-screen state of the frame window.
bool FrameSetFullScreen(MainFrame* frame, bool on);
bool FrameIsFullScreen(const MainFrame* frame);

// Called after the status bar has painted its panes, with a context over the
// bar in its own coordinates; and the rectangle of a pane (empty for a bad
// index), and a repaint of the whole bar.
class Dc;
bool FrameSetStatusBarAfterPaint(MainFrame* frame, std::function<void(Dc& dc)> hook);
Rect16 FrameStatusPaneRect(const MainFrame* frame, int pane);
bool FrameInvalidateStatusBar(MainFrame* frame);

// Files dropped on the frame come to its procedure as DropFiles messages.
void FrameAcceptFiles(MainFrame* frame, bool accept);

// The menu bar and the accelerator table with this number in the resource
// library, for the frame and its children (one pair per frame; loading again
// replaces both); edit, when given, changes the menu's items before the bar
// is built. False when the library has no such menu.
class ResourceLibrary;
struct MenuItem;
bool FrameLoadMenu(MainFrame* frame, const ResourceLibrary& library, std::uint32_t id,
                   const std::function<void(std::vector<MenuItem>&)>& edit = {});
// The program's title on the frame's caption; while a child frame is active
// the caption reads "<title> - <child's title>".
void FrameSetTitle(MainFrame* frame, std::string_view title);

// Whether a menu is open or the menu bar is being walked by the keyboard
// (its entry highlighted): keys then belong to the menu.
bool FrameMenuInUse(const MainFrame* frame);
// The top-level entries of the frame's menu bar (their texts), for tests.
std::vector<std::string> FrameMenuTitles(const MainFrame* frame);
// The entries of one top-level menu as it would open now (after its update
// pass), each text followed by " (grey)" when disabled; for tests.
std::vector<std::string> FrameMenuItems(const MainFrame* frame, std::size_t menuIndex);
// The recent-file list the frame's menu shows in place of its first
// recent-file item (not owned; nullptr: none). Files in the folder that
// `currentFolder` answers show by bare name; menus loaded later show it too.
// False without a menu.
class RecentFileList;
bool FrameSetRecentFiles(MainFrame* frame, const RecentFileList* list, std::function<std::string()> currentFolder);

// The progress control of the status bar over a rectangle of the bar.
bool FrameShowStatusProgress(MainFrame* frame, const Rect16& rect);
void FrameHideStatusProgress(MainFrame* frame);
void FrameSetStatusProgress(MainFrame* frame, int percent);
bool FrameIsStatusProgressShown(const MainFrame* frame);

// A frameless window on top of the others, centred on the screen, showing one
// picture of the resource library; a click runs onClick. Null when the
// picture is missing or unsound.
class SplashScreen;
SplashScreen* SplashCreate(const ResourceLibrary& library, std::uint32_t bitmapId, std::function<void()> onClick);
void SplashDestroy(SplashScreen* splash);
// Takes the window off the screen and keeps the object (safe inside onClick).
void SplashHide(SplashScreen* splash);
// Puts the splash above windows shown after it (where the window system does
// not keep it on top by itself).
void SplashRaise(SplashScreen* splash);
bool SplashIsShown(const SplashScreen* splash);
// Clicks the splash as a user would (tests).
void SplashClick(SplashScreen* splash);
