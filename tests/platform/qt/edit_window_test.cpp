// The multi-line edit as a child window of an ordinary window.
#include "platform/edit_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <vector>

#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/font_table.h"
#include "platform/qt/pwindow.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "tests/support/patience.h"

namespace edit_window_test {

namespace {

// Carried by each edit made here, so a count by id covers whichever edit is alive.
constexpr int kId = 23299;

// Gives each test an active parent window that keeps every command it receives. Tests drive the
// edit in two ways, through the EditWindow calls and through key events sent to the Qt widget
// inside it, and compare the text, selection and notifications.
class EditWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        // Keeps the tests silent. The handler is global, so TearDown puts it back.
        SetBeepHandler([] {});
        parent = CreateLayerWindow([this](const Msg& m) -> std::intptr_t {
            if (m.kind == MsgKind::Command)
                commands.push_back(m);
            // Recording does not swallow the command, which still gets default handling.
            return DefWindowProc(m);
        });
        QWidget* w = PWindow::FromHwnd(parent);
        w->resize(400, 300);
        w->show();
        w->activateWindow();
        // Focus changes and their notifications need an active window, so a test does not start
        // without one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w, kPatienceMs));
    }
    void TearDown() override
    {
        if (IsWindow(parent))
            DestroyWindow(parent);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ResetWindowsForTests();
        SetBeepHandler({});
    }
    // The rectangle holds edges, not a size: the default runs from 20,30 to 220,130 and gives a
    // window of 200 by 100.
    Hwnd Make(std::uint32_t extra = 0, Rect16 rect = Rect16{20, 30, 220, 130})
    {
        return CreateEditWindow(parent, kId,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | extra,
                                rect);
    }
    // The edit window only wraps the widget that takes the keys. The pointer is good just as long
    // as that window lives.
    QPlainTextEdit* Widget(Hwnd edit) { return PWindow::FromHwnd(edit)->findChild<QPlainTextEdit*>(); }
    int Count(std::uint16_t code)
    {
        return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                              [code](const Msg& m) { return m.id == kId && m.code == code; }));
    }

    Hwnd parent = kNoWindow;
    std::vector<Msg> commands;
};

TEST_F(EditWindowTest, IsAChildWindowThatNotifiesItsParent)
{
    EXPECT_EQ(CreateEditWindow(kNoWindow, kId, WS_VISIBLE, Rect16{0, 0, 10, 10}), kNoWindow);
    const Hwnd edit = Make();
    ASSERT_NE(edit, kNoWindow);
    EXPECT_TRUE(IsEditWindow(edit));
    EXPECT_FALSE(IsEditWindow(parent));
    EXPECT_EQ(GetParent(edit), parent);
    EXPECT_EQ(PWindow::FromHwnd(edit)->geometry(), QRect(20, 30, 200, 100));
    EXPECT_TRUE(IsWindowVisible(edit));

    EXPECT_TRUE(EditWindowSetText(edit, "first\r\nsecond"));
    EXPECT_EQ(EditWindowText(edit), "first\r\nsecond");
    // Setting text from the program notifies too, exactly once each and with EN_UPDATE before
    // EN_CHANGE.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].code, EN_UPDATE);
    EXPECT_EQ(commands[1].code, EN_CHANGE);
    EXPECT_EQ(commands[1].control, edit);
    commands.clear();

    SetFocus(edit);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(Count(EN_SETFOCUS), 1);

    // The text is 5 + 2 + 6 = 13 long, so 15 lies past the end and the caret lands after "second".
    EditWindowSelect(edit, 15, 15);
    QTest::keyClicks(Widget(edit), "!");
    QTest::keyClick(Widget(edit), Qt::Key_Return);
    QTest::keyClicks(Widget(edit), "3");
    EXPECT_EQ(EditWindowText(edit), "first\r\nsecond!\r\n3");
    // One change for each of the three keys; the notifications from setting the text were cleared
    // above.
    EXPECT_EQ(Count(EN_CHANGE), 3);
    int s = -1, e = -1;
    EXPECT_TRUE(EditWindowSelection(edit, &s, &e));
    // 5 + 2 + 7 + 2 + 1 = 17, whereas the widget, with one character for a break, holds 15.
    EXPECT_EQ(s, 17);  // the end, line breaks counted as two
    EXPECT_EQ(e, 17);

    SetFocus(parent);
    EXPECT_EQ(Count(EN_KILLFOCUS), 1);
}

