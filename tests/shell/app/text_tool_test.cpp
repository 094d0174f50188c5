// The text tool in the running program: a box dragged over an open image
// opens an edit box, the typed text becomes a floating text object when the
// user clicks away, the view draws it over the picture, Undo takes it back,
// Esc drops it, and saving puts it into the file's pixels.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QClipboard>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QPalette>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QTextCursor>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <tuple>

#include "core/option_record.h"
#include "dialogs/font_dialog.h"
#include "document/floating_piece.h"
#include "document/image_record.h"
#include "document/journal.h"
#include "platform/commands.h"
#include "platform/font_table.h"
#include "platform/frame_host.h"
#include "platform/qt/message_sink.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/mdi_arrange.h"
#include "platform/qt/menus.h"
#include "platform/qt/multi_edit.h"
#include "paint/tool_manager.h"
#include "platform/qt/pwindow.h"
#include "store/plane_access.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "view/display_cache.h"
#include "view/ports.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tools/text_object_list.h"
#include "tools/palette_colours.h"
#include "tools/ui/palette_window.h"
#include "tools/ui/text_tool.h"

namespace text_tool_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdSelectAll = 32788;
constexpr std::uint32_t kCmdSelectNone = 32789;
constexpr std::uint32_t kCmdDelete = 57632;
constexpr std::uint32_t kCmdText = 33004;
constexpr std::uint32_t kCmdRectangleTool = 33027;
constexpr std::uint32_t kCmdRectangleSelection = 32999;
constexpr std::uint32_t kCmdHandTool = 32998;
constexpr std::uint32_t kCmdNewWindow = 57648;
constexpr int kWidth = 160, kHeight = 100;
// The box dragged for the text, image pixels (the view shows the image at 1:1).
constexpr Rect16 kBox{10, 10, 120, 60};
constexpr std::array<std::uint8_t, 3> kInk{200, 20, 30};

// A plain light picture, so that ink shows against it.
Rgb8 Light(int x, int y) { return Rgb8{static_cast<std::uint8_t>(230 + x % 8), 235, static_cast<std::uint8_t>(240 - y % 8)}; }

class TextToolProgramTest : public ProgramFixture {
protected:
    void TearDown() override
    {
        TextToolResetForTests();
        ProgramFixture::TearDown();
        // The settings for new text live as long as the process: the next
        // test starts on the program's own.
        DefaultTextObject = CTextObject{};
    }

    // The picture is kHeight rows high, or taller (the rows below kHeight
    // are not looked at).
    void Open(int height = kHeight, int width = kWidth)
    {
        ASSERT_TRUE(HaveImageMagick());
        path_ = files.path() + "/words.bmp";
        ASSERT_TRUE(WritePicture(path_, "BMP3", width, height, Light));
        app_ = &Start({path_});
        ASSERT_TRUE(app_->InitInstance());
        Pump();
        ASSERT_EQ(Documents().size(), 1u);
        view_ = ViewOf(Documents()[0]);
        ASSERT_NE(view_, nullptr);
        image_ = view_->GetContext()->image;
        ASSERT_NE(image_, nullptr);
        // A picture too large for the window opens reduced: shown at its
        // actual size, as View > Actual Size shows it.
        if (view_->GetContext()->zoomNumerator != view_->GetContext()->zoomDenominator) {
            ASSERT_TRUE(app_->router().Dispatch(kCmdZoomActual));
            Pump();
        }
        ASSERT_EQ(view_->GetContext()->zoomNumerator, view_->GetContext()->zoomDenominator);
        ox_ = view_->GetContext()->visible.left;
        oy_ = view_->GetContext()->visible.top;
        h_ = view_->hwnd();
        const std::uint8_t fore[4] = {kInk[0], kInk[1], kInk[2], 0};
        OptionsSetForeColor(fore);
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        ASSERT_NE(frame, nullptr);
        if (PaletteTool* before = frame->paletteBar()->GetCurrentTool())
            before->Deactivate();
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdText)), 1);
        ASSERT_EQ(CurrentToolKind(), kTextToolKind);
        shownBefore_ = ShownImage();
    }

    Point16 W(int x, int y) const
    {
        return Point16{static_cast<std::int16_t>(x - ox_), static_cast<std::int16_t>(y - oy_)};
    }
    void Mouse(MsgKind kind, Point16 p, std::uint16_t keys) { SendMsg(h_, MakeMouse(kind, p.x, p.y, keys)); }
    void Drag(Point16 from, Point16 to)
    {
        Mouse(MsgKind::LButtonDown, from, MK_LBUTTON);
        Mouse(MsgKind::MouseMove, Point16{static_cast<std::int16_t>((from.x + to.x) / 2), to.y}, MK_LBUTTON);
        Mouse(MsgKind::MouseMove, to, MK_LBUTTON);
        Mouse(MsgKind::LButtonUp, to, 0);
        Pump();
    }
    void Click(Point16 p) { Drag(p, p); }

    // The edit box, while it exists (a closed one goes at the next turn of
    // the event loop, which is let run first).
    PMultiEdit* Edit() const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PWindow* w = PWindow::FromHwnd(h_);
        return w ? w->findChild<PMultiEdit*>() : nullptr;
    }

    // Drags the box and types the text into the edit box that opens.
    void TypeInBox(const char* text)
    {
        Drag(W(kBox.left, kBox.top), W(kBox.right, kBox.bottom));
        ASSERT_EQ(TextEditBoxGet(), 1);
        PMultiEdit* edit = Edit();
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QString::fromUtf8(text));
        Pump();
    }

    std::vector<Rgb8> ShownImage() const
    {
        std::vector<Rgb8> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.push_back(Shown(h_, x - ox_, y - oy_));
        return out;
    }

    // The view's client pixels, row by row.
    std::vector<Rgb8> Client(Hwnd h = kNoWindow) const
    {
        if (h == kNoWindow)
            h = h_;
        const Rect16 client = GetClientRect(h);
        std::vector<Rgb8> out;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                out.push_back(Shown(h, x, y));
        return out;
    }

    // Pixels of the text's ink (a strong red over the light picture).
    static int Ink(const std::vector<Rgb8>& pixels)
    {
        return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](const Rgb8& p) {
            return p.r > 120 && p.g < 120 && p.b < 120;
        }));
    }

    QScrollBar* VerticalBar() const
    {
        PWindow* w = PWindow::FromHwnd(h_);
        if (!w)
            return nullptr;
        for (QScrollBar* b : w->findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical && b->isVisible())
                return b;
        return nullptr;
    }

    // Pixels shown differently from before, inside the box and outside it
    // grown by the handles' width.
    std::pair<int, int> ShownChanges() const
    {
        const std::vector<Rgb8> now = ShownImage();
        int inside = 0, outside = 0;
        Rect16 grown = kBox;
        grown.Inflate(kTextHandleSize + 1, kTextHandleSize + 1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
                if (now[i] == shownBefore_[i])
                    continue;
                if (kBox.Contains(x, y))
                    ++inside;
                else if (!grown.Contains(x, y))
                    ++outside;
            }
        return {inside, outside};
    }

    // The saved file read back through an independent reader.
    std::vector<Rgb8> ReadBack() const
    {
        const std::string ppm = files.path() + "/back.ppm";
        const std::string command = "convert-im6.q16 '" + path_ + "' -depth 8 PPM:'" + ppm + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int w = 0, h = 0, max = 0;
        in >> magic >> w >> h >> max;
        in.get();
        EXPECT_EQ(magic, "P6");
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        std::vector<Rgb8> out;
        for (int i = 0; i < w * h && in; ++i) {
            Rgb8 p{};
            p.r = static_cast<std::uint8_t>(in.get());
            p.g = static_cast<std::uint8_t>(in.get());
            p.b = static_cast<std::uint8_t>(in.get());
            out.push_back(p);
        }
        return out;
    }

    CVstlApp* app_ = nullptr;
    VistrlImageMFCView* view_ = nullptr;
    ImageRecord* image_ = nullptr;
    Hwnd h_{};
    int ox_ = 0, oy_ = 0;
    std::string path_;
    std::vector<Rgb8> shownBefore_;
};

TEST_F(TextToolProgramTest, TypedTextBecomesAnObjectDrawnInItsBoxAndUndoTakesItBack)
{
    Open();
    TypeInBox("Hello");
    // A click away takes the text.
    Click(W(5, kHeight - 5));
    EXPECT_EQ(TextEditBoxGet(), 0);
    EXPECT_EQ(Edit(), nullptr);
    ASSERT_TRUE(TextObjectsExist(image_));
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->Text()), "Hello");
    EXPECT_EQ(object->box, kBox);
    EXPECT_EQ(object->colour[0], kInk[0]);
    EXPECT_EQ(object->colour[1], kInk[1]);
    EXPECT_EQ(object->colour[2], kInk[2]);
    EXPECT_EQ(image_->modified, 1);
    // The image's pixels are untouched: the text floats over them, and the
    // view draws it in its box and nowhere else.
    const auto [inside, outside] = ShownChanges();
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);

    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_FALSE(TextObjectsExist(image_));
    EXPECT_EQ(ShownChanges(), (std::pair<int, int>{0, 0}));
}

TEST_F(TextToolProgramTest, EscDropsTheTypedTextAndAddsNothing)
{
    Open();
    TypeInBox("Gone");
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_Escape);
    Pump();
    EXPECT_EQ(TextEditBoxGet(), 0);
    EXPECT_EQ(Edit(), nullptr);
    EXPECT_FALSE(TextObjectsExist(image_));
    EXPECT_EQ(ShownChanges(), (std::pair<int, int>{0, 0}));
}

