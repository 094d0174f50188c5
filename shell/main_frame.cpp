/*
 * Runs the main window as a thin layer over a frame handle that LoadFrame creates and the
 * destructor releases. Messages arrive at OnMessage, which passes commands to the router, hands
 * other events to handlers set by the owner, and leaves the rest to default processing. Laying out
 * the option bar may start an orientation change in the current tool; a posted message then
 * finishes it outside the layout. Bar state is loaded once the bars exist and saved on close,
 * before the close handler runs.
 */
#include "platform/resource_table.h"
#include "shell/main_frame.h"

#include <array>
#include <span>

#include "paint/tool_panel.h"
#include "platform/dialog_box.h"
#include "platform/qt/mdi_arrange.h"
#include "platform/qt/menus.h"
#include "platform/resource_library.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "shell/clipboard_owner.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "services/app_services.h"
namespace {

// The base tool bar: pictures in this order, 0 for a gap.
constexpr std::array<std::uint32_t, 10> kMainToolBarButtons = {
    kCmdMainBarFirst, ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_FILE_PRINT, 0, kCmdMainBarSecond, 0, ID_HELP_INDEX,
};

// What "clear" shows: one blank keeps the pane's height and look.
constexpr const char* kClearedStatusText = " ";

// Posted to the frame to finish a change of the current tool's orientation.
constexpr std::uint32_t kMsgEndToolLayout = rid::str::kFileEndsEarly;

}  // namespace

// Docked modes are tested first, so the floating sizes matter only when neither dock bit is set.
// With docked sizes 200 by 30, a horizontal stretch gives {kLayoutStretch, 30}, a vertical stretch
// gives {200, kLayoutStretch}, and no stretch gives {200, 30}. A null tool is accepted: the stored
// sizes are then used as they stand.
BarSize ResizableBarLayout(ResizableBarSizes& sizes, int /*length*/, unsigned mode, BarLayoutTool* tool)
{
    if (mode & (LM_HORZDOCK | LM_VERTDOCK)) {
        if (tool)
            tool->BeginLayoutChange(0);
        // Only the axis the bar runs along is stretched; the other keeps the template's size.
        if ((mode & LM_STRETCH) && (mode & LM_HORZ))
            return {kLayoutStretch, sizes.dockedHeight};
        return {sizes.dockedWidth, (mode & LM_STRETCH) ? kLayoutStretch : sizes.dockedHeight};
    }
    // The tool is switched to its floating layout before it is measured, and the result is stored,
    // so a later floating call without LM_MRUWIDTH returns the same size.
    if ((mode & LM_MRUWIDTH) && tool) {
        tool->BeginLayoutChange(1);
        sizes.floatingWidth = tool->GetWidth();
        sizes.floatingHeight = tool->GetHeight();
    }
    return {sizes.floatingWidth, sizes.floatingHeight};
}

CMainFrame::CMainFrame(CommandRouter* router, const ResourceLibrary* library, Profile* profile,
                       HVAppServices* services)
    : router_(router), library_(library), profile_(profile), services_(services)
{
    BuildCommandMap();
}

CMainFrame::~CMainFrame() { FrameDestroy(frame_); }

