// The selection tools and the edits of a selection in the running program,
// driven with the mouse and the keys through the view's window: the option
// bar's Add and Subtract buttons, Shift and the space bar, the polygon and
// freehand tools, copying an ellipse, feathering and bordering, the marquee
// during a stroke, the locator, a lost release and flipping a selection.
// The suites' names begin with "Desktop": they pass offscreen and under a
// window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QApplication>
#include <QProcess>

#include <functional>
#include <memory>

#include "document/floating_piece.h"
#include "platform/commands.h"
#include "paint/selection_tool_settings.h"
#include "paint/tool_manager.h"
#include "platform/cursors.h"
#include "platform/frame_host.h"
#include "platform/strings.h"
#include "platform/window_tips.h"
#include "shell/image_view.h"
#include "shell/image_window.h"
#include "tools/ui/selection_options.h"
#include "operations/ui/adjust_dialogs.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/patience.h"
#include "tests/support/test_scope.h"

namespace desktop_selection_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdRectangle = 32999;
constexpr std::uint32_t kCmdEllipse = 33003;
constexpr std::uint32_t kCmdFreehand = 33001;
constexpr std::uint32_t kCmdPolygon = 33002;
constexpr std::uint32_t kCmdLocator = 32997;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdSmudge = 33011;
constexpr std::uint32_t kCmdContrastBrush = 33006;
constexpr std::uint32_t kCmdFountain = 33026;
constexpr std::uint32_t kCmdAddMode = 1124;
constexpr std::uint32_t kCmdSubtractMode = 1126;
constexpr std::uint32_t kCmdCopy = 57634;
constexpr std::uint32_t kCmdCut = 57635;
constexpr std::uint32_t kCmdPaste = 57637;
constexpr std::uint32_t kCmdDelete = 57632;
constexpr std::uint32_t kCmdSelectNone = 32789;
constexpr std::uint32_t kCmdFeather = 32791;
constexpr std::uint32_t kCmdBorder = 32792;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdNewWindow = 57648;
constexpr std::uint32_t kCmdActualSize = 33139;
constexpr std::uint32_t kCmdScrollTopLeft = 1107;
constexpr int kW = 60, kH = 40;

class DesktopSelectionTest : public DesktopFixture {
protected:
    // Starts on a 60 x 40 picture of the pattern (or of the pixels given).
    VistrlImageMFCView* StartOn(const std::string& name, const std::function<Rgb8(int, int)>& pixel = PatternPixel)
    {
        const std::string path = files.path() + "/" + name;
        EXPECT_TRUE(WriteBmp(path, kW, kH, pixel));
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        EXPECT_TRUE(WaitSettled());
        return Documents().empty() ? nullptr : ViewOf(Documents()[0]);
    }
    // Opens another file as the program's File > Open does.
    VistrlImageMFCView* OpenAlso(const std::string& name, const std::function<Rgb8(int, int)>& pixel)
    {
        const std::string path = files.path() + "/" + name;
        EXPECT_TRUE(WriteBmp(path, kW, kH, pixel));
        const std::vector<Document*> before = Documents();
        EXPECT_TRUE(App()->OpenDocumentFile(path));
        EXPECT_TRUE(WaitUntil([&] { return Documents().size() == before.size() + 1; }));
        EXPECT_TRUE(WaitSettled());
        for (Document* d : Documents())
            if (std::find(before.begin(), before.end(), d) == before.end())
                return ViewOf(d);
        return nullptr;
    }
    bool Dispatch(std::uint32_t id)
    {
        const bool done = App()->router().Dispatch(id);
        EXPECT_TRUE(WaitSettled());
        return done;
    }
    // Runs the command whose dialog the script answers (the selection
    // options' feather and border dialogs).
    void WithDialog(std::uint32_t command, const std::function<void(Hwnd)>& script)
    {
        bool up = false;
        QTimer::singleShot(0, TestScope(), [script, &up] {
            const DialogHandle h = SelectionOptionsHandle();
            up = h != 0;
            if (up)
                script(DlgGetHwnd(h));
            if (const DialogHandle open = SelectionOptionsHandle())
                DlgClose(open);
        });
        EXPECT_TRUE(App()->router().Dispatch(command)) << command;
        EXPECT_TRUE(up) << "no dialog came up for " << command;
        EXPECT_TRUE(WaitSettled());
    }
    static void Key(const VistrlImageMFCView* view, Qt::Key key, bool down)
    {
        QWidget* w = Widget(view);
        if (down)
            QTest::keyPress(w, key, key == Qt::Key_Shift ? Qt::ShiftModifier : Qt::NoModifier);
        else
            QTest::keyRelease(w, key, Qt::NoModifier);
    }
    void LostRelease(bool close);
    static bool InBox(int x, int y, int left, int top, int right, int bottom)
    {
        return x >= left && x <= right && y >= top && y <= bottom;
    }

    // The view's pixels shown otherwise than the picture: on the edges of
    // the selection's bounding rectangle as the view shows it at its zoom
    // and scroll (where a rectangle's marquee is), or elsewhere; and how
    // many pixels of those edges the window shows.
    struct Outline {
        int onEdges = 0;
        int elsewhere = 0;
        int edgePixels = 0;
        // The marquee shows the selection, and nothing else is drawn over
        // the picture: a still dash pattern of four pixels on and four off
        // differs from most pictures on at least a quarter of its pixels.
        bool OnlyTheSelection() const { return edgePixels > 0 && elsewhere == 0 && onEdges * 4 >= edgePixels; }
    };
    // The picture is the image's own pixels, or those given (a piece lifted
    // off the whole picture leaves the background under it).
    static Outline OutlineShown(const VistrlImageMFCView* view, const std::vector<Pixel>* picture = nullptr)
    {
        Outline o;
        const ViewContext* c = view->GetContext();
        Rect16 b{};
        if (!SelectionGetBounds(c->image, &b))
            return o;
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        const int l = b.left * num / den - c->visible.left, t = b.top * num / den - c->visible.top;
        const int r = b.right * num / den - c->visible.left - 1, bo = b.bottom * num / den - c->visible.top - 1;
        const std::vector<Pixel> pixels = picture ? *picture : ImagePixels(c->image);
        const int w = c->image->buffers[0].width;
        const Rect16 client = GetClientRect(view->hwnd());
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) {
                const int zx = x + c->visible.left, zy = y + c->visible.top;
                if (zx >= c->clientWidth || zy >= c->clientHeight)
                    continue;
                const bool edge = ((x == l || x == r) && y >= t && y <= bo) || ((y == t || y == bo) && x >= l && x <= r);
                o.edgePixels += edge;
                const Rgb8 want = Displayed(pixels[static_cast<std::size_t>(zy * den / num) * w + zx * den / num]);
                if (!(Shown(view->hwnd(), x, y) == want))
                    ++(edge ? o.onEdges : o.elsewhere);
            }
        return o;
    }
};