TEST_F(TextToolProgramTest, ABoxTooSmallSaysSoAndOpensNoEditBox)
{
    Open();
    Drag(W(40, 40), W(48, 46));
    EXPECT_EQ(TextEditBoxGet(), 0);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown.back().text.find("12 pixels"), std::string::npos);

    // In a real box the message takes the user's click on its OK: the press
    // that led to it no longer holds the mouse for the picture.
    QtMessageSink boxes("vistrl");
    MessageSink* fake = MessageSinkSetCurrent(&boxes);
    std::string shown;
    int ticks = 0;
    bool forced = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        if (++ticks == 1) {
            shown = box->text().toStdString();
            ASSERT_FALSE(box->buttons().empty());
            // Clicked outside this slot: a click that went elsewhere may
            // open another box, which the later ticks then close.
            QTimer::singleShot(0, box, [ok = QPointer<QAbstractButton>(box->buttons().front())] {
                if (ok)
                    QTest::mouseClick(ok, Qt::LeftButton);
            });
        } else if (ticks > 25) {
            forced = true;  // still open half a second after the click
            box->reject();
        }
    });
    driver.start();
    Click(W(40, 40));
    driver.stop();
    MessageSinkSetCurrent(fake);
    EXPECT_NE(shown.find("12 pixels"), std::string::npos) << shown;
    EXPECT_FALSE(forced) << "the click on OK did not reach the box";
    EXPECT_EQ(TextEditBoxGet(), 0);
}

TEST_F(TextToolProgramTest, SavingPutsTheTextIntoTheFilesPixelsInsideItsBoxOnly)
{
    Open();
    TypeInBox("Ink");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    CmdRequest request;
    request.kind = CmdRequest::Kind::Command;
    request.id = ID_FILE_SAVE;
    ASSERT_TRUE(Documents()[0]->OnCmdMsg(request));
    Pump();
    EXPECT_FALSE(TextObjectsExist(image_));
    const std::vector<Rgb8> back = ReadBack();
    ASSERT_EQ(back.size(), static_cast<std::size_t>(kWidth * kHeight));
    int ink = 0, changedOutside = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb8 p = back[static_cast<std::size_t>(y) * kWidth + x];
            if (!kBox.Contains(x, y)) {
                changedOutside += !(p == Light(x, y));
                continue;
            }
            // Ink: the text colour exactly, or a blend toward it.
            if (p == Rgb8{kInk[0], kInk[1], kInk[2]})
                ++ink;
        }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(changedOutside, 0);
}

// Text without smooth edges is merged into the file with hard edges (its
// mask holds only 0 and 255), and the screen shows it so: every pixel the
// text changes on the screen is the ink's, none a blend toward it.
TEST_F(TextToolProgramTest, TextWithoutSmoothEdgesShowsHardEdgedAsItIsMerged)
{
    Open();
    ASSERT_EQ(TextFontSmoothEdges(), 0);
    TypeInBox("Ink Wq");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    const std::vector<Rgb8> shown = ShownImage();
    std::map<std::tuple<int, int, int>, int> inks;
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (!(shown[i] == shownBefore_[i]))
            ++inks[{shown[i].r, shown[i].g, shown[i].b}];
    ASSERT_FALSE(inks.empty());
    EXPECT_EQ(inks.size(), 1u) << "colours the text shows on the screen";
    // Merged into the picture, the text looks as it did, pixel for pixel.
    constexpr std::uint32_t kCmdFlattenAllText = 1143;
    EXPECT_TRUE(app_->router().Dispatch(kCmdFlattenAllText));
    Pump();
    ASSERT_FALSE(TextObjectsExist(image_));
    const std::vector<Rgb8> merged = ShownImage();
    ASSERT_EQ(merged.size(), shown.size());
    int moved = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        moved += !(merged[i] == shown[i]);
    EXPECT_EQ(moved, 0) << "pixels the merge changed on the screen";
}

// Text typed past the bottom of its box: the edit box scrolls while it is
// typed, and the committed object draws every line, on the screen and when
// it is merged into the picture. Its box grows downward to hold them: the
// same text typed in a box of the same width and ample height shows the
// same ink, line for line.
TEST_F(TextToolProgramTest, TextTypedPastItsBoxIsAllDrawnAndMerged)
{
    constexpr int kW = 210, kH = 150;
    Open(kH, kW);
    const Rect16 client = GetClientRect(h_);
    ASSERT_GE(client.right, kW - ox_);
    ASSERT_GE(client.bottom, kH - oy_);
    constexpr const char* kText = "Hello gy abcWQ";
    // As wide as a short word or two, as high as one line and a half.
    constexpr Rect16 kSmall{10, 10, 90, 40};
    constexpr Rect16 kAmple{120, 10, 200, 140};
    for (const Rect16& box : {kSmall, kAmple}) {
        Drag(W(box.left, box.top), W(box.right, box.bottom));
        ASSERT_EQ(TextEditBoxGet(), 1);
        QTest::keyClicks(Edit(), kText);
        Pump();
        Click(W(5, kH - 5));
        ASSERT_EQ(TextEditBoxGet(), 0);
    }
    const CTextObject* small = TextObjectsGetAt(image_, 0);
    const CTextObject* ample = TextObjectsGetAt(image_, 1);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(ample, nullptr);
    const auto withoutSoftBreaks = [](std::string text) {
        for (std::size_t at; (at = text.find("\r\r\n")) != std::string::npos;)
            text.erase(at, 3);
        return text;
    };
    EXPECT_EQ(withoutSoftBreaks(small->Text()), kText);
    EXPECT_EQ(ample->box, kAmple);
    // Ink at a point of a picture (the view's pixels, or the image's).
    const auto inkAt = [](const std::function<Rgb8(int, int)>& pixel, int x, int y) {
        return Ink({pixel(x, y)}) != 0;
    };
    // The rows below the box's top holding ink in the ample box, and
    // pixels where the two boxes' ink differs.
    const auto compare = [&](const std::function<Rgb8(int, int)>& pixel, const char* what) {
        int lowest = -1, differ = 0;
        for (int y = 0; y < kAmple.Height(); ++y)
            for (int x = 0; x < kAmple.Width(); ++x) {
                const bool want = inkAt(pixel, kAmple.left + x, kAmple.top + y);
                if (want)
                    lowest = std::max(lowest, y);
                if (want != inkAt(pixel, kSmall.left + x, kSmall.top + y) && differ++ == 0)
                    ADD_FAILURE() << what << ": first difference " << x << "," << y << " below the boxes' tops";
            }
        return std::pair{lowest, differ};
    };
    const auto shown = [&](int x, int y) { return Shown(h_, x - ox_, y - oy_); };
    const auto [lowest, differ] = compare(shown, "on the screen");
    ASSERT_GE(lowest, kSmall.Height()) << "the text fits the small box: the case shows nothing";
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(small->box.left, kSmall.left);
    EXPECT_EQ(small->box.top, kSmall.top);
    EXPECT_EQ(small->box.right, kSmall.right);
    EXPECT_GT(small->box.bottom, kSmall.top + lowest) << "the box holds the last line";

    constexpr std::uint32_t kCmdFlattenAllText = 1143;
    ASSERT_TRUE(app_->router().Dispatch(kCmdFlattenAllText));
    Pump();
    ASSERT_FALSE(TextObjectsExist(image_));
    const std::vector<Pixel> merged = ImagePixels(image_);
    const auto pixel = [&](int x, int y) {
        const Pixel& p = merged[static_cast<std::size_t>(y) * kW + x];
        return Rgb8{p[0], p[1], p[2]};
    };
    const auto [mergedLowest, mergedDiffer] = compare(pixel, "merged");
    EXPECT_EQ(mergedLowest, lowest);
    EXPECT_EQ(mergedDiffer, 0);
}

// Text typed in a box at the picture's bottom edge, with more lines than
// the box holds: committed, the box moves up just as far as its lines need
// to stay inside the picture, keeping its width, and the text keeps the
// size it was typed in, without a word about a smaller font. Its lines show
// as the same text's in a box of ample height, line for line.
TEST_F(TextToolProgramTest, TextTypedAtTheBottomEdgeMovesUpAndKeepsItsSize)
{
    constexpr int kW = 210, kH = 150;
    Open(kH, kW);
    const Rect16 client = GetClientRect(h_);
    ASSERT_GE(client.right, kW - ox_);
    ASSERT_GE(client.bottom, kH - oy_);
    constexpr const char* kText = "Hello gy abcWQ more words here";
    constexpr Rect16 kBottom{10, 120, 90, kH};
    constexpr Rect16 kAmple{120, 10, 200, 140};
    for (const Rect16& box : {kBottom, kAmple}) {
        Drag(W(box.left, box.top), W(box.right, box.bottom));
        ASSERT_EQ(TextEditBoxGet(), 1);
        QTest::keyClicks(Edit(), kText);
        Pump();
        Click(W(100, 5));
        ASSERT_EQ(TextEditBoxGet(), 0);
    }
    for (const MessageRequest& said : messages.shown)
        EXPECT_EQ(said.text.find("(-7070)"), std::string::npos) << said.text;
    const CTextObject* bottom = TextObjectsGetAt(image_, 0);
    const CTextObject* ample = TextObjectsGetAt(image_, 1);
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(ample, nullptr);
    EXPECT_EQ(ample->box, kAmple);
    EXPECT_EQ(bottom->font.logFont.height, ample->font.logFont.height) << "the font was made smaller";
    EXPECT_EQ(bottom->box.left, kBottom.left);
    EXPECT_EQ(bottom->box.right, kBottom.right);
    EXPECT_EQ(bottom->box.bottom, kH);
    EXPECT_LT(bottom->box.top, kBottom.top) << "the box did not move up";
    const int top = bottom->box.top;
    int lowest = -1, differ = 0;
    for (int y = 0; y < kH - top; ++y)
        for (int x = 0; x < kAmple.Width(); ++x) {
            const bool want = Ink({Shown(h_, kAmple.left + x - ox_, kAmple.top + y - oy_)}) != 0;
            if (want)
                lowest = std::max(lowest, y);
            if (want != (Ink({Shown(h_, kBottom.left + x - ox_, top + y - oy_)}) != 0) && differ++ == 0)
                ADD_FAILURE() << "first difference " << x << "," << y << " below the boxes' tops";
        }
    EXPECT_EQ(differ, 0);
    EXPECT_GE(lowest, kBottom.Height()) << "the text fits the box at the edge: the case shows nothing";
    // Just as far up as the lines need.
    EXPECT_GT(top + lowest, kH - 2 * bottom->lineHeight) << "moved further up than its lines need";
}

// Text with its underline, typed on a view zoomed in or out and merged by
// Image > Flatten All Text Objects: the view shows the same pixels before
// and after the merge, and after it the view shows the picture's pixels,
// so the text went where the view drew it, letter and line.
struct ZoomedMerge {
    const char* name;
    int zoomIns, zoomOuts;  // Zoom In or Zoom Out this many times from 1:1
};

