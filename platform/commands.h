#pragma once
// Command ids, command maps, routing and command-update objects.
//
// A command (menu item, accelerator, tool-bar button) is first tested through
// its update handlers and dropped when they disable it; then it is offered to
// the targets of the routing chain in order (active view, its document, the
// child frame, the main frame, the application) until one handles it. Items
// that no target has a handler for are shown disabled; an empty handler is
// enough to keep an item enabled.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Command ids of the class-library range the program shares.
constexpr std::uint32_t ID_FILE_NEW = 57600;
constexpr std::uint32_t ID_FILE_OPEN = 57601;
constexpr std::uint32_t ID_FILE_CLOSE = 57602;
constexpr std::uint32_t ID_FILE_SAVE = 57603;
constexpr std::uint32_t ID_FILE_SAVE_AS = 57604;
constexpr std::uint32_t ID_FILE_PAGE_SETUP = 57605;
constexpr std::uint32_t ID_FILE_PRINT_SETUP = 57606;
constexpr std::uint32_t ID_FILE_PRINT = 57607;
constexpr std::uint32_t ID_FILE_MRU_FILE1 = 57616;
constexpr std::uint32_t ID_APP_ABOUT = 57664;
constexpr std::uint32_t ID_APP_EXIT = 57665;
// Ids from here on are system commands, never disabled for want of a handler.
constexpr std::uint32_t kFirstSystemCommand = 0xF000;

// The status-bar prompt and the tool tip of a command come from the text with
// the command's number, written "prompt\ntip"; either part may be missing.
std::string CommandPrompt(std::uint32_t id);
std::string CommandTip(std::uint32_t id);

// The state an update handler sets for one command. What it leaves alone keeps
// the item's current state.
class CmdUI {
public:
    explicit CmdUI(std::uint32_t id) : id_(id) {}

    std::uint32_t id() const { return id_; }
    void Enable(bool on = true)
    {
        enabled_ = on;
        enableChanged_ = true;
    }
    // 0 unchecked, 1 checked, 2 indeterminate.
    void SetCheck(int check = 1) { check_ = check; }
    void SetText(std::string text) { text_ = std::move(text); }

    bool enabled() const { return enabled_; }
    bool enableChanged() const { return enableChanged_; }
    std::optional<int> check() const { return check_; }
    const std::optional<std::string>& text() const { return text_; }
    // Starts a new update pass on the same object.
    void ResetChanges()
    {
        enableChanged_ = false;
        check_.reset();
        text_.reset();
    }

private:
    std::uint32_t id_;
    bool enabled_ = true;
    bool enableChanged_ = false;
    std::optional<int> check_;
    std::optional<std::string> text_;
};

using CommandHandler = std::function<void(std::uint32_t id)>;
using UpdateHandler = std::function<void(CmdUI& ui)>;
using NotifyHandler = std::function<void(std::uint32_t id, std::uint16_t code)>;

// What is asked of a target: run a command, update its state, handle a control
// notification, or only tell whether it has a command handler.
struct CmdRequest {
    enum class Kind { Command, Update, Notify, Probe };
    Kind kind = Kind::Command;
    std::uint32_t id = 0;
    std::uint16_t code = 0;
    CmdUI* ui = nullptr;
};

// Handlers of one class, by id or id range. The first entry that matches wins.
class CommandMap {
public:
    CommandMap& On(std::uint32_t id, CommandHandler handler) { return OnRange(id, id, std::move(handler)); }
    CommandMap& OnRange(std::uint32_t first, std::uint32_t last, CommandHandler handler);
    CommandMap& OnUpdate(std::uint32_t id, UpdateHandler handler) { return OnUpdateRange(id, id, std::move(handler)); }
    CommandMap& OnUpdateRange(std::uint32_t first, std::uint32_t last, UpdateHandler handler);
    // A control notification (id, code); code 0xFFFF takes every code.
    CommandMap& OnNotify(std::uint32_t id, std::uint16_t code, NotifyHandler handler);

    // Answers true when an entry took the request.
    bool Handle(const CmdRequest& request) const;

private:
    struct Entry {
        CmdRequest::Kind kind;
        std::uint32_t first;
        std::uint32_t last;
        std::uint16_t code;
        CommandHandler command;
        UpdateHandler update;
        NotifyHandler notify;
    };
    std::vector<Entry> entries_;
};

// Something that takes part in routing. Classes override OnCmdMsg to offer the
// request to others first or to pre-empt some ids, and call the base for their map.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    virtual bool OnCmdMsg(const CmdRequest& request) { return map_.Handle(request); }
    CommandMap& commands() { return map_; }

private:
    CommandMap map_;
};

class CommandRouter {
public:
    // The targets in routing order, asked afresh for every command (the active
    // view and frame change).
    using Chain = std::function<std::vector<CommandTarget*>()>;
    void SetChain(Chain chain) { chain_ = std::move(chain); }
    // Called before and after each command and notification is routed to
    // its targets (the program marks each as one action of the user).
    void SetActionHooks(std::function<void()> begin, std::function<void()> end)
    {
        begin_ = std::move(begin);
        end_ = std::move(end);
    }

    // Menu, accelerator and tool-bar commands: the update test first, dropped when
    // disabled; then routed. Answers true when a target ran it.
    bool Dispatch(std::uint32_t id);
    // Control notifications: routed without an update test.
    bool Notify(std::uint32_t id, std::uint16_t code);
    // Asks the update handlers. With disableIfNoHandler (menus, tool bars, bar
    // controls), an item whose handlers did not set its enabled state is enabled
    // exactly when some target has a command handler for it. Answers true when an
    // update handler ran.
    bool DoUpdate(CmdUI& ui, bool disableIfNoHandler) const;
    // True when some target has a command handler.
    bool HasHandler(std::uint32_t id) const;

    // Commands dropped because they were disabled (for tests and diagnostics).
    int droppedCount() const { return dropped_; }

private:
    bool Route(const CmdRequest& request) const;

    bool RouteAction(const CmdRequest& request) const;

    Chain chain_;
    std::function<void()> begin_;
    std::function<void()> end_;
    int dropped_ = 0;
};
