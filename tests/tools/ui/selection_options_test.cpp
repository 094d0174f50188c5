// The selection tools' options dialogs and the feather and border dialogs on
// the program's own templates, driven through their controls on Qt's
// offscreen platform: what each shows, what OK keeps in the tools' settings,
// that Cancel keeps nothing, the radio rule of the box dialogs, "link all" of
// the wand, and the command the width dialogs run on their view.

#include "tools/ui/selection_options.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <vector>

#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "paint/selection_tool_settings.h"
#include "platform/dialog_box.h"
#include "platform/qt/pwindow.h"
#include "platform/strings.h"
#include "platform/window.h"
#include "tests/support/fake_sinks.h"
#include "tests/support/program_library.h"
#include "tests/support/test_scope.h"
#include "tools/ports.h"

namespace selection_options_test {

namespace {

// One call of the view command hook, kept in order of arrival so that a test can check how many
// came and for which view.
struct Command {
    ViewContext* view;
    int code;
};

class SelectionOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        ASSERT_TRUE(ProgramLibrary().isOpen());
        ProgramLibrary().installAsStringSource();
        DlgReset();
        UiReset();
        UiInit(0, "Selection Tester", "/tmp");
        DlgInit(&ProgramLibrary(), "Selection Tester");
        DlgSetBackgroundMode(0);
        SelToolResetSettings();
        SelectionOptionsResetForTests();
        // The hook lives in a global and holds this, so TearDown has to clear it before the
        // fixture goes away. It reports success, which lets the width dialogs finish without a
        // message.
        ToolsLayer().selection.viewCommand = [this](ViewContext* view, int code) {
            commands.push_back({view, code});
            return Status{0};
        };
    }
    void TearDown() override
    {
        // Dialogs are closed before anything they use is reset: pending widget deletes run next,
        // then the settings and the dialog layer are reset, and the string source goes last.
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ToolsLayer().selection = {};
        SelectionOptionsResetForTests();
        SelToolResetSettings();
        DlgReset();
        UiReset();
        ResetWindowsForTests();
        SetStringSource({});
    }

    // Zero while no dialog is up. The scripts use this to tell an accepted OK, which closes the
    // dialog at once, from a refused one, which leaves it open.
    static DialogHandle H() { return SelectionOptionsHandle(); }
    static Hwnd Window() { return DlgGetHwnd(H()); }
    static void Click(int id) { SendMsg(Window(), MakeCommand(static_cast<std::uint32_t>(id), BN_CLICKED)); }
    // The EN_CHANGE sent after the text is set is what tells the dialog to update linked fields
    // and sliders.
    static void Type(int id, int value)
    {
        SetDlgItemInt(Window(), id, value);
        SendMsg(Window(), MakeCommand(static_cast<std::uint32_t>(id), EN_CHANGE));
    }
    static void Choose(int id)
    {
        CheckDlgButton(Window(), id, BST_CHECKED);
        Click(id);
    }
    // The box is put into its new state before the click is sent, so the handler reads the state
    // the user would have produced.
    static void Check(int id, bool on)
    {
        CheckDlgButton(Window(), id, on ? BST_CHECKED : BST_UNCHECKED);
        Click(id);
    }
    // Reads the number as it stands in the field. Ratio fields are read with DlgGetInt instead,
    // since their text may have decimals and the dialog's value is in hundredths.
    static int Shown(int id) { return GetDlgItemInt(Window(), id); }

    // Runs a dialog with the script played once it is up; a dialog the
    // script leaves open is closed afterwards as by Cancel.
    void Run(const std::function<std::int16_t()>& open, std::function<void()> script)
    {
        bool up = false;
        // Opening blocks until the dialog closes, so the script has to be queued beforehand and
        // runs inside the dialog's event loop. If OK or Cancel in the script already closed the
        // dialog, the handle is 0 and the second close is skipped.
        QTimer::singleShot(0, TestScope(), [script, &up] {
            up = H() != 0;
            if (up)
                script();
            if (DialogHandle h = H())
                DlgClose(h);
        });
        (void)open();
        EXPECT_TRUE(up) << "the dialog did not open";
    }
    void Options(int kind, std::function<void()> script)
    {
        Run([kind] { return SelectionToolOptions(kind); }, std::move(script));
    }

    // Returns a copy of the kind's stored settings, so changing it has no effect until it is
    // handed to SelToolSetSettings.
    static SelToolRecord Record(int kind)
    {
        SelToolRecord r{};
        SelToolGetSettings(&r, kind);
        return r;
    }