class TextZoomedMergeProgramTest : public TextToolProgramTest, public ::testing::WithParamInterface<ZoomedMerge> {};

TEST_P(TextZoomedMergeProgramTest, MergedTextLiesWhereTheViewDrewIt)
{
    const ZoomedMerge& c = GetParam();
    constexpr int kW = 200, kH = 120;
    Open(kH, kW);
    for (int i = 0; i < c.zoomIns; ++i)
        ASSERT_TRUE(app_->router().Dispatch(kCmdZoomIn));
    for (int i = 0; i < c.zoomOuts; ++i)
        ASSERT_TRUE(app_->router().Dispatch(kCmdZoomOut));
    ASSERT_TRUE(app_->router().Dispatch(kCmdScrollTopLeft));
    Pump();
    const ViewContext* view = view_->GetContext();
    const int n = view->zoomNumerator, d = view->zoomDenominator;
    ASSERT_EQ(n > d, c.zoomIns > 0);
    ASSERT_EQ(n < d, c.zoomOuts > 0);
    ASSERT_EQ(view->visible.left, 0);
    ASSERT_EQ(view->visible.top, 0);
    const auto window = [&](int x, int y) {
        return Point16{static_cast<std::int16_t>(x * n / d), static_cast<std::int16_t>(y * n / d)};
    };
    ASSERT_TRUE(app_->router().Dispatch(kCtlTextUnderline));
    Drag(window(10, 10), window(190, 100));
    ASSERT_EQ(TextEditBoxGet(), 1);
    QTest::keyClicks(Edit(), "Hello Wq");
    Pump();
    Click(window(5, 115));
    ASSERT_EQ(TextEditBoxGet(), 0);
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->underline, 1);
    const std::vector<Rgb8> drawn = Client();
    ASSERT_GT(Ink(drawn), 20) << "the view shows no text";

    constexpr std::uint32_t kCmdFlattenAllText = 1143;
    ASSERT_TRUE(app_->router().Dispatch(kCmdFlattenAllText));
    Pump();
    ASSERT_FALSE(TextObjectsExist(image_));
    const std::vector<Rgb8> merged = Client();
    ASSERT_EQ(merged.size(), drawn.size());
    const Rect16 client = GetClientRect(h_);
    int moved = 0;
    for (std::size_t i = 0; i < merged.size(); ++i)
        if (!(merged[i] == drawn[i]) && moved++ == 0)
            ADD_FAILURE() << "first pixel the merge changed on the screen: (" << i % client.right << ","
                          << i / client.right << ")";
    EXPECT_EQ(moved, 0);
    // The view shows the picture: each window pixel the picture's pixel at
    // the window point times d / n.
    const std::vector<Pixel> pixels = ImagePixels(image_);
    int notThePicture = 0;
    for (int y = 0; y < std::min<int>(client.bottom, kH * n / d); ++y)
        for (int x = 0; x < std::min<int>(client.right, kW * n / d); ++x) {
            const Pixel& p = pixels[static_cast<std::size_t>(y * d / n) * kW + x * d / n];
            const Rgb8 want{ScreenGamma(p[0]), ScreenGamma(p[1]), ScreenGamma(p[2])};
            notThePicture += !(Shown(h_, x, y) == want);
        }
    EXPECT_EQ(notThePicture, 0);
    EXPECT_GT(Ink(merged), 20);
}

INSTANTIATE_TEST_SUITE_P(Zooms, TextZoomedMergeProgramTest,
                         ::testing::Values(ZoomedMerge{"ActualSize", 0, 0}, ZoomedMerge{"ZoomedIn", 1, 0},
                                           ZoomedMerge{"ZoomedInTwice", 2, 0}, ZoomedMerge{"ZoomedOut", 0, 1}),
                         [](const ::testing::TestParamInfo<ZoomedMerge>& info) { return std::string(info.param.name); });

TEST_F(TextToolProgramTest, AnObjectIsSelectedByAClickAndMovedByItsEdgeAndUndoPutsItBack)
{
    Open();
    TypeInBox("Move me");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    // A click on the object selects it.
    Click(W(60, 30));
    ASSERT_TRUE(TextObjectsHasSelection(image_));
    // Its left edge band moves it.
    Drag(W(kBox.left - 3, 40), W(kBox.left - 3 + 4, 40 + 10));
    const CTextObject* moved = TextObjectsGetAt(image_, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->box, (Rect16{kBox.left + 4, kBox.top + 10, kBox.right + 4, kBox.bottom + 10}));
    EXPECT_EQ(std::string(moved->Text()), "Move me");

    EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    const CTextObject* back = TextObjectsGetAt(image_, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->box, kBox);
}

TEST_F(TextToolProgramTest, MovingAnObjectIsOneUndoStepAndUndoLeavesNoHatching)
{
    Open();
    TypeInBox("Moved");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    const std::vector<Rgb8> committed = ShownImage();
    // Selected by a click, moved by its left edge band, as the user does.
    Click(W(60, 30));
    ASSERT_TRUE(TextObjectsHasSelection(image_));
    Drag(W(kBox.left - 3, 40), W(kBox.left - 3 + 6, 40 + 12));
    const CTextObject* moved = TextObjectsGetAt(image_, 0);
    ASSERT_NE(moved, nullptr);
    ASSERT_EQ(moved->box, (Rect16{kBox.left + 6, kBox.top + 12, kBox.right + 6, kBox.bottom + 12}));

    // Edit > Undo once: the text is back where it was, whole.
    QAction* undo = ItemOf(MenuAt({"&Edit"}), "&Undo\tCtrl+Z");
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    Pump();
    ASSERT_TRUE(TextObjectsExist(image_));
    const CTextObject* back = TextObjectsGetAt(image_, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->box, kBox);
    EXPECT_EQ(std::string(back->Text()), "Moved");
    // What shows is the text as committed: no handles, no hatching left
    // on the canvas around the box where it was or where it went.
    TextObjectsDeselect(view_->GetContext());
    Pump();
    const std::vector<Rgb8> now = ShownImage();
    int differ = 0;
    for (std::size_t i = 0; i < now.size(); ++i)
        differ += !(now[i] == committed[i]);
    EXPECT_EQ(differ, 0);
    // The step before that is the text's commit: one more Undo takes it away.
    undo = ItemOf(MenuAt({"&Edit"}), "&Undo\tCtrl+Z");
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->trigger();
    Pump();
    EXPECT_FALSE(TextObjectsExist(image_));
}

TEST_F(TextToolProgramTest, AClickInTheSelectedTextEditsItAgainAndErasingItDeletesTheObject)
{
    Open();
    TypeInBox("First");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    // The first click selects, the second (inside the text) opens the edit
    // box on the object with its text.
    Click(W(22, 20));
    ASSERT_TRUE(TextObjectsHasSelection(image_));
    Click(W(22, 20));
    ASSERT_EQ(TextEditBoxGet(), 1);
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), "First");
    // The caret is where the click was (in the text, not at an end, with
    // nothing selected); select all and type over it.
    int start = -1, end = -1;
    edit->Selection(&start, &end);
    EXPECT_EQ(start, end);
    EXPECT_GT(start, 0);
    EXPECT_LT(start, 5);
    edit->Select(0, -1);
    QTest::keyClicks(edit, QStringLiteral("Second"));
    Click(W(5, kHeight - 5));
    EXPECT_EQ(TextEditBoxGet(), 0);
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->Text()), "Second");
    EXPECT_EQ(object->box, kBox);

    // Emptied, the object goes.
    Click(W(40, 30));
    Click(W(40, 30));
    ASSERT_EQ(TextEditBoxGet(), 1);
    edit = Edit();
    ASSERT_NE(edit, nullptr);
    // Delete is the edit's, not the Edit menu's.
    edit->Select(0, -1);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->Text(), "");
    Click(W(5, kHeight - 5));
    EXPECT_FALSE(TextObjectsExist(image_));
    EXPECT_EQ(ShownChanges(), (std::pair<int, int>{0, 0}));
}

// An edit of an object ended another way than by a press in the view (Esc,
// another tool chosen) leaves nothing for the next press to end: the first
// drag on empty canvas after it opens an edit box for new text.
struct EditEnd {
    const char* name;
    bool otherTool;  // else Esc
};

class TextEditEndProgramTest : public TextToolProgramTest, public ::testing::WithParamInterface<EditEnd> {};

TEST_P(TextEditEndProgramTest, TheFirstDragAfterAnEditOfAnObjectEndedElsewhereMakesNewText)
{
    const EditEnd c = GetParam();
    Open();
    TypeInBox("First");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    Click(W(22, 20));
    Click(W(22, 20));
    ASSERT_EQ(TextEditBoxGet(), 1);
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    if (c.otherTool) {
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        ASSERT_NE(frame, nullptr);
        frame->paletteBar()->GetCurrentTool()->Deactivate();
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRectangleTool)), 1);
        frame->paletteBar()->GetCurrentTool()->Deactivate();
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdText)), 1);
    } else {
        QTest::keyClick(edit, Qt::Key_Escape);
    }
    Pump();
    ASSERT_EQ(TextEditBoxGet(), 0);
    const std::size_t messagesBefore = messages.shown.size();

    Drag(W(20, 66), W(150, 95));
    EXPECT_EQ(messages.shown.size(), messagesBefore) << "no message for a large box";
    ASSERT_EQ(TextEditBoxGet(), 1);
    edit = Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), "") << "new text, not the object's";
    QTest::keyClicks(edit, QStringLiteral("Next"));
    Click(W(5, kHeight - 5));
    EXPECT_EQ(TextEditBoxGet(), 0);
    TextObjectList list;
    ASSERT_TRUE(TextObjectsGetList(image_, &list));
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(std::string(TextObjectsGetAt(image_, 0)->Text()), "First");
    EXPECT_EQ(std::string(TextObjectsGetAt(image_, 1)->Text()), "Next");
    EXPECT_EQ(TextObjectsGetAt(image_, 1)->box, (Rect16{20, 66, 150, 95}));
}

INSTANTIATE_TEST_SUITE_P(Ends, TextEditEndProgramTest,
                         ::testing::Values(EditEnd{"Esc", false}, EditEnd{"AnotherToolAndBack", true}),
                         [](const ::testing::TestParamInfo<EditEnd>& i) { return std::string(i.param.name); });

