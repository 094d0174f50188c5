// Documents as a user goes on from one feature to the next: windows that
// close while maximised, a selection flipped and then saved, the depth a
// Save As chose, the wallpaper, the paste controls' options and the program's
// exit. The suites' names begin with "Desktop": they pass offscreen and
// under a window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <gmock/gmock.h>

#include <QAbstractSlider>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QMdiArea>
#include <QPointer>

#include <map>
#include <set>
#include <QResizeEvent>

#include "operations/ui/floating_options_dialog.h"
#include "platform/qt/common_dialogs.h"
#include "platform/strings.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/oracle.h"

namespace desktop_documents_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

using namespace dialog_probe;

constexpr std::uint32_t kCmdRectangle = 32999;
constexpr std::uint32_t kCmdSelectNone = 32789;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr int kW = 60, kH = 40;

class DesktopDocumentsTest : public DesktopFixture {
protected:
    // Edit > Paste Controls, its opacity slider moved down by keys to the
    // value, OK: whether the controls took it.
    bool SetPasteOpacity(int opacity)
    {
        constexpr std::uint32_t kCmdPasteControls = 32787;
        const bool answered = RunAnswering(
            "Paste Controls",
            [opacity](PDialog* d) {
                auto* slider = Control<QAbstractSlider>(d, kPasteOpacitySlider);
                ASSERT_NE(slider, nullptr);
                slider->setFocus();
                while (slider->value() > opacity)
                    QTest::keyClick(slider, Qt::Key_Left);
                dialog_probe::Click(d, IDOK);
            },
            [&] { EXPECT_TRUE(Dispatch(kCmdPasteControls)); });
        return answered && FloatingGetOptions().opacity == opacity;
    }

    // A paste, its controls set to the opacity, the piece deleted again: the
    // picture is as it was and the controls stay set for the next paste.
    void PasteSetOpacityAndDelete(VistrlImageMFCView* view, int opacity)
    {
        constexpr std::uint32_t kCmdCopy = 57634, kCmdPaste = 57637, kCmdDelete = 57632;
        ImageRecord* image = view->GetContext()->image;
        const std::vector<Pixel> before = ImagePixels(image);
        Choose(kCmdRectangle);
        Drag(view, {QPoint(2, 2), QPoint(6, 6), QPoint(12, 12)});
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(Dispatch(kCmdCopy));
        ASSERT_TRUE(Dispatch(kCmdPaste));
        ASSERT_TRUE(ImageHasFloating(image));
        ASSERT_TRUE(SetPasteOpacity(opacity));
        ASSERT_TRUE(Dispatch(kCmdDelete));
        ASSERT_FALSE(ImageHasFloating(image));
        ASSERT_EQ(ImagePixels(image), before);
    }

    VistrlImageMFCView* StartOn(const std::string& name, const std::function<Rgb8(int, int)>& pixel = PatternPixel,
                                int w = kW, int h = kH)
    {
        const std::string path = files.path() + "/" + name;
        EXPECT_TRUE(WriteBmp(path, w, h, pixel));
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        EXPECT_TRUE(WaitSettled());
        return Documents().empty() ? nullptr : ViewOf(Documents()[0]);
    }
    bool Dispatch(std::uint32_t id)
    {
        const bool done = App()->router().Dispatch(id);
        EXPECT_TRUE(WaitSettled());
        return done;
    }
    // The RGB bytes ImageMagick decodes from the first image of a file.
    static std::vector<std::uint8_t> Decoded(const std::string& path)
    {
        std::string pixels;
        if (FILE* pipe = popen(("convert-im6.q16 '" + path + "[0]' -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                pixels.append(buffer, n);
            pclose(pipe);
        }
        return std::vector<std::uint8_t>(pixels.begin(), pixels.end());
    }
    // Counts the window's pixels that differ from the file's (its RGB bytes,
    // as Decoded gives them) as the display shows them at the view's zoom
    // and scroll: a one-channel picture on the display's 128 grey levels.
    static int ShownAgainstFile(const VistrlImageMFCView* view, const std::vector<std::uint8_t>& file,
                                const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        const int w = image->buffers[0].width, h = image->buffers[0].height;
        if (file.size() != std::size_t{3} * w * h) {
            ADD_FAILURE() << what << ": the file is not the picture's size";
            return -1;
        }
        const bool oneChannel = image->bitsPerPixel == 1 || image->imageType == kImageTypeGrey ||
                                image->imageType == kImageTypeGrey16;
        const std::uint8_t levels = oneChannel ? 0xFE : 0xFF;
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        return Mismatches(view->hwnd(),
                          [&](int x, int y) {
                              const int ix = (x + c->visible.left) * den / num, iy = (y + c->visible.top) * den / num;
                              if (ix >= w || iy >= h)
                                  return Shown(view->hwnd(), x, y);
                              const std::uint8_t* p = &file[(static_cast<std::size_t>(iy) * w + ix) * 3];
                              return Displayed(Rgb8{static_cast<std::uint8_t>(p[0] & levels),
                                                    static_cast<std::uint8_t>(p[1] & levels),
                                                    static_cast<std::uint8_t>(p[2] & levels)});
                          },
                          what);
    }
    static std::vector<std::uint8_t> Bytes(const std::vector<Pixel>& pixels)
    {
        std::vector<std::uint8_t> out;
        for (const Pixel& p : pixels)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    // What the toolkit's Save dialog showed when it was answered.
    struct SaveDialogSeen {
        bool shown = false;
        bool done = false;  // the command returned: the turns stop
        QStringList types;
        QStringList depths;
        QString depth;  // the depth selected
        QStringList options;  // the titles of the options dialogs answered
        QPointer<PDialog> answered;  // the last of them
    };
    // Runs the command while the toolkit's Save dialog is answered as a user
    // does: the type whose text starts with `type` chosen, the name typed,
    // the depth list left as it is shown, Save. Options dialogs that follow
    // are answered with OK.
    SaveDialogSeen SaveThroughToolkit(std::uint32_t command, const QString& type, const std::string& path,
                                      const QString& depth = {})
    {
        auto seen = std::make_shared<SaveDialogSeen>();
        auto turn = std::make_shared<std::function<void(int)>>();
        *turn = [seen, type, path, depth, weak = std::weak_ptr<std::function<void(int)>>(turn)](int left) {
            if (seen->done)
                return;
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                // An options dialog's title names the file after its own.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<PDialog*>(w); d && d->isVisible() && d != seen->answered)
                        for (const char* caption : {"TIFF Options", "EPS Options", "Wallpaper Options", "JPEG Options"})
                            if (d->windowTitle().startsWith(caption)) {
                                seen->options.push_back(d->windowTitle());
                                seen->answered = d;
                                dialog_probe::Click(d, IDOK);
                                break;
                            }
                if (auto again = weak.lock(); again && left > 0)
                    QTimer::singleShot(10, TestScope(), [again, left] { (*again)(left - 1); });
                return;
            }
            seen->shown = true;
            seen->types = dialog->nameFilters();
            // The type chosen in its list, as the user's choice reaches the
            // dialog (the depth list follows it).
            if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"))
                for (int i = 0; i < types->count(); ++i)
                    if (types->itemText(i).startsWith(type)) {
                        types->setCurrentIndex(i);
                        emit types->activated(i);
                        emit types->textActivated(types->itemText(i));
                    }
            if (auto* box = dialog->findChild<QComboBox*>(kFileDialogChoiceName)) {
                for (int i = 0; i < box->count(); ++i)
                    seen->depths.push_back(box->itemText(i));
                seen->depth = box->currentText();
                if (!depth.isEmpty())
                    box->setCurrentIndex(box->findText(depth));
            }
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
            if (auto again = weak.lock(); again && left > 0)
                QTimer::singleShot(10, TestScope(), [again, left] { (*again)(left - 1); });
        };
        QTimer::singleShot(0, TestScope(), [turn] { (*turn)(kPatienceTurns); });
        EXPECT_TRUE(App()->router().Dispatch(command));
        EXPECT_TRUE(WaitSettled());
        seen->done = true;
        return *seen;
    }
    static std::string Head(const std::string& path, std::size_t n)
    {
        std::ifstream in(path, std::ios::binary);
        std::string text(n, '\0');
        in.read(text.data(), static_cast<std::streamsize>(n));
        return text.substr(0, static_cast<std::size_t>(in.gcount()));
    }
    static std::string ToolOutput(const std::string& command)
    {
        std::string text;
        if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe))
                text += buffer;
            pclose(pipe);
        }
        return text;
    }

    // Saves through File > Save As with the scripted dialog, the TIFF
    // options answered with OK.
    bool SaveAsTiff(const std::string& path)
    {
        scripted_save_dialog::DialogScript script;
        script.path = path;
        script.code = kFormatTiff;
        scripted_save_dialog::ScriptScope scope(script);
        const bool shown = RunAnswering("TIFF Options - " + std::filesystem::path(path).filename().string(),
                                        [](PDialog* d) { dialog_probe::Click(d, IDOK); },
                                        [&] { EXPECT_TRUE(App()->router().Dispatch(ID_FILE_SAVE_AS)); });
        EXPECT_TRUE(WaitSettled());
        return shown && script.runs == 1;
    }
};