// Called from the constructor, while frame_ is still null. The handlers therefore capture this and
// read frame_ when they run, and those for the document windows test it first.
void CMainFrame::BuildCommandMap()
{
    CommandMap& map = commands();
    map.On(kCmdToggleStatusBar, [this](std::uint32_t) { OnToggleStatusBar(); });
    map.OnUpdate(kCmdToggleStatusBar,
                 [this](CmdUI& ui) { ui.SetCheck(FrameIsBarVisible(frame_, AFX_IDW_STATUS_BAR) ? 1 : 0); });
    // The Window menu's arrangement of the document windows.
    map.OnRange(kCmdWindowArrange, kCmdWindowTileVert, [this](std::uint32_t id) {
        if (frame_)
            MdiWindowCommand(*frame_, id);
    });
    map.OnUpdateRange(kCmdWindowArrange, kCmdWindowTileVert,
                      [this](CmdUI& ui) { ui.Enable(frame_ && MdiWindowCommandEnabled(*frame_)); });
    // The Window menu's list of the document windows.
    map.OnRange(kCmdFirstMdiChild, kCmdMoreWindows, [this](std::uint32_t id) {
        if (frame_)
            (void)MdiWindowListCommand(*frame_, id);
    });
    map.OnUpdateRange(kCmdFirstMdiChild, kCmdMoreWindows,
                      [this](CmdUI& ui) { ui.Enable(frame_ && MdiWindowCommandEnabled(*frame_)); });
    map.OnRange(kCmdFrameReservedA, kCmdFrameReservedB, [](std::uint32_t) {});
    map.OnUpdateRange(kCmdFrameReservedA, kCmdFrameReservedB, [](CmdUI&) {});
    map.On(kCmdFrameReservedC, [](std::uint32_t) {});
    for (std::uint32_t id : {ID_HELP_INDEX, ID_HELP_USING, ID_HELP, ID_CONTEXT_HELP, ID_HELP_FINDER, ID_DEFAULT_HELP}) {
        // The finder and the default help share one handler: both open the finder.
        const std::uint32_t target = (id == ID_DEFAULT_HELP) ? ID_HELP_FINDER : id;
        // The target is captured by value because the loop variable is gone by the time the
        // command arrives. The handler is looked up at the call, so it may be set after
        // construction.
        map.On(id, [this, target](std::uint32_t) {
            if (help_)
                help_(target);
        });
    }
}

bool CMainFrame::LoadFrame()
{
    // A second call keeps the existing window and its bars.
    if (frame_)
        return true;
    frame_ = FrameCreate([this](const Msg& msg) { return OnMessage(msg); }, router_);
    if (!frame_)
        return false;
    // Both calls are virtual and need frame_ set. They run here rather than in the constructor,
    // where a derived class's versions would not be reached.
    if (!CreateToolBars() || !CreateStatusBar()) {
        FrameDestroy(frame_);
        // Clearing the pointer keeps the destructor from destroying the frame twice and lets a
        // later LoadFrame start afresh.
        frame_ = nullptr;
        return false;
    }
    if (profile_) {
        FrameLoadBarState(frame_, *profile_);
        // The loaded state may have hidden or shown the bar, so the flag is taken from the frame;
        // otherwise the next toggle could ask for the state the bar already has.
        statusBarShown_ = FrameIsBarVisible(frame_, AFX_IDW_STATUS_BAR);
    }
    return true;
}

void CMainFrame::SetIndicator(int) {}
void CMainFrame::SetImageIndex(int) {}
void CMainFrame::SetMode(int) {}
void CMainFrame::SetModeString(std::string) {}
void CMainFrame::SelectToolByKind(short) {}

bool CMainFrame::CreateToolBars()
{
    if (!library_)
        return false;
    std::span<const std::byte> strip;
    if (library_->bitmapDib(kMainToolBarBitmap, strip) != kStatusOk)
        return false;
    return FrameAddToolBar(frame_, AFX_IDW_TOOLBAR, "Standard", strip, kMainToolBarImageWidth,
                           kMainToolBarImageHeight, kMainToolBarButtons);
}

bool CMainFrame::CreateStatusBar()
{
    // One pane with id 0, 100 * 2 = 200 wide.
    const FramePane pane{0, kDefaultPaneWidth * 2, true};
    if (!FrameCreateStatusBar(frame_, std::span<const FramePane>(&pane, 1)))
        return false;
    // The hook goes through the virtual OnStatusBarSize, so a derived frame can place more than
    // the gauge.
    FrameSetStatusBarResizeHook(frame_, [this](int cx, int cy) { OnStatusBarSize(cx, cy); });
    if (!statusBarShown_)
        OnToggleStatusBar();
    return true;
}