// Lines typed past the bottom of the edit box scroll it with the caret: the
// line being typed stays in sight, as in any edit field.
TEST_F(TextToolProgramTest, TypingPastTheBottomOfTheEditBoxKeepsTheCaretInSight)
{
    Open();
    // About three lines high.
    Drag(W(10, 10), W(150, 78));
    ASSERT_EQ(TextEditBoxGet(), 1);
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    ASSERT_GT(edit->fontMetrics().lineSpacing() * 5, edit->viewport()->height()) << "the box holds fewer lines";
    for (int line = 1; line <= 8; ++line) {
        if (line > 1)
            QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, QStringLiteral("L%1").arg(line));
        Pump();
        const QRect caret = edit->cursorRect();
        EXPECT_TRUE(edit->viewport()->rect().contains(caret))
            << "line " << line << ": caret at y " << caret.top() << ".." << caret.bottom() << ", box "
            << edit->viewport()->height() << " high";
    }
    EXPECT_GT(edit->verticalScrollBar()->value(), 0);
    // The text typed is all there, to be taken when the user clicks away.
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    EXPECT_EQ(std::string(TextObjectsGetAt(image_, 0)->Text()), "L1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7\r\nL8");
}

// A drag that starts in the empty part of a text object's box selects that
// object and shows its box; the letters typed next go into it after its text
// (and into the picture when it is saved), as a click in its text and typing
// would put them.
TEST_F(TextToolProgramTest, LettersTypedAfterADragFromAnObjectsEmptyPartGoIntoIt)
{
    Open();
    TypeInBox("Hi");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    // The rightmost column of the box where a picture differs from the one
    // without text (by the test, the text colour exactly).
    const auto rightmostInk = [&](const std::vector<Rgb8>& picture, bool exactInk) {
        int right = -1;
        for (int y = kBox.top; y < kBox.bottom; ++y)
            for (int x = kBox.left; x < kBox.right; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
                if (exactInk ? picture[i] == Rgb8{kInk[0], kInk[1], kInk[2]} : !(picture[i] == shownBefore_[i]))
                    right = std::max(right, x);
            }
        return right;
    };
    const int hiRight = rightmostInk(ShownImage(), false);
    ASSERT_GT(hiRight, kBox.left);
    ASSERT_LT(hiRight, 60) << "the text leaves the box's right part empty";
    QWidget* w = PWindow::FromHwnd(h_);
    ASSERT_NE(w, nullptr);
    // With no object selected a letter typed at the view makes no text.
    ASSERT_FALSE(TextObjectsHasSelection(image_));
    QTest::keyClick(w, Qt::Key_X);
    Pump();
    EXPECT_EQ(TextEditBoxGet(), 0);

    // The pointer as the user moves it, so that the view takes the keyboard
    // as a click gives it.
    const auto at = [&](int x, int y) {
        const Point16 p = W(x, y);
        return QPoint(p.x, p.y);
    };
    QTest::mousePress(w, Qt::LeftButton, {}, at(100, 50));
    QTest::mouseMove(w, at(120, 70));
    QTest::mouseMove(w, at(150, 90));
    QTest::mouseRelease(w, Qt::LeftButton, {}, at(150, 90));
    Pump();
    ASSERT_TRUE(TextObjectsHasSelection(image_));
    ASSERT_EQ(TextEditBoxGet(), 0);
    ASSERT_EQ(w->window()->focusWidget(), w) << "the view has the keyboard";
    // The selected object's box shows: its handles' band above it.
    const std::vector<Rgb8> selected = ShownImage();
    int band = 0;
    for (int x = kBox.left; x < kBox.right; ++x) {
        const std::size_t i = static_cast<std::size_t>(kBox.top - 3) * kWidth + x;
        band += !(selected[i] == shownBefore_[i]);
    }
    EXPECT_GT(band, (kBox.right - kBox.left) / 3);
    // Backspace types nothing: it leaves the object as it is.
    QTest::keyClick(w, Qt::Key_Backspace);
    Pump();
    EXPECT_EQ(TextEditBoxGet(), 0);
    EXPECT_TRUE(TextObjectsHasSelection(image_));

    // Typed as the user types: each key goes where the keyboard is.
    for (QChar ch : QStringLiteral(" there")) {
        QWidget* focus = w->window()->focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClicks(focus, QString(ch));
        Pump();
    }
    ASSERT_EQ(TextEditBoxGet(), 1) << "typing opened the edit box on the object";
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Text(), "Hi there");
    // A click away takes the text into the object, which keeps its box.
    Click(W(5, kHeight - 5));
    EXPECT_EQ(TextEditBoxGet(), 0);
    EXPECT_EQ(TextObjectsGetAt(image_, 1), nullptr) << "no second object";
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->Text()), "Hi there");
    EXPECT_EQ(object->box, kBox);
    const auto [inside, outside] = ShownChanges();
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(rightmostInk(ShownImage(), false), hiRight + 10) << "the view draws the typed word";

    // Saved, the typed word is in the file's pixels.
    CmdRequest request;
    request.kind = CmdRequest::Kind::Command;
    request.id = ID_FILE_SAVE;
    ASSERT_TRUE(Documents()[0]->OnCmdMsg(request));
    Pump();
    const std::vector<Rgb8> back = ReadBack();
    ASSERT_EQ(back.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_GT(rightmostInk(back, true), hiRight + 10) << "the typed word is in the file";
}

// A text object of a zoomed, scrolled view, selected by a click and then
// edited again, by a click in its text or by typing a letter, as the user
// clicks and types: the hatched frame goes wholly, however the box lies
// across the view's bands and tiles, and while the user types nothing of it
// is left around the edit box. The clicks are input that the repaint taking
// the frame away finds waiting.
struct ZoomedEdit {
    const char* name;
    int zoomIns;  // Zoom In this many times from 1:1
    int scrollX, scrollY;  // then scrolled this many window pixels from the top-left
    bool byTyping = false;  // the edit box opened by a letter typed at the view, not by a click
};

class TextZoomedEditProgramTest : public TextToolProgramTest, public ::testing::WithParamInterface<ZoomedEdit> {
protected:
    // A click as the user makes it: through the window system's input.
    void UserClick(Point16 p)
    {
        QWidget* w = PWindow::FromHwnd(h_);
        ASSERT_NE(w, nullptr);
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(p.x, p.y));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(p.x, p.y));
        Pump();
    }
};

TEST_P(TextZoomedEditProgramTest, NoHatchingIsLeftAroundTheEditBox)
{
    const ZoomedEdit& c = GetParam();
    // Taller than the view at 1:1; zoomed in, larger than it both ways.
    Open(700, 240);
    for (int i = 0; i < c.zoomIns; ++i) {
        ASSERT_TRUE(app_->router().Dispatch(kCmdZoomIn));
        Pump();
    }
    ViewContext* view = view_->GetContext();
    ASSERT_EQ(view->zoomNumerator > view->zoomDenominator, c.zoomIns > 0);
    ASSERT_TRUE(app_->router().Dispatch(kCmdScrollTopLeft));
    Pump();
    for (const auto& [kind, by] : {std::pair{MsgKind::HScroll, c.scrollX}, std::pair{MsgKind::VScroll, c.scrollY}}) {
        Msg m = MakeMsg(kind, 0, SB_THUMBTRACK);
        m.value = static_cast<std::uint32_t>(by);
        SendMsg(h_, m);
    }
    Pump();
    ASSERT_EQ(view->visible.left, c.scrollX) << "the view did not scroll";
    ASSERT_EQ(view->visible.top, c.scrollY) << "the view did not scroll";
    const Rect16 client = GetClientRect(h_);
    // A box taking most of the window, its frame inside the window.
    const Rect16 box{20, 24, static_cast<std::int16_t>(client.right - 20), static_cast<std::int16_t>(client.bottom - 20)};
    ASSERT_GT(box.Height(), 100);
    Drag(Point16{box.left, box.top}, Point16{box.right, box.bottom});
    ASSERT_EQ(TextEditBoxGet(), 1);
    QTest::keyClicks(Edit(), "Hello");
    Pump();
    Click(Point16{5, static_cast<std::int16_t>(client.bottom - 5)});
    ASSERT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(TextObjectsExist(image_));
    const std::vector<Rgb8> committed = Client();

    // One click selects the object and shows its frame; the next, in its
    // text, or a letter typed opens the edit box on it.
    const Point16 inText{static_cast<std::int16_t>(box.left + 12), static_cast<std::int16_t>(box.top + 8)};
    UserClick(inText);
    ASSERT_TRUE(TextObjectsHasSelection(image_));
    const std::vector<Rgb8> selected = Client();
    int frame = 0;
    for (std::size_t i = 0; i < selected.size(); ++i)
        frame += !(selected[i] == committed[i]);
    ASSERT_GT(frame, 2 * (box.Width() + box.Height())) << "no frame around the selected object";
    QWidget* w = PWindow::FromHwnd(h_);
    ASSERT_NE(w, nullptr);
    if (c.byTyping) {
        ASSERT_EQ(w->window()->focusWidget(), w) << "the view has the keyboard";
        QTest::keyClicks(w, " ");
        Pump();
    } else {
        UserClick(inText);
    }
    ASSERT_EQ(TextEditBoxGet(), 1);
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(edit, c.byTyping ? "world" : " world");
    Pump();
    const auto withoutSoftBreaks = [](std::string text) {
        for (std::size_t at; (at = text.find("\r\r\n")) != std::string::npos;)
            text.erase(at, 3);
        return text;
    };
    ASSERT_EQ(withoutSoftBreaks(edit->Text()), "Hello world");

    // Outside the edit box the view shows the picture as before the
    // selection: no band of the frame, no corner square.
    const QRect editArea = edit->parentWidget()->geometry();
    const std::vector<Rgb8> typing = Client();
    int left = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * client.right + x;
            if (!editArea.contains(x, y) && !(typing[i] == committed[i]) && left++ == 0)
                ADD_FAILURE() << "first pixel left changed at (" << x << "," << y << ")";
        }
    EXPECT_EQ(left, 0) << "pixels of the frame left around the edit box";

    Click(Point16{5, static_cast<std::int16_t>(client.bottom - 5)});
    ASSERT_EQ(TextEditBoxGet(), 0);
    EXPECT_EQ(withoutSoftBreaks(TextObjectsGetAt(image_, 0)->Text()), "Hello world");
}