TEST_F(DesktopSelectionTest, TheAddAndSubtractButtonsMakePlainDragsAddToAndTakeFromTheSelection)
{
    VistrlImageMFCView* view = StartOn("modes.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(5, 5), QPoint(15, 15), QPoint(24, 24)});
    ASSERT_TRUE(WaitSettled());
    auto first = [](int x, int y) { return InBox(x, y, 5, 5, 24, 24); };
    EXPECT_EQ(MaskMismatches(image, first, "the first box"), 0);

    // Add: a plain drag, even one that starts inside the selection, adds.
    Command(kCmdAddMode);
    Drag(view, {QPoint(20, 10), QPoint(30, 20), QPoint(44, 29)});
    ASSERT_TRUE(WaitSettled());
    auto added = [&](int x, int y) { return first(x, y) || InBox(x, y, 20, 10, 44, 29); };
    EXPECT_EQ(MaskMismatches(image, added, "after add"), 0);

    // Subtract: a plain drag takes its box away.
    Command(kCmdSubtractMode);
    Drag(view, {QPoint(10, 12), QPoint(20, 15), QPoint(39, 17)});
    ASSERT_TRUE(WaitSettled());
    auto taken = [&](int x, int y) { return added(x, y) && !InBox(x, y, 10, 12, 39, 17); };
    EXPECT_EQ(MaskMismatches(image, taken, "after subtract"), 0);

    // Pressed again the button goes back to a new selection for each drag.
    Command(kCmdSubtractMode);
    Drag(view, {QPoint(40, 32), QPoint(45, 35), QPoint(50, 38)});
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(MaskMismatches(image, [](int x, int y) { return InBox(x, y, 40, 32, 50, 38); }, "a new selection"), 0);
}

// The option bar's buttons as the user finds them, by their labels: "Add"
// makes the next drags add to the selection, "Subtract" take from it,
// pressed again each goes back to a new selection, and "Smooth" smooths
// the edges of the selections made while it is down.
TEST_F(DesktopSelectionTest, TheOptionBarsButtonsDoWhatTheirLabelsSay)
{
    VistrlImageMFCView* view = StartOn("labels.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdRectangle);
    QWidget* bar = PWindow::FromHwnd(FrameDialogBarPanel(Frame()->frame(), kToolOptionBarId));
    ASSERT_NE(bar, nullptr);
    const auto click = [&](const char* label) {
        QAbstractButton* button = nullptr;
        for (QAbstractButton* b : bar->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text().remove('&') == QString::fromUtf8(label))
                button = b;
        ASSERT_NE(button, nullptr) << "no button labelled " << label;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitSettled());
    };
    Drag(view, {QPoint(5, 5), QPoint(15, 15), QPoint(24, 24)});
    ASSERT_TRUE(WaitSettled());
    auto first = [](int x, int y) { return InBox(x, y, 5, 5, 24, 24); };
    ASSERT_EQ(MaskMismatches(image, first, "the first box"), 0);

    click("Add");
    Drag(view, {QPoint(20, 10), QPoint(30, 20), QPoint(44, 29)});
    ASSERT_TRUE(WaitSettled());
    auto added = [&](int x, int y) { return first(x, y) || InBox(x, y, 20, 10, 44, 29); };
    EXPECT_EQ(MaskMismatches(image, added, "after Add"), 0);

    click("Subtract");
    Drag(view, {QPoint(10, 12), QPoint(20, 15), QPoint(39, 17)});
    ASSERT_TRUE(WaitSettled());
    auto taken = [&](int x, int y) { return added(x, y) && !InBox(x, y, 10, 12, 39, 17); };
    EXPECT_EQ(MaskMismatches(image, taken, "after Subtract"), 0);

    click("Subtract");
    Drag(view, {QPoint(40, 32), QPoint(45, 35), QPoint(50, 38)});
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(MaskMismatches(image, [](int x, int y) { return InBox(x, y, 40, 32, 50, 38); }, "a new selection"), 0);

    // Smooth: an ellipse's edge takes graded values only while the button
    // is down (without it the outline is as good as selected).
    const auto softEdge = [&] {
        int graded = 0;
        for (std::uint8_t v : Mask(image))
            graded += v > 0 && v < 250;
        return graded;
    };
    Choose(kCmdEllipse);
    click("Smooth");
    Drag(view, {QPoint(8, 6), QPoint(30, 20), QPoint(52, 34)});
    ASSERT_TRUE(WaitSettled());
    EXPECT_GT(softEdge(), 20) << "smoothed";
    click("Smooth");
    Drag(view, {QPoint(8, 6), QPoint(30, 20), QPoint(52, 34)});
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(softEdge(), 0) << "not smoothed";
}

// The tool palette's flyouts: each tool of a group has a picture of its own
// shape (not the same picture in another colour), and the cell under the
// pointer is named while the popup is held open.
TEST_F(DesktopSelectionTest, TheFlyoutCellsShowTheirOwnPicturesAndAreNamed)
{
    VistrlImageMFCView* view = StartOn("flyouts.bmp");
    ASSERT_NE(view, nullptr);
    ToolPaletteBar* bar = Frame()->paletteBar();
    struct Group {
        std::uint32_t command;  // a tool of the group
        const char* secondName;  // the tip of its second cell
    };
    // The first group: Zoom, Locator and Hand.
    constexpr std::uint32_t kCmdZoomTool = 32996;
    const Group groups[] = {{kCmdZoomTool, "Locator"},         {kCmdRectangle, "Ellipse Selection"},
                            {kCmdPaintbrush, "Pen"},           {33022, "Charcoal"},
                            {33017, "Spray Can"},              {33015, "Colour Eraser"},
                            {33006, "Lighten Brush"}};
    const ColorRef face = GetSysColor(COLOR_BTNFACE);
    for (const Group& g : groups) {
        SCOPED_TRACE(g.secondName);
        FlyoutButton* button = nullptr;
        for (int i = 0; i < bar->GroupCount() && !button; ++i)
            if (FlyoutButton* b = bar->Group(i); b && b->Holds(Frame()->ToolByCommand(g.command)))
                button = b;
        ASSERT_NE(button, nullptr);
        ASSERT_GE(button->ToolCount(), 2);
        // Pressed, then pulled right and down: the popup opens at once.
        SendMsg(button->GetHwnd(), MakeMouse(MsgKind::LButtonDown, 4, 4, MK_LBUTTON));
        SendMsg(button->GetHwnd(), MakeMouse(MsgKind::MouseMove, 8, 8, MK_LBUTTON));
        FlyoutPalette* popup = button->Popup();
        ASSERT_NE(popup, nullptr);
        ASSERT_TRUE(WaitSettled());
        // Each cell's ink: the pixels that are not the button face, whatever
        // their colour.
        std::vector<std::vector<bool>> inks;
        for (int cell = 0; cell < button->ToolCount(); ++cell) {
            std::vector<bool> ink;
            for (int y = 4; y < kPaletteSlotHeight - 4; ++y)
                for (int x = 4; x < kPaletteSlotWidth - 4; ++x)
                    ink.push_back(WindowSurface(popup->GetHwnd())->GetPixel(cell * kPaletteSlotWidth + x, y) != face);
            inks.push_back(ink);
        }
        for (std::size_t a = 0; a < inks.size(); ++a)
            for (std::size_t b = a + 1; b < inks.size(); ++b) {
                int differ = 0;
                for (std::size_t i = 0; i < inks[a].size(); ++i)
                    differ += inks[a][i] != inks[b][i];
                EXPECT_GT(differ, 12) << "cells " << a << " and " << b << " differ only by colour";
            }
        // The pointer over the second cell: its name shows.
        SendMsg(popup->GetHwnd(), MakeMouse(MsgKind::MouseMove, kPaletteSlotWidth + 10, 10, MK_LBUTTON));
        EXPECT_EQ(ShownTip(), g.secondName);
        // Released off the popup and the button: nothing is chosen, the tip goes.
        SendMsg(popup->GetHwnd(), MakeMouse(MsgKind::MouseMove, 10, 200, MK_LBUTTON));
        EXPECT_EQ(ShownTip(), "");
        SendMsg(popup->GetHwnd(), MakeMouse(MsgKind::LButtonUp, 10, 200, 0));
        ASSERT_TRUE(WaitSettled());
    }
}

TEST_F(DesktopSelectionTest, ShiftHoldsTheBoxSquareFromThePressAndAtOnceWhenPressedDuringTheDrag)
{
    VistrlImageMFCView* view = StartOn("shift.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    QWidget* w = Widget(view);
    Choose(kCmdRectangle);
    // Shift down before the press: the box is square from the press on.
    Key(view, Qt::Key_Shift, true);
    QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    MoveWith(w, QPoint(15, 10), Qt::LeftButton, Qt::ShiftModifier);
    MoveWith(w, QPoint(25, 15), Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(25, 15));
    Key(view, Qt::Key_Shift, false);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(MaskMismatches(image, [](int x, int y) { return InBox(x, y, 5, 5, 25, 25); }, "square from the press"), 0);

    // Shift pressed while the box is dragged squares it without a move.
    (void)Dispatch(kCmdSelectNone);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 4));
    MoveWith(w, QPoint(35, 20), Qt::LeftButton, Qt::NoModifier);
    MoveWith(w, QPoint(40, 30), Qt::LeftButton, Qt::NoModifier);
    Key(view, Qt::Key_Shift, true);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 30));
    Key(view, Qt::Key_Shift, false);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(MaskMismatches(image, [](int x, int y) { return InBox(x, y, 30, 4, 56, 30); }, "squared by the key"), 0);

    // Shift holds the shape only: a Shift drag over a selection replaces it.
    Key(view, Qt::Key_Shift, true);
    QTest::mousePress(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(2, 2));
    MoveWith(w, QPoint(8, 5), Qt::LeftButton, Qt::ShiftModifier);
    MoveWith(w, QPoint(14, 8), Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ShiftModifier, QPoint(14, 8));
    Key(view, Qt::Key_Shift, false);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(MaskMismatches(image, [](int x, int y) { return InBox(x, y, 2, 2, 14, 14); }, "replaced, square"), 0);
}

TEST_F(DesktopSelectionTest, TheSpaceBarSwitchesTheOutlineToolsBetweenKeepingTheRowAndTheColumn)
{
    VistrlImageMFCView* view = StartOn("space.bmp");
    ASSERT_NE(view, nullptr);
    for (const std::uint32_t command : {kCmdFreehand, kCmdPolygon}) {
        Choose(command);
        const int kind = CurrentToolKind();
        const int before = SelToolGetAuxValue(kind);
        QTest::keyClick(Widget(view), Qt::Key_Space);
        EXPECT_EQ(SelToolGetAuxValue(kind), before ? 0 : 1) << kind;
        QTest::keyClick(Widget(view), Qt::Key_Space);
        EXPECT_EQ(SelToolGetAuxValue(kind), before) << kind;
    }
    // Other tools leave the words alone.
    Choose(kCmdRectangle);
    QTest::keyClick(Widget(view), Qt::Key_Space);
    EXPECT_EQ(SelToolGetAuxValue(kSelKindLasso), 0);
    EXPECT_EQ(SelToolGetAuxValue(kSelKindPolygon), 0);
}

