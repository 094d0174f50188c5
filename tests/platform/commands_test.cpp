/*
 * Checks how commands, updates and notifications travel along a chain of targets. A command first
 * gets an update test; if that disables it, it is counted as dropped and no handler runs,
 * otherwise the targets are asked in order until one takes it. Notifications skip the test, and
 * the action hooks enclose the handling but not the test. The stages of a test write "name:id"
 * into one shared log, which therefore proves both the order and the target. The closing test
 * covers the prompt and tip cut from a command's string.
 */
#include "platform/commands.h"
#include "platform/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commands_test {

namespace {

// A target that logs which stage ran a command.
struct Stage : CommandTarget {
    Stage(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    // The handler keeps a pointer to this stage, so a stage must not be copied, moved or destroyed
    // while its handler can still be called.
    CommandHandler Log()
    {
        return [this](std::uint32_t id) { log.push_back(name + ":" + std::to_string(id)); };
    }
    std::string name;
    std::vector<std::string>& log;
};

class RouterTest : public ::testing::Test {
protected:
    RouterTest()
    {
        // The order of this list is the routing priority, from view down to app. It is supplied by
        // a function that points into the fixture, so the fixture must outlive the router's use of
        // it.
        router.SetChain([this] { return std::vector<CommandTarget*>{&view, &document, &child, &frame, &app}; });
    }
    std::vector<std::string> log;
    Stage view{"view", log};
    Stage document{"document", log};
    Stage child{"child", log};
    Stage frame{"frame", log};
    Stage app{"app", log};
    // Declared last, so it is destroyed first, before the stages its chain points to.
    CommandRouter router;
};

TEST_F(RouterTest, FirstTargetInTheChainWithAHandlerRunsTheCommand)
{
    app.commands().On(100, app.Log());
    frame.commands().On(100, frame.Log());
    // 205 falls into this range and also has an exact handler in app. Position in the chain
    // outweighs exactness, so document runs it.
    document.commands().OnRange(200, 210, document.Log());
    app.commands().On(205, app.Log());
    EXPECT_TRUE(router.Dispatch(100));
    EXPECT_TRUE(router.Dispatch(205));
    EXPECT_FALSE(router.Dispatch(300)) << "nobody handles it";
    EXPECT_EQ(log, (std::vector<std::string>{"frame:100", "document:205"}));
    EXPECT_EQ(router.droppedCount(), 0) << "no handler is not the same as disabled";
}

TEST_F(RouterTest, DisabledCommandIsDroppedBeforeRouting)
{
    bool enabled = false;
    frame.commands().On(100, frame.Log());
    // The update handler sits in app, behind the frame that would run the command, and still stops
    // it. It captures enabled by reference, so the second Dispatch sees the new state.
    app.commands().OnUpdate(100, [&](CmdUI& ui) { ui.Enable(enabled); });
    EXPECT_FALSE(router.Dispatch(100));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(router.droppedCount(), 1);
    enabled = true;
    EXPECT_TRUE(router.Dispatch(100));
    EXPECT_EQ(log, (std::vector<std::string>{"frame:100"}));
}

TEST_F(RouterTest, FirstUpdateHandlerInTheChainDecides)
{
    // The view comes first, so its Enable(true) settles the matter and the frame's Enable(false)
    // has no effect.
    view.commands().OnUpdate(100, [](CmdUI& ui) { ui.Enable(true); });
    frame.commands().OnUpdate(100, [](CmdUI& ui) { ui.Enable(false); });
    frame.commands().On(100, frame.Log());
    EXPECT_TRUE(router.Dispatch(100));
}

TEST_F(RouterTest, ItemsWithoutHandlerAreDisabledEmptyHandlerKeepsThemEnabled)
{
    app.commands().On(32996, nullptr);  // an empty handler
    frame.commands().OnUpdate(500, [](CmdUI& ui) { ui.SetCheck(1); });  // no Enable call
    frame.commands().On(500, nullptr);
    frame.commands().OnUpdate(600, [](CmdUI& ui) { ui.SetCheck(1); });
    struct Case {
        std::uint32_t id;
        bool autoDisable;
        bool enabled;
    } cases[] = {
        {32996, true, true},
        {33000, true, false},
        {33000, false, true},  // without auto-disable nothing changes
        {500, true, true},     // handler exists; update set only the check
        {600, true, false},    // update handler but no command handler
        {0xF060, true, true},  // system commands are never auto-disabled
    };
    // Auto-disable looks for a command handler, and an update handler does not count as one: 600
    // ends disabled, while 500 stays enabled through its empty handler.
    for (auto& c : cases) {
        CmdUI ui(c.id);
        router.DoUpdate(ui, c.autoDisable);
        EXPECT_EQ(ui.enabled(), c.enabled) << c.id << " auto " << c.autoDisable;
    }
    CmdUI ui(500);
    EXPECT_TRUE(router.DoUpdate(ui, true));
    EXPECT_EQ(ui.check(), 1);
}

TEST_F(RouterTest, ExplicitDisableWinsOverAHandler)
{
    frame.commands().On(700, frame.Log());
    // Auto-disable finds a handler for 700 and would leave the item enabled, but it does not undo
    // a state the update handler chose itself.
    frame.commands().OnUpdate(700, [](CmdUI& ui) {
        ui.Enable(false);
        ui.SetText("Undo Brush");
    });
    CmdUI ui(700);
    router.DoUpdate(ui, true);
    EXPECT_FALSE(ui.enabled());
    EXPECT_EQ(ui.text(), "Undo Brush");
}

// A document that finishes the current tool before anything is routed, and
// takes a range of plug-in ids first.
struct Document : Stage {
    using Stage::Stage;
    // The tool is finished for each command that arrives here, even one that a later target runs,
    // as 57601 shows. Update requests arrive here as well and must not finish it, hence the test
    // of the kind.
    bool OnCmdMsg(const CmdRequest& r) override
    {
        if (r.kind == CmdRequest::Kind::Command)
            log.push_back("finish tool");
        // The upper bound is exclusive, so 40000 to 40099 are taken. Everything else goes on to
        // the base class, which looks up the registered handlers.
        if (r.id >= 40000 && r.id < 40100 && r.kind == CmdRequest::Kind::Command) {
            log.push_back("plug-in " + std::to_string(r.id));
            return true;
        }
        return Stage::OnCmdMsg(r);
    }
};

TEST(RouterOverrideTest, OverriddenTargetsPreemptAndDelegate)
{
    std::vector<std::string> log;
    Stage view("view", log);
    Document doc("document", log);
    Stage app("app", log);
    app.commands().On(57601, app.Log());
    CommandRouter router;
    router.SetChain([&] { return std::vector<CommandTarget*>{&view, &doc, &app}; });
    // No handler is registered for 40007, yet it must reach the document. The update test inside
    // Dispatch therefore may not treat a missing handler as disabled.
    EXPECT_TRUE(router.Dispatch(40007));
    EXPECT_TRUE(router.Dispatch(57601));
    EXPECT_EQ(log, (std::vector<std::string>{"finish tool", "plug-in 40007", "finish tool", "app:57601"}));
}

TEST_F(RouterTest, NotificationsMatchIdAndCodeWithoutUpdateTest)
{
    std::vector<std::pair<std::uint32_t, std::uint16_t>> got;
    frame.commands().OnNotify(1125, 1, [&](std::uint32_t id, std::uint16_t code) { got.push_back({id, code}); });
    // 0xFFFF acts as a wildcard: code 0 gets through for 1415, while 1125, registered for code 1,
    // refuses code 8.
    frame.commands().OnNotify(1415, 0xFFFF, [&](std::uint32_t id, std::uint16_t code) { got.push_back({id, code}); });
    frame.commands().OnUpdate(1125, [](CmdUI& ui) { ui.Enable(false); });
    EXPECT_TRUE(router.Notify(1125, 1));
    EXPECT_FALSE(router.Notify(1125, 8));
    EXPECT_TRUE(router.Notify(1415, 0));
    EXPECT_FALSE(router.Dispatch(1125)) << "not a command handler";
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{1125, 1}, {1415, 0}}));
}