INSTANTIATE_TEST_SUITE_P(Views, TextZoomedEditProgramTest,
                         ::testing::Values(ZoomedEdit{"ActualSizeScrolledDown", 0, 0, 100},
                                           ZoomedEdit{"ZoomedIn", 1, 0, 0},
                                           ZoomedEdit{"ZoomedInScrolledRightAndDown", 1, 90, 150},
                                           ZoomedEdit{"ZoomedInTwiceScrolledRightAndDown", 2, 301, 277},
                                           ZoomedEdit{"ZoomedInScrolledTypingALetter", 1, 90, 150, true}),
                         [](const ::testing::TestParamInfo<ZoomedEdit>& info) { return std::string(info.param.name); });

// The user types in picture A, works in picture B a moment and comes back
// to A: the window comes to the front with its edit box still open, and the
// keys typed next go into the text, whichever way the window was brought
// back (the document area's activation, a click on the window's title bar).
TEST_F(TextToolProgramTest, TypingGoesOnInTheEditBoxWhenItsWindowComesBackToTheFront)
{
    Open();
    TypeInBox("Hi");
    Document* a = Documents()[0];
    const std::string other = files.path() + "/other.bmp";
    ASSERT_TRUE(WritePicture(other, "BMP3", kWidth, kHeight, Light));
    ASSERT_TRUE(app_->OpenDocumentByType(other, 1));
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    Document* b = Documents()[0] == a ? Documents()[1] : Documents()[0];
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    MainFrame* main = frame->frame();
    ChildFrame* frameA = ViewOf(a)->frame();
    ChildFrame* frameB = ViewOf(b)->frame();
    ASSERT_NE(frameA, nullptr);
    ASSERT_NE(frameB, nullptr);
    main->window()->activateWindow();
    Pump();

    // A press and release on the title bar, left of its buttons.
    const auto clickTitle = [](ChildFrame* child) {
        ASSERT_FALSE(child->isMaximized());
        QStyleOptionTitleBar option;
        option.initFrom(child);
        const int title = child->style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, child);
        QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(child->width() / 4, std::max(title / 2, 2)));
    };
    const std::vector<std::pair<std::string, std::function<void(ChildFrame*)>>> ways{
        {"the document area", [main](ChildFrame* child) { main->MdiActivate(child); }},
        {"the title bar", clickTitle},
    };
    std::string typed = "Hi";
    char letter = 'W';
    for (const auto& [way, activate] : ways) {
        SCOPED_TRACE(way);
        activate(frameB);
        Pump();
        ASSERT_EQ(main->MdiGetActive(), frameB);
        ASSERT_EQ(TextEditBoxGet(), 1) << "working in another picture leaves the edit box open";
        activate(frameA);
        Pump();
        ASSERT_EQ(main->MdiGetActive(), frameA);
        ASSERT_EQ(TextEditBoxGet(), 1);
        PMultiEdit* edit = Edit();
        ASSERT_NE(edit, nullptr);
        // Typed as the user types: the key goes where the keyboard is.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no widget has the keyboard";
        QTest::keyClicks(focus, QString(QChar(letter)));
        Pump();
        typed += letter++;
        EXPECT_EQ(edit->Text(), typed) << "focus: " << focus->metaObject()->className();
    }
    // A click away in A takes the text with every letter typed.
    Click(W(5, kHeight - 5));
    EXPECT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(TextObjectsExist(image_));
    EXPECT_EQ(std::string(TextObjectsGetAt(image_, 0)->Text()), typed);
}

TEST_F(TextToolProgramTest, ChoosingAnotherToolWhileTypingKeepsTheText)
{
    Open();
    TypeInBox("Kept");
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    frame->paletteBar()->GetCurrentTool()->Deactivate();
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(33027)), 1);
    EXPECT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(TextObjectsExist(image_));
    EXPECT_EQ(std::string(TextObjectsGetAt(image_, 0)->Text()), "Kept");
}

// The user ends the typing by clicking another tool's button on the tool
// palette, or by clicking away: the text is taken and stays on the screen,
// drawn in its box. On a picture taller than one band of the views' drawing
// a user's next input arrives while the view repaints, and the paint stops
// after its first band and finishes at the next idle turns: the text lies in
// the first band and must be there too.
struct TypingEnd {
    const char* name;
    bool toolButton;
    bool inputArrivesWhilePainting;
    bool undoRedo = false;  // then a step undone, its repaints meeting input
};

class TextTypingEndProgramTest : public TextToolProgramTest, public ::testing::WithParamInterface<TypingEnd> {
protected:
    void TearDown() override
    {
        if (wired_)
            ViewLayer().band.userInterrupt = *wired_;
        TextToolProgramTest::TearDown();
    }
    std::optional<std::function<bool()>> wired_;
};

TEST_P(TextTypingEndProgramTest, TheTakenTextStaysOnTheScreen)
{
    const TypingEnd& c = GetParam();
    Open(kDisplayCacheTile + 44);
    TypeInBox("Abc");
    int questions = 0;
    if (c.inputArrivesWhilePainting) {
        wired_ = ViewLayer().band.userInterrupt.Get();
        ViewLayer().band.userInterrupt = [&questions] { return ++questions == 1; };
    }
    if (c.toolButton) {
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        ASSERT_NE(frame, nullptr);
        ToolPaletteBar* bar = frame->paletteBar();
        FlyoutButton* button = nullptr;
        for (int i = 0; i < bar->GroupCount() && !button; ++i)
            if (FlyoutButton* g = bar->Group(i); g && g->Holds(frame->ToolByCommand(kCmdRectangleTool)))
                button = g;
        ASSERT_NE(button, nullptr);
        SendMsg(button->GetHwnd(), MakeMouse(MsgKind::LButtonDown, 5, 5, MK_LBUTTON));
        SendMsg(button->GetHwnd(), MakeMouse(MsgKind::LButtonUp, 5, 5, 0));
    } else {
        Click(W(5, kHeight - 5));
    }
    Pump();
    if (c.undoRedo) {
        // The whole picture cleared, the clearing undone and the selection
        // dropped: each step repaints the whole window, and the text must be
        // drawn over it again.
        for (std::uint32_t command : {kCmdSelectAll, kCmdDelete, kCmdUndo, kCmdSelectNone}) {
            questions = 0;
            ASSERT_TRUE(app_->router().Dispatch(command)) << command;
            Pump();
        }
    }
    if (c.inputArrivesWhilePainting) {
        EXPECT_GE(questions, 1) << "the repaint did not look for input";
    }
    EXPECT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(TextObjectsExist(image_));
    EXPECT_EQ(std::string(TextObjectsGetAt(image_, 0)->Text()), "Abc");
    const auto [inside, outside] = ShownChanges();
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Endings, TextTypingEndProgramTest,
                         ::testing::Values(TypingEnd{"ToolButton", true, false},
                                           TypingEnd{"ToolButtonWithInputWhilePainting", true, true},
                                           TypingEnd{"ClickAwayWithInputWhilePainting", false, true},
                                           TypingEnd{"UndoWithInputWhilePainting", false, true, true}),
                         [](const ::testing::TestParamInfo<TypingEnd>& info) { return std::string(info.param.name); });

// How a zoomed view is scrolled down and back to the top.
enum class ScrollWay { ThumbDrag, Wheel, HandDrag };

struct ScrollCase {
    const char* name;
    ScrollWay way;
    bool inputArrivesWhilePainting;
};

class TextScrollProgramTest : public TextToolProgramTest, public ::testing::WithParamInterface<ScrollCase> {
protected:
    void TearDown() override
    {
        if (wired_)
            ViewLayer().band.userInterrupt = *wired_;
        TextToolProgramTest::TearDown();
    }


    // The thumb dragged: the bar's value moves in steps, each handled (and
    // its uncovered rows painted) before the next, as mouse moves are.
    void DragThumb(QScrollBar* bar, int to)
    {
        const int from = bar->value();
        constexpr int kSteps = 12;
        for (int i = 1; i <= kSteps; ++i) {
            bar->setValue(from + (to - from) * i / kSteps);
            QCoreApplication::processEvents();
            (void)DispatchPaints();
        }
    }

    // Wheel turns toward the user (down) or away, until the view is scrolled
    // to `top` (at most 40 turns).
    void Wheel(int top)
    {
        PWindow* w = PWindow::FromHwnd(h_);
        ASSERT_NE(w, nullptr);
        const QPointF at(40, 40);
        const int clicks = top > view_->GetContext()->visible.top ? 1 : -1;
        for (int i = 0; i < 40 && view_->GetContext()->visible.top != top; ++i) {
            QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, clicks > 0 ? -120 : 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &turn);
            QCoreApplication::processEvents();
            (void)DispatchPaints();
        }
    }

    // The hand tool dragged up by `rows` window pixels (down when negative),
    // in steps, the view scrolling the other way; a drag longer than the
    // window is made as several drags.
    void Pan(int rows)
    {
        const int most = GetClientRect(h_).Height() - 40;
        while (rows != 0) {
            const int now = std::clamp(rows, -most, most);
            rows -= now;
            const Point16 from{60, static_cast<std::int16_t>(now > 0 ? now + 20 : 20)};
            Mouse(MsgKind::LButtonDown, from, MK_LBUTTON);
            constexpr int kSteps = 10;
            for (int i = 1; i <= kSteps; ++i) {
                Mouse(MsgKind::MouseMove, Point16{from.x, static_cast<std::int16_t>(from.y - now * i / kSteps)},
                      MK_LBUTTON);
                QCoreApplication::processEvents();
                (void)DispatchPaints();
            }
            Mouse(MsgKind::LButtonUp, Point16{from.x, static_cast<std::int16_t>(from.y - now)}, 0);
        }
    }

    std::optional<std::function<bool()>> wired_;
};