TEST_F(EditWindowTest, LimitSoftBreaksAndLineCount)
{
    // Narrow on purpose, so that the long text further down has to wrap.
    const Hwnd edit = Make(0, Rect16{0, 0, 80, 200});
    SetFocus(edit);
    EXPECT_TRUE(EditWindowSetLimit(edit, 4));
    QTest::keyClicks(Widget(edit), "abcdef");
    EXPECT_EQ(EditWindowText(edit), "abcd");
    EXPECT_EQ(EditWindowLineCount(edit), 1);

    LogFont font;
    font.face = "Times New Roman";
    // A negative height is the size of the characters in pixels, here 18.
    font.height = -18;
    font.weight = 700;
    font.italic = true;
    EXPECT_TRUE(EditWindowSetFont(edit, font));
    EXPECT_TRUE(Widget(edit)->font().italic());
    EXPECT_TRUE(Widget(edit)->font().bold());
    // Far longer than the limit of 4 still in force, yet it is kept whole: the limit holds back
    // typing, not text set by the program.
    EditWindowSetText(edit, "one two three four five six seven eight nine ten");
    const int lines = EditWindowLineCount(edit);
    // Makes sure the text really wrapped, or the count of breaks would prove little.
    EXPECT_GT(lines, 2);
    EXPECT_TRUE(EditWindowSetSoftBreaks(edit, true));
    const std::string soft = EditWindowText(edit);
    int breaks = 0;
    // Each place where a line wraps is marked by these three characters, and the search steps past
    // all three. Lines have one break fewer than their number.
    for (std::size_t i = soft.find("\r\r\n"); i != std::string::npos; i = soft.find("\r\r\n", i + 3))
        ++breaks;
    EXPECT_EQ(breaks, lines - 1);
    EXPECT_TRUE(EditWindowSetSoftBreaks(edit, false));
    // The marks exist only in the text handed out, so switching them off gives back the original.
    EXPECT_EQ(EditWindowText(edit), "one two three four five six seven eight nine ten");
}

// The edit shows the text in the font a description gives, every attribute
// of it as a device context draws it: face, height, weight, italic,
// underline, strike-out, and hard edges when the description asks for them.
TEST_F(EditWindowTest, TheFontIsTheDescriptionsWithEveryAttribute)
{
    const Hwnd edit = Make(0, Rect16{0, 0, 200, 100});
    struct Case {
        const char* name;
        const char* face;
        int height, weight;
        bool italic, underline, strikeOut, hardEdges;
    };
    // The rows share one edit, so an attribute left over from the row before would show. The last
    // row must clear the bold, italic and strike-out of the third.
    const Case cases[] = {
        {"plain", "Times New Roman", -18, 400, false, false, false, false},
        {"strike-out alone", "Times New Roman", -24, 400, false, false, true, false},
        {"bold italic underlined and struck out", "Arial", -30, 700, true, true, true, false},
        {"hard edges", "Courier New", -12, 400, false, true, false, true},
    };
    for (const Case& c : cases) {
        LogFont font;
        font.face = c.face;
        font.height = c.height;
        font.weight = c.weight;
        font.italic = c.italic;
        font.underline = c.underline;
        font.strikeOut = c.strikeOut;
        font.quality = c.hardEdges ? kFontQualityNoSmoothing : kFontQualityDefault;
        ASSERT_TRUE(EditWindowSetFont(edit, font)) << c.name;
        const QFont shown = Widget(edit)->font();
        // A face may be shown by another family, so the widget is compared with the mapped name
        // and not with the face asked for.
        const std::string_view family = FontFamilyFor(c.face);
        EXPECT_EQ(shown.family().toStdString(), std::string(family)) << c.name;
        EXPECT_EQ(shown.pixelSize(), -c.height) << c.name;
        EXPECT_EQ(shown.bold(), c.weight >= 700) << c.name;
        EXPECT_EQ(shown.italic(), c.italic) << c.name;
        EXPECT_EQ(shown.underline(), c.underline) << c.name;
        EXPECT_EQ(shown.strikeOut(), c.strikeOut) << c.name;
        // The strategy is a set of bits, so only the one for hard edges is tested.
        EXPECT_EQ((shown.styleStrategy() & QFont::NoAntialias) != 0, c.hardEdges) << c.name;
    }
    EXPECT_FALSE(EditWindowSetFont(parent, LogFont{})) << "not an edit window";
}

