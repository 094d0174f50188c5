// The history as a user meets it: a command that ends with the picture as
// it was (cancelled, refused, taken back, or working on a copy such as Save
// Selection As) leaves Undo and Redo exactly as they were and makes no step.
// Each case makes a step, undoes it, runs the command from its menu item
// with the Redo item offered, and then Redo must bring that step back.
#include "tests/shell/app/image_view_fixture.h"

#include <QAbstractSlider>
#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include "core/progress.h"
#include "document/floating_piece.h"
#include "document/undo_chain.h"
#include "operations/ui/floating_options_dialog.h"
#include "operations/ui/size_dialogs.h"
#include "formats/format_codes.h"
#include "formats/ports.h"
#include "formats/save_dialog.h"
#include "platform/qt/pdialog.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/fake_sinks.h"
#include "tests/support/oracle.h"

namespace history_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdSelectAll = 32788;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdSaveSelectionAs = 33121;
constexpr std::uint32_t kCmdClear = 57632;
constexpr std::uint32_t kCmdCut = 57635;
constexpr std::uint32_t kCmdCopy = 57634;
constexpr std::uint32_t kCmdFeather = 32791;
constexpr std::uint32_t kCmdTrimSelection = 32916;
constexpr std::uint32_t kCmdToCmyk = 32912;
constexpr std::uint32_t kCmdGaussianBlur = 32817;
constexpr std::uint32_t kCmdRotateByAngle = 32839;
const QString kRedoItem = "&Redo\tCtrl+Y";
const QString kUndoItem = "&Undo\tCtrl+Z";

constexpr int kW = 40, kH = 30;

class HistoryTest : public ProgramFixture {
protected:
    // A picture whose left and right halves differ, so that a flip shows.
    bool Open(const std::function<Rgb8(int, int)>& pixel = {})
    {
        const std::string path = files.path() + "/history.tif";
        if (!(pixel ? WritePicture(path, "TIFF", kW, kH, pixel) : WritePicture(path, "TIFF", kW, kH)))
            return false;
        if (!Start({path}).InitInstance())
            return false;
        app_ = App();
        // The file named on the command line opens from the event loop.
        if (!PumpUntil([] { return Documents().size() == 1; }))
            return false;
        doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        image_ = doc_ ? doc_->Image() : nullptr;
        return image_ != nullptr;
    }

    bool Offered(const QString& item) const
    {
        QAction* a = ItemOf(MenuAt({"&Edit"}), item);
        return a && a->isEnabled();
    }

    void Command(std::uint32_t id)
    {
        EXPECT_TRUE(app_->router().Dispatch(id)) << id;
        Pump();
    }

    // The picture and any piece floating over it.
    std::vector<Pixel> State() const
    {
        std::vector<Pixel> out = ImagePixels(image_);
        const std::vector<Pixel> piece = PiecePixels(image_);
        out.insert(out.end(), piece.begin(), piece.end());
        return out;
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
    ImageRecord* image_ = nullptr;
};

// The Save dialog answered by the test, which notes what the Edit menu
// offered while it showed.
struct SaveScript {
    bool accept = false;
    std::string path;
    int runs = 0;
    bool redoWhileOpen = false;
};

class SaveDialogScope {
public:
    SaveDialogScope(SaveScript& script, const ImageRecord* image) : wired_(Formats().runSaveDialog.Get())
    {
        Formats().runSaveDialog = [&script, image](const SaveDialogRequest& request, SaveDialogAnswer* answer) {
            ++script.runs;
            script.redoWhileOpen = UndoCanRedo(image) != 0;
            answer->accepted = script.accept;
            answer->path = script.path;
            for (std::size_t i = 0; i < request.types.size(); ++i)
                if (request.types[i].code == kFormatBmp)
                    answer->typeRow = i;
        };
    }
    ~SaveDialogScope() { Formats().runSaveDialog = wired_; }
    SaveDialogScope(const SaveDialogScope&) = delete;
    SaveDialogScope& operator=(const SaveDialogScope&) = delete;

private:
    std::function<void(const SaveDialogRequest&, SaveDialogAnswer*)> wired_;
};

std::vector<Pixel> FilePixels(const std::string& path)
{
    QImage read(QString::fromStdString(path));
    std::vector<Pixel> out;
    if (read.isNull())
        return out;
    read = read.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < read.height(); ++y)
        for (int x = 0; x < read.width(); ++x) {
            const QRgb p = read.pixel(x, y);
            out.push_back({static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                           static_cast<std::uint8_t>(qBlue(p))});
        }
    return out;
}