TEST_F(DesktopSelectionTest, APolygonAndAFreehandOutlineCloseAndSelectAndTheOtherToolsStillWorkAfterThem)
{
    VistrlImageMFCView* view = StartOn("outlines.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;

    // The polygon: corners clicked, the last one double-clicked.
    Choose(kCmdPolygon);
    Click(view, QPoint(10, 5));
    QTest::mouseMove(Widget(view), QPoint(40, 6));
    Click(view, QPoint(40, 5));
    Click(view, QPoint(40, 30));
    DoubleClick(view, QPoint(10, 30));
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    std::vector<std::uint8_t> m = Mask(image);
    auto at = [&](int x, int y) { return m[static_cast<std::size_t>(y) * kW + x]; };
    EXPECT_EQ(at(25, 17), 255) << "inside the polygon";
    EXPECT_EQ(at(12, 7), 255);
    EXPECT_EQ(at(38, 28), 255);
    EXPECT_EQ(at(5, 17), 0) << "outside";
    EXPECT_EQ(at(45, 17), 0);
    EXPECT_EQ(at(25, 35), 0);

    // A polygon left open does not hold the next tool: the rectangle makes
    // its own box.
    (void)Dispatch(kCmdSelectNone);
    Click(view, QPoint(5, 5));
    Click(view, QPoint(20, 5));
    Choose(kCmdRectangle);
    Drag(view, {QPoint(30, 10), QPoint(40, 20), QPoint(50, 30)});
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(MaskMismatches(image, [](int x, int y) { return InBox(x, y, 30, 10, 50, 30); }, "the rectangle after"), 0);

    // The freehand outline: a closed drag round a triangle.
    Choose(kCmdFreehand);
    std::vector<QPoint> path;
    for (int i = 0; i <= 30; ++i)
        path.emplace_back(10 + i, 5);
    for (int i = 1; i <= 15; ++i)
        path.emplace_back(40 - i, 5 + 2 * i);
    for (int i = 1; i <= 15; ++i)
        path.emplace_back(25 - i, 35 - 2 * i);
    Drag(view, path);
    ASSERT_TRUE(WaitSettled());
    m = Mask(image);
    EXPECT_EQ(at(25, 12), 255) << "inside the triangle";
    EXPECT_EQ(at(12, 30), 0) << "outside, left of its slope";
    EXPECT_EQ(at(38, 30), 0) << "outside, right of its slope";
    EXPECT_EQ(at(45, 15), 0) << "where the rectangle was";

    // And the ellipse still works after both.
    Choose(kCmdEllipse);
    Drag(view, {QPoint(5, 5), QPoint(30, 20), QPoint(54, 34)});
    ASSERT_TRUE(WaitSettled());
    m = Mask(image);
    EXPECT_EQ(at(30, 20), 255);
    EXPECT_EQ(at(6, 6), 0) << "a corner of its box";
}

// Esc gives a polygon in progress up: its lines leave the view, nothing is
// selected, the pointer draws no line any more, and the next clicks begin a
// polygon of their own.
TEST_F(DesktopSelectionTest, EscEndsAPolygonInProgressWithNothingSelected)
{
    VistrlImageMFCView* view = StartOn("escape.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdPolygon);
    Click(view, QPoint(5, 5));
    Click(view, QPoint(50, 5));
    MoveWith(Widget(view), QPoint(50, 35), Qt::NoButton, Qt::NoModifier);
    ASSERT_GT(ShownDifferences(view), 0) << "the polygon's lines";
    Key(view, Qt::Key_Escape, true);
    Key(view, Qt::Key_Escape, false);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ShownAgainstImage(view, "after Esc"), 0);
    EXPECT_FALSE(HasSelection(image));
    MoveWith(Widget(view), QPoint(30, 20), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(ShownAgainstImage(view, "a move after Esc"), 0);

    // A new polygon, a triangle away from the corners given up.
    Click(view, QPoint(30, 10));
    Click(view, QPoint(45, 30));
    DoubleClick(view, QPoint(15, 30));
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    const std::vector<std::uint8_t> m = Mask(image);
    auto at = [&](int x, int y) { return m[static_cast<std::size_t>(y) * kW + x]; };
    EXPECT_EQ(at(30, 24), 255) << "inside the new triangle";
    EXPECT_EQ(at(8, 8), 0) << "by a corner given up";
    EXPECT_EQ(at(48, 8), 0) << "by the other corner given up";
}

// A polygon still being clicked out when the picture is zoomed: its edges
// and its line to the pointer show at the new size, the pointer's moves
// leave no line behind, and Esc then takes every line off the view.
TEST_F(DesktopSelectionTest, AZoomWhileAPolygonIsClickedOutLeavesNoStrayLine)
{
    VistrlImageMFCView* view = StartOn("zoomed.bmp");
    ASSERT_NE(view, nullptr);
    ViewContext* c = view->GetContext();
    Choose(kCmdPolygon);
    Click(view, QPoint(5, 5));
    Click(view, QPoint(20, 5));
    MoveWith(Widget(view), QPoint(20, 25), Qt::NoButton, Qt::NoModifier);
    ASSERT_GT(ShownDifferences(view), 0) << "the polygon's lines";
    ASSERT_TRUE(Dispatch(kCmdZoomIn));
    ASSERT_TRUE(WaitSettled());
    ASSERT_GT(c->zoomNumerator, c->zoomDenominator) << "zoomed in";
    EXPECT_GT(ShownDifferences(view), 0) << "the lines at the new size";
    for (const QPoint at : {QPoint(60, 50), QPoint(70, 56), QPoint(30, 60)})
        MoveWith(Widget(view), at, Qt::NoButton, Qt::NoModifier);
    Key(view, Qt::Key_Escape, true);
    Key(view, Qt::Key_Escape, false);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ShownAgainstImage(view, "after the zoom and Esc"), 0);
    EXPECT_FALSE(HasSelection(c->image));
}

TEST_F(DesktopSelectionTest, ThePolygonsRubberLineIsDrawnOnlyInTheWindowItBeganIn)
{
    VistrlImageMFCView* view = StartOn("rubber.bmp");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(Dispatch(kCmdNewWindow));
    ASSERT_EQ(Documents()[0]->views().size(), 2u);
    auto* other = dynamic_cast<VistrlImageMFCView*>(Documents()[0]->views()[1]);
    ASSERT_NE(other, nullptr);
    // The input goes to each window itself: where the window manager sized
    // the main window smaller the new window may cover the first.
    Main()->MdiActivate(FrameOf(view));
    ASSERT_TRUE(WaitSettled());
    Choose(kCmdPolygon);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QWidget* w = Widget(view);
        QMouseEvent e(type, QPointF(10, 5), QPointF(w->mapToGlobal(QPoint(10, 5))), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // The pointer passes over the other window of the image.
    MoveWith(Widget(other), QPoint(30, 20), Qt::NoButton, Qt::NoModifier);
    MoveWith(Widget(other), QPoint(35, 25), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(ShownAgainstImage(other, "the other window"), 0);
    // Back in its own window the line follows the pointer.
    MoveWith(Widget(view), QPoint(40, 30), Qt::NoButton, Qt::NoModifier);
    EXPECT_GT(ShownDifferences(view), 0) << "the rubber line";
}

TEST_F(DesktopSelectionTest, CopyingAnEllipsePastesOnlyTheEllipse)
{
    VistrlImageMFCView* source = StartOn("ellipse.bmp");
    ASSERT_NE(source, nullptr);
    Choose(kCmdEllipse);
    Drag(source, {QPoint(10, 5), QPoint(30, 20), QPoint(49, 34)});
    ASSERT_TRUE(WaitSettled());
    const std::vector<std::uint8_t> ellipse = Mask(source->GetContext()->image);
    ASSERT_TRUE(Dispatch(kCmdCopy));

    const Rgb8 grey{90, 90, 90};
    VistrlImageMFCView* target = OpenAlso("grey.bmp", [grey](int, int) { return grey; });
    ASSERT_NE(target, nullptr);
    ImageRecord* image = target->GetContext()->image;
    ASSERT_TRUE(Dispatch(kCmdPaste));
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].x, 10);
    EXPECT_EQ(image->buffers[1].y, 5);
    // Shown and then dropped into the picture: the ellipse's pixels, and the
    // picture where the ellipse was not.
    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    ASSERT_FALSE(ImageHasFloating(image));
    const std::vector<Pixel> after = ImagePixels(image);
    int bad = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t m = ellipse[static_cast<std::size_t>(y) * kW + x];
            const Pixel p = after[static_cast<std::size_t>(y) * kW + x];
            const Rgb8 want = m == 0 ? grey : PatternPixel(x, y);
            if ((m == 0 || m == 255) && !(Rgb8{p[0], p[1], p[2]} == want) && bad++ == 0)
                ADD_FAILURE() << "at " << x << "," << y << " (mask " << int(m) << ")";
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(ellipse[5 * kW + 10], 0) << "the case needs the box's corner outside the ellipse";
    EXPECT_EQ(ShownAgainstImage(target, "the target after the drop"), 0);
}

TEST_F(DesktopSelectionTest, FeatherSoftensTheEdgeOfACutAndBorderLetsDeleteRemoveARing)
{
    const Rgb8 dark{20, 40, 60};
    VistrlImageMFCView* view = StartOn("edges.bmp", [dark](int, int) { return dark; });
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(10, 10), QPoint(30, 20), QPoint(49, 29)});
    ASSERT_TRUE(WaitSettled());
    WithDialog(kCmdFeather, [](Hwnd d) {
        SetDlgItemInt(d, kSelFeatherWidth, 100);
        SendMsg(d, MakeCommand(kSelFeatherWidth, EN_CHANGE));
        SendMsg(d, MakeCommand(IDOK, BN_CLICKED));
    });
    const std::vector<std::uint8_t> soft = Mask(image);
    ASSERT_TRUE(Dispatch(kCmdCut));
    const std::vector<Pixel> cut = ImagePixels(image);
    // The hole goes from the background deep inside to the picture outside
    // by the mask: half way at half the mask.
    int hard = 0, between = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int m = soft[static_cast<std::size_t>(y) * kW + x];
            const Pixel p = cut[static_cast<std::size_t>(y) * kW + x];
            const int want = (dark.r * (255 - m) + 255 * m + 127) / 255;
            if (std::abs(p[0] - want) > 2 && hard++ == 0)
                ADD_FAILURE() << "at " << x << "," << y << " mask " << m << ": red " << int(p[0]) << " wanted " << want;
            between += p[0] > dark.r + 10 && p[0] < 245;
        }
    EXPECT_EQ(hard, 0);
    EXPECT_GT(between, 100) << "the edge of the hole is soft";

    // Undo the cut and the feather; the border of the box, then Delete.
    ASSERT_TRUE(Dispatch(57643));
    ASSERT_TRUE(Dispatch(57643));
    WithDialog(kCmdBorder, [](Hwnd d) { SendMsg(d, MakeCommand(IDOK, BN_CLICKED)); });
    const std::vector<std::uint8_t> ring = Mask(image);
    EXPECT_EQ(ring[20 * kW + 30], 0) << "the inside is no longer selected";
    EXPECT_EQ(ring[10 * kW + 30], 255) << "the edge is";
    ASSERT_TRUE(Dispatch(kCmdDelete));
    const std::vector<Pixel> deleted = ImagePixels(image);
    auto red = [&](int x, int y) { return deleted[static_cast<std::size_t>(y) * kW + x][0]; };
    EXPECT_EQ(red(30, 20), dark.r) << "the inside stays";
    EXPECT_EQ(red(2, 2), dark.r) << "the outside stays";
    EXPECT_EQ(red(30, 10), 255) << "the ring is cleared";
    EXPECT_EQ(red(10, 20), 255);
    // The marquee follows the ring: its inner edge shows on the view.
    EXPECT_TRUE(WaitUntil([&] { return ShownDifferences(view) > 0; }));
}