    std::vector<Command> commands;
};

TEST_F(SelectionOptionsTest, TheRectangleDialogShowsTheRecordAndItsModeEnablesTheMatchingPair)
{
    // The ratio value of 100 is in hundredths and means 1. The pair that does not belong to the
    // chosen mode is disabled but keeps its values, which is why the ratio is still 100 : 100 in
    // the record after OK.
    Options(2, [] {
        EXPECT_EQ(DlgGetInt(H(), kSelOptRectFree), kSelOptRectFree);
        EXPECT_EQ(DlgGetInt(H(), kSelOptRectRatioWidth), 100);
        EXPECT_EQ(Shown(kSelOptRectFixedWidth), 64);
        EXPECT_EQ(Shown(kSelOptRectEdge), 0);
        for (int id : {kSelOptRectRatioWidth, kSelOptRectRatioHeight, kSelOptRectFixedWidth, kSelOptRectFixedHeight})
            EXPECT_FALSE(IsDlgItemEnabled(Window(), id)) << id << " in free mode";
        Choose(kSelOptRectRatio);
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kSelOptRectRatioWidth));
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kSelOptRectRatioHeight));
        EXPECT_FALSE(IsDlgItemEnabled(Window(), kSelOptRectFixedWidth));
        Choose(kSelOptRectSize);
        EXPECT_FALSE(IsDlgItemEnabled(Window(), kSelOptRectRatioWidth));
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kSelOptRectFixedWidth));
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kSelOptRectFixedHeight));
        Type(kSelOptRectFixedWidth, 40);
        Type(kSelOptRectFixedHeight, 25);
        Type(kSelOptRectEdge, 7);
        Click(IDOK);
    });
    // The record holds mode, ratio width and height, fixed width and height, then edge: mode 2 is
    // fixed size, 40 by 25, with an edge of 7.
    EXPECT_EQ(Record(2), (SelToolRecord{2, 100, 100, 40, 25, 7, 0, 0, 0}));
    EXPECT_EQ(Record(14)[kSelBoxMode], 0) << "the ellipse keeps its own record";

    // It opens again in fixed-size mode with the size pair enabled.
    Options(2, [] {
        EXPECT_EQ(DlgGetInt(H(), kSelOptRectFree), kSelOptRectSize);
        EXPECT_TRUE(IsDlgItemEnabled(Window(), kSelOptRectFixedWidth));
        EXPECT_FALSE(IsDlgItemEnabled(Window(), kSelOptRectRatioWidth));
        Type(kSelOptRectFixedWidth, 99);
        Click(IDCANCEL);
    });
    EXPECT_EQ(Record(2)[kSelBoxFixedWidth], 40) << "Cancel keeps nothing";
}

TEST_F(SelectionOptionsTest, TheEllipseKeepsItsRatioAndSmoothingAndTheOutlineToolsTheirEdgeAndSmoothing)
{
    Options(14, [] {
        EXPECT_EQ(IsDlgButtonChecked(Window(), kSelOptEllipseSmooth), BST_CHECKED);
        Choose(kSelOptEllipseRatio);
        // The ratio is given in hundredths: 2.5 : 1.
        SetDlgItemText(Window(), kSelOptEllipseRatioWidth, "2.5");
        SendMsg(Window(), MakeCommand(kSelOptEllipseRatioWidth, EN_CHANGE));
        Type(kSelOptEllipseRatioHeight, 1);
        Check(kSelOptEllipseSmooth, false);
        Click(IDOK);
    });
    // The typed 2.5 is stored as 250 and the typed 1 as 100; mode 1 is the ratio mode. The 64 by
    // 64 fixed size was never touched.
    EXPECT_EQ(Record(14), (SelToolRecord{1, 250, 100, 64, 64, 0, 0, 0, 0}));

    struct Case {
        int kind, edgeId, smoothId;
    };
    for (const Case c : {Case{3, kSelOptPolygonEdge, kSelOptPolygonSmooth}, Case{15, kSelOptLassoEdge,
                                                                                   kSelOptLassoSmooth}}) {
        Options(c.kind, [c] {
            EXPECT_EQ(Shown(c.edgeId), 0);
            EXPECT_EQ(IsDlgButtonChecked(Window(), c.smoothId), BST_CHECKED);
            Type(c.edgeId, 12);
            Check(c.smoothId, false);
            Click(IDOK);
        });
        const SelToolRecord r = Record(c.kind);
        EXPECT_EQ(r[kSelOutlineEdge], 12) << c.kind;
        EXPECT_EQ(r[kSelOutlineSmooth], 0) << c.kind;
    }
    // The polygon's record is read again after the lasso's dialog has run, to show that the two
    // kinds do not share one.
    EXPECT_EQ(Record(3)[kSelOutlineEdge], 12);
}