std::vector<Pixel> Mirrored(const std::vector<Pixel>& pixels, int width, int height)
{
    std::vector<Pixel> out(pixels.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[std::size_t(y) * width + x] = pixels[std::size_t(y) * width + (width - 1 - x)];
    return out;
}

// Select All, Flip Horizontally, Undo; Save Selection As, cancelled and then
// saved, crops a copy and leaves the flip to redo (offered while the Save
// dialog shows too); the file holds the selection as it was, and after Redo
// the same command saves the mirror.
TEST_F(HistoryTest, SaveSelectionAsKeepsTheStepUndoneBeforeIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open());
    const std::vector<Pixel> original = ImagePixels(image_);
    Command(kCmdSelectAll);
    const std::vector<Pixel> selected = State();
    Command(kCmdFlipHorizontally);
    const std::vector<Pixel> flipped = State();
    ASSERT_NE(flipped, selected);
    Command(kCmdUndo);
    const std::vector<Pixel> undone = State();
    const TmmHandle version = image_->buffers[0].storeHandle;
    ASSERT_EQ(ImagePixels(image_), original);
    ASSERT_TRUE(Offered(kRedoItem));

    const std::string saved = files.path() + "/selection.bmp";
    struct Case {
        const char* what;
        bool accept;
    };
    for (const Case c : {Case{"cancelled", false}, Case{"saved", true}}) {
        SCOPED_TRACE(c.what);
        SaveScript script{c.accept, saved};
        {
            SaveDialogScope scope(script, image_);
            Command(kCmdSaveSelectionAs);
        }
        EXPECT_EQ(script.runs, 1);
        EXPECT_TRUE(script.redoWhileOpen) << "Redo is offered while the Save dialog shows";
        EXPECT_EQ(State(), undone);
        EXPECT_EQ(image_->width, kW);
        EXPECT_EQ(image_->buffers[0].storeHandle, version) << "no step was made";
        EXPECT_TRUE(Offered(kRedoItem));
    }
    EXPECT_EQ(FilePixels(saved), original) << "the file holds the selection as it was";

    Command(kCmdRedo);
    EXPECT_EQ(State(), flipped) << "Redo brings the flip back";
    const std::string mirror = files.path() + "/mirror.bmp";
    SaveScript script{true, mirror};
    {
        SaveDialogScope scope(script, image_);
        Command(kCmdSaveSelectionAs);
    }
    EXPECT_EQ(FilePixels(mirror), Mirrored(original, kW, kH)) << "the saved file is the mirror";
    EXPECT_EQ(State(), flipped);
    EXPECT_TRUE(Offered(kUndoItem)) << "the flip is still there to undo";
}