// Another program taking the keyboard puts this one in the background: that
// takes the activity from its windows, not the picture from the user. The
// picture stays the one the commands act on, with its selection, while the
// program is in the background and after it comes back, also when one of
// the program's dialogs was in front of it. Only a window manager moves the
// keyboard to another program.
TEST_F(DesktopSelectionTest, ThePictureKeepsItsSelectionWhileAnotherProgramHasTheKeyboard)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs a window manager (scripts/with-wm)";
    VistrlImageMFCView* view = StartOn("behind.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(10, 10), QPoint(30, 20), QPoint(49, 29)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    const std::vector<std::uint8_t> mask = Mask(image);
    const auto programActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };

    bool dialogInFront = false, left = false, keptWhileAway = false, currentWhileAway = false;
    std::string titleWhileAway;
    WithDialog(kCmdFeather, [&](Hwnd d) {
        QWidget* dialog = PWindow::FromHwnd(d);
        dialogInFront = WaitUntil([&] { return dialog && QApplication::activeWindow() == dialog->window(); });
        // A small program of the X tools, which the window manager gives
        // the keyboard as it opens.
        QProcess other;
        other.start("xmessage", {"-geometry", "+600+600", "another program"});
        if (!other.waitForStarted(kPatienceMs))
            return;
        left = WaitUntil([&] { return !programActive(); });
        keptWhileAway = WaitSettled() && HasSelection(image);
        currentWhileAway = GetCurrentViewContext() == view->GetContext();
        titleWhileAway = Main()->window()->windowTitle().toStdString();
        other.kill();
        other.waitForFinished(kPatienceMs);
        SendMsg(d, MakeCommand(IDCANCEL, BN_CLICKED));
    });
    ASSERT_TRUE(dialogInFront) << "the dialog never came in front of the picture";
    ASSERT_TRUE(left) << "the other program (xmessage, of x11-utils) never took the keyboard";
    EXPECT_TRUE(keptWhileAway) << "the selection went while another program had the keyboard";
    EXPECT_TRUE(currentWhileAway) << "the picture stopped being the one commands act on";
    EXPECT_NE(titleWhileAway.find("behind.bmp"), std::string::npos)
        << "the program's title stopped naming the picture: " << titleWhileAway;

    Main()->window()->activateWindow();
    EXPECT_TRUE(WaitUntil(programActive));
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(HasSelection(image));
    EXPECT_EQ(Mask(image), mask) << "the selection is as it was";
    ASSERT_TRUE(Dispatch(kCmdDelete));
    EXPECT_EQ(ImagePixels(image)[20 * kW + 30], (Pixel{255, 255, 255})) << "Delete clears what is selected";
    const Rgb8 outside = PatternPixel(5, 5);
    EXPECT_EQ(ImagePixels(image)[5 * kW + 5], (Pixel{outside.r, outside.g, outside.b})) << "and nothing else";
}