// Each command and notification routed runs between the action hooks, the
// update test before it outside them; a command dropped as disabled runs
// none. A command that routes another nests inside it.
TEST_F(RouterTest, CommandsAndNotificationsRunBetweenTheActionHooks)
{
    router.SetActionHooks([this] { log.push_back("begin"); }, [this] { log.push_back("end"); });
    bool enabled = true;
    frame.commands().On(100, frame.Log());
    frame.commands().OnUpdate(100, [&](CmdUI& ui) {
        log.push_back("update");
        ui.Enable(enabled);
    });
    // Dispatching from inside a handler nests: the log shows two begins before the first end, so
    // hooks have to cope with depth. 101 has no update handler, which is why no "update" precedes
    // the outer begin.
    frame.commands().On(101, [this](std::uint32_t) { router.Dispatch(100); });
    frame.commands().OnNotify(1125, 1, [this](std::uint32_t, std::uint16_t) { log.push_back("notified"); });
    EXPECT_TRUE(router.Dispatch(100));
    EXPECT_EQ(log, (std::vector<std::string>{"update", "begin", "frame:100", "end"}));
    log.clear();
    EXPECT_TRUE(router.Notify(1125, 1));
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "notified", "end"}));
    log.clear();
    EXPECT_TRUE(router.Dispatch(101));
    EXPECT_EQ(log, (std::vector<std::string>{"begin", "update", "begin", "frame:100", "end", "end"}));
    log.clear();
    enabled = false;
    EXPECT_FALSE(router.Dispatch(100));
    EXPECT_EQ(log, (std::vector<std::string>{"update"}));
}

TEST(RouterEmptyTest, WithoutChainNothingRuns)
{
    CommandRouter router;
    EXPECT_FALSE(router.Dispatch(1));
    CmdUI ui(1);
    // With no chain there is no handler to find, so auto-disable turns the item off.
    router.DoUpdate(ui, true);
    EXPECT_FALSE(ui.enabled());
}

}  // namespace


namespace {

TEST(CommandTextTest, PromptAndTipSplitAtTheFirstLineBreak)
{
    // One string serves both texts: the part before the first line break is the prompt, the part
    // after it the tip. Without a break the tip is empty, and an id unknown to the source gives an
    // empty prompt.
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
        switch (id) {
        case 33004: return "Type text into the image\nText";
        case 57600: return "Create a new image";
        case 57601: return "\nOpen";
        default: return std::nullopt;
        }
    });
    EXPECT_EQ(CommandPrompt(33004), "Type text into the image");
    EXPECT_EQ(CommandTip(33004), "Text");
    EXPECT_EQ(CommandPrompt(57600), "Create a new image");
    EXPECT_EQ(CommandTip(57600), "");
    EXPECT_EQ(CommandPrompt(57601), "");
    EXPECT_EQ(CommandTip(57601), "Open");
    EXPECT_EQ(CommandPrompt(1), "");
    // The source is global and would stay in force for later tests. The checks above are EXPECT
    // and not ASSERT, so a failed one still gets here.
    SetStringSource({});
}

}  // namespace

}  // namespace commands_test
