// Multi-line edit controls in dialogs: the classic line-break and position
// conventions, notifications, the text limit and the Enter key.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "tests/platform/qt/support/dialog_controls.h"
#include "tests/support/patience.h"

namespace multi_edit_test {

namespace {

constexpr int kEdit = 40;
constexpr int kOther = 41;
constexpr int kDefault = 42;

// A multi-line edit, a single-line edit after it and a default button.
DialogTemplate WithEdit(std::uint32_t editStyle, const std::string& text = "", std::int16_t editWidth = 120)
{
    // ES_MULTILINE is added here, so callers pass just the styles they test. The width is a
    // parameter because the wrapping test needs a narrow edit.
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.rect = DialogUnitsRect{0, 0, 200, 120};
    t.caption = "Test";
    t.controls = {
        Ctl("Edit", kEdit, ES_MULTILINE | WS_TABSTOP | WS_BORDER | editStyle, 4, 4, editWidth, 60, text),
        Ctl("Edit", kOther, WS_TABSTOP, 4, 70, 60, 12),
        Ctl("Button", kDefault, BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 90, 50, 14, "OK"),
    };
    return t;
}

// One command notification. Equality lets whole sequences be compared, order included, and the
// stream operator makes a failed comparison readable.
struct Seen {
    std::uint32_t id;
    std::uint16_t code;
    friend bool operator==(const Seen&, const Seen&) = default;
};
std::ostream& operator<<(std::ostream& o, const Seen& s) { return o << "{" << s.id << "," << s.code << "}"; }

class MultiEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        SetBeepHandler([this] { ++beeps; });
    }
    void TearDown() override
    {
        if (IsWindow(dialog))
            DestroyWindow(dialog);
        // Deletes what was handed to deleteLater, as no event loop runs here to do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        // The handler holds a pointer to this fixture and must not outlive it.
        SetBeepHandler({});
    }

    Hwnd Make(const DialogTemplate& t, bool dialogKeys = true)
    {
        // The procedure records each command and handles none, so the tests see what the controls
        // send and nothing ends the dialog.
        dialog = CreateDialogIndirect(
            t, kNoWindow,
            [this](const Msg& m) -> std::intptr_t {
                if (m.kind == MsgKind::Command)
                    seen.push_back(Seen{m.id, m.code});
                return 0;
            },
            dialogKeys);
        QWidget* w = PDialog::FromHwnd(dialog);
        w->show();
        w->activateWindow();
        // Focus changes and typed keys depend on an active window, so nothing goes on before the
        // window is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w, kPatienceMs));
        SetDlgItemFocus(dialog, kEdit);
        // Creating the dialog and moving the focus may send notifications of their own. Dropping
        // them here lets each test start from an empty list.
        seen.clear();
        return dialog;
    }
    // Looked up on each call, since a test may destroy the dialog and make another, which leaves
    // an earlier pointer stale.
    QPlainTextEdit* Edit() { return qobject_cast<QPlainTextEdit*>(PDialog::FromHwnd(dialog)->FindControl(kEdit)->widget); }
    std::vector<Seen> Take()
    {
        std::vector<Seen> out;
        // Swapping hands over the list and empties it, so the next call reports only what came
        // since.
        out.swap(seen);
        return out;
    }
    int Changes()
    {
        // The whole list is taken, not just the changes, so other notifications are lost to a
        // later Take.
        auto list = Take();
        return static_cast<int>(std::count(list.begin(), list.end(), Seen{kEdit, EN_CHANGE}));
    }

    Hwnd dialog = kNoWindow;
    std::vector<Seen> seen;
    int beeps = 0;
};

