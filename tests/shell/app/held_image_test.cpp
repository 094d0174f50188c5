// Cut, copy and paste through the held image in the running program: a
// pasted picture floats above the image, the selection tool moves it, and
// dropping it merges it where it was left.
#include "tests/shell/app/image_view_fixture.h"

#include <QTest>

#include "document/journal.h"
#include "paint/tool_manager.h"
#include "platform/qt/pwindow.h"
#include "shell/document_commands.h"

namespace held_image_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

Rgb8 OnScreen(Rgb8 p) { return Rgb8{ScreenGamma(p.r), ScreenGamma(p.g), ScreenGamma(p.b)}; }

class HeldImageProgramTest : public ProgramFixture {
protected:
    // Counts the view's pixels that differ from `expected`, leaving out a
    // band of two pixels around `outline` (where the marquee runs) when set.
    static int ShownMismatches(Hwnd hwnd, const std::function<Rgb8(int x, int y)>& expected, const Rect16* outline,
                               const std::string& what);
};

int HeldImageProgramTest::ShownMismatches(Hwnd hwnd, const std::function<Rgb8(int x, int y)>& expected,
                                          const Rect16* outline, const std::string& what)
{
    auto nearEdge = [outline](int x, int y) {
        if (!outline)
            return false;
        const bool insideOuter = x >= outline->left - 2 && x < outline->right + 2 && y >= outline->top - 2 &&
                                 y < outline->bottom + 2;
        const bool insideInner = x >= outline->left + 2 && x < outline->right - 2 && y >= outline->top + 2 &&
                                 y < outline->bottom - 2;
        return insideOuter && !insideInner;
    };
    return ProgramFixture::Mismatches(
        hwnd, [&](int x, int y) { return nearEdge(x, y) ? ProgramFixture::Shown(hwnd, x, y) : expected(x, y); },
        what);
}

// Drags with the left button in the view's client area.
void Drag(Hwnd hwnd, QPoint from, QPoint to)
{
    QWidget* w = PWindow::FromHwnd(hwnd);
    ASSERT_NE(w, nullptr);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
}

TEST_F(HeldImageProgramTest, CopyPasteMoveAndDropPutThePixelsWhereThePieceWasLeft)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/paste.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 40, 30));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    VistrlImageMFCView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = doc->Image();
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc, 57637)) << "nothing to paste yet";

    EXPECT_TRUE(app.router().Dispatch(32788));
    EXPECT_TRUE(app.router().Dispatch(57634));
    EXPECT_TRUE(ImageDocumentCommandEnabled(*doc, 57637));
    EXPECT_TRUE(app.router().Dispatch(57637));
    Pump();
    ASSERT_TRUE(ImageHasFloating(image));
    const ImageBuffer& piece = image->buffers[1];
    EXPECT_EQ(piece.x, 0) << "the place it came from is in view";
    EXPECT_EQ(piece.y, 0);
    EXPECT_EQ(piece.width, 40);
    EXPECT_EQ(piece.height, 30);
    EXPECT_EQ(CurrentToolKind(), 2) << "the selection tool moves the piece";
    EXPECT_NE(doc->title().find('*'), std::string::npos);

    // The selection tool drags the piece 7 right and 5 down; the base below
    // it is unchanged, so the view shows the piece over the picture.
    Drag(view->hwnd(), QPoint(12, 10), QPoint(19, 15));
    Pump();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(piece.x, 7);
    EXPECT_EQ(piece.y, 5);
    auto moved = [](int x, int y) {
        if (x >= 40 || y >= 30)
            return Rgb8{192, 192, 192};
        return OnScreen(x >= 7 && y >= 5 ? PatternPixel(x - 7, y - 5) : PatternPixel(x, y));
    };
    // The marquee runs round the part of the piece inside the image.
    const Rect16 outline{7, 5, 40, 30};
    EXPECT_EQ(ShownMismatches(view->hwnd(), moved, &outline, "floating"), 0);

    // Select None drops the piece into the image where it lies.
    EXPECT_TRUE(app.router().Dispatch(32789));
    Pump();
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(ShownMismatches(view->hwnd(), moved, nullptr, "dropped"), 0);

    // Undo goes back over the drop, the move and the paste to the picture,
    // still wholly selected.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(app.router().Dispatch(57643)) << i;
    Pump();
    EXPECT_FALSE(ImageHasFloating(image));
    auto original = [](int x, int y) {
        return x >= 40 || y >= 30 ? Rgb8{192, 192, 192} : OnScreen(PatternPixel(x, y));
    };
    const Rect16 whole{0, 0, 40, 30};
    EXPECT_EQ(ShownMismatches(view->hwnd(), original, &whole, "undone"), 0);
}

