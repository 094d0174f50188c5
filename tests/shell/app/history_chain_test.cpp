// The Undo history across a long chain on one picture: the whole picture
// floated (a cut: under the piece the picture is white), painted, flipped,
// undone and redone, saved with the piece still floating, left for other
// windows and brought back by the Window menu, painted again and undone with
// Ctrl+Z. Every step must leave the window showing what the user made, and
// Redo and Save As what Undo took back.
// The suite's name begins with "Desktop": it passes offscreen and under a
// window manager (scripts/with-wm).
#include "tests/shell/app/history_fixture.h"

#include <QMenu>

#include <filesystem>

#include "document/undo_chain.h"
#include "platform/qt/menus.h"
#include "shell/document_commands.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/oracle.h"

namespace history_chain_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr int kW = 40, kH = 30;

class DesktopHistoryChainTest : public HistoryFixture {
protected:
    void TearDown() override
    {
        LeaveNothingBehind(App());
        HistoryFixture::TearDown();
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool done = App()->router().Dispatch(id);
        EXPECT_TRUE(WaitSettled());
        return done;
    }

    bool Enabled(std::uint32_t id)
    {
        CmdUI ui(id);
        App()->router().DoUpdate(ui, true);
        return ui.enabled();
    }

    // Counts the window's pixels at 1:1 that differ from the composite as the
    // display shows it, leaving out where the marquee runs: a pixel either
    // side of the piece's outline or the selection's bounds.
    static int ScreenMismatches(const VistrlImageMFCView* view, const std::vector<Pixel>& composite,
                                const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const int w = image->width, h = image->height;
        Rect16 outline = image->buffers[0].bounds;
        if (ImageHasFloating(image)) {
            outline = image->buffers[1].bounds;
            outline.Offset(image->buffers[1].x, image->buffers[1].y);
        }
        const auto nearEdge = [&](int v, int edge) { return v >= edge - 2 && v <= edge + 1; };
        const auto marquee = [&](int x, int y) {
            const bool inX = x >= outline.left - 2 && x <= outline.right + 1;
            const bool inY = y >= outline.top - 2 && y <= outline.bottom + 1;
            return ((nearEdge(x, outline.left) || nearEdge(x, outline.right)) && inY) ||
                   ((nearEdge(y, outline.top) || nearEdge(y, outline.bottom)) && inX);
        };
        if (c->zoomNumerator != c->zoomDenominator || composite.size() != std::size_t(w) * h)
            return -1;
        int bad = 0;
        for (int y = 0; y < h - c->visible.top && y < c->visible.Height(); ++y)
            for (int x = 0; x < w - c->visible.left && x < c->visible.Width(); ++x) {
                const int ix = x + c->visible.left, iy = y + c->visible.top;
                if (marquee(ix, iy))
                    continue;
                const Rgb8 want = Displayed(composite[std::size_t(iy) * w + ix]);
                const Rgb8 got = Shown(view->hwnd(), x, y);
                if (!(want == got) && bad++ == 0)
                    ADD_FAILURE() << what << ": the window shows " << int(got.r) << "," << int(got.g) << ","
                                  << int(got.b) << " at " << ix << "," << iy << " for " << int(want.r) << ","
                                  << int(want.g) << "," << int(want.b);
            }
        return bad;
    }

    static int Whites(const std::vector<Pixel>& pixels)
    {
        int n = 0;
        for (const Pixel& p : pixels)
            n += p == Pixel{255, 255, 255};
        return n;
    }

    // The Window menu's entry of the document, picked as the user picks it;
    // true once its window is the active one.
    bool BringBackByWindowMenu(Document* doc)
    {
        QMenu* menu = MenuAt({"&Window"});
        if (!menu)
            return false;
        const std::string title = doc->title();
        for (QAction* a : menu->actions()) {
            const std::uint32_t id = a->property("commandId").toUInt();
            if (id >= kCmdFirstMdiChild && id <= kCmdMoreWindows &&
                a->text().toStdString().find(title) != std::string::npos) {
                a->trigger();
                return WaitUntil([&] { return Main()->MdiGetActive() == FrameOf(ViewOf(doc)); }) && WaitSettled();
            }
        }
        return false;
    }

    void Stroke(const VistrlImageMFCView* view, std::vector<QPoint> points)
    {
        Choose(kCmdPaintbrush);
        Drag(view, std::move(points));
        EXPECT_TRUE(WaitSettled());
    }
};

