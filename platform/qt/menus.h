#pragma once
// Menu bars, popup menus and accelerator tables over Qt, driven by command ids.
//
// Every item carries its command id. Before a popup opens, each item is
// updated through the router (enable, check, text; items without a handler are
// disabled). A chosen item is dispatched through the router after the menu has
// closed, as the classic menu loop posted its command. Entering the menu bar
// sends InitMenu to the owner window once per menu session.

#include <QObject>
#include <QMenuBar>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/commands.h"
#include "platform/menu_items.h"
#include "platform/messages.h"
#include "platform/recent_files.h"

class QAction;
class QMenu;

// The Window menu's entries of the document windows: the first nine windows
// by number, then the command that offers them all.
constexpr std::uint32_t kCmdFirstMdiChild = 0xFF00;
constexpr std::uint32_t kCmdMoreWindows = 0xFF09;
// The Window menu lists this many windows, then More Windows...
constexpr int kMdiListedWindows = 9;
class QMenuBar;
class QWidget;

class MenuBar : public QObject {
    Q_OBJECT
public:
    // `owner` receives InitMenu (and Command messages when there is no router).
    MenuBar(Hwnd owner, CommandRouter* router);
    ~MenuBar() override;

    // The bar; the frame takes it over (QMainWindow::setMenuBar) or shows it.
    QMenuBar* bar() const { return bar_; }
    // Replaces the whole bar (the menu of another document kind).
    void Build(const std::vector<MenuItem>& items);

    QAction* FindAction(std::uint32_t id) const;
    // Check mark of an item anywhere on the bar; false when there is no such item.
    bool CheckItem(std::uint32_t id, bool checked);
    bool EnableItem(std::uint32_t id, bool enabled);
    // Replaces the item with this id by the given entries (plug-in placeholders);
    // an empty list removes it. False when there is no such item.
    bool ReplaceItem(std::uint32_t id, const std::vector<MenuItem>& entries);

    // The recent-file list shown in place of its first command id's item; the
    // folder function gives the current folder, whose files show by bare name.
    void SetRecentFiles(const RecentFileList* list, std::function<std::string()> currentFolder = {});

    // The update pass run before `menu` opens (public for tests and for the
    // frames that open menus themselves).
    void UpdateMenu(QMenu* menu);

    // Told the id of the item under the pointer (for the status prompt), and 0
    // when the menu session ends.
    void SetPromptHandler(std::function<void(std::uint32_t id)> handler) { prompt_ = std::move(handler); }

    // Command ids dispatched so far through this bar (tests).
    int commandsSent() const { return commandsSent_; }

    // The document windows the Window menu lists below its own items (the
    // menu that holds the cascade command): their titles in order, and which
    // one is active.
    struct WindowListEntry {
        std::string title;
        bool active = false;
    };
    void SetWindowList(std::function<std::vector<WindowListEntry>()> list) { windowList_ = std::move(list); }

private:
    void AddItems(QMenu* menu, const std::vector<MenuItem>& items);
    QAction* MakeAction(QObject* parent, const MenuItem& item);
    void Trigger(std::uint32_t id);
    void PopupShown(QMenu* menu, bool topLevel);
    void PopupHidden();
    void RefreshRecentFiles(QMenu* menu);
    void RefreshWindowList(QMenu* menu);

    Hwnd owner_;
    CommandRouter* router_;
    // Guarded: the frame that takes the bar over may delete it first.
    QPointer<QMenuBar> bar_;
    const RecentFileList* recent_ = nullptr;
    std::function<std::string()> currentFolder_;
    std::function<void(std::uint32_t)> prompt_;
    QString recentPlaceholderText_;
    std::function<std::vector<WindowListEntry>()> windowList_;
    bool menuActive_ = false;
    int commandsSent_ = 0;
};

// The property naming a child control's id (set by the control factory).
constexpr const char* kControlIdProperty = "controlId";
// Set (true) on the controls that the bar update disables when no handler
// answers their id: push buttons and the check boxes and radio buttons that
// do not check themselves. Edits, lists, sliders, up-down arrows and
// self-checking buttons work without one, as in the classic dialog bars.
constexpr const char* kNeedsHandlerProperty = "needsHandler";

// The idle update of a bar panel's controls: every descendant widget with a
// control id is updated through the router (enabled, check of check boxes,
// radio and toggle buttons with 2 as partly checked, text of buttons and labels);
// with disableIfNoHandler those marked kNeedsHandlerProperty are disabled
// while no handler answers their id.
void UpdateDialogControls(QWidget* panel, const CommandRouter& router, bool disableIfNoHandler);

// Shows a popup menu at a global point and runs it modally. Answers the chosen
// command id (0 when dismissed); with dispatch, also sends it through the router.
std::uint32_t TrackPopupMenu(const MenuItem& popup, const QPoint& global, CommandRouter* router,
                             bool dispatch);

// An accelerator table active for a window and its children: matching keys are
// eaten and their commands dispatched through the router at once (or sent to the
// owner as Command messages with code 1 when there is no router). Keys typed
// into an in-place edit window (platform/edit_window.h) stay the edit's. While
// a long operation pumps (PumpScopeOpen), matching keys are eaten and start
// nothing.
class AcceleratorTable {
public:
    AcceleratorTable(Hwnd owner, std::vector<AccelEntry> entries, CommandRouter* router);
    ~AcceleratorTable();
    AcceleratorTable(const AcceleratorTable&) = delete;
    AcceleratorTable& operator=(const AcceleratorTable&) = delete;

    // The command a key message stands for (KeyDown/SysKeyDown for virtual keys,
    // Char/SysChar for characters).
    std::optional<std::uint32_t> Match(const Msg& msg) const;

private:
    Hwnd owner_;
    std::vector<AccelEntry> entries_;
    CommandRouter* router_;
    int token_ = 0;
};

// Accelerator code of Command messages sent for accelerators.
constexpr std::uint16_t kAcceleratorCode = 1;