// A long command cancelled while it works (as Esc cancels it) gives back
// the picture and the whole history: the step undone before it is redone.
TEST_F(HistoryTest, ALongCommandCancelledWhileItWorksKeepsTheStepToRedo)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open());
    struct Case {
        const char* what;
        std::function<void(FakeProgressSink&)> run;
    };
    const Case cases[] = {
        {"RGB to CMYK",
         [&](FakeProgressSink& progress) {
             progress.cancelAfterTests(0);
             Command(kCmdToCmyk);
         }},
        {"Gaussian Blur",
         [&](FakeProgressSink& progress) {
             // The dialog's OK starts the blur, which the user cancels at its
             // first look at the progress.
             EXPECT_TRUE(dialog_probe::RunAnswering(
                 "Gaussian Blur",
                 [&](PDialog* d) {
                     dialog_probe::Type(d, 1171, "5");
                     progress.cancelAfterTests(0);
                     dialog_probe::Click(d, IDOK);
                 },
                 [&] { Command(kCmdGaussianBlur); }));
         }},
        {"Rotate by 7 degrees",
         [&](FakeProgressSink& progress) {
             EXPECT_TRUE(dialog_probe::RunAnswering(
                 "Rotate",
                 [&](PDialog* d) {
                     dialog_probe::Type(d, kRotateAngle, "7");
                     progress.cancelAfterTests(0);
                     dialog_probe::Click(d, IDOK);
                 },
                 [&] { Command(kCmdRotateByAngle); }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Pixel> original = State();
        Command(kCmdFlipHorizontally);
        const std::vector<Pixel> flipped = State();
        ASSERT_NE(flipped, original);
        Command(kCmdUndo);
        ASSERT_TRUE(Offered(kRedoItem));
        {
            FakeProgressSink progress;
            c.run(progress);
            EXPECT_GT(progress.count(FakeProgressSink::Kind::kCancelTest), 0) << "the work looked for a cancel";
        }
        // The cancelled work ended: the next work is not cancelled too.
        EXPECT_FALSE(ProgressIsCancelled());
        EXPECT_EQ(ProgressDepth(), 0);
        EXPECT_EQ(image_->imageType, kImageTypeRgb);
        EXPECT_EQ(State(), original) << "the picture is as it was";
        EXPECT_FALSE(Offered(kUndoItem)) << "no step was made";
        ASSERT_TRUE(Offered(kRedoItem)) << "Redo is still offered";
        Command(kCmdRedo);
        EXPECT_EQ(State(), flipped) << "Redo brings the flip back";
        Command(kCmdUndo);
        ASSERT_EQ(State(), original);
    }
}

// Trim Selection that leaves no pixel selected ends the selection, as
// Subtract to nothing does: Cut, Copy, Delete and Feather are no longer
// offered, and Delete cannot make an empty step.
TEST_F(HistoryTest, TrimSelectionToNothingEndsTheSelection)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // Plain where it is selected: trimming by the edge's colours leaves nothing.
    ASSERT_TRUE(Open([](int x, int y) {
        return x >= 2 && x < 18 && y >= 1 && y < 14 ? Rgb8{200, 40, 40} : PatternPixel(x, y);
    }));
    SelectRectangleWithTool(doc_, QPoint(4, 3), QPoint(15, 11));
    ASSERT_TRUE(doc_->HasSelection());
    const TmmHandle selected = image_->buffers[0].storeHandle;
    Command(kCmdTrimSelection);
    EXPECT_FALSE(doc_->HasSelection()) << "nothing is selected";
    for (const std::uint32_t id : {kCmdCut, kCmdCopy, kCmdClear, kCmdFeather}) {
        CmdUI ui(id);
        app_->router().DoUpdate(ui, true);
        EXPECT_FALSE(ui.enabled()) << id;
    }
    // One Undo takes the trim back with the selection it had.
    ASSERT_TRUE(Offered(kUndoItem));
    Command(kCmdUndo);
    EXPECT_TRUE(doc_->HasSelection());
    EXPECT_EQ(image_->buffers[0].storeHandle, selected) << "the trim was one step";
}

// A clone stroke refused for want of a source (the program says so) makes
// no step: Undo is not offered, and the step undone before is redone.
TEST_F(HistoryTest, ARefusedCloneStrokeMakesNoStep)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open());
    const std::vector<Pixel> original = State();
    Command(kCmdFlipHorizontally);
    const std::vector<Pixel> flipped = State();
    Command(kCmdUndo);
    ASSERT_TRUE(Offered(kRedoItem));
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    constexpr std::uint32_t kCmdCloneTool = 33012;
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdCloneTool)), 1);
    Pump();
    const std::size_t shown = messages.shown.size();
    const Hwnd h = ViewOf(doc_)->hwnd();
    Mouse(h, MsgKind::LButtonDown, Point16{10, 10}, MK_LBUTTON);
    Mouse(h, MsgKind::MouseMove, Point16{20, 14}, MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, Point16{20, 14}, 0);
    Pump();
    EXPECT_GT(messages.shown.size(), shown) << "the refusal is said";
    EXPECT_EQ(State(), original);
    EXPECT_FALSE(Offered(kUndoItem)) << "no empty step";
    ASSERT_TRUE(Offered(kRedoItem));
    Command(kCmdRedo);
    EXPECT_EQ(State(), flipped);
}