TEST_F(MultiEditTest, TextUsesCrLfBetweenLinesBothWays)
{
    Make(WithEdit(ES_AUTOVSCROLL | ES_AUTOHSCROLL, "from\r\nthe template"));
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "from\r\nthe template");
    EXPECT_EQ(Edit()->blockCount(), 2);
    // A break at the end opens one more, empty line, so two words each followed by a break make
    // three lines. Empty text still counts as one.
    struct Case {
        const char* set;
        const char* got;
        int lines;
    } cases[] = {
        {"one\r\ntwo\r\n", "one\r\ntwo\r\n", 3},
        {"a\nb", "a\r\nb", 2},                // a bare line feed breaks the line too
        {"a\rb", "ab", 1},                    // a stray carriage return is dropped
        {"x\r\r\ny", "x\r\ny", 2},            // a soft break set back is a hard one
        {"", "", 1},
        {"\r\n\r\n", "\r\n\r\n", 3},
        {"caf\xc3\xa9\r\n", "caf\xc3\xa9\r\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_TRUE(SetDlgItemText(dialog, kEdit, c.set));
        EXPECT_EQ(GetDlgItemText(dialog, kEdit), c.got);
        EXPECT_EQ(GetDlgItemLineCount(dialog, kEdit), c.lines);
    }
}

TEST_F(MultiEditTest, ChangesTypedOrSetNotifyLikeTheSingleLineEdit)
{
    Make(WithEdit(ES_WANTRETURN));
    EXPECT_TRUE(SetDlgItemText(dialog, kEdit, "x"));
    EXPECT_TRUE(SetDlgItemText(dialog, kEdit, "x"));  // the same text notifies again
    EXPECT_EQ(Take(), (std::vector<Seen>{{kEdit, EN_UPDATE}, {kEdit, EN_CHANGE}, {kEdit, EN_UPDATE}, {kEdit, EN_CHANGE}}));

    QTest::keyClicks(Edit(), "ab");
    QTest::keyClick(Edit(), Qt::Key_Return);
    // One change for each key: a, b and Return.
    EXPECT_EQ(Changes(), 3);
    QTest::keyClick(Edit(), Qt::Key_Backspace);
    EXPECT_EQ(Changes(), 1);
    // Setting the text leaves the caret at its start.
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "abx");

    // A new font is no change of the text.
    EXPECT_TRUE(SetDlgItemFont(dialog, kEdit, "Courier New", 20, 400));
    EXPECT_EQ(Changes(), 0);

    SetDlgItemFocus(dialog, kOther);
    // The control that loses the focus reports before the one that gains it.
    EXPECT_EQ(Take(), (std::vector<Seen>{{kEdit, EN_KILLFOCUS}, {kOther, EN_SETFOCUS}}));
    SetDlgItemFocus(dialog, kEdit);
    EXPECT_EQ(Take(), (std::vector<Seen>{{kOther, EN_KILLFOCUS}, {kEdit, EN_SETFOCUS}}));
}