// The widths of Feather and Border are scaled to the picture as its brush
// sizes are: 10 on a 1600 x 1200 picture is a band 4 pixels wide across the
// edge, and Delete clears exactly that band.
TEST_F(DesktopSelectionTest, ABorderOnALargePictureIsAsWideAsItsWidthScaledToThePicture)
{
    constexpr int kBigW = 1600, kBigH = 1200;
    const Rgb8 dark{20, 40, 60};
    const std::string path = files.path() + "/large.bmp";
    ASSERT_TRUE(WriteBmp(path, kBigW, kBigH, [dark](int, int) { return dark; }));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ImageRecord* image = view->GetContext()->image;
    const ViewContext* c = view->GetContext();
    // View > Zoom > 1:1: the picture opened reduced to fit its window.
    ASSERT_TRUE(Dispatch(kCmdActualSize));
    ASSERT_EQ(c->zoomNumerator, c->zoomDenominator) << "the picture shows at 1:1";
    ASSERT_TRUE(Dispatch(kCmdScrollTopLeft));
    ASSERT_EQ(c->visible.left, 0);
    ASSERT_EQ(c->visible.top, 0);
    Choose(kCmdRectangle);
    Drag(view, {QPoint(20, 20), QPoint(40, 35), QPoint(60, 50)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(MaskMismatches(image, [](int x, int y) { return InBox(x, y, 20, 20, 60, 50); }, "the box"), 0);
    WithDialog(kCmdBorder, [](Hwnd d) {
        SetDlgItemInt(d, kSelBorderWidth, 10);
        SendMsg(d, MakeCommand(kSelBorderWidth, EN_CHANGE));
        SendMsg(d, MakeCommand(IDOK, BN_CLICKED));
    });
    // The band is 4 pixels across the box's edge pixels: from one before
    // to two after each of them, along the rows and the columns.
    const auto band = [](int x, int y) {
        return InBox(x, y, 19, 19, 62, 52) && !InBox(x, y, 23, 23, 58, 48);
    };
    EXPECT_EQ(MaskMismatches(image, band, "the border's band"), 0);
    ASSERT_TRUE(Dispatch(kCmdDelete));
    const std::vector<Pixel> deleted = ImagePixels(image);
    int bad = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            const Pixel p = deleted[static_cast<std::size_t>(y) * kBigW + x];
            const bool cleared = p == Pixel{255, 255, 255}, kept = p == Pixel{dark.r, dark.g, dark.b};
            if ((band(x, y) ? !cleared : !kept) && bad++ == 0)
                ADD_FAILURE() << "at " << x << "," << y << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(DesktopSelectionTest, TheMarqueeIsHiddenWhileAStrokeIsPainted)
{
    VistrlImageMFCView* view = StartOn("stroke.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(10, 10), QPoint(30, 20), QPoint(49, 29)});
    ASSERT_TRUE(WaitSettled());
    // The marquee runs round the box.
    ASSERT_TRUE(WaitUntil([&] { return ShownDifferences(view) > 0; }));
    Choose(kCmdPaintbrush);
    const std::vector<Pixel> unpainted = ImagePixels(image);
    QWidget* w = Widget(view);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    for (int x = 29; x >= 6; --x)
        QTest::mouseMove(w, QPoint(x, 20));
    // While the button is down the view shows the painted pixels and no
    // marquee over them (the rows the brush repainted, across the box's
    // left edge).
    const std::vector<Pixel> pixels = ImagePixels(image);
    int dashed = 0;
    for (int y = 18; y <= 22; ++y)
        for (int x = 6; x <= 30; ++x) {
            const Pixel p = pixels[static_cast<std::size_t>(y) * kW + x];
            dashed += !(Shown(view->hwnd(), x, y) == Displayed(p));
        }
    EXPECT_EQ(dashed, 0) << "pixels of the stroke's area that are not the image's";
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, 20));
    ASSERT_TRUE(WaitSettled());
    EXPECT_NE(ImagePixels(image), unpainted) << "the stroke painted";
    // After the release the marquee is back.
    EXPECT_TRUE(WaitUntil([&] { return ShownDifferences(view) > 0; }));
}

// Writes a 60 x 40 indexed picture (an 8-bit BMP with a palette of colours).
bool WriteIndexedBmp(const std::string& path)
{
    const int rowBytes = (kW + 3) & ~3;
    std::ofstream out(path, std::ios::binary);
    auto u16 = [&out](std::uint32_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>((v >> 8) & 0xFF)); };
    auto u32 = [&u16](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    const std::uint32_t offset = 54 + 256 * 4;
    out.put('B').put('M');
    u32(offset + static_cast<std::uint32_t>(rowBytes * kH));
    u32(0);
    u32(offset);
    u32(40);
    u32(kW);
    u32(kH);
    u16(1);
    u16(8);
    u32(0);
    u32(static_cast<std::uint32_t>(rowBytes * kH));
    u32(2835);
    u32(2835);
    u32(256);
    u32(0);
    for (int i = 0; i < 256; ++i) {
        out.put(static_cast<char>(i / 2)).put(static_cast<char>(255 - i)).put(static_cast<char>(i)).put(0);
    }
    std::vector<char> row(static_cast<std::size_t>(rowBytes), 0);
    for (int y = kH - 1; y >= 0; --y) {
        for (int x = 0; x < kW; ++x)
            row[static_cast<std::size_t>(x)] = static_cast<char>((x * 4 + y) & 0xFF);
        out.write(row.data(), rowBytes);
    }
    return static_cast<bool>(out);
}

// Painted in the mask view, the selection is what the mask now holds: the
// release takes the selection's bounds from the mask, so a stroke outside
// the old box is part of the selection (its bounds stand to the mask as a
// plain rectangle's do).
TEST_F(DesktopSelectionTest, AStrokeInTheMaskViewMovesTheSelectionsBoundsToTheMask)
{
    VistrlImageMFCView* view = StartOn("mask.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    auto extent = [&] {
        const std::vector<std::uint8_t> m = Mask(image);
        int left = kW, top = kH, right = -1, bottom = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (m[static_cast<std::size_t>(y) * kW + x] != 0) {
                    left = std::min(left, x), top = std::min(top, y);
                    right = std::max(right, x), bottom = std::max(bottom, y);
                }
        return std::vector<int>{left, top, right, bottom};
    };
    auto bounds = [&] {
        const Rect16 b = image->buffers[0].bounds;
        return std::vector<int>{b.left, b.top, b.right, b.bottom};
    };
    auto gap = [](const std::vector<int>& a, const std::vector<int>& b) {
        return std::vector<int>{a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
    };
    Choose(kCmdRectangle);
    Drag(view, {QPoint(8, 8), QPoint(14, 14), QPoint(20, 18)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    const std::vector<int> plain = gap(bounds(), extent());
    const std::vector<int> before = extent();

    constexpr std::uint32_t kCmdMaskView = 32947, kCmdEraser = 33015;
    ASSERT_TRUE(Dispatch(kCmdMaskView));
    ASSERT_EQ(view->GetContext()->displayMode & 0xFF, 128);
    Choose(kCmdEraser);
    Drag(view, {QPoint(40, 30), QPoint(45, 32), QPoint(50, 34)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_NE(extent(), before) << "the stroke changed the mask";
    EXPECT_EQ(gap(bounds(), extent()), plain) << "the bounds follow the mask";
}

TEST_F(DesktopSelectionTest, TheSmudgeAndTheContrastBrushAreRefusedOnAnIndexedImage)
{
    const std::string path = files.path() + "/indexed.bmp";
    ASSERT_TRUE(WriteIndexedBmp(path));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    ASSERT_TRUE(WaitSettled());
    auto indexes = [image] {
        const ImageBuffer& b = image->buffers[0];
        std::vector<std::uint8_t> v(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadRect(v.data(), 0, 0, b.height, b.width), kStatusOk);
        return v;
    };
    const std::vector<std::uint8_t> before = indexes();
    for (const std::uint32_t tool : {kCmdSmudge, kCmdContrastBrush}) {
        SCOPED_TRACE(tool);
        Choose(tool);
        const std::size_t shown = messages.shown.size();
        Drag(view, {QPoint(10, 10), QPoint(20, 15), QPoint(30, 20)});
        ASSERT_TRUE(WaitSettled());
        ASSERT_EQ(messages.shown.size(), shown + 1) << "the refusal's message";
        EXPECT_NE(messages.shown.back().text.find("7009"), std::string::npos) << messages.shown.back().text;
        EXPECT_FALSE(ViewMouseCaptured());
        EXPECT_EQ(indexes(), before) << "no index was smeared";
        EXPECT_EQ(image->modified, 0);
    }
}

TEST_F(DesktopSelectionTest, TheLocatorCentresTheOtherWindowsOfTheImageOnThePointClicked)
{
    const std::string path = files.path() + "/locate.bmp";
    ASSERT_TRUE(WriteBmp(path, 800, 600));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Dispatch(kCmdNewWindow));
    ASSERT_EQ(Documents()[0]->views().size(), 2u);
    auto* other = dynamic_cast<VistrlImageMFCView*>(Documents()[0]->views()[1]);
    ASSERT_NE(other, nullptr);
    // The other window shows the picture at 2:1, larger than the window.
    ApplyZoom(other->GetContext(), 0, 0, 2, 1);
    ViewImageChanged(other->GetContext(), 0);
    ASSERT_TRUE(WaitSettled());
    const ViewContext* o = other->GetContext();
    ASSERT_LT(o->frame.right, 1600);
    ASSERT_LT(o->frame.bottom, 1200);

    Choose(kCmdLocator);
    const ViewContext* c = view->GetContext();
    const QPoint at(c->frame.right * 2 / 3, c->frame.bottom / 2);
    Click(view, at);
    ASSERT_TRUE(WaitSettled());
    const Point16 image = ViewImagePoint(c, at.x(), at.y());
    const int wantX = std::clamp(image.x * 2 - o->frame.right / 2, 0, 1600 - o->frame.right);
    const int wantY = std::clamp(image.y * 2 - o->frame.bottom / 2, 0, 1200 - o->frame.bottom);
    EXPECT_EQ(o->visible.left, wantX);
    EXPECT_EQ(o->visible.top, wantY);
    EXPECT_GT(o->visible.left, 0) << "the case needs a scroll";
    EXPECT_EQ(c->visible.left, 0) << "the window clicked stays";
    EXPECT_EQ(ShownAgainstImage(other, "the centred window"), 0);
}

// A piece of the first image is being dragged when its release is lost (the
// capture taken by another window, or the window closed); the next drag, on
// the second image, moves the second image's own piece.
void DesktopSelectionTest::LostRelease(bool close)
{
    VistrlImageMFCView* first = StartOn("first.bmp");
    ASSERT_NE(first, nullptr);
    ImageRecord* a = first->GetContext()->image;
    const std::vector<Pixel> aPixels = ImagePixels(a);
    VistrlImageMFCView* second = OpenAlso("second.bmp", [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x * 4), 0, static_cast<std::uint8_t>(y * 6)};
    });
    ASSERT_NE(second, nullptr);
    ImageRecord* b = second->GetContext()->image;
    const std::uint16_t bId = b->imageId;
    const std::vector<Pixel> bPixels = ImagePixels(b);

    Choose(kCmdRectangle);
    Drag(first, {QPoint(10, 10), QPoint(20, 20), QPoint(29, 29)});
    ASSERT_TRUE(WaitSettled());
    QWidget* w = Widget(first);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseMove(w, QPoint(24, 23));
    QTest::mouseMove(w, QPoint(28, 26));
    ASSERT_TRUE(FloatingIsTracking());
    if (close) {
        messages.queueAnswer(kAnswerNo);
        FrameOf(first)->close();
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1; }));
    } else {
        (void)SetCapture(GetMainWindow());
        (void)ReleaseCapture();
        ASSERT_TRUE(WaitSettled());
    }
    EXPECT_FALSE(FloatingIsTracking()) << "the drag was given up";
    EXPECT_FALSE(ViewMouseCaptured());
    if (!close) {
        EXPECT_FALSE(ImageHasFloating(a)) << "the first image is as before the drag";
        EXPECT_EQ(ImagePixels(a), aPixels);
    }

    Drag(second, {QPoint(10, 10), QPoint(20, 20), QPoint(29, 29)});
    ASSERT_TRUE(WaitSettled());
    Drag(second, {QPoint(20, 20), QPoint(25, 22), QPoint(30, 25)});
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(b->imageId, bId) << "the second image's record is its own";
    EXPECT_EQ(b->width, kW);
    ASSERT_TRUE(ImageHasFloating(b));
    EXPECT_EQ(b->buffers[1].x, 20);
    EXPECT_EQ(b->buffers[1].y, 15);
    // The piece is the second image's pixels.
    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    const std::vector<Pixel> moved = ImagePixels(b);
    EXPECT_EQ(moved[static_cast<std::size_t>(25) * kW + 25], bPixels[static_cast<std::size_t>(20) * kW + 15]);
    if (!close) {
        EXPECT_FALSE(ImageHasFloating(a));
        EXPECT_EQ(ImagePixels(a), aPixels);
    }
}

TEST_F(DesktopSelectionTest, ADragWhoseCaptureIsTakenLeavesTheNextDragWorkingOnTheRightImage) { LostRelease(false); }

TEST_F(DesktopSelectionTest, ADragWhoseWindowClosesLeavesTheNextDragWorkingOnTheRightImage) { LostRelease(true); }

// The fountain's line is being dragged when the mouse is taken from the
// view (another window captures it, as a message box does): the line goes,
// the picture stays as it was, no line follows the pointer with no button
// down, and the next drag fills.
TEST_F(DesktopSelectionTest, AFountainDragWhoseCaptureIsTakenLeavesNoLineAndTheNextDragFills)
{
    VistrlImageMFCView* view = StartOn("fountain.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> pixels = ImagePixels(image);
    Choose(kCmdFountain);
    QWidget* w = Widget(view);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(w, QPoint(25, 20));
    QTest::mouseMove(w, QPoint(40, 30));
    ASSERT_TRUE(WaitSettled());
    ASSERT_GT(ShownDifferences(view), 0) << "no line shows the drag";
    (void)SetCapture(GetMainWindow());
    (void)ReleaseCapture();
    ASSERT_TRUE(WaitSettled());
    EXPECT_FALSE(ViewMouseCaptured());
    EXPECT_EQ(ShownAgainstImage(view, "the drag given up"), 0);
    for (const QPoint at : {QPoint(45, 12), QPoint(15, 33), QPoint(50, 25)})
        MoveWith(w, at, Qt::NoButton, Qt::NoModifier);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ShownAgainstImage(view, "moves with no button"), 0);
    EXPECT_EQ(ImagePixels(image), pixels);

    Drag(view, {QPoint(5, 5), QPoint(30, 20), QPoint(55, 35)});
    ASSERT_TRUE(WaitSettled());
    EXPECT_NE(ImagePixels(image), pixels) << "the next drag did not fill";
    EXPECT_EQ(ShownAgainstImage(view, "the fill"), 0);
}

// Flipping a selection mirrors the selected pixels within the selection's
// box and its mask with them; the pixels outside it stay. An ellipse (its
// mask mirrored onto itself) and a triangle (mirrored onto another).
// Edit > Float Whole Image lifts the picture as it is, so the window looks
// the same: the piece's marquee, as any floating piece has, shows that it
// floats (a drag on it moves the whole picture). The marquee is back when an
// Undo brings the piece back to where it was lifted.
TEST_F(DesktopSelectionTest, AWholePictureLiftedShowsItsMarqueeAndAgainAfterUndoOfItsDrag)
{
    constexpr std::uint32_t kCmdFloatWholeImage = 33330, kCmdUndo = 57643;
    VistrlImageMFCView* view = StartOn("whole.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> picture = ImagePixels(image);
    const auto outlined = [&](const std::string& what) {
        Outline shown;
        const bool seen = WaitUntil([&] {
            shown = OutlineShown(view, &picture);
            return shown.OnlyTheSelection();
        });
        EXPECT_TRUE(seen) << what << ": " << shown.onEdges << " of the " << shown.edgePixels
                          << " pixels of the piece's edges show the marquee, " << shown.elsewhere
                          << " others differ from the picture";
    };
    ASSERT_TRUE(Dispatch(kCmdFloatWholeImage));
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_TRUE(HasSelection(image));
    outlined("lifted");

    // The rectangle tool's drag on the piece moves it; Undo puts it back.
    Choose(kCmdRectangle);
    const ViewContext* c = view->GetContext();
    const QPoint from(20 * c->zoomNumerator / c->zoomDenominator, 15 * c->zoomNumerator / c->zoomDenominator);
    Drag(view, {from, from + QPoint(4, 3), from + QPoint(8, 6)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(ImageHasFloating(image));
    ASSERT_NE(image->buffers[1].x, 0) << "the drag moved the piece";
    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(ImageHasFloating(image));
    ASSERT_EQ(image->buffers[1].x, 0);
    ASSERT_EQ(image->buffers[1].y, 0);
    EXPECT_TRUE(HasSelection(image));
    outlined("after Undo of the drag");
}

// A maximised picture closed: the picture that comes to the front draws
// its marquee at once (a plain selection, or a piece lifted by a flip), not
// only after a menu was opened.
TEST_F(DesktopSelectionTest, ThePictureThatComesToTheFrontWhenAMaximisedOneClosesDrawsItsMarquee)
{
    VistrlImageMFCView* view = StartOn("front.bmp");
    ASSERT_NE(view, nullptr);
    ChildFrame* frame = FrameOf(view);
    frame->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return frame->isMaximized() && Main()->MdiClientSettled(); }));
    ASSERT_TRUE(WaitSettled());
    Choose(kCmdRectangle);
    const ViewContext* c = view->GetContext();
    const auto at = [&](int x, int y) {
        return QPoint((x * c->zoomNumerator / c->zoomDenominator) - c->visible.left,
                      (y * c->zoomNumerator / c->zoomDenominator) - c->visible.top);
    };
    Drag(view, {at(10, 8), at(20, 16), at(40, 30)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(c->image));
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "a piece lifted by a flip" : "a plain selection");
        if (flip) {
            ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
            ASSERT_TRUE(ImageHasFloating(c->image));
        }
        // The picture as the window shows it: the piece is the selected
        // part mirrored.
        std::vector<Pixel> picture = ImagePixels(c->image);
        if (flip) {
            const ImageBuffer& piece = c->image->buffers[1];
            for (int y = piece.y; y < piece.y + piece.height; ++y)
                for (int x = piece.x; x < piece.x + piece.width; ++x) {
                    const Rgb8 p = PatternPixel(2 * piece.x + piece.width - 1 - x, y);
                    picture[static_cast<std::size_t>(y) * kW + x] = Pixel{p.r, p.g, p.b};
                }
        }
        const auto marquee = [&] {
            Outline shown;
            const bool seen = WaitUntil([&] {
                shown = OutlineShown(view, &picture);
                return shown.OnlyTheSelection();
            });
            return ::testing::AssertionResult(seen) << shown.onEdges << " of the " << shown.edgePixels
                                                    << " pixels of the selection's edges show the marquee, "
                                                    << shown.elsewhere << " others differ from the picture";
        };
        ASSERT_TRUE(marquee()) << "before the other picture opened";

        VistrlImageMFCView* other = OpenAlso(flip ? "other2.bmp" : "other.bmp", PatternPixel);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return FrameOf(other)->isMaximized() && Main()->MdiClientSettled(); }));
        ASSERT_TRUE(WaitSettled());
        QAction* close = ItemOf(MenuAt({"&File"}), "&Close");
        ASSERT_TRUE(close && close->isEnabled());
        close->trigger();
        ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1; }));
        ASSERT_TRUE(WaitSettled());
        EXPECT_TRUE(marquee()) << "after the other picture closed";
    }
}

