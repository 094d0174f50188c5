/*
 * Keeps handlers in a list of entries and carries each request along a chain of targets until one
 * of them answers true. Dispatch, Notify, DoUpdate and HasHandler each fill in a CmdRequest and
 * pass it on to Route, and the kind in it decides which sort of entry may answer. Dispatch sends
 * an Update request first and the Command request only if the item is still enabled. Route asks
 * for the chain anew on every call, so one Dispatch may walk it twice.
 */
#include "platform/commands.h"

#include <utility>

#include "platform/strings.h"

namespace {

constexpr std::uint16_t kAnyCode = 0xFFFF;

}  // namespace

CommandMap& CommandMap::OnRange(std::uint32_t first, std::uint32_t last, CommandHandler handler)
{
    entries_.push_back({CmdRequest::Kind::Command, first, last, 0, std::move(handler), nullptr, nullptr});
    return *this;
}

CommandMap& CommandMap::OnUpdateRange(std::uint32_t first, std::uint32_t last, UpdateHandler handler)
{
    entries_.push_back({CmdRequest::Kind::Update, first, last, 0, nullptr, std::move(handler), nullptr});
    return *this;
}

CommandMap& CommandMap::OnNotify(std::uint32_t id, std::uint16_t code, NotifyHandler handler)
{
    entries_.push_back({CmdRequest::Kind::Notify, id, id, code, nullptr, nullptr, std::move(handler)});
    return *this;
}

bool CommandMap::Handle(const CmdRequest& request) const
{
    // Each continue inside the switch goes on to the next entry, so an entry of another kind for
    // the same id does not hide a later one that fits.
    for (const Entry& e : entries_) {
        if (request.id < e.first || request.id > e.last)
            continue;
        switch (request.kind) {
        case CmdRequest::Kind::Command:
            if (e.kind != CmdRequest::Kind::Command)
                continue;
            // An entry with an empty handler still takes the request and ends the routing here,
            // and a Probe counts it as a handler too.
            if (e.command)
                e.command(request.id);
            return true;
        case CmdRequest::Kind::Probe:
            if (e.kind != CmdRequest::Kind::Command)
                continue;
            return true;
        case CmdRequest::Kind::Update:
            if (e.kind != CmdRequest::Kind::Update || !request.ui)
                continue;
            if (e.update)
                e.update(*request.ui);
            return true;
        case CmdRequest::Kind::Notify:
            // The order of adding decides: an entry with kAnyCode added before one for a single
            // code of the same id takes that code as well.
            if (e.kind != CmdRequest::Kind::Notify || (e.code != kAnyCode && e.code != request.code))
                continue;
            if (e.notify)
                e.notify(request.id, request.code);
            return true;
        }
    }
    return false;
}

bool CommandRouter::Route(const CmdRequest& request) const
{
    if (!chain_)
        return false;
    for (CommandTarget* target : chain_())
        if (target && target->OnCmdMsg(request))
            return true;
    return false;
}

bool CommandRouter::HasHandler(std::uint32_t id) const
{
    CmdRequest probe;
    probe.kind = CmdRequest::Kind::Probe;
    probe.id = id;
    return Route(probe);
}

bool CommandRouter::DoUpdate(CmdUI& ui, bool disableIfNoHandler) const
{
    if (ui.id() == 0)
        return false;
    // Clears the flag an earlier pass may have left, since the test after routing reads it;
    // enabled() itself keeps its old value.
    ui.ResetChanges();
    CmdRequest request;
    request.kind = CmdRequest::Kind::Update;
    request.id = ui.id();
    request.ui = &ui;
    bool handled = Route(request);
    // Reached with the flag unset when no handler called Enable in this pass. Id 57603 is then
    // enabled or disabled by the probe, while 0xF000 and above stay as they were.
    if (disableIfNoHandler && !ui.enableChanged() && ui.id() < kFirstSystemCommand)
        ui.Enable(HasHandler(ui.id()));
    return handled;
}

bool CommandRouter::Dispatch(std::uint32_t id)
{
    // Only what the update handlers say counts here: a command without any
    // handler is not "disabled", it simply finds nobody to run it.
    CmdUI test(id);
    CmdRequest update;
    update.kind = CmdRequest::Kind::Update;
    update.id = id;
    update.ui = &test;
    Route(update);
    if (!test.enabled()) {
        ++dropped_;
        return false;
    }
    CmdRequest command;
    command.kind = CmdRequest::Kind::Command;
    command.id = id;
    return RouteAction(command);
}

// Both hooks run even when no target takes the request. Update and Probe requests go straight to
// Route and do not trigger them.
bool CommandRouter::RouteAction(const CmdRequest& request) const
{
    if (begin_)
        begin_();
    const bool handled = Route(request);
    if (end_)
        end_();
    return handled;
}

bool CommandRouter::Notify(std::uint32_t id, std::uint16_t code)
{
    CmdRequest request;
    request.kind = CmdRequest::Kind::Notify;
    request.id = id;
    request.code = code;
    return RouteAction(request);
}

std::string CommandPrompt(std::uint32_t id)
{
    std::string text = LoadResString(id);
    // Without a newline find gives npos, and substr then takes the whole text as the prompt.
    return text.substr(0, text.find('\n'));
}

std::string CommandTip(std::uint32_t id)
{
    std::string text = LoadResString(id);
    auto at = text.find('\n');
    return at == std::string::npos ? std::string() : text.substr(at + 1);
}