TEST_F(MultiEditTest, EnterBreaksTheLineOnlyWithWantReturn)
{
    struct Case {
        const char* name;
        std::uint32_t style;
        bool dialogKeys;
        const char* text;
        std::vector<Seen> commands;
    } cases[] = {
        {"no want return", 0, true, "ab", {{kDefault, BN_CLICKED}}},
        {"want return", ES_WANTRETURN, true, "a\r\nb", {{kEdit, EN_UPDATE}, {kEdit, EN_CHANGE}}},
        // Without the dialog keys nothing takes Enter from the edit.
        {"no dialog keys", 0, false, "a\r\nb", {{kEdit, EN_UPDATE}, {kEdit, EN_CHANGE}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(WithEdit(c.style), c.dialogKeys);
        SetDlgItemText(dialog, kEdit, "ab");
        // Puts the caret between the two letters, so a break typed there gives "a\r\nb" and not a
        // break at one end.
        SelectDlgItemText(dialog, kEdit, 1, 1);
        // Discards what setting the text sent, leaving only the effect of Enter to compare.
        Take();
        QTest::keyClick(Edit(), Qt::Key_Return);
        EXPECT_EQ(GetDlgItemText(dialog, kEdit), c.text);
        EXPECT_EQ(Take(), c.commands);
        // TearDown destroys just the last dialog, so each round has to remove its own.
        DestroyWindow(dialog);
    }
}

TEST_F(MultiEditTest, TabLeavesTheEditInsteadOfTyping)
{
    Make(WithEdit(ES_WANTRETURN, "ab"));
    QTest::keyClick(Edit(), Qt::Key_Tab);
    // The edit takes Enter here, but Tab still belongs to the dialog and moves to the next tab
    // stop.
    EXPECT_EQ(GetDlgFocusId(dialog), kOther);
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "ab");
}

TEST_F(MultiEditTest, LimitCountsLineBreaksAsTwoAndBeepsWhenFull)
{
    Make(WithEdit(ES_WANTRETURN));
    EXPECT_TRUE(LimitDlgItemText(dialog, kEdit, 5));
    QTest::keyClicks(Edit(), "abcdefg");
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "abcde");
    // The limit of five stops f and g, and each refused key beeps once.
    EXPECT_EQ(beeps, 2);

    SetDlgItemText(dialog, kEdit, "ab");
    SelectDlgItemText(dialog, kEdit, 2, 2);
    beeps = 0;
    EXPECT_TRUE(LimitDlgItemText(dialog, kEdit, 4));
    QTest::keyClick(Edit(), Qt::Key_Return);  // 2 + 2 = 4: fits
    QTest::keyClick(Edit(), Qt::Key_C);       // a fifth character does not
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "ab\r\n");
    EXPECT_EQ(beeps, 2);

    // Typing over a selection makes room.
    SelectDlgItemText(dialog, kEdit, 0, 2);
    // The text is full at four. The x replaces both selected letters, which brings it to three,
    // and the y fills it up again.
    QTest::keyClicks(Edit(), "xy");
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "xy\r\n");

    // A paste keeps what fits.
    SetDlgItemText(dialog, kEdit, "");
    EXPECT_TRUE(LimitDlgItemText(dialog, kEdit, 6));
    QApplication::clipboard()->setText("12\n34\n56");
    beeps = 0;
    Edit()->paste();
    // "12", a break counted as two, and "34" make exactly six, so the rest of the paste is
    // dropped. The beep comes once for the paste, not for each lost character.
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "12\r\n34");
    EXPECT_EQ(beeps, 1);

    // The program's own text is not cut.
    EXPECT_TRUE(SetDlgItemText(dialog, kEdit, "0123456789"));
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "0123456789");
    // 0 restores the default limit.
    EXPECT_TRUE(LimitDlgItemText(dialog, kEdit, 0));
    // Moves the caret to the end, because setting the text left it at the start.
    SelectDlgItemText(dialog, kEdit, 10, 10);
    QTest::keyClicks(Edit(), "ab");
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "0123456789ab");
}

TEST_F(MultiEditTest, SelectionPositionsCountLineBreaksAsTwo)
{
    Make(WithEdit(ES_AUTOHSCROLL, "ab\r\ncd\r\nef"));
    // In this text c is at 4 and e at 8, with ten positions in all. Qt counts a break as one
    // character, so 4 to 6 here is 3 to 5 in its own document. An end of -1 or past the text means
    // the end of the text, and a negative start with a real end counts as 0.
    struct Case {
        int start, end;
        const char* selected;  // as Qt shows it
        int gotStart, gotEnd;
    } cases[] = {
        {4, 6, "cd", 4, 6},
        {0, -1, "ab\u2029cd\u2029ef", 0, 10},
        {1, 5, "b\u2029c", 1, 5},
        {3, 4, "\u2029", 2, 4},  // a start inside a line break moves before it
        {8, 99, "ef", 8, 10},
        {-5, 1, "a", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        EXPECT_TRUE(SelectDlgItemText(dialog, kEdit, c.start, c.end));
        EXPECT_EQ(Edit()->textCursor().selectedText().toStdString(), c.selected);
        // Starting from -1, which is no valid position, shows up a call that leaves the values
        // unset.
        int s = -1, e = -1;
        EXPECT_TRUE(GetDlgItemSelection(dialog, kEdit, &s, &e));
        EXPECT_EQ(s, c.gotStart);
        EXPECT_EQ(e, c.gotEnd);
    }
    // The single-line edit answers the same call.
    SetDlgItemText(dialog, kOther, "12345");
    SelectDlgItemText(dialog, kOther, 1, 4);
    int s = -1, e = -1;
    EXPECT_TRUE(GetDlgItemSelection(dialog, kOther, &s, &e));
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 4);
    // Only multi-line edits have a line count; for this one the answer is 0.
    EXPECT_EQ(GetDlgItemLineCount(dialog, kOther), 0);
}