bool CMainFrame::CreateToolOptionBar()
{
    if (!FrameAddDialogBar(frame_, kToolOptionBarId, ""))
        return false;
    return FrameSetDialogBarLayoutHook(frame_, kToolOptionBarId, [this](int length, unsigned mode) {
        const BarSize size = OptionBarLayoutSize(length, mode);
        return FrameBarSize{size.cx, size.cy};
    });
}

BarSize CMainFrame::OptionBarLayoutSize(int length, unsigned mode)
{
    CToolPanel* tool = GetCurrentTool();
    const BarSize size = ResizableBarLayout(optionBarSizes_, length, mode, tool);
    // The layout call above may have begun a change, so the pending state is asked only
    // afterwards. Several layouts can run before the message is handled; the flag keeps them to
    // one posted message.
    if (tool && tool->LayoutChangePending() && !layoutEndPosted_) {
        // The panel is rebuilt for its new orientation once the bar has
        // finished laying itself out, not from inside the layout.
        Msg end = MakeMsg(MsgKind::User, kMsgEndToolLayout);
        // A post that fails leaves the flag false, so the next layout with a change pending tries
        // again.
        layoutEndPosted_ = PostMsg(hwnd(), end);
    }
    return size;
}

void CMainFrame::ShowToolPanel(std::uint32_t barId, std::uint32_t templateId)
{
    if (barId == 0 || !library_ || !FrameHasBar(frame_, barId))
        return;
    if (templateId == optionBarTemplate_) {
        // Tools that share a template keep the bar as it is, but the caption
        // must still name the tool now current, not the one before it.
        if (const std::uint32_t help = CurrentToolHelpId(); help != 0)
            FrameSetBarCaption(frame_, barId, LoadResString(help));
        return;
    }
    // Visibility is read before the new panel goes in, because it decides further down whether the
    // bar must be hidden again.
    const bool visible = FrameIsBarVisible(frame_, barId);
    const bool previousFloating = optionBarFloating_;
    optionBarFloating_ = FrameIsBarFloating(frame_, barId);
    Hwnd panel = kNoWindow;
    const bool made = CreateDialogFromLibrary(*library_, templateId, hwnd(),
                                              [this](const Msg& msg) { return OnPanelMessage(msg); },
                                              panel) == kStatusOk;
    if (made) {
        // The bar docks at the size of the template it shows.
        const Rect16 size = GetClientRect(panel);
        optionBarSizes_.dockedWidth = size.right - size.left;
        optionBarSizes_.dockedHeight = size.bottom - size.top;
        // Only the first panel seeds the floating size. Later templates leave it alone, so a size
        // measured from a floating tool survives a change of tool.
        if (optionBarSizes_.floatingWidth == 0) {
            optionBarSizes_.floatingWidth = optionBarSizes_.dockedWidth;
            optionBarSizes_.floatingHeight = optionBarSizes_.dockedHeight;
        }
    }
    // A panel the bar did not accept still belongs to this function and is destroyed here. The
    // template id stays unchanged on this path, so asking for the same template again makes a new
    // attempt.
    if (!made || !FrameSetDialogBarPanel(frame_, barId, panel)) {
        if (panel != kNoWindow)
            DestroyWindow(panel);
        optionBarFloating_ = previousFloating;
        return;
    }
    if (const std::uint32_t help = CurrentToolHelpId(); help != 0)
        FrameSetBarCaption(frame_, barId, LoadResString(help));
    if (!visible) {
        FrameShowBar(frame_, barId, false);
        optionBarFloating_ = previousFloating;
    }
    // Recorded only after success, since the early return for a matching template relies on that
    // panel really being in the bar.
    optionBarTemplate_ = templateId;
    FrameRecalcLayout(frame_);
}

void CMainFrame::OnStatusBarSize(int cx, int cy)
{
    ProgressLayoutGauge(AFX_IDW_STATUS_BAR, Rect16{0, 0, static_cast<std::int16_t>(cx), static_cast<std::int16_t>(cy)});
}