// A character typed by the program goes in as a key press puts it: over the
// selection, notified as typing, within the limit; a position past the end
// selects the end.
TEST_F(EditWindowTest, ACharacterTypedByTheProgramGoesInAsAKeyPressPutsIt)
{
    EXPECT_FALSE(EditWindowTypeChar(parent, U'x')) << "not an edit window";
    const Hwnd edit = Make();
    EditWindowSetText(edit, "ab\r\ncd");
    commands.clear();
    // Selects the b, which the typed character replaces. The new letter takes two bytes in UTF-8
    // but one position.
    EXPECT_TRUE(EditWindowSelect(edit, 1, 2));
    EXPECT_TRUE(EditWindowTypeChar(edit, U'\u00e9'));
    EXPECT_EQ(EditWindowText(edit), "a\xc3\xa9\r\ncd");
    // Removing the selection and putting in the character make one change, not two.
    EXPECT_EQ(Count(EN_CHANGE), 1);
    // The start is past the end of the text, so the caret goes to the end and the next character
    // is appended.
    EXPECT_TRUE(EditWindowSelect(edit, 1000, -1));
    EXPECT_TRUE(EditWindowTypeChar(edit, U'!'));
    EXPECT_EQ(EditWindowText(edit), "a\xc3\xa9\r\ncd!");
    // The text is exactly full at 7: a, é, two for the line break, c, d and the exclamation mark.
    // Typing one more still returns true, though nothing goes in.
    EXPECT_TRUE(EditWindowSetLimit(edit, 7));
    EXPECT_TRUE(EditWindowTypeChar(edit, U'?'));
    EXPECT_EQ(EditWindowText(edit), "a\xc3\xa9\r\ncd!") << "the limit keeps it out";

    const Hwnd readOnly = Make(ES_READONLY, Rect16{0, 0, 50, 50});
    EditWindowSetText(readOnly, "kept");
    // A read-only edit refuses with false, unlike a full one, while setting its text from the
    // program still worked above.
    EXPECT_FALSE(EditWindowTypeChar(readOnly, U'x'));
    EXPECT_EQ(EditWindowText(readOnly), "kept");
}