TEST_P(TextScrollProgramTest, TheTextIsShownAgainAfterAZoomedViewIsScrolledDownAndBack)
{
    const ScrollCase& c = GetParam();
    Open(kDisplayCacheTile + 44);
    // The text lies across the first edge between rows of the view's tiles
    // at 2:1, where a repaint that input interrupts stops.
    constexpr Rect16 kAcross{10, kDisplayCacheTile / 2 - 8, 120, kDisplayCacheTile / 2 + 42};
    Drag(W(kAcross.left, kAcross.top), W(kAcross.right, kAcross.bottom));
    ASSERT_EQ(TextEditBoxGet(), 1);
    ASSERT_NE(Edit(), nullptr);
    QTest::keyClicks(Edit(), "Hello");
    Pump();
    Click(W(5, kDisplayCacheTile + 40));
    ASSERT_TRUE(TextObjectsExist(image_));
    ASSERT_TRUE(app_->router().Dispatch(kCmdZoomIn));
    Pump();
    ViewContext* view = view_->GetContext();
    ASSERT_EQ(view->zoomNumerator, 2 * view->zoomDenominator);
    ASSERT_TRUE(IsScrollBarShown(h_, SB_VERT));
    // The zoom keeps the middle in sight; the text lies top left.
    ASSERT_TRUE(app_->router().Dispatch(kCmdScrollTopLeft));
    Pump();
    ASSERT_EQ(view->visible.top, 0);
    ASSERT_EQ(view->visible.left, 0);
    const std::vector<Rgb8> before = Client();
    ASSERT_GT(Ink(before), 40) << "the zoomed view does not show the text";
    // Down to the bottom, past the tile edge the text lies across: on the
    // way back that edge and the text come in at the top strip by strip.
    const int rows = view->clientHeight - GetClientRect(h_).Height();
    ASSERT_GT(rows, kDisplayCacheTile);

    int questions = 0;
    if (c.inputArrivesWhilePainting) {
        // Every look for input finds some, as mouse moves and wheel turns
        // arrive while the scroll's repaints run.
        wired_ = ViewLayer().band.userInterrupt.Get();
        ViewLayer().band.userInterrupt = [&questions] { return ++questions > 0; };
    }
    switch (c.way) {
    case ScrollWay::ThumbDrag: {
        QScrollBar* bar = VerticalBar();
        ASSERT_NE(bar, nullptr);
        DragThumb(bar, rows);
        ASSERT_EQ(view->visible.top, rows);
        DragThumb(bar, 0);
        break;
    }
    case ScrollWay::Wheel:
        Wheel(rows);
        ASSERT_EQ(view->visible.top, rows);
        Wheel(0);
        break;
    case ScrollWay::HandDrag: {
        auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
        ASSERT_NE(frame, nullptr);
        frame->paletteBar()->GetCurrentTool()->Deactivate();
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdHandTool)), 1);
        Pan(rows);
        ASSERT_EQ(view->visible.top, rows);
        Pan(-rows);
        break;
    }
    }
    Pump();
    if (c.inputArrivesWhilePainting) {
        EXPECT_GE(questions, 1) << "the repaints did not look for input";
    }
    EXPECT_EQ(view->visible.top, 0);
    const std::vector<Rgb8> after = Client();
    ASSERT_EQ(after.size(), before.size());
    const Rect16 client = GetClientRect(h_);
    int differ = 0;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (!(after[i] == before[i]) && differ++ == 0)
            ADD_FAILURE() << "first difference at (" << i % client.right << "," << i / client.right << ")";
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(Ink(after), Ink(before));
}

INSTANTIATE_TEST_SUITE_P(Ways, TextScrollProgramTest,
                         ::testing::Values(ScrollCase{"ThumbDrag", ScrollWay::ThumbDrag, false},
                                           ScrollCase{"ThumbDragWithInputWhilePainting", ScrollWay::ThumbDrag, true},
                                           ScrollCase{"Wheel", ScrollWay::Wheel, false},
                                           ScrollCase{"WheelWithInputWhilePainting", ScrollWay::Wheel, true},
                                           ScrollCase{"HandDrag", ScrollWay::HandDrag, false},
                                           ScrollCase{"HandDragWithInputWhilePainting", ScrollWay::HandDrag, true}),
                         [](const ::testing::TestParamInfo<ScrollCase>& info) { return std::string(info.param.name); });

enum class EditScrollWay { BarArrow, Wheel };

struct EditScrollCase {
    const char* name;
    EditScrollWay way;
};

class TextEditScrollProgramTest : public TextToolProgramTest, public ::testing::WithParamInterface<EditScrollCase> {
protected:
    // Five clicks on the vertical bar's down arrow, or two wheel turns
    // toward the user over the picture, each handled before the next.
    void ScrollDown(EditScrollWay way)
    {
        PWindow* w = PWindow::FromHwnd(h_);
        ASSERT_NE(w, nullptr);
        QScrollBar* bar = VerticalBar();
        ASSERT_NE(bar, nullptr);
        for (int i = 0; i < (way == EditScrollWay::BarArrow ? 5 : 2); ++i) {
            if (way == EditScrollWay::BarArrow) {
                bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            } else {
                const QPointF at(150, GetClientRect(h_).bottom - 20);
                QWheelEvent turn(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                 Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(w, &turn);
            }
            QCoreApplication::processEvents();
            (void)DispatchPaints();
        }
        Pump();
    }
};

TEST_P(TextEditScrollProgramTest, TheEditBoxMovesWithThePictureAndTheTextGoesWhereItShowed)
{
    Open(700, 240);
    ViewContext* view = view_->GetContext();
    ASSERT_TRUE(IsScrollBarShown(h_, SB_VERT));
    ASSERT_TRUE(app_->router().Dispatch(kCmdScrollTopLeft));
    Pump();
    ASSERT_EQ(view->visible.top, 0);
    ox_ = view->visible.left;
    oy_ = 0;
    // Low enough in the window to stay in sight after the scroll.
    constexpr Rect16 kLow{10, 120, 120, 170};
    Drag(W(kLow.left, kLow.top), W(kLow.right, kLow.bottom));
    ASSERT_EQ(TextEditBoxGet(), 1);
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "Scroll me");
    Pump();
    QWidget* box = edit->parentWidget();
    const QPoint placed = box->pos();
    ASSERT_EQ(placed, QPoint(W(kLow.left, kLow.top).x, W(kLow.left, kLow.top).y));

    ScrollDown(GetParam().way);
    const int scrolled = view->visible.top;
    ASSERT_GT(scrolled, 0) << "the view did not scroll";
    ASSERT_LT(scrolled, kLow.top) << "the case needs the box still in sight";
    ASSERT_EQ(TextEditBoxGet(), 1);
    ASSERT_EQ(Edit(), edit);
    // The box shows where the text goes: over the same part of the picture.
    EXPECT_EQ(box->pos(), placed - QPoint(0, scrolled));
    const QRect shownAt = box->geometry();

    const Rect16 client = GetClientRect(h_);
    Click(Point16{5, static_cast<std::int16_t>(client.bottom - 5)});
    ASSERT_EQ(TextEditBoxGet(), 0);
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->Text()), "Scroll me");
    EXPECT_EQ(object->box, kLow);
    // The ink lies where the box was on the screen, and nowhere else.
    const std::vector<Rgb8> shown = Client();
    int inside = 0, outside = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const std::vector<Rgb8> one{shown[static_cast<std::size_t>(y) * client.right + x]};
            if (Ink(one) == 0)
                continue;
            (shownAt.contains(x, y) ? inside : outside)++;
        }
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, TextEditScrollProgramTest,
                         ::testing::Values(EditScrollCase{"BarArrow", EditScrollWay::BarArrow},
                                           EditScrollCase{"Wheel", EditScrollWay::Wheel}),
                         [](const ::testing::TestParamInfo<EditScrollCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(TextToolProgramTest, EveryWindowOfThePictureShowsTheCommittedTextAndNoStaleFrame)
{
    Open();
    ASSERT_TRUE(app_->router().Dispatch(kCmdNewWindow));
    Pump();
    ASSERT_EQ(Documents()[0]->views().size(), 2u);
    auto* other = dynamic_cast<VistrlImageMFCView*>(Documents()[0]->views()[1]);
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, view_);
    ASSERT_TRUE(app_->router().Dispatch(kCmdWindowTileHorz));
    Pump();
    const Hwnd second = other->hwnd();
    const ViewContext* view2 = other->GetContext();
    ASSERT_EQ(view2->zoomNumerator, view2->zoomDenominator);
    // The picture as the second window shows it, at image points.
    const auto shownInSecond = [&] {
        std::vector<Rgb8> out;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                out.push_back(Shown(second, x - view2->visible.left, y - view2->visible.top));
        return out;
    };
    // Pixels two pictures show differently.
    const auto differ = [](const std::vector<Rgb8>& a, const std::vector<Rgb8>& b) {
        int n = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            n += !(a[i] == b[i]);
        return n + static_cast<int>(std::max(a.size(), b.size()) - std::min(a.size(), b.size()));
    };
    const std::vector<Rgb8> plain = shownInSecond();
    ASSERT_EQ(Ink(plain), 0);

    TypeInBox("Both");
    Click(W(5, kHeight - 5));
    ASSERT_TRUE(TextObjectsExist(image_));
    const std::vector<Rgb8> inFirst = ShownImage();
    ASSERT_GT(Ink(inFirst), 20);
    // The second window shows the text as the first does.
    EXPECT_EQ(differ(shownInSecond(), inFirst), 0);

    // Selected in the first window while the second repaints, the second
    // draws the frame too; a click away in the first takes it from both.
    Click(W(kBox.left + 12, kBox.top + 8));
    ASSERT_TRUE(TextObjectsHasSelection(image_));
    InvalidateRect(second, nullptr, true);
    Pump();
    ASSERT_GT(differ(shownInSecond(), inFirst), 0) << "the second window shows no frame to take away";
    Click(W(5, kHeight - 5));
    ASSERT_FALSE(TextObjectsHasSelection(image_));
    EXPECT_EQ(differ(ShownImage(), inFirst), 0);
    EXPECT_EQ(differ(shownInSecond(), inFirst), 0);
}

