#pragma once
// The application's main frame: the main tool bar and the status bar, the
// commands that show and hide bars, the status texts of pane 0, and the bar
// layout and window placement kept under "Settings". The product frame
// derives from it and fills the operations left empty here.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/commands.h"
#include "platform/frame_host.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "core/tool_interfaces.h"
#include "platform/resource_table.h"

class CToolPanel;
class HVAppServices;
class ResourceLibrary;

// Commands of the frame.
constexpr std::uint32_t kCmdToggleStatusBar = 32880;
constexpr std::uint32_t kCmdFrameReservedA = 32881;  // handled, does nothing
constexpr std::uint32_t kCmdFrameReservedB = 32882;  // handled, does nothing
constexpr std::uint32_t kCmdFrameReservedC = 32883;  // handled, no update handler
// Application commands on the base tool bar.
constexpr std::uint32_t kCmdMainBarFirst = 32831;
constexpr std::uint32_t kCmdMainBarSecond = 32871;
// Help commands of the class-library range.
constexpr std::uint32_t ID_HELP_INDEX = 57666;
constexpr std::uint32_t ID_HELP_FINDER = 57667;
constexpr std::uint32_t ID_HELP_USING = 57668;
constexpr std::uint32_t ID_CONTEXT_HELP = 57669;
constexpr std::uint32_t ID_HELP = 57670;
constexpr std::uint32_t ID_DEFAULT_HELP = 57671;

// The picture strip of the base tool bar and the size of one picture.
constexpr std::uint32_t kMainToolBarBitmap = rid::bmp::kMainToolBar;
constexpr int kMainToolBarImageWidth = 16;
constexpr int kMainToolBarImageHeight = 15;
// Bars the product frame adds.
constexpr std::uint32_t kToolPaletteBarId = 1234;
constexpr std::uint32_t kToolOptionBarId = rid::dlg::kToolOptions;
constexpr std::uint32_t kToolOptionBarAltTemplate = rid::dlg::kToolOptionBarAlt;
constexpr int kToolObjectSlots = 40;
// Width of the base status bar's one pane before it is doubled.
constexpr int kDefaultPaneWidth = 100;

// The sizes a resizable dialog bar keeps, and what it asks the current tool
// while it is laid out (the tool panel answers its floating size).
struct ResizableBarSizes {
    int dockedWidth = 0;
    int dockedHeight = 0;
    int floatingWidth = 0;
    int floatingHeight = 0;
};
struct BarSize {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const BarSize&, const BarSize&) = default;
};
// The size of a resizable dialog bar for a layout mode (LM_ bits). Floating
// with LM_MRUWIDTH takes the tool's size and keeps it in `sizes`.
BarSize ResizableBarLayout(ResizableBarSizes& sizes, int length, unsigned mode, BarLayoutTool* tool);

class CMainFrame : public CommandTarget {
public:
    // The profile keeps the layout; the library gives pictures and texts;
    // the services (optional) close the splash when a menu opens.
    CMainFrame(CommandRouter* router, const ResourceLibrary* library, Profile* profile,
               HVAppServices* services = nullptr);
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // Makes the window and runs its creation: the bars, then the saved bar
    // layout. A bar that cannot be made leaves no window and answers false.
    bool LoadFrame();
    Hwnd hwnd() const { return FrameHwnd(frame_); }
    // The layer's frame, for the toolkit side (menus, child frames).
    MainFrame* frame() const { return frame_; }

    // Operations the product frame fills; these versions do nothing.
    virtual void SetIndicator(int flags);
    virtual void SetImageIndex(int index);
    virtual void SetMode(int mode);
    virtual void SetModeString(std::string text);
    // The bars of the frame; answer false when one cannot be made.
    virtual bool CreateToolBars();
    virtual bool CreateStatusBar();
    virtual void SelectToolByKind(short kind);