TEST_F(MultiEditTest, ReadOnlyTakesNoTypingButTheProgramsText)
{
    Make(WithEdit(ES_READONLY | ES_WANTRETURN, "fixed"));
    QTest::keyClicks(Edit(), "zz");
    QTest::keyClick(Edit(), Qt::Key_Return);
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "fixed");
    EXPECT_EQ(Changes(), 0);
    EXPECT_TRUE(SetDlgItemText(dialog, kEdit, "new\r\ntext"));
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), "new\r\ntext");
    // Keys are refused without a notification, whereas text set by the program gets through and
    // notifies once.
    EXPECT_EQ(Changes(), 1);
}

TEST_F(MultiEditTest, WrappedLinesAreCountedAndShownAsSoftBreaksWhenAsked)
{
    const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda";
    const std::string text = words + "\r\nshort";
    // With no ES_AUTOHSCROLL and a width of 40, the long first line has to wrap.
    Make(WithEdit(0, text, 40));
    const int lines = GetDlgItemLineCount(dialog, kEdit);
    EXPECT_GT(lines, 3) << "the long line wraps in a narrow control";
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), text) << "no soft breaks until asked";

    EXPECT_TRUE(SetDlgItemSoftBreaks(dialog, kEdit, true));
    const std::string soft = GetDlgItemText(dialog, kEdit);
    int softBreaks = 0;
    std::string stripped;
    for (std::size_t i = 0; i < soft.size(); ++i) {
        // A soft break is three characters and a hard one two. Skipping two here and one in the
        // loop header steps over the soft break, while hard breaks are copied and stay in
        // `stripped`.
        if (soft.compare(i, 3, "\r\r\n") == 0) {
            ++softBreaks;
            i += 2;
            continue;
        }
        stripped += soft[i];
    }
    // The text has two lines of its own, and each further row comes from a wrap: five rows, for
    // example, would mean three soft breaks.
    EXPECT_EQ(softBreaks, lines - 2) << "one soft break per wrap";
    EXPECT_EQ(stripped, text) << "the breaks fall between the typed characters";
    // The last seven characters are the hard break and "short", which shows that the typed break
    // was not turned into a soft one.
    EXPECT_EQ(soft.substr(soft.size() - 7), "\r\nshort");

    // No wrapping with ES_AUTOHSCROLL.
    DestroyWindow(dialog);
    Make(WithEdit(ES_AUTOHSCROLL, text, 40));
    SetDlgItemSoftBreaks(dialog, kEdit, true);
    EXPECT_EQ(GetDlgItemLineCount(dialog, kEdit), 2);
    // Soft breaks are switched on, but a line that does not wrap has none to show.
    EXPECT_EQ(GetDlgItemText(dialog, kEdit), text);
}

TEST_F(MultiEditTest, AlignmentComesFromTheStyle)
{
    struct Case {
        std::uint32_t style;
        Qt::Alignment expected;
    } cases[] = {{0, Qt::AlignLeft}, {ES_CENTER, Qt::AlignHCenter}, {ES_RIGHT, Qt::AlignRight}};
    for (const Case& c : cases) {
        Make(WithEdit(c.style, "x"));
        // The mask drops the vertical bits, so only the horizontal side is compared.
        EXPECT_EQ(Edit()->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, c.expected);
        DestroyWindow(dialog);
    }
}

}  // namespace

}  // namespace multi_edit_test