// A window that opened maximised (as every window does while one is
// maximised) is closed; the MDI client changes as the frame leaves it, before
// the event loop deletes the frame: nothing reaches the document that went.
TEST_F(DesktopDocumentsTest, ClosingAWindowThatOpenedMaximisedLeavesTheOthersWorking)
{
    VistrlImageMFCView* first = StartOn("first.bmp", PatternPixel, 300, 200);
    ASSERT_NE(first, nullptr);
    FrameOf(first)->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return FrameOf(first)->isMaximized() && Main()->MdiClientSettled(); }));
    ASSERT_TRUE(WaitSettled());
    const std::string second = files.path() + "/second.bmp";
    ASSERT_TRUE(WriteBmp(second, 400, 300, [](int x, int y) { return PatternPixel(y, x); }));
    ASSERT_TRUE(App()->OpenDocumentFile(second));
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2 && ViewOf(Documents()[1]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[1]);
    ASSERT_TRUE(WaitUntil([&] { return FrameOf(view)->isMaximized(); })) << "it opens maximised like the other";
    ASSERT_TRUE(WaitSettled());

    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_CLOSE));
    ASSERT_EQ(Documents().size(), 1u);
    // The window system tells of the client's new size before the frame's
    // deferred deletion has run.
    QWidget* client = Main()->mdiArea()->viewport();
    QResizeEvent resized(client->size(), client->size());
    QApplication::sendEvent(client, &resized);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(ViewOf(Documents()[0]), first);
    EXPECT_EQ(ShownAgainstImage(first, "the window left"), 0);
    // The one left closes as well, then the program exits: nothing is left
    // that reaches a document.
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_CLOSE));
    QApplication::sendEvent(client, &resized);
    ASSERT_TRUE(WaitSettled());
    EXPECT_TRUE(Documents().empty());
}

// A pattern chosen in the run is an image of the store: File > Exit frees
// it while the store and the image records are still there, once.
TEST_F(DesktopDocumentsTest, ExitAfterChoosingAPatternEndsCleanly)
{
    VistrlImageMFCView* view = StartOn("pattern.bmp");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, std::string(VISTRL_BINARY_DIR) + "/TILES/bricks.bmp"));
    ASSERT_NE(PatternFillCurrent(), nullptr);
    ASSERT_TRUE(App()->router().Dispatch(ID_APP_EXIT));
    // The main window's close asks the loop to end (the request is taken
    // here: no loop of the test may read it).
    std::optional<int> quit;
    ASSERT_TRUE(WaitUntil([&] { return (quit = TakePendingQuit()).has_value(); }));
    EXPECT_EQ(*quit, 0);
    // What main() does once the event loop has returned.
    App()->ExitInstance();
    EXPECT_EQ(PatternFillCurrent(), nullptr);
    EXPECT_FALSE(App()->startupComplete());
}

// The display connection breaking ends the program at once (exit(1), with no
// shut-down of its own): a chosen pattern, an image of the store, is then
// freed by the exit handlers, and the store and the image records it goes
// back to are still there whichever file's objects go first. The end runs
// in a fresh process of this program, which must end with its code and with
// no report of the sanitizer (one would end it by abort).
TEST_F(DesktopDocumentsTest, AnEndWithoutShutDownAfterChoosingAPatternFreesInOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (StartOn("pattern.bmp") &&
                ChoosePatternFromMenu({"&Options"}, std::string(VISTRL_BINARY_DIR) + "/TILES/bricks.bmp") &&
                PatternFillCurrent() != nullptr)
                std::exit(1);
            std::exit(2);
        },
        ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("Sanitizer")));
}

// File > Exit with changed pictures open, one of them untitled and shown in
// two windows: one question for each changed picture, however many windows
// show it, and No to each ends the program. A Cancel keeps every picture
// open and changed, and the next File > Exit asks the same questions again.
TEST_F(DesktopDocumentsTest, ExitAsksOnceForEachChangedPictureAndNoToEachEndsTheProgram)
{
    constexpr std::uint32_t kCmdSelectAll = 32788, kCmdDelete = 57632;
    ASSERT_NE(StartOn("changed.bmp"), nullptr);
    ASSERT_TRUE(Dispatch(kCmdSelectAll));
    ASSERT_TRUE(Dispatch(kCmdDelete));
    ASSERT_TRUE(dialog_probe::RunAnswering("New Image", [](PDialog* d) { dialog_probe::Click(d, IDOK); },
                                           [&] { EXPECT_TRUE(Dispatch(ID_FILE_NEW)); }));
    ASSERT_EQ(Documents().size(), 2u);
    auto* file = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    auto* untitled = dynamic_cast<HVImageMFCDoc*>(Documents()[1]);
    ASSERT_TRUE(file && untitled);
    ASSERT_TRUE(Dispatch(kCmdSelectAll));
    ASSERT_TRUE(Dispatch(kCmdDelete));
    ASSERT_TRUE(Dispatch(kCmdNewWindow));
    ASSERT_EQ(untitled->views().size(), 2u) << "the untitled picture has two windows";
    ASSERT_TRUE(file->ImageModified());
    ASSERT_TRUE(untitled->ImageModified());
    const std::string untitledName = UntitledImageName(untitled->Image()->documentNumber);

    const auto asked = [this] {
        std::vector<std::string> texts;
        for (const MessageRequest& m : messages.shown)
            texts.push_back(m.text);
        messages.shown.clear();
        return texts;
    };
    const auto names = [](const std::vector<std::string>& texts, const std::string& name) {
        return std::count_if(texts.begin(), texts.end(),
                             [&](const std::string& t) { return t.find(name) != std::string::npos; });
    };
    messages.queueAnswer(kAnswerNo);
    messages.queueAnswer(kAnswerCancel);
    ASSERT_TRUE(App()->router().Dispatch(ID_APP_EXIT));
    // The main window's close comes through the event loop.
    ASSERT_TRUE(WaitUntil([this] { return messages.shown.size() >= 2; }));
    ASSERT_TRUE(WaitSettled());
    const std::vector<std::string> cancelled = asked();
    EXPECT_EQ(cancelled.size(), 2u);
    EXPECT_EQ(names(cancelled, "changed.bmp"), 1);
    EXPECT_EQ(names(cancelled, untitledName), 1);
    EXPECT_EQ(TakePendingQuit(), std::nullopt) << "Cancel keeps the program running";
    ASSERT_EQ(Documents().size(), 2u);
    EXPECT_TRUE(file->ImageModified());
    EXPECT_TRUE(untitled->ImageModified());

    messages.queueAnswer(kAnswerNo);
    messages.queueAnswer(kAnswerNo);
    ASSERT_TRUE(App()->router().Dispatch(ID_APP_EXIT));
    std::optional<int> quit;
    ASSERT_TRUE(WaitUntil([&] { return (quit = TakePendingQuit()).has_value(); })) << "No to each ends the program";
    EXPECT_EQ(*quit, 0);
    const std::vector<std::string> declined = asked();
    EXPECT_EQ(declined.size(), 2u) << "one question for each changed picture, none asked twice";
    EXPECT_EQ(names(declined, "changed.bmp"), 1);
    EXPECT_EQ(names(declined, untitledName), 1);
    App()->ExitInstance();
    EXPECT_TRUE(asked().empty()) << "nothing more is asked once the loop has ended";
}

// A photo with saturated red where the flipped rectangle's edge lands: a
// pixel taken short of whole shows there as a shade of the hole's colour.
Rgb8 RedStreakedPixel(int x, int y) { return (x + 2 * y) % 7 < 3 ? Rgb8{255, 0, 0} : PatternPixel(x, y); }

