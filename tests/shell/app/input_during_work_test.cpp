// What the user types, drops or hands over while a command works: nothing
// of it starts inside the work, and nothing of it is lost. It acts once the
// work has ended, in the order it came; a box about it shows after the work.
// Each work is made to look at its input at a known moment (the first step
// of its run, or the answered dialog's loop before it returns), so that no
// picture needs to be large and no machine fast or slow.

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qt/message_loop.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/fake_sinks.h"
#include "tests/support/oracle.h"
#include "tools/ui/selection_options.h"

namespace input_during_work_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;

constexpr int kW = 40, kH = 30;
constexpr std::uint32_t kCmdBorder = 32792;
constexpr std::uint32_t kCmdGaussianBlur = 32817;
constexpr std::uint32_t kCmdToCmyk = 32912;
constexpr std::uint32_t kCmdFlipVertically = 32838;
constexpr std::uint32_t kCmdSave = 57603;
constexpr int kBlurRadius = 1171;
const Rgb8 kDark{20, 40, 60};

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class InputDuringWorkTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        // A modal window up for seconds is one no script answers: it is
        // named and closed, so that a test fails instead of hanging.
        watchdog_.setInterval(500);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal == lastModal_ && ++modalTurns_ >= 8) {
                ADD_FAILURE() << "a dialog left open: " << modal->windowTitle().toStdString();
                modal->close();
            }
            if (modal != lastModal_)
                modalTurns_ = 0;
            lastModal_ = modal;
        });
        watchdog_.start();
    }
    void TearDown() override
    {
        watchdog_.stop();
        LeaveNothingBehind(App());
        ProgramFixture::TearDown();
    }

    // Starts the program on a dark RGB picture; its document, or null.
    HVImageMFCDoc* OpenDark(const std::function<Rgb8(int, int)>& pixel = [](int, int) { return kDark; })
    {
        path_ = files.path() + "/picture.tif";
        if (!WritePicture(path_, "TIFF", kW, kH, pixel))
            return nullptr;
        return StartOnFile(path_);
    }

    // File > Save, its options answered as they come.
    void Save()
    {
        (void)RunAnswering("TIFF Options", [](PDialog* d) { Click(d, static_cast<int>(IDOK)); },
                           [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSave)); });
    }

    // Runs the command, whose dialog the script answers.
    bool Answering(std::uint32_t command, const std::string& caption, const std::function<void(PDialog*)>& script)
    {
        return RunAnswering(caption, script, [&] { EXPECT_TRUE(App()->router().Dispatch(command)); });
    }

    std::string path_;
    QTimer watchdog_;
    QWidget* lastModal_ = nullptr;
    int modalTurns_ = 0;
};

// A dialog answered by OK lets go of the keyboard before its work runs: a
// key typed at it just after the work, before the program is back in its
// loop, is not the dialog's and is not lost. Delete typed just after Border's
// OK clears the band once Border has ended.
TEST_F(InputDuringWorkTest, DeleteTypedJustAfterBordersOkClearsTheBand)
{
    HVImageMFCDoc* doc = OpenDark();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    SelectRectangleWithTool(doc, QPoint(10, 10), QPoint(30, 20));
    ASSERT_TRUE(Answering(kCmdBorder, "Border", [&](PDialog* d) {
        const QPointer<PDialog> dialog(d);
        Click(d, static_cast<int>(IDOK));
        if (dialog)
            QTest::keyClick(dialog, Qt::Key_Delete);
    }));
    EXPECT_EQ(ImagePixels(doc->Image()), before) << "Border changes the selection only; Delete waits for its end";
    const auto at = [&](int x, int y) { return ImagePixels(doc->Image())[static_cast<std::size_t>(y) * kW + x]; };
    ASSERT_TRUE(PumpUntil([&] { return at(20, 10) == Pixel{255, 255, 255}; }))
        << "Delete cleared the band once Border had ended";
    EXPECT_EQ(at(20, 15), (Pixel{kDark.r, kDark.g, kDark.b})) << "inside the band stays";
    EXPECT_EQ(at(2, 2), (Pixel{kDark.r, kDark.g, kDark.b})) << "outside the band stays";
    EXPECT_EQ(HeldInputCount(), 0);
}

// The blur's Ctrl+Z on a picture that the blur changes: the picture comes out
// blurred from the command, and then back as it was.
TEST_F(InputDuringWorkTest, CtrlZTypedDuringABlurUndoesItOnceItHasEnded)
{
    path_ = files.path() + "/squares.tif";
    ASSERT_TRUE(WritePicture(path_, "TIFF", kW, kH, [](int x, int y) {
        return ((x / 4 + y / 4) & 1) ? Rgb8{250, 240, 230} : Rgb8{10, 20, 30};
    }) || !HaveImageMagick());
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = StartOnFile(path_);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    for (const bool duringWork : {true, false}) {
        SCOPED_TRACE(duringWork ? "during the blur" : "just after its OK");
        bool typedInside = false;
        ASSERT_TRUE(Answering(kCmdGaussianBlur, "Gaussian Blur", [&](PDialog* d) {
            const QPointer<PDialog> dialog(d);
            Type(d, kBlurRadius, "30");
            if (duringWork)
                QTimer::singleShot(0, TestScope(), [&, dialog] {
                    typedInside = PumpScopeOpen();
                    if (dialog)
                        QTest::keyClick(dialog, Qt::Key_Z, Qt::ControlModifier);
                });
            Click(d, static_cast<int>(IDOK));
            if (!duringWork && dialog)
                QTest::keyClick(dialog, Qt::Key_Z, Qt::ControlModifier);
        }));
        if (duringWork) {
            EXPECT_TRUE(typedInside) << "the key came inside the blur";
        }
        EXPECT_NE(ImagePixels(doc->Image()), before) << "the blur ran whole: the key did not act inside it";
        ASSERT_TRUE(PumpUntil([&] { return ImagePixels(doc->Image()) == before; }))
            << "Ctrl+Z undid the blur once it had ended";
        EXPECT_EQ(HeldInputCount(), 0);
    }
}