// A ratio outside what the dialog may hold (0:0, as a record stored from
// elsewhere may carry) opens at the nearest allowed value, so OK is accepted
// without the user retyping fields he never touched; and the Shift key, held
// and let go, leaves the dialog's own values to show.
TEST_F(SelectionOptionsTest, ARatioOutsideTheRangeOpensInRangeAndShiftLeavesTheDialogsValues)
{
    SelToolRecord r = Record(2);
    r[kSelBoxRatioWidth] = 0;
    r[kSelBoxRatioHeight] = 0;
    SelToolSetSettings(r, 2);
    bool closed = false;
    Options(2, [&closed] {
        EXPECT_EQ(DlgGetInt(H(), kSelOptRectRatioWidth), 1);
        Type(kSelOptRectEdge, 3);
        Click(IDOK);
        // Noted inside the script, because Run closes any dialog left open and a check made
        // afterwards could not tell whether OK was accepted.
        closed = H() == 0;
    });
    EXPECT_TRUE(closed);
    EXPECT_EQ(Record(2)[kSelBoxEdge], 3);
    // The 0 was raised to 1, a hundredth, when the dialog opened, and OK stored that raised value
    // even though only the edge was typed.
    EXPECT_EQ(Record(2)[kSelBoxRatioWidth], 1);

    r = Record(2);
    r[kSelBoxMode] = kSelBoxModeRatio;
    r[kSelBoxRatioWidth] = 300;
    r[kSelBoxRatioHeight] = 200;
    SelToolSetSettings(r, 2);
    // Setting and then clearing the constraint plays Shift being held and let go. The mode and the
    // 3 : 2 ratio stored just before must be what the dialog shows.
    SelToolSetConstrain(2, 1);
    SelToolSetConstrain(2, 0);
    Options(2, [] {
        EXPECT_EQ(DlgGetInt(H(), kSelOptRectFree), kSelOptRectRatio);
        EXPECT_EQ(DlgGetInt(H(), kSelOptRectRatioWidth), 300);
        EXPECT_EQ(DlgGetInt(H(), kSelOptRectRatioHeight), 200);
    });
}

TEST_F(SelectionOptionsTest, LinkAllStartsCheckedOnlyForEqualTolerancesAndSpreadsATypedValue)
{
    SelToolRecord wand = Record(13);
    // The first six entries of the wand's record are its tolerances; making them equal is what
    // lets "link all" start checked.
    std::fill_n(wand.begin(), 6, std::int16_t{10});
    SelToolSetSettings(wand, 13);
    Options(13, [] {
        EXPECT_EQ(IsDlgButtonChecked(Window(), kSelOptWandLinkAll), BST_CHECKED);
        // The value goes into the fourth field, not the first, so the spreading is seen to work
        // from any position and in both directions.
        Type(kSelOptWandFirstTolerance + 3, 40);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(Shown(kSelOptWandFirstTolerance + i), 40) << i;
            EXPECT_EQ(DlgGetSliderPos(H(), kSelOptWandFirstSlider + i, 0), 40) << i;
        }
        Click(IDOK);
    });
    EXPECT_EQ(Record(13), (SelToolRecord{40, 40, 40, 40, 40, 40, 0, 1, 0}));

    wand = Record(13);
    // One tolerance that differs from the rest is enough to open the dialog unlinked: the record
    // is now 40, 40, 40, 40, 11, 40.
    wand[4] = 11;
    SelToolSetSettings(wand, 13);
    Options(13, [] {
        EXPECT_EQ(IsDlgButtonChecked(Window(), kSelOptWandLinkAll), BST_UNCHECKED);
        Type(kSelOptWandFirstTolerance, 5);
        EXPECT_EQ(Shown(kSelOptWandFirstTolerance + 1), 40) << "unlinked fields keep their values";
        EXPECT_EQ(DlgGetSliderPos(H(), kSelOptWandFirstSlider, 0), 5) << "the slider follows its field";
        // Help must leave the dialog open, or the OK that follows would have nothing to close and
        // the 5 would not be stored.
        Click(kSelOptWandHelp);
        Click(IDOK);
    });
    EXPECT_EQ(Record(13), (SelToolRecord{5, 40, 40, 40, 11, 40, 0, 1, 0}));
    // The sharing covers the stored record only. The options dialog for kind 4 is a different one
    // with values of its own, as the next test shows.
    EXPECT_EQ(Record(4)[0], 5) << "kind 4 shares the wand's record";
}