// A selected rectangle flipped floats over the hole it was lifted from,
// every pixel of it, its one-pixel border too, moved whole: Save As writes
// exactly the flipped picture the screen shows, and the piece floats on.
// Select None puts it down where it floats: the document's picture is then
// the file's. The paste controls, set below 100 % for pastes, do not reach
// the flipped part, unless their dialog is opened on it.
TEST_F(DesktopDocumentsTest, AFlippedRectangleIsInTheFileExactlyWithItsBorder)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("flip.bmp", RedStreakedPixel);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    HVImageMFCDoc* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    const std::vector<Pixel> original = ImagePixels(image);
    Rect16 box{};
    auto selectAndFlip = [&] {
        Choose(kCmdRectangle);
        Drag(view, {QPoint(10, 5), QPoint(20, 15), QPoint(30, 25)});
        ASSERT_TRUE(WaitSettled());
        box = image->buffers[0].bounds;
        ASSERT_GT(box.right - box.left, 10);
        ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
        ASSERT_TRUE(ImageHasFloating(image));
        ASSERT_TRUE(WaitSettled());
    };
    auto flippedPixel = [&](int x, int y) {
        const bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
        return RedStreakedPixel(in ? box.left + box.right - 1 - x : x, y);
    };
    // Save As writes the exact flip, which the screen shows.
    auto savedExactly = [&](const std::string& name) {
        std::vector<std::uint8_t> flipped;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgb8 p = flippedPixel(x, y);
                flipped.insert(flipped.end(), {p.r, p.g, p.b});
            }
        const std::string out = files.path() + "/" + name;
        EXPECT_TRUE(SaveAsTiff(out));
        const std::vector<std::uint8_t> file = Decoded(out);
        EXPECT_EQ(file.size(), flipped.size());
        if (file.size() != flipped.size())
            return file;
        int differ = 0;
        for (std::size_t i = 0; i < file.size(); i += 3)
            if (!std::equal(file.begin() + static_cast<std::ptrdiff_t>(i),
                            file.begin() + static_cast<std::ptrdiff_t>(i + 3),
                            flipped.begin() + static_cast<std::ptrdiff_t>(i)) &&
                differ++ == 0)
                ADD_FAILURE() << "pixel " << (i / 3) % kW << "," << (i / 3) / kW << " is " << int{file[i]} << ","
                              << int{file[i + 1]} << "," << int{file[i + 2]} << ", flipped " << int{flipped[i]}
                              << "," << int{flipped[i + 1]} << "," << int{flipped[i + 2]};
        EXPECT_EQ(differ, 0) << "the file holds the exact flip";
        EXPECT_TRUE(ImageHasFloating(image)) << "the piece floats on";
        // Inside the marquee the screen shows the picture that was saved.
        const QPoint inside((box.left + box.right) / 2, (box.top + box.bottom) / 2);
        const std::size_t at = (static_cast<std::size_t>(inside.y()) * kW + inside.x()) * 3;
        EXPECT_EQ(Shown(view->hwnd(), inside.x(), inside.y()), Displayed(Rgb8{file[at], file[at + 1], file[at + 2]}));
        EXPECT_FALSE(doc->ImageModified());
        return file;
    };

    selectAndFlip();
    std::vector<std::uint8_t> file = savedExactly("flipped.tif");
    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(Bytes(ImagePixels(image)), file) << "put down, it is what the file holds";
    // Flipped back, the picture is the photo again, border and all.
    selectAndFlip();
    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    EXPECT_EQ(ImagePixels(image), original);

    // A paste, its controls set to 49 %, the piece deleted again: 49 % is
    // for what is pasted next, and a flip is no paste.
    ASSERT_NO_FATAL_FAILURE(PasteSetOpacityAndDelete(view, 49));
    selectAndFlip();
    // Where the flip moved a red pixel over a hole of white, the screen shows
    // red, and shows it blended while the dialog is open on the piece.
    QPoint red(-1, -1);
    // (Inside the marquee's dashes.)
    for (int y = box.top + 2; y < box.bottom - 2 && red.x() < 0; ++y)
        for (int x = box.left + 2; x < box.right - 2 && red.x() < 0; ++x)
            if (flippedPixel(x, y).g == 0 && RedStreakedPixel(x, y).g != 0)
                red = QPoint(x, y);
    ASSERT_GE(red.x(), 0);
    EXPECT_EQ(Shown(view->hwnd(), red.x(), red.y()), Displayed(Rgb8{255, 0, 0}));
    Rgb8 shownInDialog{};
    constexpr std::uint32_t kCmdPasteControls = 32787;
    ASSERT_TRUE(RunAnswering(
        "Paste Controls",
        [&](PDialog* d) {
            EXPECT_TRUE(WaitSettled());
            shownInDialog = Shown(view->hwnd(), red.x(), red.y());
            dialog_probe::Click(d, IDCANCEL);
        },
        [&] { EXPECT_TRUE(Dispatch(kCmdPasteControls)); }));
    // The hole is the background colour, white: 49 % red over it.
    const auto blended = static_cast<std::uint8_t>((255 * 51 + 0 * 49 + 50) / 100);
    EXPECT_EQ(shownInDialog, Displayed(Rgb8{255, blended, blended})) << "the dialog reaches the piece under it";
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Shown(view->hwnd(), red.x(), red.y()), Displayed(Rgb8{255, 0, 0})) << "Cancel shows it whole again";
    file = savedExactly("flipped-after-paste-controls.tif");
    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    EXPECT_EQ(Bytes(ImagePixels(image)), file);
    EXPECT_EQ(FloatingGetOptions().opacity, 49) << "the paste controls stay the user's";
}

// Edit > Float Whole Image lifts the picture where it is: with the paste
// controls at 49 % for pastes it still shows and saves unchanged, and
// flipped it is the exact mirror.
TEST_F(DesktopDocumentsTest, AWholeImageFloatedAfterPasteControlsShowsAndSavesUnchanged)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("whole.bmp", RedStreakedPixel);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    ASSERT_NO_FATAL_FAILURE(PasteSetOpacityAndDelete(view, 49));
    ASSERT_FALSE(HasSelection(image));
    constexpr std::uint32_t kCmdFloatWholeImage = 33330;
    ASSERT_TRUE(Dispatch(kCmdFloatWholeImage));
    ASSERT_TRUE(ImageHasFloating(image));
    ASSERT_TRUE(WaitSettled());
    int differ = 0;
    for (int y = 2; y < kH - 2; ++y)  // inside the marquee's dashes
        for (int x = 2; x < kW - 2; ++x) {
            const Pixel& p = original[static_cast<std::size_t>(y) * kW + x];
            differ += !(Shown(view->hwnd(), x, y) == Displayed(p));
        }
    EXPECT_EQ(differ, 0) << "pixels the lift changed on the screen";
    const std::string out = files.path() + "/floated.tif";
    ASSERT_TRUE(SaveAsTiff(out));
    EXPECT_EQ(Decoded(out), Bytes(original));

    ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
    std::vector<Pixel> mirrored(original.size());
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            mirrored[static_cast<std::size_t>(y) * kW + x] = original[static_cast<std::size_t>(y) * kW + kW - 1 - x];
    const std::string flipped = files.path() + "/floated-flipped.tif";
    ASSERT_TRUE(SaveAsTiff(flipped));
    EXPECT_EQ(Decoded(flipped), Bytes(mirrored));
    EXPECT_EQ(FloatingGetOptions().opacity, 49) << "the paste controls stay the user's";
}

// Black and white pixels only, as Ghostscript renders an EPS file: its
// distinct grey levels (0 when it cannot be rendered).
std::set<int> RenderedLevels(const std::string& eps, const std::string& folder)
{
    const std::string pgm = folder + "/rendered.pgm";
    std::filesystem::remove(pgm);
    const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=pgmraw -sOutputFile='" + pgm +
                                "' '" + eps + "' >/dev/null 2>&1";
    std::set<int> levels;
    if (std::system(command.c_str()) != 0)
        return levels;
    std::ifstream in(pgm, std::ios::binary);
    // "P5", then width, height and largest value, with comment lines between.
    std::string magic;
    in >> magic;
    int header[3] = {0, 0, 0};
    for (int& value : header) {
        while (in >> std::ws && in.peek() == '#')
            in.ignore(1 << 16, '\n');
        in >> value;
    }
    in.get();
    const int w = header[0], h = header[1];
    for (int i = 0; i < w * h && in; ++i)
        levels.insert(in.get());
    return levels;
}

