// Every dialog of the Image menu that shows the picture changed while it is
// open (the adjustments, the effect gallery, the variations, the automatic
// fixes) leaves the steps undone before it to be redone when it closes
// without a change: a flip made and undone, the dialog opened from its menu
// item and closed by Cancel, by Esc, or by OK where its starting values
// change nothing; the picture, the journal and the Edit menu's Redo are as
// before, and Redo brings the flip back.
#include "tests/shell/app/image_view_fixture.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/ui/auto_fix_dialog.h"
#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/oracle.h"
#include "tests/support/patience.h"
#include "tests/support/test_scope.h"

namespace preview_redo_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
const QString kRedoItem = "&Redo\tCtrl+Y";
const QString kUndoItem = "&Undo\tCtrl+Z";

// The modal dialog on show (never the modeless palette window), or null.
PDialog* ShownModalDialog()
{
    if (auto* d = qobject_cast<PDialog*>(QApplication::activeModalWidget()); d && d->isVisible())
        return d;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PDialog*>(w); d && d->isVisible() && d->windowModality() != Qt::NonModal)
            return d;
    return nullptr;
}

struct Dialog {
    std::vector<QString> menu;
    QString item;
    bool okChangesNothing;  // the values it opens with leave the picture as it is
    // A change made in the dialog and taken back by its Cancel, where it has one.
    std::function<void(PDialog*)> changeThenCancel = nullptr;
};

class PreviewRedoTest : public ProgramFixture {
protected:
    bool Open(int width, int height, const std::string& format = "TIFF")
    {
        const std::string path = files.path() + "/redo." + format;
        if (!WritePicture(path, format, width, height))
            return false;
        doc_ = StartOnFile(path);
        app_ = App();
        image_ = doc_ ? doc_->Image() : nullptr;
        return RecordJournal(image_);
    }

    // Picks the menu item and, once the modal dialog it opens shows, runs
    // `close` on it; a dialog left open is escaped. False when the item is
    // missing or greyed, or no dialog showed.
    bool CloseDialogOf(const std::vector<QString>& menu, const QString& item, const std::function<void(PDialog*)>& close)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        if (!action || !action->isEnabled()) {
            ADD_FAILURE() << item.toStdString() << " is not offered";
            return false;
        }
        struct Driver {
            bool shown = false;
            bool done = false;
            std::function<void(PDialog*)> close;
        };
        auto driver = std::make_shared<Driver>();
        driver->close = close;
        auto turn = std::make_shared<std::function<void(int)>>();
        *turn = [driver, weak = std::weak_ptr<std::function<void(int)>>(turn)](int turnsLeft) {
            if (driver->done)
                return;
            PDialog* dialog = ShownModalDialog();
            if (!dialog) {
                if (auto again = weak.lock(); again && turnsLeft > 0)
                    QTimer::singleShot(10, TestScope(), [again, turnsLeft] { (*again)(turnsLeft - 1); });
                return;
            }
            driver->shown = true;
            driver->close(dialog);
            QTimer::singleShot(0, TestScope(), [left = QPointer<PDialog>(dialog)] {
                if (left && left->isVisible())
                    QTest::keyClick(left, Qt::Key_Escape);
            });
        };
        QTimer::singleShot(0, TestScope(), [turn] { (*turn)(kPatienceTurns); });
        // The item's command runs from the event loop, and the dialog opens
        // inside it.
        action->trigger();
        const bool closed = PumpUntil([&] { return driver->shown && !ShownModalDialog(); });
        driver->done = true;
        Pump();
        return driver->shown && closed;
    }

    bool Offered(const QString& item) const
    {
        QAction* a = ItemOf(MenuAt({"&Edit"}), item);
        return a && a->isEnabled();
    }

    void Command(std::uint32_t id)
    {
        EXPECT_TRUE(app_->router().Dispatch(id));
        Pump();
    }

    std::vector<std::pair<std::uint16_t, std::uint16_t>> JournalEntries() const
    {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
        for (const JournalEntry* e = image_->journal->First(); e; e = e->next)
            out.emplace_back(e->category, e->subOperation);
        return out;
    }

    // The picture as it shows: an indexed one's entries through its table.
    std::vector<Pixel> Shown() const
    {
        if (image_->imageType != kImageTypeIndexed)
            return ImagePixels(image_);
        const ImageBuffer& b = image_->buffers[0];
        std::vector<std::uint8_t> entries(std::size_t{b.width} * b.height);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(entries.data(), 0, 0, b.height, b.width, 1), kStatusOk);
        std::vector<Pixel> out;
        for (const std::uint8_t e : entries)
            out.push_back({image_->palette[e][0], image_->palette[e][1], image_->palette[e][2]});
        return out;
    }

    // With a piece floating, its pixels and place follow the picture's.
    std::vector<Pixel> State() const
    {
        std::vector<Pixel> out = Shown();
        const std::vector<Pixel> piece = PiecePixels(image_);
        out.insert(out.end(), piece.begin(), piece.end());
        return out;
    }

    void CloseEachKeepingRedo(const std::vector<Dialog>& dialogs, const QString& step = "Flip &Horizontally");

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
    ImageRecord* image_ = nullptr;
};