TEST_F(TextToolProgramTest, TheEditBoxShowsTheTextSettingsAndAColourPickedWhileTypingColoursTheText)
{
    Open();
    // Bold and centred on the panel before the box is dragged.
    EXPECT_TRUE(app_->router().Dispatch(1702));
    EXPECT_TRUE(app_->router().Dispatch(1708));
    TypeInBox("Blue");
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->font().bold());
    EXPECT_FALSE(edit->font().italic());
    EXPECT_EQ(edit->font().pixelSize(), 18) << "the default text's height at 1:1";
    EXPECT_EQ(edit->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(kInk[0], kInk[1], kInk[2]));

    // A colour picked in the palette window while typing: the box shows it
    // at once, and the text takes it.
    const Hwnd palette = PalWindowHandle();
    ASSERT_NE(palette, kNoWindow);
    std::uint8_t standard[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(standard);
    const Rect16 grid = PalWindowGridRect();
    const int cell = PalWindowCellSize();
    constexpr int kBlueCell = 5;
    const Point16 pick{static_cast<std::int16_t>(grid.left + (kBlueCell / kPalWindowRows) * cell + cell / 2),
                       static_cast<std::int16_t>(grid.top + (kBlueCell % kPalWindowRows) * cell + cell / 2)};
    SendMsg(palette, MakeMouse(MsgKind::LButtonDown, pick.x, pick.y, MK_LBUTTON));
    SendMsg(palette, MakeMouse(MsgKind::LButtonUp, pick.x, pick.y, 0));
    Pump();
    ASSERT_EQ(TextEditBoxGet(), 1) << "picking a colour does not end the typing";
    ASSERT_EQ(Edit(), edit);
    const QColor blue(standard[kBlueCell][0], standard[kBlueCell][1], standard[kBlueCell][2]);
    EXPECT_NE(blue, QColor(kInk[0], kInk[1], kInk[2]));
    EXPECT_EQ(edit->palette().color(QPalette::Text), blue);

    // What the panel hands the text settings while typing shows too.
    ViewContext* context = view_->GetContext();
    TextObjectsSetItalic(context, 1);
    TextObjectsSetAlignment(context, kTextAlignRight);
    EXPECT_TRUE(edit->font().italic());
    EXPECT_EQ(edit->document()->defaultTextOption().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    ASSERT_EQ(TextObjectsSetFontFromPanel(context, "Times New Roman", 30), 1);
    EXPECT_EQ(edit->font().pixelSize(), 30);

    Click(W(5, kHeight - 5));
    ASSERT_EQ(TextEditBoxGet(), 0);
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::string(object->Text()), "Blue");
    EXPECT_EQ(QColor(object->colour[0], object->colour[1], object->colour[2]), blue);
    EXPECT_EQ(object->bold, 1);
    EXPECT_EQ(object->italic, 1);
    EXPECT_EQ(object->alignment, kTextAlignRight);
    EXPECT_EQ(object->font.logFont.height, -30);
}

// The Text Options bar's style, alignment and Font... buttons are greyed
// while a text box is being typed in (they act on text objects, and the text
// being typed is none yet) and come back once the text is taken; the edit box
// itself shows the style chosen before it opened (the test above).
TEST_F(TextToolProgramTest, TheBarsTextButtonsAreGreyedWhileTypingAndBackAfter)
{
    Open();
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    PDialog* bar = PDialog::FromHwnd(FrameDialogBarPanel(frame->frame(), kToolOptionBarId));
    ASSERT_NE(bar, nullptr);
    const auto buttonsEnabled = [&] {
        std::vector<bool> out;
        for (int id : {1702, 1703, 1704, 1707, 1708, 1709, 1710}) {
            const PDialog::Control* c = bar->FindControl(id);
            if (c == nullptr || c->widget == nullptr) {
                ADD_FAILURE() << "control " << id << " is not on the bar";
                return out;
            }
            out.push_back(c->widget->isEnabled());
        }
        return out;
    };
    // The bar's controls follow their update rules in the update pass the
    // bar runs when the program next waits for input (the test's loop has no
    // idle turns, so the pass is run here).
    const auto updated = [&] {
        Pump();
        UpdateDialogControls(bar, app_->router(), true);
        return buttonsEnabled();
    };
    const std::vector<bool> all(7, true), none(7, false);
    EXPECT_EQ(updated(), all) << "before typing";
    TypeInBox("Words");
    EXPECT_EQ(updated(), none) << "while typing";
    Click(W(5, kHeight - 5));
    ASSERT_EQ(TextEditBoxGet(), 0);
    EXPECT_EQ(updated(), all) << "after the text is taken";
}

// Font... on the Text Options bar opens the font dialog on the styles pressed
// on the bar, and the dialog's OK leaves the bar showing what the dialog
// showed: the styles kept, or changed in the dialog; the next text takes them.
TEST_F(TextToolProgramTest, TheFontDialogOpensOnTheBarsStylesAndItsOkSetsTheBar)
{
    Open();
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    PDialog* bar = PDialog::FromHwnd(FrameDialogBarPanel(frame->frame(), kToolOptionBarId));
    ASSERT_NE(bar, nullptr);
    const auto button = [&](std::uint32_t id) {
        return dialog_probe::Control<QAbstractButton>(bar, static_cast<int>(id));
    };
    for (std::uint32_t id : {kCtlTextBold, kCtlTextItalic, kCtlTextUnderline, kCtlChooseFont})
        ASSERT_NE(button(id), nullptr) << "control " << id << " is not on the bar";
    // Bold, Italic and Underline as the bar shows them after its update pass
    // (run here: the test's loop has no idle turns).
    using Styles = std::array<bool, 3>;
    const auto pressed = [&] {
        Pump();
        UpdateDialogControls(bar, app_->router(), true);
        return Styles{button(kCtlTextBold)->isChecked(), button(kCtlTextItalic)->isChecked(),
                      button(kCtlTextUnderline)->isChecked()};
    };
    ASSERT_EQ(pressed(), (Styles{false, false, false}));
    button(kCtlTextItalic)->click();
    button(kCtlTextUnderline)->click();
    ASSERT_EQ(pressed(), (Styles{false, true, true}));

    // The style list holds Regular, Italic, Bold and Bold Italic.
    constexpr int kItalic = 1, kBold = 2;
    const auto runFont = [&](const std::function<void(QComboBox*, PDialog*)>& script) {
        return dialog_probe::RunAnswering("Font", [&](PDialog* d) {
            auto* style = dialog_probe::Control<QComboBox>(d, kFontDialogStyle);
            ASSERT_NE(style, nullptr);
            script(style, d);
            dialog_probe::Click(d, IDOK);
        }, [&] {
            button(kCtlChooseFont)->click();
            Pump();
        });
    };
    int shownStyle = -1;
    bool shownUnderline = false;
    ASSERT_TRUE(runFont([&](QComboBox* style, PDialog* d) {
        shownStyle = style->currentIndex();
        auto* underline = dialog_probe::Control<QCheckBox>(d, kFontDialogUnderline);
        ASSERT_NE(underline, nullptr);
        shownUnderline = underline->isChecked();
    }));
    EXPECT_EQ(shownStyle, kItalic) << "the dialog opens on the bar's Italic";
    EXPECT_TRUE(shownUnderline) << "the dialog opens on the bar's Underline";
    EXPECT_EQ(pressed(), (Styles{false, true, true})) << "OK on the styles shown keeps them";

    // Bold chosen and Underline cleared in the dialog: the bar follows.
    ASSERT_TRUE(runFont([&](QComboBox* style, PDialog* d) {
        style->setFocus();
        QTest::keyClick(style, Qt::Key_Down);
        ASSERT_EQ(style->currentIndex(), kBold);
        dialog_probe::Click(d, kFontDialogUnderline);
    }));
    EXPECT_EQ(pressed(), (Styles{true, false, false})) << "the bar after the dialog's OK";

    TypeInBox("Bold");
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->font().bold());
    EXPECT_FALSE(edit->font().italic());
    EXPECT_FALSE(edit->font().underline());
    Click(W(5, kHeight - 5));
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ((std::array<int, 3>{object->bold, object->italic, object->underline}), (std::array<int, 3>{1, 0, 0}));
}

// Strike-out, underline and the styles chosen in the Font... dialog of the
// Text Options bar: the edit box of new text shows the text in them as it
// will be drawn once taken, and so does the edit box opened on the object
// again. The strike-out shows as a line through the letters (the picture of
// the edit box, as the user sees it), above the baseline.
struct FontLook {
    const char* name;
    int style;  // 0 Regular, 1 Italic, 2 Bold, 3 Bold Italic
    bool underline;
};

class TextFontLookProgramTest : public TextToolProgramTest, public ::testing::WithParamInterface<FontLook> {};