// Save As EPS at black and white: the file is 1-bit and so is the picture
// the window shows, and the document is the file's. A later plain Save
// (from the menu, from Save All, from Yes at Close) writes it in black and
// white again, not a colour EPS over it.
TEST_F(DesktopDocumentsTest, APlainSaveWritesTheFileAtTheDepthSaveAsChose)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    if (std::system("command -v gs >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ghostscript");
    VistrlImageMFCView* view = StartOn("photo.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    HVImageMFCDoc* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    const std::string eps = files.path() + "/photo.eps";
    SaveDialogSeen seen = SaveThroughToolkit(ID_FILE_SAVE_AS, "Encapsulated", eps, "Black and white");
    ASSERT_TRUE(seen.shown);
    ASSERT_EQ(doc->pathName(), eps);
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_EQ(image->bitsPerPixel, 1) << "the picture is the file's, in black and white";
    const std::set<int> once = RenderedLevels(eps, files.path());
    ASSERT_FALSE(once.empty()) << "Ghostscript renders the file";
    EXPECT_EQ(once, (std::set<int>{0, 255}));
    const auto firstSize = std::filesystem::file_size(eps);

    // An edit, then Save from the menu: no dialog, black and white again.
    constexpr std::uint32_t kCmdNegative = 32849;
    ASSERT_TRUE(Dispatch(kCmdNegative));
    ASSERT_TRUE(doc->ImageModified());
    seen = SaveThroughToolkit(ID_FILE_SAVE, "Encapsulated", eps);
    EXPECT_FALSE(seen.shown) << "a plain Save asks for nothing";
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_EQ(RenderedLevels(eps, files.path()), (std::set<int>{0, 255}));
    EXPECT_LT(std::filesystem::file_size(eps), firstSize * 2);
    // Save All and Yes at Close write it the same way.
    ASSERT_TRUE(Dispatch(kCmdNegative));
    constexpr std::uint32_t kCmdSaveAll = 32899;
    seen = SaveThroughToolkit(kCmdSaveAll, "Encapsulated", eps);
    EXPECT_FALSE(seen.shown);
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_EQ(RenderedLevels(eps, files.path()), (std::set<int>{0, 255}));
    ASSERT_TRUE(Dispatch(kCmdNegative));
    messages.queueAnswer(kAnswerYes);
    seen = SaveThroughToolkit(ID_FILE_CLOSE, "Encapsulated", eps);
    EXPECT_FALSE(seen.shown);
    ASSERT_EQ(messages.shown.size(), 1u) << "Close asks about the change";
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(RenderedLevels(eps, files.path()), (std::set<int>{0, 255}));
    EXPECT_LT(std::filesystem::file_size(eps), firstSize * 2);
}

// A picture saved under a new name joins the File menu's recent files at the
// top, as an opened one does, and choosing it there opens the saved file.
TEST_F(DesktopDocumentsTest, SaveAsPutsTheSavedFileFirstInTheRecentFiles)
{
    VistrlImageMFCView* view = StartOn("photo.bmp");
    ASSERT_NE(view, nullptr);
    const std::string opened = files.path() + "/photo.bmp";
    ASSERT_GE(App()->recentFiles().size(), 1u);
    ASSERT_EQ(App()->recentFiles()[0], opened) << "the file opened is listed first";
    const std::string saved = files.path() + "/copy.tif";
    ASSERT_TRUE(SaveAsTiff(saved));
    ASSERT_TRUE(std::filesystem::exists(saved));
    ASSERT_EQ(App()->recentFiles().size(), 2u);
    EXPECT_EQ(App()->recentFiles()[0], saved);
    EXPECT_EQ(App()->recentFiles()[1], opened);
    // The menu shows it first.
    QMenu* file = MenuAt({"&File"});
    ASSERT_NE(file, nullptr);
    QAction* first = nullptr;
    for (QAction* a : file->actions())
        if (a->text().startsWith("&1 ")) {
            first = a;
            break;
        }
    ASSERT_NE(first, nullptr) << "the recent files are in the menu";
    EXPECT_TRUE(first->text().endsWith("copy.tif")) << first->text().toStdString();
    EXPECT_TRUE(first->isEnabled());
    // Closed, the saved file comes back from the list.
    ASSERT_TRUE(Dispatch(ID_FILE_CLOSE));
    ASSERT_TRUE(Documents().empty());
    ASSERT_TRUE(Dispatch(ID_FILE_MRU_FILE1));
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    EXPECT_EQ(Documents()[0]->pathName(), saved);
}

// Save As TIFF in black and white of a colour photo: the picture becomes the
// file's, so the window shows the file's pixels, its title names the file
// without a change mark, and File > Information says black and white. The
// conversion is the one step the save leaves to undo: Undo brings the
// colours back (the picture then differs from its file, and says so), and a
// plain Save writes them as the window shows them.
TEST_F(DesktopDocumentsTest, AfterSaveAsBlackAndWhiteTheWindowAndInformationShowOneBit)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("photo.bmp");
    ASSERT_NE(view, nullptr);
    HVImageMFCDoc* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    const std::vector<Pixel> colours = ImagePixels(view->GetContext()->image);
    const std::string tif = files.path() + "/bw.tif";
    const SaveDialogSeen seen = SaveThroughToolkit(ID_FILE_SAVE_AS, "TIFF", tif, "Black and white");
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.options, QStringList{"TIFF Options - bw.tif"});
    ASSERT_EQ(doc->pathName(), tif);
    const ImageRecord* image = view->GetContext()->image;
    EXPECT_EQ(image->bitsPerPixel, 1);
    EXPECT_EQ(image->imageType, kImageTypeBitmap);
    const std::string info = ToolOutput("tiffinfo '" + tif + "'");
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    const std::vector<std::uint8_t> file = Decoded(tif);
    EXPECT_EQ(std::set<std::uint8_t>(file.begin(), file.end()), (std::set<std::uint8_t>{0, 255}));
    EXPECT_EQ(ShownAgainstFile(view, file, "after Save As"), 0);
    EXPECT_TRUE(doc->title().starts_with("bw.tif  ")) << doc->title();

    constexpr std::uint32_t kCmdInformation = 32833;
    std::map<int, std::string> texts;
    const auto information = [&] {
        texts.clear();
        return RunAnswering(
            "Image Information",
            [&](PDialog* d) {
                for (int id : {403, 410})
                    texts[id] = GetDlgItemText(d->hwnd(), id);
                dialog_probe::Click(d, IDOK);
            },
            [&] { EXPECT_TRUE(Dispatch(kCmdInformation)); });
    };
    ASSERT_TRUE(information());
    EXPECT_EQ(texts[410], LoadResString(rid::str::kDepthNameBitmap1));
    EXPECT_EQ(texts[403], LoadResString(rid::str::kFormatTiff));

    constexpr std::uint32_t kCmdUndo = 57643;
    ASSERT_TRUE(Dispatch(kCmdUndo));
    image = view->GetContext()->image;
    EXPECT_EQ(image->bitsPerPixel, 24);
    EXPECT_TRUE(ImagePixels(image) == colours) << "Undo gives the colours back";
    EXPECT_EQ(ShownAgainstImage(view, "the conversion undone"), 0);
    EXPECT_TRUE(doc->ImageModified());
    EXPECT_TRUE(WaitUntil([&] { return doc->title().starts_with("bw.tif*"); })) << doc->title();
    ASSERT_TRUE(information());
    EXPECT_EQ(texts[410], LoadResString(rid::str::kDepthNameColour24));
    // Redo gives the file's picture back, the file's again; Undo the colours.
    constexpr std::uint32_t kCmdRedo = 57644;
    ASSERT_TRUE(Dispatch(kCmdRedo));
    EXPECT_EQ(view->GetContext()->image->bitsPerPixel, 1);
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_EQ(ShownAgainstFile(view, file, "the conversion redone"), 0);
    ASSERT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(doc->ImageModified());
    EXPECT_EQ(doc->pathName(), tif);

    const SaveDialogSeen again = SaveThroughToolkit(ID_FILE_SAVE, "TIFF", tif);
    EXPECT_FALSE(again.shown) << "a plain Save asks for no name";
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_EQ(view->GetContext()->image->bitsPerPixel, 24);
    EXPECT_EQ(Decoded(tif), Bytes(colours)) << "the file holds what the window shows";
}

// Every depth below colour that Save As TIFF offers for a colour photo
// becomes the picture's: the window shows the file's pixels, Information
// names the depth, and Undo brings the colours back.
TEST_F(DesktopDocumentsTest, EveryLowerDepthOfSaveAsBecomesThePicturesDepth)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const struct {
        const char* depth;  // the item of the Save dialog's list
        std::int16_t type, bits;
        const char* samples;  // what libtiff says of the file
        int information;      // the depth Information names
    } cases[] = {
        {"256 colours", kImageTypeIndexed, 8, "Bits/Sample: 8", rid::str::kDepthNameIndexed8},
        {"256 greys", kImageTypeGrey, 8, "Bits/Sample: 8", rid::str::kDepthNameGrey8},
        {"Black and white", kImageTypeBitmap, 1, "Bits/Sample: 1", rid::str::kDepthNameBitmap1},
    };
    VistrlImageMFCView* view = StartOn("photo.bmp");
    ASSERT_NE(view, nullptr);
    const std::vector<Pixel> colours = ImagePixels(view->GetContext()->image);
    constexpr std::uint32_t kCmdInformation = 32833, kCmdUndo = 57643;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string tif = files.path() + "/" + std::to_string(c.type) + "-" + std::to_string(c.bits) + ".tif";
        const SaveDialogSeen seen = SaveThroughToolkit(ID_FILE_SAVE_AS, "TIFF", tif, c.depth);
        ASSERT_TRUE(seen.shown);
        const ImageRecord* image = view->GetContext()->image;
        EXPECT_EQ(image->imageType, c.type);
        EXPECT_EQ(image->bitsPerPixel, c.bits);
        EXPECT_NE(ToolOutput("tiffinfo '" + tif + "'").find(c.samples), std::string::npos);
        EXPECT_EQ(ShownAgainstFile(view, Decoded(tif), "after Save As"), 0);
        std::string depth;
        ASSERT_TRUE(RunAnswering(
            "Image Information",
            [&](PDialog* d) {
                depth = GetDlgItemText(d->hwnd(), 410);
                dialog_probe::Click(d, IDOK);
            },
            [&] { EXPECT_TRUE(Dispatch(kCmdInformation)); }));
        EXPECT_EQ(depth, LoadResString(static_cast<std::uint32_t>(c.information)));
        ASSERT_TRUE(Dispatch(kCmdUndo));
        EXPECT_TRUE(ImagePixels(view->GetContext()->image) == colours) << "Undo gives the colours back";
        EXPECT_EQ(ShownAgainstImage(view, "undone"), 0);
    }
}