    // Saves the bar layout and "WindowPos", then closes (the close handler, or
    // the window is hidden).
    void OnClose();
    // Applies a saved "WindowPos" (start-up does this once the frame exists).
    bool RestoreWindowPos();

    // Pane 0 of the status bar, repainted at once.
    void ShowStatusString(std::uint32_t id);
    void SetStatusText(const char* text);
    void ClearStatusText();

    // The tool-option bar (bar id kToolOptionBarId) made empty; the product
    // frame calls it from CreateToolBars.
    bool CreateToolOptionBar();
    // Rebuilds the tool-option bar from another dialog template. Nothing
    // happens for bar 0; the template already shown only takes the current
    // tool's caption. The bar keeps its floating state, side and position,
    // and a hidden bar stays hidden.
    void ShowToolPanel(std::uint32_t barId, std::uint32_t templateId);
    std::uint32_t GetToolOptionBar() const { return FrameHasBar(frame_, kToolOptionBarId) ? kToolOptionBarId : 0; }
    std::uint32_t optionBarTemplate() const { return optionBarTemplate_; }
    const ResizableBarSizes& optionBarSizes() const { return optionBarSizes_; }
    // The help id of the current tool (its caption on the option bar); 0 while
    // there is none. The product frame answers it from its tool palette.
    virtual std::uint32_t CurrentToolHelpId() const { return 0; }
    // The current tool object; null while there is none (this frame has no
    // tools, the product frame answers from its tool palette).
    virtual CToolPanel* GetCurrentTool() const { return nullptr; }
    // The option-bar layout flag: 0 while the tool-option bar is built from
    // template 142 and panels show their first docked template, 1 for 626
    // and their second.
    int OptionBarLayout() const { return optionBarLayout_; }
    void SetOptionBarLayout(int layout) { optionBarLayout_ = layout ? 1 : 0; }

    // The status bar's new size: the progress gauge is placed inside it.
    virtual void OnStatusBarSize(int cx, int cy);

    void OnToggleStatusBar();
    // Shows or hides the status bar, keeping the flag the toggle reads.
    void ShowStatusBar(bool show);
    bool statusBarShown() const { return statusBarShown_; }
    int applicationActive() const { return applicationActive_; }

    // What the class library's frame does for help commands (the program's
    // help service) and at the end of a close (ending the program).
    void SetHelpHandler(std::function<void(std::uint32_t id)> handler) { help_ = std::move(handler); }
    void SetCloseHandler(std::function<void()> handler) { close_ = std::move(handler); }
    // Idle work while a dialog box or a menu runs its own loop.
    void SetIdleHandler(std::function<void(int count)> handler) { idle_ = std::move(handler); }
    // Files dropped on the frame, each opened as a document.
    void SetOpenFileHandler(std::function<void(const std::string& path)> handler) { openFile_ = std::move(handler); }

    // The window procedure of the frame.
    std::intptr_t OnMessage(const Msg& msg);
    // The tool-option bar's size for a layout mode; a change of the current
    // tool's orientation is finished at the next turn of the message loop.
    BarSize OptionBarLayoutSize(int length, unsigned mode);
    // The procedure of the panel in the tool-option bar: its controls'
    // notifications go to the frame's commands (a click as the command of
    // the control's id, other notifications as notifications).
    virtual std::intptr_t OnPanelMessage(const Msg& msg);

protected:
    MainFrame* frame_ = nullptr;
    CommandRouter* router_;
    const ResourceLibrary* library_;
    Profile* profile_;
    HVAppServices* services_;

private:
    void BuildCommandMap();

    bool statusBarShown_ = true;
    std::uint32_t optionBarTemplate_ = 0;
    bool optionBarFloating_ = false;
    int optionBarLayout_ = 0;
    ResizableBarSizes optionBarSizes_;
    bool layoutEndPosted_ = false;
    int applicationActive_ = 1;
    std::function<void(std::uint32_t)> help_;
    std::function<void()> close_;
    std::function<void(int)> idle_;
    std::function<void(const std::string&)> openFile_;
};