// Undo and Redo give a floating piece back with the paste controls it had:
// a piece pasted, moved and set to half opacity, then a second paste set
// to whole opacity and undone: the first piece shows, and is saved, at half.
TEST_F(HistoryTest, UndoGivesAPieceBackWithItsOwnPasteControls)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open());
    const std::vector<Pixel> original = ImagePixels(image_);
    constexpr std::uint32_t kCmdPaste = 57637, kCmdPasteControls = 32787;
    const QPoint from(4, 3), to(15, 11), moveBy(14, 9);
    SelectRectangleWithTool(doc_, from, to);
    Command(kCmdCopy);
    Command(kCmdPaste);
    ASSERT_TRUE(ImageHasFloating(image_));
    // The piece dragged away from where it was copied.
    QWidget* w = PWindow::FromHwnd(ViewOf(doc_)->hwnd());
    ASSERT_NE(w, nullptr);
    const QPoint grip = (from + to) / 2;
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(w, grip + moveBy / 2);
    QTest::mouseMove(w, grip + moveBy);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, grip + moveBy);
    Pump();
    const QPoint at(image_->buffers[1].x, image_->buffers[1].y);
    ASSERT_EQ(at, from + moveBy) << "the piece was moved";
    const auto setOpacity = [&](int opacity) {
        EXPECT_TRUE(dialog_probe::RunAnswering(
            "Paste Controls",
            [opacity](PDialog* d) {
                auto* slider = dialog_probe::Control<QAbstractSlider>(d, kPasteOpacitySlider);
                ASSERT_NE(slider, nullptr);
                slider->setFocus();
                while (slider->value() > opacity)
                    QTest::keyClick(slider, Qt::Key_Left);
                while (slider->value() < opacity)
                    QTest::keyClick(slider, Qt::Key_Right);
                dialog_probe::Click(d, IDOK);
            },
            [&] { Command(kCmdPasteControls); }));
        EXPECT_EQ(FloatingOptionsOf(image_).opacity, opacity);
    };
    setOpacity(50);
    const std::vector<Pixel> firstPiece = PiecePixels(image_);
    Command(kCmdPaste);
    setOpacity(100);
    Command(kCmdUndo);
    ASSERT_TRUE(ImageHasFloating(image_));
    EXPECT_EQ(PiecePixels(image_), firstPiece) << "the first piece floats where it was";
    EXPECT_EQ(FloatingOptionsOf(image_).opacity, 50) << "with its own opacity";
    Command(kCmdRedo);
    EXPECT_EQ(FloatingOptionsOf(image_).opacity, 100) << "Redo gives the second piece back with its own";
    Command(kCmdUndo);

    // Saved with the piece floating: the file holds it at half opacity.
    const std::string path = files.path() + "/pieces.bmp";
    SaveScript script{true, path};
    {
        SaveDialogScope scope(script, image_);
        Command(ID_FILE_SAVE_AS);
    }
    const std::vector<Pixel> file = FilePixels(path);
    ASSERT_EQ(file.size(), original.size());
    for (int y = from.y(); y <= to.y(); ++y)
        for (int x = from.x(); x <= to.x(); ++x) {
            const Pixel& under = original[std::size_t(y + moveBy.y()) * kW + x + moveBy.x()];
            const Pixel& piece = original[std::size_t(y) * kW + x];
            Pixel want{};
            for (int k = 0; k < 3; ++k)
                want[k] = static_cast<std::uint8_t>((under[k] * 50 + piece[k] * 50 + 50) / 100);
            ASSERT_EQ(file[std::size_t(y + moveBy.y()) * kW + x + moveBy.x()], want) << x << ',' << y;
        }
}

}  // namespace
}  // namespace image_view_program
}  // namespace history_test