TEST_F(DesktopHistoryChainTest, UndoAfterALongChainOnAFloatedWholePictureGivesBackThePictureNotWhite)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/chain.bmp";
    const std::string other1 = files.path() + "/other1.bmp";
    const std::string other2 = files.path() + "/other2.bmp";
    ASSERT_TRUE(WriteBmp(path, kW, kH));
    ASSERT_TRUE(WriteBmp(other1, 36, 28, [](int x, int y) { return Rgb8{20, static_cast<std::uint8_t>(x * 5), static_cast<std::uint8_t>(y * 7)}; }));
    ASSERT_TRUE(WriteBmp(other2, 32, 24, [](int x, int y) { return Rgb8{static_cast<std::uint8_t>(y * 9), 90, static_cast<std::uint8_t>(x * 3)}; }));
    CVstlApp& app = Start({path, other1, other2});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 3; }));
    ASSERT_TRUE(WaitSettled());
    Document* doc = nullptr;
    std::vector<Document*> others;
    for (Document* d : Documents()) {
        if (d->pathName() == path)
            doc = d;
        else
            others.push_back(d);
    }
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(others.size(), 2u);
    ASSERT_TRUE(BringBackByWindowMenu(doc));
    ASSERT_TRUE(WaitSettled());
    VistrlImageMFCView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::uint8_t red[4] = {220, 30, 20, 0};
    OptionsSetForeColor(red);

    const std::vector<Pixel> original = Composite(image);
    ASSERT_EQ(original.size(), std::size_t{kW} * kH);

    // Float Whole Image: the picture shows as it was, the piece over white.
    ASSERT_TRUE(Dispatch(kCmdFloatWholeImage));
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(Composite(image), original);
    Stroke(view, {QPoint(5, 5), QPoint(20, 6), QPoint(30, 8)});
    const std::vector<Pixel> stroked = Composite(image);
    EXPECT_NE(stroked, original) << "the stroke shows";
    ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
    const std::vector<Pixel> flipped = Composite(image);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            ASSERT_EQ(flipped[std::size_t(y) * kW + x], stroked[std::size_t(y) * kW + (kW - 1 - x)]) << x << "," << y;
    ASSERT_TRUE(Dispatch(kCmdUndo));
    EXPECT_EQ(Composite(image), stroked);
    ASSERT_TRUE(Dispatch(kCmdUndo));
    EXPECT_EQ(Composite(image), original);
    ASSERT_TRUE(Dispatch(kCmdRedo));
    EXPECT_EQ(Composite(image), stroked);
    ASSERT_TRUE(Dispatch(kCmdRedo));
    EXPECT_EQ(Composite(image), flipped);
    ASSERT_TRUE(ImageHasFloating(image));

    // Save with the piece floating writes the picture as shown.
    ASSERT_TRUE(Dispatch(ID_FILE_SAVE));
    EXPECT_EQ(SavedColours(path), flipped) << "Save wrote the picture as the window shows it";
    EXPECT_TRUE(ImageHasFloating(image)) << "the piece floats on";
    EXPECT_EQ(Composite(image), flipped);

    // Other windows used: a stroke in each.
    for (Document* d : others) {
        ASSERT_TRUE(BringBackByWindowMenu(d));
        ASSERT_TRUE(WaitSettled());
        Stroke(ViewOf(d), {QPoint(2, 2), QPoint(12, 10), QPoint(20, 12)});
    }
    ASSERT_TRUE(BringBackByWindowMenu(doc));
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Composite(image), flipped) << "brought back, the picture is as it was left";

    Stroke(view, {QPoint(8, 20), QPoint(20, 22), QPoint(34, 25)});
    const std::vector<Pixel> stroked2 = Composite(image);
    EXPECT_NE(stroked2, flipped);
    QTest::keyClick(Widget(view), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(WaitSettled());
    const std::vector<Pixel> undone = Composite(image);
    EXPECT_EQ(undone, flipped) << "Ctrl+Z gave back the picture before the stroke";
    EXPECT_LT(Whites(undone), kW * kH / 2) << "the picture is not white";
    EXPECT_EQ(ScreenMismatches(view, undone, "undone"), 0);

    ASSERT_TRUE(Dispatch(kCmdRedo));
    EXPECT_EQ(Composite(image), stroked2) << "Redo gave back the stroke on the picture";

    // Save As writes what the window shows.
    const std::string saved = files.path() + "/saved-as.bmp";
    {
        scripted_save_dialog::DialogScript save;
        save.path = saved;
        save.code = kFormatBmp;
        scripted_save_dialog::ScriptScope scope(save);
        ASSERT_TRUE(Dispatch(ID_FILE_SAVE_AS));
    }
    EXPECT_EQ(SavedColours(saved), stroked2) << "Save As wrote the picture as the window shows it";
}

// Float Whole Image lifts the whole picture even while a part of it is
// selected: the piece is all of it, white is left under it, and one Undo
// gives back the picture with its selection.
TEST_F(DesktopHistoryChainTest, FloatWholeImageWithAPartSelectedLiftsTheWholePicture)
{
    const std::string path = files.path() + "/whole.bmp";
    ASSERT_TRUE(WriteBmp(path, kW, kH));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    Choose(32999);
    Drag(view, {QPoint(5, 4), QPoint(10, 8), QPoint(17, 12)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    ASSERT_TRUE(Dispatch(kCmdFloatWholeImage));
    ASSERT_TRUE(ImageHasFloating(image));
    const ImageBuffer& piece = image->buffers[1];
    EXPECT_EQ(piece.x, 0);
    EXPECT_EQ(piece.y, 0);
    EXPECT_EQ(piece.width, kW);
    EXPECT_EQ(piece.height, kH);
    std::vector<Pixel> lifted = PiecePixels(image);
    ASSERT_FALSE(lifted.empty());
    lifted.erase(lifted.begin());
    EXPECT_EQ(lifted, original) << "the piece is the whole picture";
    EXPECT_EQ(Whites(ImagePixels(image)), kW * kH) << "white is left under it";
    EXPECT_EQ(Composite(image), original);
    ASSERT_TRUE(Dispatch(kCmdUndo));
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(ImagePixels(image), original);
    EXPECT_TRUE(HasSelection(image)) << "the selection comes back with the picture";
}

}  // namespace
}  // namespace desktop_windows
}  // namespace history_chain_test