// A piece floating on the picture at a Save As in black and white is put
// down before the picture is converted: the window shows the file's pixels,
// the piece among them, and no piece floats on. One Undo gives the colours
// back with the piece floating where it was.
TEST_F(DesktopDocumentsTest, ASaveAsAtAnotherDepthPutsTheFloatingPieceDown)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const auto picture = [](int x, int y) {
        return x >= 2 && x < 12 && y >= 2 && y < 12 ? Rgb8{0, 0, 0} : Rgb8{255, 255, 255};
    };
    VistrlImageMFCView* view = StartOn("square.bmp", picture);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    FloatingSetDefaults(FloatingOptions{});
    constexpr std::uint32_t kCmdCopy = 57634, kCmdPaste = 57637, kCmdUndo = 57643;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(2, 2), QPoint(6, 6), QPoint(11, 11)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Dispatch(kCmdCopy));
    ASSERT_TRUE(Dispatch(kCmdPaste));
    ASSERT_TRUE(ImageHasFloating(image));
    const QPoint grip(image->buffers[1].x + 5, image->buffers[1].y + 5);
    Drag(view, {grip, grip + QPoint(10, 6), grip + QPoint(30, 16)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(ImageHasFloating(image));
    const QPoint at(image->buffers[1].x, image->buffers[1].y);
    ASSERT_NE(at, QPoint(2, 2));

    const std::string tif = files.path() + "/square.tif";
    ASSERT_TRUE(SaveThroughToolkit(ID_FILE_SAVE_AS, "TIFF", tif, "Black and white").shown);
    image = view->GetContext()->image;
    EXPECT_EQ(image->bitsPerPixel, 1);
    EXPECT_FALSE(ImageHasFloating(image)) << "the piece is in the picture";
    const std::vector<std::uint8_t> file = Decoded(tif);
    ASSERT_EQ(file.size(), std::size_t{3} * kW * kH);
    for (const QPoint p : {QPoint(4, 4), at + QPoint(4, 4)})
        EXPECT_EQ(file[(static_cast<std::size_t>(p.y()) * kW + p.x()) * 3], 0) << p.x() << "," << p.y();
    EXPECT_EQ(ShownAgainstFile(view, file, "after Save As"), 0);

    ASSERT_TRUE(Dispatch(kCmdUndo));
    image = view->GetContext()->image;
    EXPECT_EQ(image->bitsPerPixel, 24);
    ASSERT_TRUE(ImageHasFloating(image)) << "the piece floats again";
    EXPECT_EQ(QPoint(image->buffers[1].x, image->buffers[1].y), at);
    // The picture under the piece is as it was, and the piece is over it.
    const std::vector<Pixel> undone = ImagePixels(image);
    EXPECT_EQ(undone[4 * kW + 4], (Pixel{0, 0, 0}));
    EXPECT_EQ(undone[static_cast<std::size_t>(at.y() + 4) * kW + at.x() + 4], (Pixel{255, 255, 255}));
    // The window shows the file's picture again, the piece in it; only the
    // piece's marquee runs along its edges.
    const ImageBuffer& piece = image->buffers[1];
    const auto onEdge = [&](int x, int y) {
        const int l = piece.x, t = piece.y, r = piece.x + piece.width - 1, b = piece.y + piece.height - 1;
        return ((x == l || x == r) && y >= t && y <= b) || ((y == t || y == b) && x >= l && x <= r);
    };
    int differ = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::uint8_t* p = &file[(static_cast<std::size_t>(y) * kW + x) * 3];
            if (!onEdge(x, y) && !(Shown(view->hwnd(), x, y) == Displayed(Rgb8{p[0], p[1], p[2]})) && differ++ == 0)
                ADD_FAILURE() << "the conversion undone: the window differs at " << x << "," << y;
        }
    EXPECT_EQ(differ, 0);
}

// Save All of two changed JPEG pictures asks the JPEG options for each, and
// each time the dialog's title names the file they are for.
TEST_F(DesktopDocumentsTest, SaveAllNamesTheFileInEachOptionsDialog)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    std::vector<std::string> paths;
    for (const char* name : {"beach.jpg", "harbour.jpg"}) {
        paths.push_back(files.path() + "/" + name);
        ASSERT_TRUE(WritePicture(paths.back(), "JPEG", kW, kH)) << name;
    }
    CVstlApp& app = Start(paths);
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2 && ViewOf(Documents()[0]) && ViewOf(Documents()[1]); }));
    ASSERT_TRUE(WaitSettled());
    constexpr std::uint32_t kCmdNegative = 32849, kCmdSaveAll = 32899;
    for (Document* d : Documents()) {
        Main()->MdiActivate(ViewOf(d)->frame());
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(Dispatch(kCmdNegative));
        ASSERT_TRUE(dynamic_cast<HVImageMFCDoc*>(d)->ImageModified()) << d->pathName();
    }
    const SaveDialogSeen seen = SaveThroughToolkit(kCmdSaveAll, "JPEG", paths[0]);
    EXPECT_FALSE(seen.shown) << "each picture is saved under its own name";
    QStringList titles = seen.options;
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"JPEG Options - beach.jpg", "JPEG Options - harbour.jpg"}));
    for (Document* d : Documents())
        EXPECT_FALSE(dynamic_cast<HVImageMFCDoc*>(d)->ImageModified()) << d->pathName();
}

// A file saved in colour, the picture then made grey: a plain Save writes
// the picture as the window shows it, grey, under its name and without a
// question.
TEST_F(DesktopDocumentsTest, APlainSaveWritesThePictureAsTheWindowShowsIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("colour.bmp");
    ASSERT_NE(view, nullptr);
    HVImageMFCDoc* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    const std::string tif = files.path() + "/colour.tif";
    ASSERT_TRUE(SaveThroughToolkit(ID_FILE_SAVE_AS, "TIFF", tif, "24-bit colour").shown);
    EXPECT_NE(ToolOutput("tiffinfo '" + tif + "'").find("Samples/Pixel: 3"), std::string::npos);
    constexpr std::uint32_t kCmdGrey = 32895;
    ASSERT_TRUE(RunAnswering("Grey", [](PDialog* d) { dialog_probe::Click(d, IDOK); },
                             [&] { EXPECT_TRUE(Dispatch(kCmdGrey)); }));
    ASSERT_EQ(doc->Image()->imageType, kImageTypeGrey);
    ASSERT_TRUE(doc->ImageModified());
    const SaveDialogSeen seen = SaveThroughToolkit(ID_FILE_SAVE, "TIFF", tif);
    EXPECT_FALSE(seen.shown) << "a plain Save asks for nothing";
    EXPECT_EQ(doc->pathName(), tif);
    EXPECT_FALSE(doc->ImageModified());
    const std::string info = ToolOutput("tiffinfo '" + tif + "'");
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Samples/Pixel: 1"), std::string::npos) << info;
    // The file's greys are the picture's.
    const std::vector<std::uint8_t> file = Decoded(tif);
    const ImageBuffer& b = doc->Image()->buffers[0];
    std::vector<std::uint8_t> grey(std::size_t{b.width} * b.height);
    ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(grey.data(), 0, 0, b.height, b.width, 1), kStatusOk);
    ASSERT_EQ(file.size(), grey.size() * 3);
    int differ = 0;
    for (std::size_t i = 0; i < grey.size(); ++i)
        differ += file[3 * i] != grey[i];
    EXPECT_EQ(differ, 0);
}

// What the document was called, and whether it was changed, each time a
// message box showed.
class DocumentAtMessage final : public MessageSink {
public:
    struct Seen {
        std::string text, title;
        bool modified = false;
    };
    explicit DocumentAtMessage(HVImageMFCDoc* document) : document_(document) {}
    MessageAnswer show(const MessageRequest& request) override
    {
        shown.push_back(Seen{request.text, document_->title(), document_->ImageModified() != 0});
        return kAnswerOk;
    }
    std::vector<Seen> shown;

private:
    HVImageMFCDoc* document_;
};