// A picture another program put on the system clipboard pastes pixel for
// pixel, and is not kept once pasted.
TEST_F(HeldImageProgramTest, APictureOnTheSystemClipboardPastesIdentically)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/target.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 40, 30));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    VistrlImageMFCView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);

    QImage picture(21, 13, QImage::Format_RGB32);
    auto theirs = [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(250 - x * 9), static_cast<std::uint8_t>(y * 17),
                    static_cast<std::uint8_t>((x * y) & 0xFF)};
    };
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const Rgb8 p = theirs(x, y);
            picture.setPixel(x, y, qRgb(p.r, p.g, p.b));
        }
    QGuiApplication::clipboard()->setImage(picture);
    ASSERT_FALSE(ClipHeldExists());
    EXPECT_TRUE(ImageDocumentCommandEnabled(*doc, 57637)) << "the clipboard's picture can be pasted";
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc, 32907)) << "paste into needs a selection";

    EXPECT_TRUE(app.router().Dispatch(57637));
    Pump();
    ImageRecord* image = doc->Image();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, 21);
    EXPECT_EQ(image->buffers[1].height, 13);
    EXPECT_FALSE(ClipHeldExists()) << "the borrowed picture is let go";
    const int px = image->buffers[1].x, py = image->buffers[1].y;
    EXPECT_TRUE(app.router().Dispatch(32789));
    Pump();
    ASSERT_FALSE(ImageHasFloating(image));
    auto expected = [&](int x, int y) {
        if (x >= 40 || y >= 30)
            return Rgb8{192, 192, 192};
        const bool inside = x >= px && x < px + 21 && y >= py && y < py + 13;
        return OnScreen(inside ? theirs(x - px, y - py) : PatternPixel(x, y));
    };
    EXPECT_EQ(ShownMismatches(view->hwnd(), expected, nullptr, "pasted"), 0);
}

// Copying from a black-and-white image puts its picture on the system
// clipboard for other programs, black and white as it is.
TEST_F(HeldImageProgramTest, CopyFromABlackAndWhiteImageFillsTheSystemClipboard)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/lines.bmp";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 37x21 pattern:verticalsaw -monochrome -type Bilevel BMP3:'" +
                           path + "' 2>/dev/null")
                              .c_str()),
              0);
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->Image()->bitsPerPixel, 1);
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(app.router().Dispatch(32788));
    EXPECT_TRUE(app.router().Dispatch(57634));
    Pump();
    const QImage copied = QGuiApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull()) << "the system clipboard is empty";
    ASSERT_EQ(copied.width(), 37);
    ASSERT_EQ(copied.height(), 21);
    const QImage file(QString::fromStdString(path));
    ASSERT_EQ(file.size(), copied.size());
    int whites = 0;
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 37; ++x) {
            EXPECT_EQ(qGray(copied.pixel(x, y)), qGray(file.pixel(x, y))) << x << "," << y;
            whites += qGray(copied.pixel(x, y)) == 255;
        }
    EXPECT_GT(whites, 0);
    EXPECT_LT(whites, 37 * 21);
}

// Paste Into centres the piece on the selection, and what is dropped lands
// inside it.
TEST_F(HeldImageProgramTest, PasteIntoCentresThePieceOnTheSelection)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/into.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 100, 50));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    VistrlImageMFCView* view = ViewOf(doc);
    ASSERT_NE(view, nullptr);
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(qRgb(200, 30, 60));
    QGuiApplication::clipboard()->setImage(picture);

    EXPECT_TRUE(app.router().Dispatch(32788));
    EXPECT_TRUE(ImageDocumentCommandEnabled(*doc, 32907));
    EXPECT_TRUE(app.router().Dispatch(32907));
    Pump();
    ImageRecord* image = doc->Image();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].x, 30);
    EXPECT_EQ(image->buffers[1].y, 15);
    EXPECT_TRUE(app.router().Dispatch(32789));
    Pump();
    ASSERT_FALSE(ImageHasFloating(image));
    auto expected = [](int x, int y) {
        if (x >= 100 || y >= 50)
            return Rgb8{192, 192, 192};
        const bool inside = x >= 30 && x < 70 && y >= 15 && y < 35;
        return OnScreen(inside ? Rgb8{200, 30, 60} : PatternPixel(x, y));
    };
    EXPECT_EQ(ShownMismatches(view->hwnd(), expected, nullptr, "pasted into"), 0);
}

// While the image's journal records, cut, copy and paste are entries of the
// clipboard category, and replaying them copies and pastes again.
TEST_F(HeldImageProgramTest, CopyAndPasteAreJournalledAndReplay)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = files.path() + "/journal.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", 24, 16));
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ImageRecord* image = doc->Image();
    ASSERT_NE(image->journal, nullptr);
    image->journal->Init();
    image->journal->SetImage(image);

    EXPECT_TRUE(app.router().Dispatch(32788));
    EXPECT_TRUE(app.router().Dispatch(57634));
    EXPECT_TRUE(app.router().Dispatch(57637));
    std::vector<std::pair<int, int>> clipboardEntries;
    for (const JournalEntry* e = image->journal->First(); e; e = e->next)
        if (e->category == kJournalClipboard) {
            clipboardEntries.emplace_back(e->subOperation, e->parameter);
        }
    const int mode = ViewOf(doc)->GetContext()->displayMode;
    EXPECT_EQ(clipboardEntries, (std::vector<std::pair<int, int>>{{1, mode}, {2, mode}}));

    // From the journal: the copy fills the held image again, the paste
    // makes a piece of it.
    EXPECT_TRUE(app.router().Dispatch(32789));
    ClipReleaseHeld();
    ASSERT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(ReplayOperation(image, static_cast<std::int16_t>(mode), kJournalClipboard, 1, {}), 0);
    EXPECT_TRUE(ClipHeldExists());
    EXPECT_EQ(ReplayOperation(image, static_cast<std::int16_t>(mode), kJournalClipboard, 2, {}), 0);
    EXPECT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, 24);
    image->journal->StopRecording();
}

}  // namespace
}  // namespace image_view_program

}  // namespace held_image_test