TEST_F(SelectionOptionsTest, TheColourSelectionDialogKeepsItsOwnValuesAndOtherKindsReopenTheLastDialog)
{
    // No dialog was shown yet: a kind without one opens nothing.
    EXPECT_EQ(SelectionToolOptions(7), 0);
    EXPECT_EQ(H(), 0u);

    Options(4, [] {
        EXPECT_EQ(Shown(kSelOptColourTolerance), 32);
        EXPECT_EQ(IsDlgButtonChecked(Window(), kSelOptColourSmooth), BST_CHECKED);
        Type(kSelOptColourTolerance, 77);
        Type(kSelOptColourEdge, 9);
        Check(kSelOptColourSmooth, false);
        Click(IDOK);
    });
    const SelColourOptions kept = SelColourOptionsGet();
    EXPECT_EQ(kept.tolerance, 77);
    EXPECT_EQ(kept.edge, 9);
    EXPECT_EQ(kept.smooth, 0);
    // Both tolerances start at 32, so the wand still showing 32 after 77 was accepted proves that
    // they are stored apart.
    EXPECT_EQ(Record(13)[0], 32) << "the wand's tolerances are not this dialog's";

    // Kind 7 reopens the colour selection dialog, showing what it kept.
    Options(7, [] {
        EXPECT_EQ(DlgGetRecord(H())->templateId, kSelOptColourTemplate);
        EXPECT_EQ(Shown(kSelOptColourTolerance), 77);
    });
}

TEST_F(SelectionOptionsTest, TheWidthDialogsKeepTheirWidthAndRunTheirCommandOnTheirView)
{
    // Not a real view: the fixture's address serves as a recognisable pointer, which the recording
    // hook stores and the test compares.
    ViewContext* const view = reinterpret_cast<ViewContext*>(this);
    struct Case {
        std::function<std::int16_t(ViewContext*)> open;
        int field, code;
        std::function<int()> get;
    };
    // Each dialog is paired with its width field, the command code it must send and the getter for
    // the width it keeps.
    const Case cases[] = {{&SelFeatherDialog, kSelFeatherWidth, 5077, &SelFeatherGet},
                          {&SelBorderDialog, kSelBorderWidth, 5090, &SelBorderGet}};
    for (const Case& c : cases) {
        commands.clear();
        Run([&] { return c.open(view); }, [&c] {
            EXPECT_EQ(Shown(c.field), 50);
            // The allowed widths run from 1 to 100, so 0 and 101 are the nearest values on each
            // side that must be refused.
            Type(c.field, 0);
            Click(IDOK);
            EXPECT_NE(H(), 0u) << "a width of 0 is refused";
            Type(c.field, 101);
            Click(IDOK);
            EXPECT_NE(H(), 0u) << "a width of 101 is refused";
            Type(c.field, 12);
            Click(IDOK);
        });
        EXPECT_EQ(c.get(), 12) << c.code;
        // OK was pressed three times, and exactly one command shows that the two refused widths
        // ran nothing.
        ASSERT_EQ(commands.size(), 1u) << c.code;
        EXPECT_EQ(commands[0].code, c.code);
        EXPECT_EQ(commands[0].view, view);

        commands.clear();
        Run([&] { return c.open(view); }, [&c] {
            EXPECT_EQ(Shown(c.field), 12);
            Type(c.field, 30);
            Click(IDCANCEL);
        });
        EXPECT_EQ(c.get(), 12) << "Cancel keeps the width";
        EXPECT_TRUE(commands.empty()) << "Cancel runs nothing";
    }

    // A command that fails says why; one cancelled says nothing.
    FakeMessageSink messages;
    // The sink is a local object, so the previous one has to be put back before this test returns.
    MessageSink* previous = MessageSinkSetCurrent(&messages);
    for (Status answer : {kStatusNoMemory, kStatusCancelled}) {
        ToolsLayer().selection.viewCommand = [answer](ViewContext*, int) { return answer; };
        // The field opens with the 12 kept above, which is in range, so OK goes straight through
        // to the failing command.
        Run([&] { return SelFeatherDialog(view); }, [] { Click(IDOK); });
    }
    MessageSinkSetCurrent(previous);
    // Two failures and one message: running out of memory is reported and cancelling is not.
    EXPECT_EQ(messages.shown.size(), 1u);
}

}  // namespace

}  // namespace selection_options_test