// An environment variable put back as it was when the scope ends.
struct EnvironmentKept {
    explicit EnvironmentKept(const char* variable) : name(variable)
    {
        const char* v = std::getenv(variable);
        had = v != nullptr;
        value = v ? v : "";
    }
    ~EnvironmentKept()
    {
        if (had)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    bool had = false;
    std::string value;
};

// Save As "Desktop wallpaper" where no desktop is known: the BMP is written
// and the message says where; by then the document is that file's, saved,
// under its name. It goes on as a BMP: a later edit and Save (or the Save
// that Send asks for) writes the BMP again without asking the desktop or
// showing the wallpaper's options, and Close after an edit asks.
TEST_F(DesktopDocumentsTest, AfterAWallpaperSaveTheDocumentIsTheBmpsAndLaterSavesAreBmpSaves)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const EnvironmentKept desktop("XDG_CURRENT_DESKTOP");
    ::setenv("XDG_CURRENT_DESKTOP", "XFCE", 1);
    VistrlImageMFCView* view = StartOn("photo.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    HVImageMFCDoc* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    constexpr std::uint32_t kCmdNegative = 32849;
    ASSERT_TRUE(Dispatch(kCmdNegative));
    const std::vector<std::uint8_t> edited = Bytes(ImagePixels(image));

    DocumentAtMessage boxes(doc);
    MessageSink* before = MessageSinkSetCurrent(&boxes);
    const std::string wall = files.path() + "/wall.bmp";
    SaveDialogSeen seen = SaveThroughToolkit(ID_FILE_SAVE_AS, "Desktop wallpaper", wall);
    ASSERT_TRUE(seen.shown);
    ASSERT_EQ(boxes.shown.size(), 1u) << "the desktop cannot take it: told";
    EXPECT_NE(boxes.shown[0].text.find(wall), std::string::npos) << boxes.shown[0].text;
    EXPECT_EQ(boxes.shown[0].title.rfind("wall.bmp", 0), 0u) << "named when told: " << boxes.shown[0].title;
    EXPECT_FALSE(boxes.shown[0].modified);
    EXPECT_EQ(doc->pathName(), wall);
    EXPECT_EQ(Decoded(wall), edited);
    EXPECT_EQ(image->formatCode, kFormatBmp) << "the document goes on as a BMP";

    // A later edit and Save: the BMP again, no question, no options, no
    // message about the desktop.
    ASSERT_TRUE(Dispatch(kCmdNegative));
    boxes.shown.clear();
    seen = SaveThroughToolkit(ID_FILE_SAVE, "Desktop wallpaper", wall);
    EXPECT_FALSE(seen.shown);
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_EQ(Decoded(wall), Bytes(ImagePixels(image)));
    EXPECT_TRUE(seen.options.isEmpty()) << seen.options.front().toStdString();

    // Close after an edit asks.
    ASSERT_TRUE(Dispatch(kCmdNegative));
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_CLOSE));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(boxes.shown.size(), 1u) << "Close asks about the change";
    MessageSinkSetCurrent(before);
}

// The same picture saved at black and white twice gives the same file
// pixels, whatever was dithered between the two saves.
TEST_F(DesktopDocumentsTest, BlackAndWhiteIsDitheredAlikeEachTime)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("dither.bmp", PatternPixel, 61, 37);
    ASSERT_NE(view, nullptr);
    std::vector<std::vector<std::uint8_t>> files_;
    for (const char* name : {"first.tif", "second.tif"}) {
        const std::string out = files.path() + "/" + name;
        ASSERT_TRUE(SaveThroughToolkit(ID_FILE_SAVE_AS, "TIFF", out, "Black and white").shown) << name;
        files_.push_back(Decoded(out));
        ASSERT_EQ(files_.back().size(), std::size_t{61} * 37 * 3) << name;
    }
    EXPECT_EQ(files_[0], files_[1]);
    EXPECT_EQ(std::set<std::uint8_t>(files_[0].begin(), files_[0].end()), (std::set<std::uint8_t>{0, 255}));
}

// A large photo maximised, painted on, taken to CMYK and back, both undone,
// then saved as GIF: the file holds 256 colours, and so does the picture the
// window shows, pixel for pixel. Undo gives the painted photo back.
TEST_F(DesktopDocumentsTest, SaveAsGifAfterAnUndoneCmykRoundTripShowsTheFilesColours)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/photo.tif";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 1600x1200 -seed 7 plasma:fractal -depth 8 -compress None TIFF:'" +
                           path + "' 2>/dev/null")
                              .c_str()),
              0);
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_TRUE(WaitSettled());
    FrameOf(view)->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return FrameOf(view)->isMaximized() && Main()->MdiClientSettled(); }));
    ASSERT_TRUE(WaitSettled());
    constexpr std::uint32_t kCmdPaintbrush = 33014, kCmdCmyk = 32912, kCmdRgb = 32891, kCmdUndo = 57643;
    Choose(kCmdPaintbrush);
    Drag(view, {QPoint(100, 100), QPoint(150, 120), QPoint(200, 160)});
    ASSERT_TRUE(WaitSettled());
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> painted = ImagePixels(image);
    ASSERT_TRUE(Dispatch(kCmdCmyk));
    ASSERT_EQ(view->GetContext()->image->bitsPerPixel, 32);
    ASSERT_TRUE(Dispatch(kCmdRgb));
    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(Dispatch(kCmdUndo));
    image = view->GetContext()->image;
    ASSERT_EQ(ImagePixels(image), painted);

    const std::string gif = files.path() + "/photo.gif";
    const SaveDialogSeen seen = SaveThroughToolkit(ID_FILE_SAVE_AS, "GIF", gif);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.depth, "256 colours");
    EXPECT_EQ(Head(gif, 4), "GIF8");
    EXPECT_EQ(ToolOutput("identify-im6.q16 -format '%w %h %k' '" + gif + "'").substr(0, 9), "1600 1200");
    image = view->GetContext()->image;
    EXPECT_EQ(image->bitsPerPixel, 8);
    EXPECT_EQ(image->imageType, kImageTypeIndexed);
    EXPECT_FALSE(Documents()[0]->title().starts_with("photo.gif*")) << Documents()[0]->title();
    EXPECT_EQ(ShownAgainstFile(view, Decoded(gif), "after the save"), 0);
    ASSERT_TRUE(Dispatch(kCmdUndo));
    image = view->GetContext()->image;
    EXPECT_EQ(image->bitsPerPixel, 24);
    EXPECT_TRUE(ImagePixels(image) == painted) << "Undo gives the painted photo back";
    EXPECT_EQ(ShownAgainstImage(view, "the save's conversion undone"), 0);
}

// An image of 16 greys (Image > Mode > Grey, 16 Levels) is saved with its
// own levels: the TIFF's depth list offers and selects 16 greys, and the
// file holds 4-bit greys with the image's values. The type list shows each
// pattern once.
TEST_F(DesktopDocumentsTest, SixteenGreysAreSavedAsSixteenGreys)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    if (std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("libtiff-tools");
    VistrlImageMFCView* view = StartOn("levels.bmp", [](int x, int y) {
        const auto v = static_cast<std::uint8_t>((x * 4 + y) & 0xFF);
        return Rgb8{v, v, v};
    });
    ASSERT_NE(view, nullptr);
    constexpr std::uint32_t kCmdGreyLevels = 32896;
    ASSERT_TRUE(Dispatch(kCmdGreyLevels));
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->imageType, kImageTypeGrey16);
    const ImageBuffer& b = image->buffers[0];
    std::vector<std::uint8_t> greys(std::size_t{b.width} * b.height);
    ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(greys.data(), 0, 0, b.height, b.width, 1), kStatusOk);
    std::vector<std::uint8_t> levels;
    for (std::uint8_t v : greys)
        levels.insert(levels.end(), {v, v, v});

    const std::string out = files.path() + "/levels.tif";
    const SaveDialogSeen seen = SaveThroughToolkit(ID_FILE_SAVE_AS, "TIFF", out);
    ASSERT_TRUE(seen.shown);
    ASSERT_FALSE(seen.types.empty());
    for (const QString& t : seen.types)
        EXPECT_EQ(t.count(QLatin1Char('(')), 1) << t.toStdString();
    EXPECT_TRUE(seen.types.contains("TIFF (*.tif *.tiff)")) << seen.types.join(" | ").toStdString();
    EXPECT_EQ(seen.depths, (QStringList{"256 greys", "16 greys", "Black and white"}));
    EXPECT_EQ(seen.depth, "16 greys");

    const std::string info = ToolOutput("tiffinfo '" + out + "'");
    EXPECT_NE(info.find("Bits/Sample: 4"), std::string::npos) << info;
    const std::vector<std::uint8_t> file = Decoded(out);
    EXPECT_EQ(file, levels) << "the file holds the image's own greys";
    std::set<std::uint8_t> values(file.begin(), file.end());
    EXPECT_LE(values.size(), 16u);
    EXPECT_GT(values.size(), 8u);
    EXPECT_EQ(image->imageType, kImageTypeGrey16);
}