// One quick paintbrush stroke across a floating piece (a press, two moves
// and the release) is on the screen whole once the program has handled it:
// a repaint of the whole window afterwards changes nothing but the marquee.
TEST_F(DesktopSelectionTest, AQuickStrokeOnAFloatingPieceIsShownWholeAtOnce)
{
    const std::string path = files.path() + "/quick.bmp";
    ASSERT_TRUE(WriteBmp(path, 200, 150, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(200 + x % 40), 220, static_cast<std::uint8_t>(180 + y % 60)};
    }));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_TRUE(WaitSettled());
    const ViewContext* c = view->GetContext();
    const auto at = [&](int x, int y) {
        return QPoint((x * c->zoomNumerator / c->zoomDenominator) - c->visible.left,
                      (y * c->zoomNumerator / c->zoomDenominator) - c->visible.top);
    };
    Choose(kCmdRectangle);
    Drag(view, {at(20, 20), at(80, 70), at(150, 120)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
    ASSERT_TRUE(ImageHasFloating(c->image));
    const ImageBuffer& piece = c->image->buffers[1];
    // The window's pixels but a band around the piece's outline, where the
    // marquee marches.
    const auto screen = [&] {
        const QPoint tl = at(piece.x, piece.y), br = at(piece.x + piece.width, piece.y + piece.height);
        std::vector<Rgb8> out;
        const Rect16 client = GetClientRect(view->hwnd());
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) {
                const bool inX = x >= tl.x() - 3 && x <= br.x() + 3, inY = y >= tl.y() - 3 && y <= br.y() + 3;
                const bool edgeX = std::abs(x - tl.x()) <= 3 || std::abs(x - br.x()) <= 3;
                const bool edgeY = std::abs(y - tl.y()) <= 3 || std::abs(y - br.y()) <= 3;
                out.push_back((edgeX && inY) || (edgeY && inX) ? Rgb8{} : Shown(view->hwnd(), x, y));
            }
        return out;
    };
    const std::vector<Rgb8> before = screen();

    Choose(kCmdPaintbrush);
    Drag(view, {at(30, 60), at(60, 64), at(140, 72)});
    ASSERT_TRUE(WaitSettled());
    const std::vector<Rgb8> shown = screen();
    ASSERT_NE(shown, before) << "the stroke shows";
    (void)InvalidateRect(view->hwnd(), nullptr, false);
    ASSERT_TRUE(WaitSettled());
    const std::vector<Rgb8> repainted = screen();
    std::size_t differ = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        differ += shown[i] == repainted[i] ? 0 : 1;
    EXPECT_EQ(differ, 0u) << "pixels of the stroke were shown only after a repaint";
}