// A second start of the program naming a file that is not there, while a
// blur or a save runs: the work ends whole, the message about the file comes
// after it (never inside it, where no box could be answered), and the program
// lives on and saves.
TEST_F(InputDuringWorkTest, AMissingFileHandedOverDuringTheWorkIsToldAfterIt)
{
    // Rows that differ, so that each flip changes what a save writes.
    HVImageMFCDoc* doc = OpenDark([](int, int y) { return Rgb8{static_cast<std::uint8_t>(8 * y), 90, 30}; });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::string missing = files.path() + "/nosuch.jpg";
    for (const bool duringSave : {false, true}) {
        SCOPED_TRACE(duringSave ? "during a save" : "during a blur");
        messages.shown.clear();
        bool handedOver = false;
        std::size_t toldInside = 99;
        // The second start comes at the work's first look at its input.
        QTimer start;
        start.setInterval(0);
        QObject::connect(&start, &QTimer::timeout, [&] {
            if (handedOver || !PumpScopeOpen())
                return;
            handedOver = StartSecondCopy({missing});
            toldInside = messages.shown.size();
        });
        // The picture changes, so that the save has something to write.
        ASSERT_TRUE(App()->router().Dispatch(kCmdFlipVertically));
        Pump();
        const std::string saved = FileBytes(path_);
        start.start();
        if (duringSave) {
            Save();
        } else {
            ASSERT_TRUE(Answering(kCmdGaussianBlur, "Gaussian Blur", [&](PDialog* d) {
                Type(d, kBlurRadius, "8");
                Click(d, static_cast<int>(IDOK));
            }));
        }
        start.stop();
        EXPECT_TRUE(handedOver) << "the second start came inside the work";
        EXPECT_EQ(toldInside, 0u) << "no box inside the work";
        ASSERT_TRUE(PumpUntil([&] { return !messages.shown.empty(); })) << "the missing file is told after the work";
        Pump();
        EXPECT_EQ(messages.shown.size(), 1u) << "once";
        EXPECT_EQ(Documents().size(), 1u);
        if (duringSave) {
            EXPECT_TRUE(FileBytes(path_) != saved) << "the save ended whole";
        }
        // The program lives on: it saves what it holds.
        messages.shown.clear();
        const std::string before = FileBytes(path_);
        ASSERT_TRUE(App()->router().Dispatch(kCmdFlipVertically));
        Save();
        Pump();
        EXPECT_TRUE(messages.shown.empty()) << (messages.shown.empty() ? "" : messages.shown[0].text);
        EXPECT_TRUE(FileBytes(path_) != before) << "saved";
    }
}

// A file dropped on the main window while a conversion runs opens once the
// conversion has ended, and the conversion is whole.
TEST_F(InputDuringWorkTest, AFileDroppedDuringAConversionOpensAfterIt)
{
    HVImageMFCDoc* doc = OpenDark();
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    const std::string other = files.path() + "/other.tif";
    ASSERT_TRUE(WritePicture(other, "TIFF", 8, 8));
    QWidget* view = PWindow::FromHwnd(ViewOf(doc)->hwnd());
    QWidget* main = view ? view->window() : nullptr;
    ASSERT_NE(main, nullptr);
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
    bool inside = false;
    std::size_t openInside = 0;
    QTimer::singleShot(0, TestScope(), [&] {
        inside = PumpScopeOpen();
        QDragEnterEvent drag(QPoint(20, 20), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&drag);
        qApp->notify(main, &drag);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &dropped, Qt::NoButton, Qt::NoModifier);
        QSpontaneKeyEvent::setSpontaneous(&drop);
        qApp->notify(main, &drop);
        openInside = Documents().size();
    });
    ASSERT_TRUE(App()->router().Dispatch(kCmdToCmyk));
    EXPECT_TRUE(inside) << "the drop came inside the conversion";
    EXPECT_EQ(openInside, 1u) << "nothing opened inside it";
    EXPECT_EQ(doc->Image()->imageType, kImageTypeCmyk) << "the conversion is whole";
    ASSERT_TRUE(PumpUntil([] { return Documents().size() == 2; })) << "the dropped file opened after it";
    EXPECT_EQ(Documents()[0], doc);
}

// RGB to CMYK shows its progress to its end: after the pixels, the selections
// saved in the picture's channels are copied, and the bar moves on through
// that copy instead of standing full while it runs.
TEST_F(InputDuringWorkTest, RgbToCmykShowsItsProgressToItsEnd)
{
    HVImageMFCDoc* doc = OpenDark([](int x, int y) { return Rgb8{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7}; });
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(doc, nullptr);
    FakeProgressSink progress;
    ASSERT_TRUE(App()->router().Dispatch(kCmdToCmyk));
    ASSERT_EQ(doc->Image()->imageType, kImageTypeCmyk);
    std::vector<int> steps;
    for (const FakeProgressSink::Event& e : progress.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            steps.push_back(e.percent);
    ASSERT_FALSE(steps.empty());
    EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end())) << "the bar never goes back";
    const auto full = std::count(steps.begin(), steps.end(), 100);
    EXPECT_LE(full, 2) << "the bar stood full for " << full << " of " << steps.size() << " steps";
}

}  // namespace
}  // namespace image_view_program
}  // namespace input_during_work_test