// The paste controls' options (here 49 % opacity) stay for later pastes,
// but reach only what is pasted or moved: a click inside a selection with
// no drag changes no pixel, and text is flattened in black at whole
// opacity. The options are the user's again afterwards.
TEST_F(DesktopDocumentsTest, ThePasteControlsOptionsReachNeitherAClickNorTheText)
{
    const auto disc = [](int x, int y) {
        return (x - 30) * (x - 30) + (y - 20) * (y - 20) <= 100 ? Rgb8{0, 0, 255} : Rgb8{255, 255, 255};
    };
    VistrlImageMFCView* view = StartOn("disc.bmp", disc);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const std::vector<Pixel> original = ImagePixels(image);
    FloatingSetDefaults(FloatingOptions{});  // as a fresh start has them

    // A paste, its controls set to 49 %, the piece deleted again.
    ASSERT_NO_FATAL_FAILURE(PasteSetOpacityAndDelete(view, 49));

    // The disc selected, a click in it: nothing lifted, nothing changed.
    Choose(kCmdRectangle);
    Drag(view, {QPoint(18, 8), QPoint(30, 20), QPoint(43, 33)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    // The button is held a moment, as a user's click is: the marquee's
    // timer ticks meanwhile.
    QWidget* w = Widget(view);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(WaitUntil([&] { return held.elapsed() > 600; }));
    MoveWith(w, QPoint(30, 20), Qt::LeftButton, Qt::NoModifier);
    ASSERT_TRUE(WaitUntil([&] { return held.elapsed() > 1000; }));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(30, 20));
    EXPECT_EQ(Shown(view->hwnd(), 30, 20), Displayed(Rgb8{0, 0, 255})) << "nothing is drawn over the disc";
    ASSERT_TRUE(WaitSettled());
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(ImagePixels(image), original) << "a click changes no pixel";
    EXPECT_EQ(Shown(view->hwnd(), 30, 20), Displayed(Rgb8{0, 0, 255})) << "the disc stays blue on the screen";
    EXPECT_EQ(Shown(view->hwnd(), 26, 20), Displayed(Rgb8{0, 0, 255}));
    ASSERT_TRUE(Dispatch(kCmdSelectNone));

    // Black text flattened into the white: black where the glyphs are whole.
    CTextObject text;
    text.SetText("WW");
    text.SetBox(Rect16{2, 24, 58, 39});
    text.SetFont("Sans", 12);
    text.imageHeightAtCreation = kH;
    ASSERT_EQ(TextObjectAdd(view->GetContext(), text), kStatusOk);
    constexpr std::uint32_t kCmdFlattenAllText = 1143;
    ASSERT_TRUE(Dispatch(kCmdFlattenAllText));
    const std::vector<Pixel> flat = ImagePixels(image);
    int darkest = 255, inked = 0;
    for (int y = 24; y < 39; ++y)
        for (int x = 2; x < 58; ++x) {
            const Pixel& p = flat[static_cast<std::size_t>(y) * kW + x];
            darkest = std::min({darkest, int{p[0]}, int{p[1]}, int{p[2]}});
            inked += p != Pixel{255, 255, 255};
        }
    EXPECT_GT(inked, 10) << "the text is in the pixels";
    EXPECT_EQ(darkest, 0) << "black text is black, not blended with the paper";
    EXPECT_EQ(FloatingGetOptions().opacity, 49) << "the user's options are back for the next paste";
}

// A red square pasted at 49 % and dragged over the blue disc is in the file a
// plain Save writes, blended as the screen shows it; in the document it
// floats on as before the save: dragged away it takes nothing of the picture
// along, the move is undone and redone as any, and Save All and Yes at Close
// write it where it floats then.
TEST_F(DesktopDocumentsTest, ASaveWritesAFloatingPieceAndLeavesItFloating)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const auto picture = [](int x, int y) {
        if (x >= 2 && x < 12 && y >= 2 && y < 12)
            return Rgb8{255, 0, 0};
        return (x - 30) * (x - 30) + (y - 20) * (y - 20) <= 100 ? Rgb8{0, 0, 255} : Rgb8{255, 255, 255};
    };
    VistrlImageMFCView* view = StartOn("disc.bmp", picture);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    HVImageMFCDoc* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    const std::vector<Pixel> original = ImagePixels(image);
    FloatingSetDefaults(FloatingOptions{});
    // The picture is a TIFF file first, as the user's was.
    const std::string tif = files.path() + "/disc.tif";
    ASSERT_TRUE(SaveThroughToolkit(ID_FILE_SAVE_AS, "TIFF", tif).shown);
    ASSERT_EQ(doc->pathName(), tif);

    // The red square copied and pasted, its controls set to 49 %.
    constexpr std::uint32_t kCmdCopy = 57634, kCmdPaste = 57637, kCmdUndo = 57643;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(2, 2), QPoint(6, 6), QPoint(11, 11)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Dispatch(kCmdCopy));
    ASSERT_TRUE(Dispatch(kCmdPaste));
    ASSERT_TRUE(ImageHasFloating(image));
    ASSERT_TRUE(SetPasteOpacity(49));
    const ImageBuffer& piece = image->buffers[1];
    const int pw = piece.width, ph = piece.height;
    ASSERT_GE(pw, 8);
    ASSERT_GE(ph, 8);
    const QPoint pasted(piece.x, piece.y);

    // Dragged by its middle onto the disc.
    const QPoint grip = pasted + QPoint(pw / 2, ph / 2);
    Drag(view, {grip, grip + QPoint(6, 4), grip + QPoint(12, 9), QPoint(30, 20)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(ImageHasFloating(image));
    const QPoint overDisc(piece.x, piece.y);
    ASSERT_EQ(overDisc, QPoint(30, 20) - grip + pasted);
    ASSERT_EQ(ImagePixels(image), original) << "a floating piece leaves the picture under it as it is";

    // What the piece put down at 49 % makes of the picture, where it is.
    const auto placed = [&](QPoint at) {
        std::vector<std::uint8_t> out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Pixel& p = original[static_cast<std::size_t>(y) * kW + x];
                const bool in = x >= at.x() && x < at.x() + pw && y >= at.y() && y < at.y() + ph;
                const std::array<int, 3> red = {255, 0, 0};
                for (int k = 0; k < 3; ++k)
                    out.push_back(in ? static_cast<std::uint8_t>((p[k] * 51 + red[k] * 49 + 50) / 100) : p[k]);
            }
        return out;
    };

    // Save, as Ctrl+S does: the file holds the piece put down.
    ASSERT_TRUE(doc->ImageModified());
    (void)SaveThroughToolkit(ID_FILE_SAVE, "TIFF", tif);
    EXPECT_EQ(Decoded(tif), placed(overDisc)) << "the file holds the piece where it floated";
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_TRUE(ImageHasFloating(image)) << "the piece floats on";
    EXPECT_EQ(QPoint(piece.x, piece.y), overDisc);
    EXPECT_EQ(ImagePixels(image), original) << "the picture under the piece is as it was";

    // Dragged away: only the piece goes; the disc stays whole on the screen.
    const QPoint middle = overDisc + QPoint(pw / 2, ph / 2);
    Drag(view, {middle, middle + QPoint(5, 3), middle + QPoint(10, 6), middle + QPoint(14, 8)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(ImageHasFloating(image));
    const QPoint away(piece.x, piece.y);
    ASSERT_EQ(away, overDisc + QPoint(14, 8));
    EXPECT_EQ(ImagePixels(image), original) << "nothing of the picture is lifted along";
    EXPECT_EQ(Shown(view->hwnd(), 30, 20), Displayed(Rgb8{0, 0, 255})) << "the disc's middle shows again";
    EXPECT_EQ(Shown(view->hwnd(), 26, 16), Displayed(Rgb8{0, 0, 255}));
    EXPECT_TRUE(doc->ImageModified());

    // Undo takes the move back (the save began a new history, as every
    // save does), and Redo makes it again: the picture stays as it was.
    constexpr std::uint32_t kCmdRedo = 57644;
    ASSERT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(QPoint(piece.x, piece.y), overDisc);
    EXPECT_EQ(ImagePixels(image), original);
    ASSERT_TRUE(Dispatch(kCmdRedo));
    EXPECT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(QPoint(piece.x, piece.y), away);
    EXPECT_EQ(ImagePixels(image), original);

    // Save All writes it where it floats now, and it floats on.
    constexpr std::uint32_t kCmdSaveAll = 32899;
    ASSERT_TRUE(doc->ImageModified());
    EXPECT_FALSE(SaveThroughToolkit(kCmdSaveAll, "TIFF", tif).shown);
    EXPECT_EQ(Decoded(tif), placed(away));
    EXPECT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(ImagePixels(image), original);
    EXPECT_FALSE(doc->ImageModified());

    // Moved again and closed with Yes: the file holds it there.
    const QPoint grip2 = away + QPoint(pw / 2, ph / 2);
    Drag(view, {grip2, grip2 - QPoint(10, 5), grip2 - QPoint(20, 10)});
    ASSERT_TRUE(WaitSettled());
    const QPoint last(piece.x, piece.y);
    ASSERT_EQ(last, away - QPoint(20, 10));
    messages.queueAnswer(kAnswerYes);
    EXPECT_FALSE(SaveThroughToolkit(ID_FILE_CLOSE, "TIFF", tif).shown);
    ASSERT_EQ(messages.shown.size(), 1u) << "Close asks about the change";
    EXPECT_TRUE(Documents().empty());
    EXPECT_EQ(Decoded(tif), placed(last));
    FloatingSetDefaults(FloatingOptions{});
}

// A PNG with transparency that another program put on the clipboard pastes
// over the picture as that program shows it: its clear half is a part of the
// piece left unselected, its half-covered blue half selected, its red wholly.
// Put down, the clear half leaves the picture as it was.
TEST_F(DesktopDocumentsTest, AnotherProgramsTransparentPngPastesOverThePictureAsItShows)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    VistrlImageMFCView* view = StartOn("under.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    // The other program's picture, 8 x 4: clear, then two columns of
    // half-covered blue, then two of red.
    const std::string png = files.path() + "/other.png";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 8x4 xc:none -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 4,0 5,3' "
                           "-fill red -draw 'rectangle 6,0 7,3' PNG32:'" + png + "' 2>/dev/null")
                              .c_str()),
              0);
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(png), "PNG"));
    ASSERT_TRUE(picture.hasAlphaChannel());
    ASSERT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    const int half = qAlpha(picture.pixel(4, 0));
    ASSERT_NEAR(half, 128, 1);
    QGuiApplication::clipboard()->setImage(picture);
    const std::vector<Pixel> before = ImagePixels(image);

    constexpr std::uint32_t kCmdPaste = 57637;
    ASSERT_TRUE(Dispatch(kCmdPaste));
    ASSERT_TRUE(ImageHasFloating(image));
    const ImageBuffer& piece = image->buffers[1];
    ASSERT_EQ(piece.width, 8);
    ASSERT_EQ(piece.height, 4);
    // The piece's mask is the picture's opacity; its colours are the
    // picture's own, not laid on anything.
    std::uint8_t row[8 * 4] = {};
    ASSERT_GE(TmmSelectPlane(piece.storeHandle), 0);
    ASSERT_EQ(TmmReadMasked(row, 1, 0, 1, 8, 0x87), kStatusOk);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(row[4 * x], x < 4 ? 0 : x < 6 ? half : 255) << "the mask at " << x;
    EXPECT_EQ((Pixel{row[17], row[18], row[19]}), (Pixel{0, 0, 255}));
    EXPECT_EQ((Pixel{row[25], row[26], row[27]}), (Pixel{255, 0, 0}));
    const int px = piece.x, py = piece.y;
    ASSERT_GE(px, 0);
    ASSERT_GE(py, 0);
    ASSERT_LE(px + 8, kW);
    ASSERT_LE(py + 4, kH);

    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    ASSERT_FALSE(ImageHasFloating(image));
    const std::vector<Pixel> after = ImagePixels(image);
    int unchanged = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kW + x;
            const int across = x - px;
            const bool inside = across >= 0 && across < 8 && y >= py && y < py + 4;
            SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
            if (!inside || across < 4) {
                EXPECT_EQ(after[i], before[i]) << "the clear half and the rest are as they were";
                unchanged += inside;
            } else if (across < 6) {
                // Blue over the picture as the other program blends it (the
                // piece weighs in whole percents: within 3 levels).
                const Pixel blue{0, 0, 255};
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(after[i][k], (before[i][k] * (255 - half) + blue[k] * half) / 255.0, 3) << k;
            } else {
                EXPECT_EQ(after[i], (Pixel{255, 0, 0}));
            }
        }
    EXPECT_EQ(unchanged, 16) << "the clear half lay over the picture";
    QGuiApplication::clipboard()->clear();
}