void CMainFrame::OnToggleStatusBar()
{
    statusBarShown_ = !statusBarShown_;
    FrameShowBar(frame_, AFX_IDW_STATUS_BAR, statusBarShown_);
    FrameRecalcLayout(frame_);
}

void CMainFrame::ShowStatusBar(bool show)
{
    statusBarShown_ = show;
    FrameShowBar(frame_, AFX_IDW_STATUS_BAR, show);
}

void CMainFrame::OnClose()
{
    // The batch ends with this block, so its scope is closed before the close handler, which may
    // end the program, is called.
    if (frame_ && profile_) {
        ProfileBatch batch(*profile_);
        FrameSaveBarState(frame_, *profile_);
        FrameSavePlacement(frame_, *profile_);
    }
    if (close_)
        close_();
    else
        ShowWindow(hwnd(), SW_HIDE);
}

bool CMainFrame::RestoreWindowPos() { return profile_ && FrameRestorePlacement(frame_, *profile_); }

void CMainFrame::ShowStatusString(std::uint32_t id)
{
    std::string text = LoadResString(id);
    // Only the part before the first line break is shown: "Opens a file\nOpen" becomes "Opens a
    // file". Text without a break is shown whole.
    if (auto cut = text.find('\n'); cut != std::string::npos)
        text.resize(cut);
    SetStatusText(text.c_str());
}

// A null text is shown as an empty one.
void CMainFrame::SetStatusText(const char* text) { FrameSetStatusText(frame_, 0, text ? text : "", true); }

void CMainFrame::ClearStatusText() { SetStatusText(kClearedStatusText); }

std::intptr_t CMainFrame::OnPanelMessage(const Msg& msg)
{
    // Without a router, commands fall through to default processing like other messages. With one,
    // the answer is 0 whether or not a handler took the command.
    if (msg.kind == MsgKind::Command && router_) {
        if (msg.code == BN_CLICKED)
            router_->Dispatch(msg.id);
        else
            router_->Notify(msg.id, msg.code);
        return 0;
    }
    return DefWindowProc(msg);
}

std::intptr_t CMainFrame::OnMessage(const Msg& msg)
{
    switch (msg.kind) {
    case MsgKind::Close:
        OnClose();
        return 0;
    case MsgKind::DropFiles:
        if (openFile_ && msg.files) {
            SetForegroundWindow(hwnd());
            for (const std::string& path : *msg.files)
                openFile_(path);
        }
        return 0;
    case MsgKind::Command:
        // Only commands with no notification code and no sending control are dispatched here. One
        // that the router does not handle goes to default processing, as do control notifications.
        if (router_ && msg.code == 0 && msg.control == kNoWindow)
            return router_->Dispatch(msg.id) ? 0 : DefWindowProc(msg);
        break;
    case MsgKind::InitMenu:
        DefWindowProc(msg);
        // An open menu must never lie under the splash window.
        if (services_)
            services_->CloseSplash(1);
        return 0;
    case MsgKind::EnterIdle:
        // Idle work is limited to dialog box and menu loops; other idle messages are answered with
        // 0 and nothing is run.
        if ((msg.value == static_cast<std::int32_t>(MSGF_DIALOGBOX) || msg.value == static_cast<std::int32_t>(MSGF_MENU)) && idle_)
            idle_(0);
        return 0;
    case MsgKind::DestroyClipboard:
        // Someone else owns the clipboard now: the image copy kept for it can go.
        ReleaseClipboardScratch();
        return 0;
    case MsgKind::ActivateApp:
        // The state is only noted here; default processing still sees the message.
        applicationActive_ = msg.value;
        break;
    case MsgKind::User:
        if (msg.id == kMsgEndToolLayout) {
            // Cleared before the tool finishes, so a layout set off by EndLayoutChange can post
            // again. The tool is fetched anew because the current one may have changed, or gone,
            // since the message was posted.
            layoutEndPosted_ = false;
            if (CToolPanel* tool = GetCurrentTool())
                tool->EndLayoutChange();
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProc(msg);
}