TEST_P(TextFontLookProgramTest, TheEditBoxShowsTheTextAsItWillBeDrawn)
{
    const FontLook& c = GetParam();
    Open();
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    PDialog* bar = PDialog::FromHwnd(FrameDialogBarPanel(frame->frame(), kToolOptionBarId));
    ASSERT_NE(bar, nullptr);
    auto* fontButton = dialog_probe::Control<QAbstractButton>(bar, static_cast<int>(kCtlChooseFont));
    ASSERT_NE(fontButton, nullptr);
    ASSERT_TRUE(dialog_probe::RunAnswering("Font", [&](PDialog* d) {
        auto* style = dialog_probe::Control<QComboBox>(d, kFontDialogStyle);
        auto* strike = dialog_probe::Control<QCheckBox>(d, kFontDialogStrikeOut);
        auto* underline = dialog_probe::Control<QCheckBox>(d, kFontDialogUnderline);
        ASSERT_TRUE(style && strike && underline);
        // Chosen as the user chooses, by the keyboard (the dialog opens on
        // Regular: the bar has no style pressed).
        ASSERT_EQ(style->currentIndex(), 0);
        style->setFocus();
        for (int i = 0; i < c.style; ++i)
            QTest::keyClick(style, Qt::Key_Down);
        ASSERT_EQ(style->currentIndex(), c.style);
        if (!strike->isChecked())
            dialog_probe::Click(d, kFontDialogStrikeOut);
        if (underline->isChecked() != c.underline)
            dialog_probe::Click(d, kFontDialogUnderline);
        dialog_probe::Click(d, IDOK);
    }, [&] {
        fontButton->click();
        Pump();
    }));
    const bool bold = c.style >= 2, italic = c.style % 2 == 1;

    // What the user sees in an edit box: its font, and a line through the
    // middle of "i i i i", wider than three of its letters and gaps, between
    // the line's top and its baseline.
    const auto expectLook = [&](PMultiEdit* edit, const char* when) {
        const QFont f = edit->font();
        EXPECT_TRUE(f.strikeOut()) << when;
        EXPECT_EQ(f.underline(), c.underline) << when;
        EXPECT_EQ(f.bold(), bold) << when;
        EXPECT_EQ(f.italic(), italic) << when;
        EXPECT_EQ(f.family().toStdString(), std::string(kFamilySerif)) << when << ": Times New Roman's stand-in";
        const QImage shown = edit->viewport()->grab().toImage();
        const QFontMetrics metrics(f);
        const QRect line = edit->cursorRect(QTextCursor(edit->document()));
        const int baseline = line.top() + metrics.ascent();
        int longest = 0;
        for (int y = std::max(0, line.top()); y < std::min(shown.height(), baseline - 1); ++y) {
            int run = 0;
            for (int x = 0; x < shown.width(); ++x) {
                const QColor p = shown.pixelColor(x, y);
                run = p.red() > 120 && p.green() < 110 && p.blue() < 110 ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        EXPECT_GT(longest, metrics.horizontalAdvance(QStringLiteral("i i i"))) << when << ": no line through the text";
    };

    TypeInBox("i i i i");
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    expectLook(edit, "new text");
    Click(W(5, kHeight - 5));
    ASSERT_EQ(TextEditBoxGet(), 0);
    const CTextObject* object = TextObjectsGetAt(image_, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ((std::array<int, 4>{object->bold, object->italic, object->underline, object->strikeOut}),
              (std::array<int, 4>{bold, italic, c.underline, 1}));

    // Selected, then clicked in its text: edited again in the same look.
    Click(W(kBox.left + 4, kBox.top + 8));
    ASSERT_TRUE(TextObjectsHasSelection(image_));
    Click(W(kBox.left + 4, kBox.top + 8));
    ASSERT_EQ(TextEditBoxGet(), 1);
    edit = Edit();
    ASSERT_NE(edit, nullptr);
    expectLook(edit, "the object edited again");
}

INSTANTIATE_TEST_SUITE_P(Looks, TextFontLookProgramTest,
                         ::testing::Values(FontLook{"StrikeOut", 0, false},
                                           FontLook{"StrikeOutBoldItalicUnderlined", 3, true}),
                         [](const ::testing::TestParamInfo<FontLook>& info) { return std::string(info.param.name); });

TEST_F(TextToolProgramTest, TextIsTypedOnAnImageWithAFloatingPiece)
{
    Open();
    // The whole picture copied and pasted back floats over itself; the
    // selection tool moves it 7 right and 5 down.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(app_->router().Dispatch(32788));
    ASSERT_TRUE(app_->router().Dispatch(57634));
    ASSERT_TRUE(app_->router().Dispatch(57637));
    Pump();
    ASSERT_TRUE(ImageHasFloating(image_));
    Drag(W(50, 50), W(57, 55));
    ASSERT_TRUE(ImageHasFloating(image_));
    ASSERT_EQ(image_->buffers[1].x, 7);
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    frame->paletteBar()->GetCurrentTool()->Deactivate();
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdText)), 1);
    ASSERT_EQ(CurrentToolKind(), kTextToolKind);
    shownBefore_ = ShownImage();

    TypeInBox("Over");
    Click(W(5, kHeight - 5));
    EXPECT_EQ(TextEditBoxGet(), 0);
    ASSERT_TRUE(TextObjectsExist(image_));
    EXPECT_EQ(std::string(TextObjectsGetAt(image_, 0)->Text()), "Over");
    // The piece was put down where it lay before the text was typed: the
    // picture holds it moved, and nothing floats any more.
    EXPECT_FALSE(ImageHasFloating(image_));
    const std::vector<Pixel> pixels = ImagePixels(image_);
    for (auto [x, y] : {std::pair{20, 70}, std::pair{150, 90}, std::pair{7, 5}}) {
        const Pixel& p = pixels[static_cast<std::size_t>(y) * kWidth + x];
        const Rgb8 want = Light(x - 7, y - 5);
        EXPECT_EQ((Rgb8{p[0], p[1], p[2]}), want) << x << "," << y;
    }
    // The text floats over it and is drawn in its box.
    const auto [inside, outside] = ShownChanges();
    EXPECT_GT(inside, 20);
}

// The box opened over a floating piece and closed with no text object made
// leaves everything as it was: the piece floats where it did, the picture,
// the journal and the Edit menu are as before (no step to undo, the step
// undone before still to redo). Text made in it puts the piece down as a step
// of its own and drops Redo, as any change does.
struct EmptyBoxEnd {
    const char* name;
    const char* typed;
    bool otherTool;  // else Esc
    bool makesText;
};

class TextBoxOverPieceProgramTest : public TextToolProgramTest,
                                    public ::testing::WithParamInterface<EmptyBoxEnd> {
protected:
    // The picture, and the floating piece with its place.
    std::vector<Pixel> State() const
    {
        std::vector<Pixel> out = ImagePixels(image_);
        const std::vector<Pixel> piece = PiecePixels(image_);
        out.insert(out.end(), piece.begin(), piece.end());
        return out;
    }
    std::vector<std::pair<std::uint16_t, std::uint16_t>> JournalEntries() const
    {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
        for (const JournalEntry* e = image_->journal->First(); e; e = e->next)
            out.emplace_back(e->category, e->subOperation);
        return out;
    }
    static bool Offered(const QString& item)
    {
        QAction* a = ItemOf(MenuAt({"&Edit"}), item);
        return a && a->isEnabled();
    }
    void Command(std::uint32_t id)
    {
        EXPECT_TRUE(app_->router().Dispatch(id));
        Pump();
    }
};

TEST_P(TextBoxOverPieceProgramTest, ABoxLeftWithoutTextLeavesThePieceFloatingAndRedo)
{
    constexpr std::uint32_t kCmdRedo = 57644, kCmdFlipHorizontally = 32837, kCmdFlipVertically = 32838;
    const QString kRedoItem = "&Redo\tCtrl+Y", kUndoItem = "&Undo\tCtrl+Z";
    const EmptyBoxEnd c = GetParam();
    Open();
    ASSERT_TRUE(RecordJournal(image_));
    // A rectangle lifted by a flip, flipped again and that flip undone.
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    frame->paletteBar()->GetCurrentTool()->Deactivate();
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRectangleSelection)), 1);
    Drag(W(90, 20), W(140, 80));
    Command(kCmdFlipHorizontally);
    ASSERT_TRUE(ImageHasFloating(image_));
    const std::vector<Pixel> lifted = State();
    Command(kCmdFlipVertically);
    const std::vector<Pixel> flippedTwice = State();
    ASSERT_NE(flippedTwice, lifted);
    Command(kCmdUndo);
    ASSERT_EQ(State(), lifted);
    ASSERT_TRUE(Offered(kRedoItem));
    const auto journal = JournalEntries();
    frame->paletteBar()->GetCurrentTool()->Deactivate();
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdText)), 1);
    Pump();
    shownBefore_ = ShownImage();

    // A box beside the piece.
    Drag(W(10, 10), W(80, 60));
    ASSERT_EQ(TextEditBoxGet(), 1);
    PMultiEdit* edit = Edit();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QString::fromUtf8(c.typed));
    Pump();
    if (c.otherTool) {
        frame->paletteBar()->GetCurrentTool()->Deactivate();
        ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRectangleTool)), 1);
    } else {
        QTest::keyClick(edit, Qt::Key_Escape);
    }
    Pump();
    ASSERT_EQ(TextEditBoxGet(), 0);

    if (c.makesText) {
        ASSERT_TRUE(TextObjectsExist(image_));
        EXPECT_FALSE(ImageHasFloating(image_)) << "the piece went down under the text";
        EXPECT_FALSE(Offered(kRedoItem)) << "made text drops Redo";
        Command(kCmdUndo);
        EXPECT_FALSE(TextObjectsExist(image_));
        Command(kCmdUndo);
        EXPECT_TRUE(ImageHasFloating(image_));
        EXPECT_EQ(State(), lifted) << "the second Undo gives the piece back";
        return;
    }
    EXPECT_FALSE(TextObjectsExist(image_));
    EXPECT_TRUE(ImageHasFloating(image_)) << "the piece floats on";
    EXPECT_EQ(State(), lifted) << "the picture and the piece are as they were";
    EXPECT_EQ(JournalEntries(), journal) << "the journal is as it was";
    // The window shows what it showed, but where the piece's marquee runs
    // (its phase moves on).
    const ImageBuffer& piece = image_->buffers[1];
    const std::vector<Rgb8> shown = ShownImage();
    int changed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool nearX = std::abs(x - piece.x) <= 1 || std::abs(x - (piece.x + piece.width - 1)) <= 1;
            const bool nearY = std::abs(y - piece.y) <= 1 || std::abs(y - (piece.y + piece.height - 1)) <= 1;
            const bool inX = x >= piece.x - 1 && x <= piece.x + piece.width;
            const bool inY = y >= piece.y - 1 && y <= piece.y + piece.height;
            if ((nearX && inY) || (nearY && inX))
                continue;
            const std::size_t i = static_cast<std::size_t>(y) * kWidth + x;
            changed += shown[i] == shownBefore_[i] ? 0 : 1;
        }
    EXPECT_EQ(changed, 0) << "the window shows what it showed";
    EXPECT_TRUE(Offered(kUndoItem));
    EXPECT_TRUE(Offered(kRedoItem)) << "Redo is still offered";
    Command(kCmdRedo);
    EXPECT_EQ(State(), flippedTwice) << "Redo brings the second flip back";
    Command(kCmdUndo);
    EXPECT_EQ(State(), lifted) << "one Undo takes the second flip back, not a put-down";
    Command(kCmdUndo);
    EXPECT_FALSE(ImageHasFloating(image_)) << "the next Undo takes the lift back";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TextBoxOverPieceProgramTest,
    ::testing::Values(EmptyBoxEnd{"EscNothingTyped", "", false, false},
                      EmptyBoxEnd{"EscAfterTyping", "Gone", false, false},
                      EmptyBoxEnd{"AnotherToolNothingTyped", "", true, false},
                      EmptyBoxEnd{"AnotherToolOnlySpaces", "   ", true, false},
                      EmptyBoxEnd{"AnotherToolAfterTyping", "Kept", true, true}),
    [](const ::testing::TestParamInfo<EmptyBoxEnd>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace image_view_program

}  // namespace text_tool_test