TEST_F(DesktopSelectionTest, FlippingASelectionMirrorsItsPixelsAndMaskAndLeavesTheRestUnchanged)
{
    VistrlImageMFCView* view = StartOn("flip.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    const struct {
        const char* name;
        std::uint32_t tool;
        std::vector<QPoint> points;
    } shapes[] = {{"ellipse", kCmdEllipse, {QPoint(10, 5), QPoint(30, 20), QPoint(49, 34)}},
                  {"triangle", kCmdPolygon, {QPoint(10, 5), QPoint(49, 5), QPoint(10, 34)}}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.name);
        Choose(shape.tool);
        if (shape.tool == kCmdPolygon) {
            Click(view, shape.points[0]);
            Click(view, shape.points[1]);
            DoubleClick(view, shape.points[2]);
        } else {
            Drag(view, shape.points);
        }
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(HasSelection(image));
        const std::vector<std::uint8_t> mask = Mask(image);
        const Rect16 box = image->buffers[0].bounds;
        ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
        // The selection floats mirrored over its box, its mask mirrored.
        ASSERT_TRUE(ImageHasFloating(image));
        const ImageBuffer& piece = image->buffers[1];
        EXPECT_EQ(piece.x, box.left);
        EXPECT_EQ(piece.y, box.top);
        ASSERT_EQ(piece.width, box.right - box.left);
        std::vector<std::uint8_t> pieceMask(std::size_t{piece.width} * piece.height);
        ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(piece.storeHandle + 7)), 0);
        ASSERT_EQ(TmmReadRect(pieceMask.data(), 0, 0, piece.height, piece.width), kStatusOk);
        int maskBad = 0;
        for (int y = 0; y < piece.height; ++y)
            for (int x = 0; x < piece.width; ++x) {
                const int mirrored = box.right - 1 - x;
                maskBad += pieceMask[static_cast<std::size_t>(y) * piece.width + x] !=
                           mask[static_cast<std::size_t>(box.top + y) * kW + mirrored];
            }
        EXPECT_EQ(maskBad, 0) << "the piece's mask is the selection mirrored";
        // Put down: inside the selection mirrored, outside unchanged.
        ASSERT_TRUE(Dispatch(kCmdSelectNone));
        const std::vector<Pixel> after = ImagePixels(image);
        int outsideMoved = 0, insideWrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool inBox = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                const int mirrored = inBox ? box.left + box.right - 1 - x : x;
                const std::uint8_t wasSelected = mask[static_cast<std::size_t>(y) * kW + x];
                const std::uint8_t comesIn = inBox ? mask[static_cast<std::size_t>(y) * kW + mirrored] : 0;
                const Pixel got = after[static_cast<std::size_t>(y) * kW + x];
                if (wasSelected == 0 && comesIn == 0)
                    outsideMoved += got != original[static_cast<std::size_t>(y) * kW + x];
                else if (comesIn == 255)
                    insideWrong += got != original[static_cast<std::size_t>(y) * kW + mirrored];
            }
        EXPECT_EQ(outsideMoved, 0) << "pixels outside the selection changed";
        EXPECT_EQ(insideWrong, 0) << "pixels inside that are not the mirrored ones";
        // Back to the picture as it was for the next shape.
        ASSERT_TRUE(Dispatch(57643));
        ASSERT_TRUE(Dispatch(57643));
        ASSERT_TRUE(Dispatch(kCmdSelectNone));
        ASSERT_EQ(ImagePixels(image), original);
    }
}