// A flip made and undone, then each dialog closed by Cancel, by Esc and, where
// its starting values change nothing, by OK: nothing changes and Redo brings
// the flip back.
void PreviewRedoTest::CloseEachKeepingRedo(const std::vector<Dialog>& dialogs, const QString& step)
{
    const bool floating = ImageHasFloating(image_);
    const std::vector<Pixel> original = State();
    struct Close {
        const char* what;
        bool ok;
        std::function<void(PDialog*)> close;
    };
    const Close closes[] = {
        {"Cancel", false, [](PDialog* d) { dialog_probe::Click(d, IDCANCEL); }},
        {"Esc", false, [](PDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }},
        {"OK", true, [](PDialog* d) { dialog_probe::Click(d, IDOK); }},
        {"a change taken back by Cancel", false, nullptr},
    };
    for (const Dialog& dialog : dialogs) {
        for (Close close : closes) {
            if (close.ok && !dialog.okChangesNothing)
                continue;
            if (!close.close) {
                if (!dialog.changeThenCancel)
                    continue;
                close.close = dialog.changeThenCancel;
            }
            SCOPED_TRACE(dialog.item.toStdString() + " closed by " + close.what);
            QAction* flip = ItemOf(MenuAt({"&Image"}), step);
            ASSERT_TRUE(flip && flip->isEnabled());
            flip->trigger();
            Pump();
            const std::vector<Pixel> flipped = State();
            ASSERT_NE(flipped, original);
            Command(kCmdUndo);
            ASSERT_EQ(State(), original);
            ASSERT_TRUE(Offered(kRedoItem));
            const auto journal = JournalEntries();

            ASSERT_TRUE(CloseDialogOf(dialog.menu, dialog.item, close.close));
            EXPECT_EQ(ShownModalDialog(), nullptr) << "the dialog closed";
            EXPECT_EQ(State(), original);
            EXPECT_EQ(JournalEntries(), journal) << "the journal is as it was";
            EXPECT_EQ(ImageHasFloating(image_), floating) << "a piece floats on as before";
            if (!floating) {
                EXPECT_FALSE(Offered(kUndoItem)) << "no step was made";
            }
            EXPECT_TRUE(Offered(kRedoItem)) << "Redo is still offered";
            Command(kCmdRedo);
            EXPECT_EQ(State(), flipped) << "Redo brings the flip back";
            Command(kCmdUndo);
            ASSERT_EQ(State(), original);
            // The next case starts afresh.
            ImgBufFreeNewerVersions(&image_->buffers[0]);
            if (!floating) {
                image_->journal->DeleteAll();
                ASSERT_TRUE(RecordJournal(image_));
            }
        }
    }
}

TEST_F(PreviewRedoTest, ADialogClosedWithoutAChangeLeavesTheUndoneStepToRedo)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(64, 48));
    const std::vector<QString> adjust{"&Image", "&Adjust"};
    const std::vector<QString> image{"&Image"};
    const std::vector<QString> rotate{"&Image", "&Rotate"};
    const std::vector<QString> mode{"&Image", "&Mode"};
    const std::vector<QString> effects{"Effe&cts"};
    CloseEachKeepingRedo({
        {adjust, "&Brightness and Contrast...", true},
        {adjust, "&Gamma...", false},
        {adjust, "&Posterize...", false},
        {adjust, "&Threshold...", false},
        {adjust, "Colour &Adjust...", true},
        {adjust, "C&olour Balance...", true},
        {adjust, "Colou&rize...", false},
        {adjust, "C&urves...", true},
        {adjust, "Curve Poi&nts...", true},
        {adjust, "&Levels...", true},
        {adjust, "&Histogram...", false},  // it has no OK
        {image, "&Effect Gallery...", true},
        {image, "&Variations...", true},  // it opens on the cell that keeps the picture as it is
        {image, "Automatic &Fixes...", false,
         [](PDialog* d) {
             dialog_probe::Click(d, kAutoFixRunButton);
             dialog_probe::Click(d, IDCANCEL);
         }},
        // The size dialogs open on the picture's own size and resolution.
        {rotate, "By &Angle...", false},
        {image, "Re&sample...", true},
        {image, "Ca&nvas Size...", true},
        {image, "Resol&ution...", true},
        {image, "&Print Size...", true},
        {mode, "&Indexed Colour...", false},
        {effects, "&Gaussian Blur...", false},
        {effects, "&Unsharp Mask...", false},
        {effects, "Em&boss...", false},
        {effects, "Matri&x 5 x 5...", false},
        {effects, "M&osaic...", false},
        {effects, "Add &Noise...", false},
        {effects, "&Quake...", false},
        {effects, "&ZigZag...", false},
    });
}

TEST_F(PreviewRedoTest, APaletteDialogClosedWithoutAChangeLeavesTheUndoneStepToRedo)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(64, 48, "GIF"));
    ASSERT_EQ(image_->imageType, kImageTypeIndexed);
    const std::vector<QString> palette{"&Image", "Pa&lette"};
    CloseEachKeepingRedo({
        {palette, "&Adjust...", true},
        {palette, "&Edit...", true},
        {palette, "&Blend...", false},
        {palette, "Edit &Colours...", true},
    });
}

// The commands that put a floating piece down before they act on the picture
// as shown take the put-down back when they change nothing: the step undone
// before them stays to redo.
TEST_F(PreviewRedoTest, ADialogThatWouldPutAFloatingPieceDownKeepsTheUndoneStepToRedo)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(64, 48));
    Command(32788);  // Select All
    QAction* flip = ItemOf(MenuAt({"&Image"}), "Flip &Horizontally");
    ASSERT_TRUE(flip && flip->isEnabled());
    flip->trigger();
    Pump();
    ASSERT_TRUE(ImageHasFloating(image_)) << "the flip lifted the selection";
    const std::vector<QString> image{"&Image"};
    const std::vector<QString> mode{"&Image", "&Mode"};
    CloseEachKeepingRedo(
        {
            {image, "Ca&nvas Size...", true},
            {image, "&Effect Gallery...", true},
            {image, "&Variations...", true},
            {mode, "&Indexed Colour...", false},
        },
        "Flip Vert&ically");
}

}  // namespace
}  // namespace image_view_program

}  // namespace preview_redo_test