// While a piece with clear parts floats, the screen shows the picture through
// them, over pictures of every kind: the clear half shows what lay there
// before the paste, and the whole piece shows as it will be when put down.
struct UnderPicture {
    const char* name;
    const char* file;
    const char* make;  // ImageMagick's arguments that draw the 60 x 40 picture; empty: the fixture's BMP
    int type;
};

class DesktopFloatingOverPictureTest : public DesktopDocumentsTest,
                                       public ::testing::WithParamInterface<UnderPicture> {};

TEST_P(DesktopFloatingOverPictureTest, ATransparentPasteShowsThePictureThroughItsClearHalfWhileItFloats)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const UnderPicture& c = GetParam();
    const std::string path = files.path() + "/" + c.file;
    if (*c.make)
        ASSERT_EQ(std::system(("convert-im6.q16 " + std::string(c.make) + " '" + path + "' 2>/dev/null").c_str()), 0);
    else
        ASSERT_TRUE(WriteBmp(path, kW, kH));
    // The other program's picture, 24 x 12: clear, then half-covered blue,
    // then red, each a band of columns.
    constexpr int kPw = 24, kPh = 12, kClear = 12, kHalf = 18;
    const std::string png = files.path() + "/other.png";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 24x12 xc:none -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 12,0 17,11' "
                           "-fill red -draw 'rectangle 18,0 23,11' PNG32:'" + png + "' 2>/dev/null")
                              .c_str()),
              0);
    QImage picture;
    ASSERT_TRUE(picture.load(QString::fromStdString(png), "PNG"));
    ASSERT_EQ(qAlpha(picture.pixel(0, 0)), 0);

    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->imageType, c.type);
    ASSERT_EQ(image->buffers[0].width, kW);
    ASSERT_EQ(image->buffers[0].height, kH);
    const ViewContext* context = view->GetContext();
    ASSERT_EQ(context->zoomNumerator, context->zoomDenominator);
    ASSERT_EQ(context->visible.left, 0);
    ASSERT_EQ(context->visible.top, 0);
    const auto screen = [&] {
        std::vector<Rgb8> shown;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                shown.push_back(Shown(view->hwnd(), x, y));
        return shown;
    };
    const std::vector<Rgb8> before = screen();

    QGuiApplication::clipboard()->setImage(picture);
    constexpr std::uint32_t kCmdPaste = 57637;
    ASSERT_TRUE(Dispatch(kCmdPaste));
    ASSERT_TRUE(ImageHasFloating(image));
    const ImageBuffer& piece = image->buffers[1];
    ASSERT_EQ(piece.width, kPw);
    ASSERT_EQ(piece.height, kPh);
    const int px = piece.x, py = piece.y;
    ASSERT_GE(px, 0);
    ASSERT_GE(py, 0);
    ASSERT_LE(px + kPw, kW);
    ASSERT_LE(py + kPh, kH);
    const std::vector<Rgb8> floating = screen();

    ASSERT_TRUE(Dispatch(kCmdSelectNone));
    ASSERT_FALSE(ImageHasFloating(image));
    const std::vector<Rgb8> putDown = screen();

    // Inside the piece, away from the marquee: it runs along the piece's
    // edge and the edges of its selected parts.
    int throughClear = 0, asPutDown = 0, covered = 0;
    for (int y = py + 1; y < py + kPh - 1; ++y)
        for (int x = px + 1; x < px + kPw - 1; ++x) {
            const int across = x - px;
            if (across == kClear - 1 || across == kClear || across == kHalf - 1 || across == kHalf)
                continue;
            const std::size_t i = static_cast<std::size_t>(y) * kW + x;
            const auto text = [](const Rgb8& p) {
                return ::testing::Message() << int(p.r) << "," << int(p.g) << "," << int(p.b);
            };
            if (across < kClear && !(floating[i] == before[i]) && throughClear++ == 0)
                ADD_FAILURE() << "the clear half hides the picture at " << x << "," << y << ": shown "
                              << text(floating[i]) << ", before the paste " << text(before[i]);
            if (!(floating[i] == putDown[i]) && asPutDown++ == 0)
                ADD_FAILURE() << "the piece floats otherwise than it is put down at " << x << "," << y << ": shown "
                              << text(floating[i]) << ", put down " << text(putDown[i]);
            covered += across >= kHalf && !(putDown[i] == before[i]);
        }
    EXPECT_EQ(throughClear, 0);
    EXPECT_EQ(asPutDown, 0);
    EXPECT_GT(covered, 0) << "the red part covers the picture";
    QGuiApplication::clipboard()->clear();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DesktopFloatingOverPictureTest,
    ::testing::Values(
        UnderPicture{"Colour", "under.bmp", "", kImageTypeRgb},
        UnderPicture{"Grey", "under.tif", "-size 40x60 gradient:white-black -rotate -90 -depth 8 -type Grayscale",
                     kImageTypeGrey},
        UnderPicture{"BlackAndWhite", "under.tif", "-size 60x40 pattern:gray50 -type Bilevel -depth 1",
                     kImageTypeBitmap},
        UnderPicture{"Indexed", "under.gif",
                     "-size 60x40 xc:yellow -fill navy -draw 'rectangle 0,0 59,13' -fill green "
                     "-draw 'rectangle 0,26 59,39' -fill white -draw 'line 0,0 59,39' -fill magenta "
                     "-draw 'line 0,39 59,0' -type Palette",
                     kImageTypeIndexed}),
    [](const ::testing::TestParamInfo<UnderPicture>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace desktop_windows

}  // namespace desktop_documents_test
