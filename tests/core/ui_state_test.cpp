/*
 * Checks the state shared by the user interface: message boxes for status codes, the modal flag,
 * the window list, cursors, timers and start-up values. A status code becomes a text from the
 * string table, and while its box is up the program is modal and its windows are disabled. The
 * fakes record what reaches the window system and supply the answers. The state is global, so the
 * fixture resets it, starts it with a title and sets a main window. The last test calls the
 * display through a port in the core layer, which may be empty.
 */
#include "core/ui_state.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "core/ports.h"
#include "tests/support/fake_sinks.h"
#include "platform/strings.h"
#include "tests/support/fake_views.h"
#include "tests/support/string_table.h"

namespace ui_state_test {

namespace {

constexpr UiWindow kMain = 0x100;

class UiStateTest : public ::testing::Test {
protected:
    UiStateTest()
    {
        // The fake members already exist when this body runs. The reset comes first because it
        // would undo the start-up values set after it.
        UiReset();
        UiInit(1, "Retoucher", "/opt/retoucher");
        UiSetMainWindow(kMain);
    }
    ~UiStateTest() override { UiReset(); }

    StringTable strings{{
        {1, "The file ends early"},
        {5, "A text of another kind"},
        {6005, "Bad handle"},
        {kUiStringStatusFailed, "It failed"},
        {7001, "Not enough memory"},
        {7003, "Cannot write the file"},
        {kUiStringDiskFull, "The disk is full"},
        {kUiStringNeedMemory, "This needs %d KB of memory; %d KB are free."},
        {kUiStringNeedSpill, "This needs %ld KB of disk; %ld KB are free. Go on?"},
        {4200, std::string(300, 'm')},
    }};
    FakeUiView ui;
    FakeMessageSink messages;
};

TEST_F(UiStateTest, StatusErrorTexts)
{
    struct Case {
        const char* name;
        Status code;
        Status detail;
        int fileError;
        std::string expected;
    };
    // The text is looked up under the negated code, and the number in brackets is the detail. A
    // detail of -7003 gives the disk text by itself. With code -7003 and another detail, the last
    // file error decides.
    const Case cases[] = {
        {"write failure on a full disk", -7003, -7003, kUiErrorNoSpace, "The disk is full (-7003)"},
        {"write failure on a bad descriptor", -7003, -1, kUiErrorBadDescriptor, "The disk is full (-1)"},
        {"write failure for another cause", -7003, -7003, 2, "Cannot write the file (-7003)"},
        {"detail says write failure", -7001, -7003, 0, "The disk is full (-7003)"},
        {"the last error counts only for -7003", -7001, -7001, kUiErrorNoSpace, "Not enough memory (-7001)"},
        {"plain", -6005, -6005, 0, "Bad handle (-6005)"},
        {"more precise detail", -6005, -18, 0, "Bad handle (-18)"},
        // Never a bare number: a code without a text, and the small codes
        // whose numbers name other texts, are worded generally; -1 is the
        // file that ends early.
        {"missing text", -7777, -7777, 0, "It failed (-7777)"},
        {"small code", -5, -5, 0, "It failed (-5)"},
        {"small code without a text", -77, -77, 0, "It failed (-77)"},
        {"a file that ends early", -1, -1, 0, "The file ends early (-1)"},
        {"long text cut", -4200, -4200, 0, std::string(255, 'm') + " (-4200)"},
        {"largest magnitude", -32768, -32768, 0, "It failed (-32768)"},
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        // The fake view hands this out as the last file error.
        ui.fileError = c.fileError;
        ShowStatusError(c.code, c.detail);
        ASSERT_EQ(messages.shown.size(), 1u) << c.name;
        const MessageRequest& box = messages.shown[0];
        EXPECT_EQ(box.text, c.expected) << c.name;
        EXPECT_EQ(box.caption, "Retoucher") << c.name;
        EXPECT_EQ(box.buttons, MessageButtons::kOk) << c.name;
    }
}

TEST_F(UiStateTest, CancelledShowsNothing)
{
    // A cancel in either place is enough to suppress the box. The windows are not disabled either,
    // which the empty list of calls shows.
    ShowStatusError(-5, kStatusCancelled);
    ShowStatusError(kStatusCancelled, -5);
    ShowStatusError(kStatusCancelled);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(ui.enableCalls.empty());
}

// Records the program's state at the moment a box is up.
class StateAtShow final : public MessageSink {
public:
    // Takes the place of the fixture's sink while it lives, and hands the place back when it ends.
    explicit StateAtShow(FakeUiView& ui) : ui_(ui), previous_(MessageSinkSetCurrent(this)) {}
    ~StateAtShow() override { MessageSinkSetCurrent(previous_); }
    MessageAnswer show(const MessageRequest&) override
    {
        modal = UiIsModalActive();
        // Copied while the box is up, because the windows are enabled again by the time the call
        // returns.
        disabled = ui_.disabled;
        return answer;
    }
    MessageAnswer answer = kAnswerOk;
    // Starts at -1 so that a box that was never shown differs from one shown without the modal
    // flag.
    int modal = -1;
    std::set<UiWindow> disabled;

private:
    FakeUiView& ui_;
    MessageSink* previous_;
};

TEST_F(UiStateTest, TheProgramIsDisabledAndModalWhileABoxIsUp)
{
    UiRegisterWindow(0x200);
    UiRegisterWindow(0x300);
    StateAtShow probe(ui);
    ShowStatusError(-5, -5);
    EXPECT_EQ(probe.modal, 1);
    // The main window is disabled together with the registered ones, though it was not registered
    // itself.
    EXPECT_EQ(probe.disabled, (std::set<UiWindow>{kMain, 0x200, 0x300}));
    EXPECT_EQ(UiIsModalActive(), 0);
    EXPECT_TRUE(ui.disabled.empty());

    // The values of the first box are wiped, so the checks below can only pass on what the
    // question records.
    probe.modal = -1;
    probe.disabled.clear();
    ShowStatusQuestion(kStatusQuestionNeedSpill, kStatusQuestionNeedSpill, 1, 2);
    EXPECT_EQ(probe.modal, 1);
    EXPECT_EQ(probe.disabled.size(), 3u);
    EXPECT_TRUE(ui.disabled.empty());
}

TEST_F(UiStateTest, MemoryQuestions)
{
    struct Case {
        const char* name;
        Status code;
        MessageAnswer answer;
        int expected;
        MessageButtons buttons;
    };
    // Only the spill question offers a choice, and its Cancel gives -1. The memory question has an
    // OK button alone and answers 0 even if the sink returns Cancel.
    const Case cases[] = {
        {"spill, OK", kStatusQuestionNeedSpill, kAnswerOk, 0, MessageButtons::kOkCancel},
        {"spill, Cancel", kStatusQuestionNeedSpill, kAnswerCancel, -1, MessageButtons::kOkCancel},
        {"memory, OK", kStatusQuestionNeedMemory, kAnswerOk, 0, MessageButtons::kOk},
        {"memory answers 0 whatever happens", kStatusQuestionNeedMemory, kAnswerCancel, 0, MessageButtons::kOk},
    };
    for (const Case& c : cases) {
        messages.shown.clear();
        messages.queueAnswer(c.answer);
        // 5000000000 does not fit in 32 bits, so this also shows that the numbers keep their full
        // width on the way into a %d.
        EXPECT_EQ(ShowStatusQuestion(c.code, c.code, 5000000000LL, 1024), c.expected) << c.name;
        ASSERT_EQ(messages.shown.size(), 1u) << c.name;
        EXPECT_EQ(messages.shown[0].buttons, c.buttons) << c.name;
        EXPECT_EQ(messages.shown[0].caption, "Retoucher") << c.name;
    }
    EXPECT_EQ(messages.shown[0].text, "This needs 5000000000 KB of memory; 1024 KB are free. (-7049)");

    messages.shown.clear();
    ShowStatusQuestion(kStatusQuestionNeedSpill, -7018, 300, 200);
    EXPECT_EQ(messages.shown.at(0).text, "This needs 300 KB of disk; 200 KB are free. Go on? (-7018)");

    messages.shown.clear();
    // A code that is neither of the two questions is refused with -1 and shows no box.
    EXPECT_EQ(ShowStatusQuestion(-7001, -7001, 1, 2), -1);
    EXPECT_TRUE(messages.shown.empty());
}

TEST(UiFormatTest, OnlyTwoIntegerConversionsAreFilled)
{
    struct Case {
        const char* format;
        std::string expected;
    };
    // The first two integer conversions take 7 and then -3, whatever their letter or length. Flags
    // and widths are read but not applied, so %5d gives a plain -3. A third conversion stays as it
    // is, %s stays without using up a number, and %% becomes a single percent sign.
    const Case cases[] = {
        {"%d and %d", "7 and -3"},
        {"%ld/%5d/%lld", "7/-3/%lld"},
        {"%s %d %d", "%s 7 -3"},
        {"100%% of %u", "100% of 7"},
        {"%i", "7"},
        {"no numbers", "no numbers"},
        {"trailing %", "trailing %"},
        {"%-08ld|%+d", "7|-3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiFormatTwoNumbers(c.format, 7, -3), c.expected) << c.format;
}

TEST_F(UiStateTest, MessageBoxCarriesTheTitle)
{
    messages.queueAnswer(kAnswerOk);
    EXPECT_EQ(UiMessageBox("Hello"), kAnswerOk);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "Hello");
    EXPECT_EQ(messages.shown[0].caption, "Retoucher");
}

TEST(UiCursorTest, TheCursorTable)
{
    struct Case {
        int number;
        UiCursorChoice expected;
    };
    // The two helpers fill in the fields that the other kind of cursor does not use, since the
    // whole choice is compared.
    const auto system = [](UiSystemCursor shape) { return UiCursorChoice{false, shape, 0, 0}; };
    const auto resource = [](std::uint32_t id, std::uint32_t fallback = 0) {
        return UiCursorChoice{true, UiSystemCursor::kArrow, id, fallback};
    };
    // The resource ids follow no fixed offset: 2 gives 102, but 3 gives 104 and 11 gives 101.
    // Numbers without an entry, such as 81 and -1, give the arrow.
    const Case cases[] = {
        {0, system(UiSystemCursor::kArrow)},    {1, system(UiSystemCursor::kWait)},
        {2, resource(102)},                     {3, resource(104)},
        {9, resource(110)},                     {10, system(UiSystemCursor::kCross)},
        {11, resource(101)},                    {12, resource(111)},
        {20, resource(119)},                    {21, resource(121)},
        {22, resource(120)},                    {23, system(UiSystemCursor::kIBeam)},
        {24, resource(122)},                    {25, system(UiSystemCursor::kArrow)},
        {26, system(UiSystemCursor::kArrow)},   {27, resource(103)},
        {28, system(UiSystemCursor::kArrow)},   {29, system(UiSystemCursor::kArrow)},
        {30, system(UiSystemCursor::kSizeNeSw)}, {31, system(UiSystemCursor::kSizeNS)},
        {32, system(UiSystemCursor::kSizeNwSe)}, {33, system(UiSystemCursor::kSizeWE)},
        {34, resource(135)},                    {35, system(UiSystemCursor::kSizeAll)},
        {36, resource(136)},                    {37, system(UiSystemCursor::kArrow)},
        {40, resource(126)},                    {43, resource(129)},
        {44, resource(131)},                    {45, resource(130)},
        {46, resource(132)},                    {48, resource(134)},
        {49, resource(144, 108)},               {50, system(UiSystemCursor::kArrow)},
        {66, resource(137)},                    {72, resource(143)},
        {73, resource(146)},                    {80, resource(153)},
        {81, system(UiSystemCursor::kArrow)},   {-1, system(UiSystemCursor::kArrow)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UiCursorFor(c.number), c.expected) << c.number;
}

TEST_F(UiStateTest, SetToolCursorSetsAndRefreshesOnlyOnAChange)
{
    // The result is the number set before, which lets a caller restore it later. After the reset
    // that is the arrow.
    EXPECT_EQ(SetToolCursor(11), kCursorArrow);
    EXPECT_TRUE(ui.cursorIsResource);
    EXPECT_EQ(ui.cursorResource, 101u);
    EXPECT_EQ(ui.pointerRefreshes, 1);

    EXPECT_EQ(SetToolCursor(11), 11);
    EXPECT_EQ(ui.pointerRefreshes, 1) << "the same number again moves no pointer";

    EXPECT_EQ(SetToolCursor(10), 11);
    EXPECT_FALSE(ui.cursorIsResource);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kCross);
    EXPECT_EQ(ui.pointerRefreshes, 2);
}

TEST_F(UiStateTest, MissingCursorsFallBack)
{
    // Cursor 49 names 144 with 108 as its fallback, so the second is used when the first is
    // missing.
    ui.missingCursors = {144};
    SetToolCursor(49);
    EXPECT_TRUE(ui.cursorIsResource);
    EXPECT_EQ(ui.cursorResource, 108u);

    ui.missingCursors = {144, 108, 101};
    // The same number is set again with a different outcome. The cursor must be looked up anew
    // even when the number has not changed.
    SetToolCursor(49);
    EXPECT_FALSE(ui.cursorIsResource);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kArrow);
    // The cross is set first, so an arrow afterwards can only come from the failed load of 101,
    // which has no fallback.
    SetToolCursor(10);
    SetToolCursor(11);
    EXPECT_FALSE(ui.cursorIsResource);
    EXPECT_EQ(ui.cursorShape, UiSystemCursor::kArrow);
}

TEST_F(UiStateTest, TheWindowListHoldsThirty)
{
    // One window more than the list holds is registered, 0x1001 to 0x101F. The last finds no free
    // entry and is dropped without an error.
    for (UiWindow w = 1; w <= kUiWindowListSize + 1; ++w)
        UiRegisterWindow(0x1000 + w);
    UiDisableWindows();
    EXPECT_EQ(ui.disabled.size(), static_cast<std::size_t>(kUiWindowListSize + 1)) << "main window and thirty";
    EXPECT_EQ(ui.disabled.count(0x1000 + kUiWindowListSize + 1), 0u) << "the 31st was ignored";
    // The main window comes first, and the 0 stands for disabling.
    EXPECT_EQ(ui.enableCalls.front(), (std::pair<UiWindow, int>{kMain, 0}));
    UiEnableWindows();
    EXPECT_TRUE(ui.disabled.empty());

    // A freed entry takes the next window.
    UiUnregisterWindow(0x1005);
    UiRegisterWindow(0x2000);
    UiDisableWindows();
    EXPECT_EQ(ui.disabled.count(0x1005), 0u);
    EXPECT_EQ(ui.disabled.count(0x2000), 1u);
    UiEnableWindows();

    // Start-up empties the list.
    UiInit(1, "Retoucher", "/opt");
    ui.enableCalls.clear();
    UiDisableWindows();
    EXPECT_EQ(ui.enableCalls, (std::vector<std::pair<UiWindow, int>>{{kMain, 0}}));
}

TEST_F(UiStateTest, ModalFlag)
{
    EXPECT_EQ(UiIsModalActive(), 0);
    UiModalBegin();
    EXPECT_EQ(UiIsModalActive(), 1);
    UiModalEnd();
    EXPECT_EQ(UiIsModalActive(), 0);
}

TEST_F(UiStateTest, StartUpKeepsItsValues)
{
    // This second start replaces the title and folder set by the fixture.
    UiInit(0xBEEF, "Photo", "/usr/lib/photo");
    EXPECT_EQ(UiGetResourceInstance(), 0xBEEFu);
    EXPECT_EQ(UiGetAppTitle(), "Photo");
    EXPECT_EQ(UiGetAppFolder(), "/usr/lib/photo");
}

TEST_F(UiStateTest, TimersRunOnTheMainWindow)
{
    UiSetTimer(769, 250);
    // The timer is recorded under its window and its number. The caller names no window, so kMain
    // must come from the stored state.
    EXPECT_EQ(ui.timers.at({kMain, 769}), 250);
    UiKillTimer(769);
    EXPECT_TRUE(ui.timers.empty());
    UiBeep();
    EXPECT_EQ(ui.beeps, 1);
}

TEST_F(UiStateTest, StringsIntoABuffer)
{
    std::array<char, 8> buffer{};
    // Eight bytes hold seven characters and the closing zero, so "Bad handle" is cut to "Bad han".
    // The result counts the characters without the zero.
    EXPECT_EQ(LoadResStringBuf(6005, buffer), 7);
    EXPECT_EQ(std::string(buffer.data()), "Bad han");
    // A missing text must also empty the buffer, which still holds the text from the call before.
    EXPECT_EQ(LoadResStringBuf(9999, buffer), 0);
    EXPECT_EQ(buffer[0], '\0');
    // An empty buffer has no room even for the closing zero, so nothing may be written.
    EXPECT_EQ(LoadResStringBuf(6005, std::span<char>()), 0);
}

TEST(UiPlatformTest, AlwaysTheNewerShell)
{
    EXPECT_EQ(GetPlatform(), 1);
    EXPECT_TRUE(IsNewShell());
    EXPECT_TRUE(IsNewShellUi());
}

}  // namespace

namespace {

// Kept at file level because the port is given a plain function, which cannot carry state of its
// own.
struct RebuildLog {
    int calls = 0;
    ViewContext* last = nullptr;
} g_rebuilds;

void RecordRebuild(ViewContext* context)
{
    ++g_rebuilds.calls;
    g_rebuilds.last = context;
}

TEST(UiPaletteRebuildTest, ReachesTheDisplayOnlyThroughAFilledPort)
{
    // This test has no fixture, so it resets the state and its own log itself.
    UiReset();
    g_rebuilds = {};
    // The address is made up and must not be followed. It is only passed on and compared.
    auto* context = reinterpret_cast<ViewContext*>(std::uintptr_t{0x1234});
    DisplayPaletteRebuild(context);  // no display linked in: nothing happens
    EXPECT_EQ(g_rebuilds.calls, 0);

    CoreLayer().paletteRebuild = &RecordRebuild;
    DisplayPaletteRebuild(context);
    EXPECT_EQ(g_rebuilds.calls, 1);
    EXPECT_EQ(g_rebuilds.last, context);
    // A null context is passed on like any other; only an empty port stops the call.
    DisplayPaletteRebuild(nullptr);
    EXPECT_EQ(g_rebuilds.calls, 2);
    EXPECT_EQ(g_rebuilds.last, nullptr);

    // The port belongs to the whole program. Emptying it shows that calls stop again, and keeps
    // the recorder out of later tests.
    CoreLayer().paletteRebuild = {};
    DisplayPaletteRebuild(context);
    EXPECT_EQ(g_rebuilds.calls, 2);
}

}  // namespace

}  // namespace ui_state_test