// The eraser's cursor follows the reduction, and with the smudge it turns to
// the alternate form while Ctrl is held over the picture: the pictures shown
// are the library's (the eraser's square near, the hand for the alternate),
// and the far reductions give the arrow.
TEST_F(DesktopSelectionTest, ThePaintingCursorsFollowTheZoomAndTheCtrlKey)
{
    const std::string path = files.path() + "/cursors.bmp";
    ASSERT_TRUE(WriteBmp(path, 400, 300));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_TRUE(WaitSettled());
    ViewContext* c = view->GetContext();
    QWidget* w = Widget(view);
    constexpr std::uint32_t kCmdEraser = 33015;
    constexpr std::uint32_t kEraserSquare = 104, kHand = 122;
    const struct {
        int den;
        std::uint32_t cursor;
    } zooms[] = {{1, kEraserSquare}, {2, kEraserSquare}, {4, IDC_ARROW}, {8, IDC_ARROW}};
    ASSERT_TRUE(FindCursorPicture(kEraserSquare) && FindCursorPicture(kHand)) << "the library's cursors are installed";
    Choose(kCmdEraser);
    for (const auto& z : zooms) {
        ApplyZoom(c, 0, 0, 1, z.den);
        ViewImageChanged(c, 0);
        ASSERT_TRUE(WaitSettled());
        MoveWith(w, QPoint(20, 20), Qt::NoButton, Qt::NoModifier);
        EXPECT_EQ(GetCursorNumber(), z.cursor) << "1:" << z.den;
        MoveWith(w, QPoint(21, 20), Qt::NoButton, Qt::ControlModifier);
        EXPECT_EQ(GetCursorNumber(), kHand) << "Ctrl at 1:" << z.den;
    }
    Choose(kCmdSmudge);
    MoveWith(w, QPoint(22, 20), Qt::NoButton, Qt::NoModifier);
    const std::uint32_t own = GetCursorNumber();
    EXPECT_NE(own, kHand);
    EXPECT_NE(own, static_cast<std::uint32_t>(IDC_ARROW)) << "the smudge has a picture of its own";
    MoveWith(w, QPoint(23, 20), Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(GetCursorNumber(), kHand);
    MoveWith(w, QPoint(24, 20), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(GetCursorNumber(), own);
    // Ctrl pressed and let go with the pointer still: the cursor follows the
    // key at once, not at the next move.
    QTest::keyPress(w, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_EQ(GetCursorNumber(), kHand) << "Ctrl pressed";
    QTest::keyRelease(w, Qt::Key_Control, Qt::NoModifier);
    EXPECT_EQ(GetCursorNumber(), own) << "Ctrl let go";
}

// With no button down the status bar hints at what the tool under the
// pointer does; the clone brush's hint changes once its source is taken
// (Ctrl and a click).
TEST_F(DesktopSelectionTest, TheStatusBarHintsAtTheToolAndTheCloneBrushAtItsSource)
{
    VistrlImageMFCView* view = StartOn("hints.bmp");
    ASSERT_NE(view, nullptr);
    QWidget* w = Widget(view);
    MainFrame* frame = Main();
    ASSERT_NE(frame, nullptr);
    constexpr std::uint32_t kCmdClone = 33012, kCmdEraser = 33015, kCmdAirbrush = 33017, kCmdBucket = 33025,
                            kCmdWhiteout = 33013;
    const struct {
        std::uint32_t command;
        std::uint32_t hint;
    } tools[] = {{kCmdRectangle, 1908}, {kCmdEllipse, 1909}, {kCmdPolygon, 1910}, {kCmdFreehand, 1911},
                 {kCmdEraser, 1917},    {kCmdAirbrush, 1920}, {kCmdSmudge, 1919},  {kCmdBucket, 1934},
                 {kCmdLocator, 1933},   {kCmdClone, 1927}};
    int x = 10;
    for (const auto& t : tools) {
        Choose(t.command);
        MoveWith(w, QPoint(++x, 12), Qt::NoButton, Qt::NoModifier);
        ASSERT_FALSE(LoadResString(t.hint).empty()) << t.hint;
        EXPECT_EQ(FrameStatusText(frame, 0), LoadResString(t.hint)) << t.command;
    }
    // Ctrl and a click take the clone's source.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, QPointF(20, 15), QPointF(w->mapToGlobal(QPoint(20, 15))), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ControlModifier);
        QApplication::sendEvent(w, &e);
    }
    ASSERT_TRUE(WaitSettled());
    MoveWith(w, QPoint(30, 20), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(FrameStatusText(frame, 0), LoadResString(1928)) << "the source is taken";
    // The whiteout paints back the saved picture, and says so.
    Choose(kCmdWhiteout);
    MoveWith(w, QPoint(31, 21), Qt::NoButton, Qt::NoModifier);
    EXPECT_EQ(FrameStatusText(frame, 0), "Drag to paint back the picture as it was last saved");
}


// View > Selection Display > Animated Marquee: ticked (as every run starts)
// the marquee marches; unticked it stops at once and stays on the screen,
// standing still, for this selection, the next and zoomed in; ticked again
// it marches again. A new run starts ticked and marching, and unticking
// stops it there too. The waits are generous: the marquee steps every
// quarter second, on a loaded machine later.
TEST_F(DesktopSelectionTest, AnimatedMarqueeOffStopsTheMarqueeAndOnMarchesAgain)
{
    const auto client = [](const VistrlImageMFCView* view) {
        std::vector<Rgb8> out;
        const Rect16 r = GetClientRect(view->hwnd());
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < r.right; ++x)
                out.push_back(Shown(view->hwnd(), x, y));
        return out;
    };
    const auto item = [] { return ItemOf(MenuAt({"&View", "S&election Display"}), "&Animated Marquee"); };
    const auto marches = [&](const VistrlImageMFCView* view) {
        if (!WaitUntil([&] { return ShownDifferences(view) > 0; }))
            return false;
        const std::vector<Rgb8> before = client(view);
        return WaitUntil([&] { return client(view) != before; }, 15000);
    };
    // No pixel of the view changes over eight of the marquee's steps.
    const auto standsStill = [&](const VistrlImageMFCView* view) {
        EXPECT_TRUE(WaitSettled());
        const std::vector<Rgb8> before = client(view);
        QElapsedTimer clock;
        clock.start();
        bool still = true;
        EXPECT_TRUE(WaitUntil([&] {
            still = still && client(view) == before;
            return clock.elapsed() >= 8 * kMarqueeTimerMs;
        }));
        return still;
    };
    // The item chosen; its command runs from the event loop.
    const auto choose = [&](bool on) {
        item()->trigger();
        EXPECT_TRUE(WaitUntil([&] { return item()->isChecked() == on; })) << "the item did not turn " << on;
        EXPECT_TRUE(WaitSettled());
    };
    const auto select = [&](const VistrlImageMFCView* view, QPoint from, QPoint to) {
        Choose(kCmdRectangle);
        Drag(view, {from, (from + to) / 2, to});
        EXPECT_TRUE(WaitSettled());
        EXPECT_TRUE(HasSelection(view->GetContext()->image));
    };

    VistrlImageMFCView* view = StartOn("ants.bmp");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(item(), nullptr);
    EXPECT_TRUE(item()->isChecked());
    select(view, QPoint(10, 8), QPoint(40, 30));
    ASSERT_TRUE(marches(view)) << "the marquee does not march";

    // The selection's outline, standing still, and nothing else.
    const auto stillOutline = [&](const VistrlImageMFCView* view, const char* what) {
        EXPECT_TRUE(standsStill(view)) << what << ": the marquee marches with Animated Marquee off";
        const Outline shown = OutlineShown(view);
        EXPECT_TRUE(shown.OnlyTheSelection()) << what << ": " << shown.onEdges << " of the " << shown.edgePixels
                                              << " pixels of the selection's edges show the marquee, "
                                              << shown.elsewhere << " others differ from the picture";
    };
    choose(false);
    stillOutline(view, "this selection");
    select(view, QPoint(20, 5), QPoint(50, 35));
    stillOutline(view, "a new selection");
    ASSERT_TRUE(Dispatch(kCmdZoomIn));
    ASSERT_EQ(view->GetContext()->zoomNumerator, 2 * view->GetContext()->zoomDenominator);
    stillOutline(view, "zoomed in");
    ASSERT_TRUE(Dispatch(kCmdActualSize));
    stillOutline(view, "back at actual size");

    choose(true);
    EXPECT_TRUE(marches(view)) << "the marquee does not march again";

    // Left off at exit: the next run starts with the marquee marching.
    choose(false);
    const std::string path = files.path() + "/ants.bmp";
    ASSERT_TRUE(Restart({path}).InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    view = ViewOf(Documents()[0]);
    EXPECT_TRUE(item()->isChecked());
    select(view, QPoint(10, 8), QPoint(40, 30));
    EXPECT_TRUE(marches(view)) << "the new run's marquee does not march";
    choose(false);
    stillOutline(view, "the new run");
}


// With Animated Marquee off a selection is never left without its outline:
// a rectangle just selected shows its standing outline, Select All shows
// its own, and the outline is on the screen after dialogs of the Image menu
// are closed with OK (two that change the selected pixels, one that
// changes nothing).
TEST_F(DesktopSelectionTest, WithTheMarqueeStandingStillEverySelectionShowsItsOutlineAndKeepsItAfterADialog)
{
    VistrlImageMFCView* view = StartOn("still.bmp");
    ASSERT_NE(view, nullptr);
    QAction* animated = ItemOf(MenuAt({"&View", "S&election Display"}), "&Animated Marquee");
    ASSERT_NE(animated, nullptr);
    ASSERT_TRUE(animated->isChecked());
    animated->trigger();
    ASSERT_TRUE(WaitUntil([&] {
        QAction* a = ItemOf(MenuAt({"&View", "S&election Display"}), "&Animated Marquee");
        return a && !a->isChecked();
    }));
    ASSERT_TRUE(WaitSettled());
    const auto outlined = [&](const std::string& what) {
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(HasSelection(view->GetContext()->image)) << what;
        const Outline shown = OutlineShown(view);
        EXPECT_TRUE(shown.OnlyTheSelection()) << what << ": " << shown.onEdges << " of the " << shown.edgePixels
                                              << " pixels of the selection's edges show the marquee, "
                                              << shown.elsewhere << " others differ from the picture";
    };
    // The modal dialog the item opens, answered with OK.
    const auto okIn = [&](const std::vector<QString>& menu, const QString& item,
                          std::function<void(PDialog*)> before = {}) {
        QAction* action = ItemOf(MenuAt(menu), item);
        ASSERT_TRUE(action && action->isEnabled()) << item.toStdString();
        auto shown = std::make_shared<bool>(false);
        auto turn = std::make_shared<std::function<void(int)>>();
        *turn = [shown, before, weak = std::weak_ptr<std::function<void(int)>>(turn)](int left) {
            PDialog* d = qobject_cast<PDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) {
                if (auto again = weak.lock(); again && left > 0)
                    QTimer::singleShot(10, TestScope(), [again, left] { (*again)(left - 1); });
                return;
            }
            *shown = true;
            if (before)
                before(d);
            dialog_probe::Click(d, IDOK);
        };
        QTimer::singleShot(0, TestScope(), [turn] { (*turn)(kPatienceTurns); });
        // The item's command runs from the event loop, and the dialog opens inside it.
        action->trigger();
        EXPECT_TRUE(WaitUntil([&] { return *shown && !QApplication::activeModalWidget(); }))
            << item.toStdString() << " showed no dialog, or it stayed";
    };

    Choose(kCmdRectangle);
    Drag(view, {QPoint(10, 8), QPoint(25, 20), QPoint(40, 30)});
    outlined("a rectangle just selected");
    ASSERT_TRUE(Dispatch(32788));  // Select All
    outlined("Select All");
    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    Drag(view, {QPoint(8, 10), QPoint(20, 20), QPoint(36, 28)});
    outlined("a rectangle after Select None");

    okIn({"&Image", "&Adjust"}, "&Brightness and Contrast...",
         [](PDialog* d) { dialog_probe::Type(d, kAdjustBrightnessEdit, "40"); });
    outlined("Brightness and Contrast");
    okIn({"&Image", "&Adjust"}, "&Gamma...");
    outlined("Gamma");
    okIn({"&Image", "&Adjust"}, "C&urves...");
    outlined("Curves left as they are");
}

// At 2:1 a rectangle selected taller than the window; the view scrolled to
// the bottom by clicks in the vertical bar's trough and back to the top by
// dragging the bar's thumb, as the user scrolls. The view shows the picture
// and the marquee on the selection's own edges only: no line is left
// inside the selection or along the window's edge, with the marquee
// marching and standing still.
TEST_F(DesktopSelectionTest, ScrollingTheViewLeavesNoMarqueeLineInsideTheSelection)
{
    constexpr int kBigW = 400, kBigH = 360;
    const std::string path = files.path() + "/tall.bmp";
    ASSERT_TRUE(WriteBmp(path, kBigW, kBigH));
    ASSERT_TRUE(Start({path}).InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ViewContext* c = view->GetContext();
    ASSERT_TRUE(Dispatch(kCmdActualSize));
    ASSERT_TRUE(Dispatch(kCmdScrollTopLeft));
    ASSERT_EQ(c->zoomNumerator, c->zoomDenominator);
    const Rect16 client = GetClientRect(view->hwnd());
    Choose(kCmdRectangle);
    const QPoint from(20, 10), to(std::min<int>(client.right, kBigW) - 30, std::min<int>(client.bottom, kBigH) - 5);
    Drag(view, {from, (from + to) / 2, to});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(c->image));
    ASSERT_TRUE(Dispatch(kCmdZoomIn));
    ASSERT_TRUE(Dispatch(kCmdScrollTopLeft));
    ASSERT_EQ(c->zoomNumerator, 2 * c->zoomDenominator);
    Rect16 bounds{};
    ASSERT_TRUE(SelectionGetBounds(c->image, &bounds));
    ASSERT_GT(2 * bounds.Height(), c->frame.Height()) << "the selection is not taller than the window";
    QScrollBar* bar = Bar(view, Qt::Vertical);
    ASSERT_NE(bar, nullptr);

    const auto item = [] { return ItemOf(MenuAt({"&View", "S&election Display"}), "&Animated Marquee"); };
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "marching" : "standing still");
        if (item()->isChecked() != animated) {
            item()->trigger();
            ASSERT_TRUE(WaitUntil([&] { return item()->isChecked() == animated; }));
        }
        ASSERT_TRUE(WaitSettled());
        for (int clicks = 0; bar->value() < bar->maximum() && clicks < 50; ++clicks) {
            const QRect page = Part(bar, QStyle::SC_ScrollBarAddPage);
            ASSERT_FALSE(page.isEmpty());
            QTest::mouseClick(bar, Qt::LeftButton, {}, page.center());
            ASSERT_TRUE(WaitSettled());
        }
        ASSERT_EQ(bar->value(), bar->maximum());
        ASSERT_GT(c->visible.top, 0);
        // The thumb dragged to the top a few pixels at a time, the picture
        // painted between the steps.
        const QRect thumb = Part(bar, QStyle::SC_ScrollBarSlider);
        ASSERT_FALSE(thumb.isEmpty());
        QTest::mousePress(bar, Qt::LeftButton, {}, thumb.center());
        for (int y = thumb.center().y() - 6; y > -20; y -= 6) {
            QTest::mouseMove(bar, QPoint(thumb.center().x(), y));
            ASSERT_TRUE(WaitSettled());
        }
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(thumb.center().x(), -20));
        ASSERT_TRUE(WaitSettled());
        ASSERT_EQ(c->visible.top, 0) << "the thumb did not reach the top";
        // A few of the marquee's steps.
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(WaitUntil([&] { return clock.elapsed() >= 3 * kMarqueeTimerMs; }));
        ASSERT_TRUE(WaitSettled());
        const Outline shown = OutlineShown(view);
        EXPECT_TRUE(shown.OnlyTheSelection()) << shown.onEdges << " of the " << shown.edgePixels
                                              << " pixels of the selection's edges show the marquee, "
                                              << shown.elsewhere << " others differ from the picture";
    }
}

}  // namespace
}  // namespace desktop_windows

}  // namespace desktop_selection_test