// Typing past the last line the edit shows scrolls it to the caret, as any
// edit field does, whether the lines come from keys, from the program or
// from a paste.
TEST_F(EditWindowTest, TypingPastTheBottomKeepsTheCaretInSight)
{
    // All three ways build the same eight lines, so the checks after the switch are shared.
    enum class Way { Keys, Program, Paste };
    const struct {
        const char* name;
        Way way;
    } cases[] = {{"keys", Way::Keys}, {"program", Way::Program}, {"paste", Way::Paste}};
    for (const auto& c : cases) {
        // About three lines high, no scroll bar.
        const Hwnd edit = Make(0, Rect16{20, 30, 220, 90});
        SetFocus(edit);
        QPlainTextEdit* widget = Widget(edit);
        ASSERT_NE(widget, nullptr);
        // Fewer than five lines fit, so eight are sure to overflow whatever the font's exact
        // height.
        ASSERT_GT(widget->fontMetrics().lineSpacing() * 5, widget->viewport()->height()) << c.name;
        for (int line = 1; line <= 8; ++line) {
            const QString text = QStringLiteral("L%1").arg(line);
            switch (c.way) {
            case Way::Keys:
                // The break goes before each line but the first, so eight lines have seven breaks
                // and the caret ends on text, not on an empty line.
                if (line > 1)
                    QTest::keyClick(widget, Qt::Key_Return);
                QTest::keyClicks(widget, text);
                break;
            case Way::Program:
                if (line > 1) {
                    ASSERT_TRUE(EditWindowTypeChar(edit, U'\n'));
                }
                // The text is plain ASCII, so each QChar is one whole character.
                for (QChar ch : text)
                    ASSERT_TRUE(EditWindowTypeChar(edit, ch.unicode()));
                break;
            case Way::Paste:
                // The break travels inside the pasted text, so one paste both starts the line and
                // fills it.
                QApplication::clipboard()->setText(line > 1 ? QStringLiteral("\n") + text : text);
                QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
                break;
            }
            // Lets layout and scrolling catch up before the next line or the final check.
            QApplication::processEvents();
        }
        EXPECT_EQ(widget->toPlainText().count(QChar('\n')), 7) << c.name;
        // Given in viewport coordinates, which is why it is compared with the viewport's own
        // rectangle.
        const QRect caret = widget->cursorRect();
        EXPECT_TRUE(widget->viewport()->rect().contains(caret)) << c.name << ": caret at y " << caret.top()
                                                                << ", box " << widget->viewport()->height();
        // Shows that the edit scrolled, and that the caret is not in sight merely because
        // everything fits.
        EXPECT_GT(widget->verticalScrollBar()->value(), 0) << c.name;
        DestroyWindow(edit);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(EditWindowTest, TheCaretGoesToTheCharacterUnderAPoint)
{
    const Hwnd edit = Make();
    ASSERT_TRUE(EditWindowSetText(edit, "abcdefghij"));
    // Starts with everything selected, so placing the caret must also collapse the selection.
    ASSERT_TRUE(EditWindowSelect(edit, 0, -1));
    const QFontMetrics metrics(Widget(edit)->font());
    // Points left of the text, inside it and past its end.
    int start = -1, end = -1;
    ASSERT_TRUE(EditWindowCaretAt(edit, Point16{0, 8}));
    ASSERT_TRUE(EditWindowSelection(edit, &start, &end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
    // A point about five characters in. The bounds of 4 and 6 below leave room for rounding and
    // for the exact place where the text starts.
    const int middle = 4 + metrics.horizontalAdvance("abcde");
    ASSERT_TRUE(EditWindowCaretAt(edit, Point16{static_cast<std::int16_t>(middle), 8}));
    ASSERT_TRUE(EditWindowSelection(edit, &start, &end));
    EXPECT_EQ(start, end);
    EXPECT_GE(start, 4);
    EXPECT_LE(start, 6);
    // Still inside the edit, which is 200 wide, but right of the ten letters, so the caret goes
    // after the last one.
    ASSERT_TRUE(EditWindowCaretAt(edit, Point16{190, 8}));
    ASSERT_TRUE(EditWindowSelection(edit, &start, &end));
    EXPECT_EQ(start, 10);
    EXPECT_FALSE(EditWindowCaretAt(kNoWindow, Point16{0, 0}));
}

TEST_F(EditWindowTest, KeysTheEditLeavesReachTheEditWindowAndDestroyEndsIt)
{
    const Hwnd edit = Make();
    std::vector<std::uint32_t> keys;
    // The program subclasses the edit to catch Esc, as with any window.
    WindowProc old = SetWindowProc(edit, [&keys, &old](const Msg& m) -> std::intptr_t {
        if (m.kind == MsgKind::KeyDown)
            keys.push_back(m.id);
        return old(m);
    });
    SetFocus(edit);
    QTest::keyClick(Widget(edit), Qt::Key_Escape);
    QTest::keyClicks(Widget(edit), "x");
    // The edit has no use for Esc and passes it on to the window's procedure. The x is used up as
    // typing and never gets there.
    EXPECT_EQ(keys, std::vector<std::uint32_t>{VK_ESCAPE}) << "typing stays in the edit";
    EXPECT_EQ(EditWindowText(edit), "x");

    EXPECT_TRUE(DestroyWindow(edit));
    // Runs the deferred deletion, so the last check can show that no widget is left under the
    // parent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_FALSE(IsEditWindow(edit));
    // A handle that has ended is a plain failure for each call: false, empty text or zero lines.
    EXPECT_FALSE(EditWindowSetText(edit, "gone"));
    EXPECT_EQ(EditWindowText(edit), "");
    EXPECT_EQ(EditWindowLineCount(edit), 0);
    EXPECT_TRUE(PWindow::FromHwnd(parent)->findChildren<QPlainTextEdit*>().isEmpty());
}

}  // namespace

}  // namespace edit_window_test
