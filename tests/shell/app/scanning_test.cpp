// Scanning in the running program, through the system's scanner library and
// its test device: File > Acquire shows the source's dialog, Scan makes a new
// document of the device's picture (scanimage, run on the same settings, is
// the oracle), Cancel closes the source, and Select Scanner Source chooses
// the device that Acquire opens.

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/twain_control.h"
#include "platform/cursors.h"
#include "platform/qt/scanner_dialogs.h"
#include "platform/strings.h"
#include "tests/support/temp_folder.h"
#include "shell/image_document.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/pnm_file.h"
#include "tests/support/sane_test_device.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace scanning_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr const char* kAcquireItem = "Ac&quire...";
constexpr const char* kSelectItem = "Select Scanne&r Source...";

const auto* const kSaneDevice = ::testing::AddGlobalTestEnvironment(new SaneTestDevice);

class ScanningProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        if (!SaneTestDevice::Ready())
            VISTRL_ORACLE_MISSING("the scanner library's test device or scanimage");
        ProgramFixture::SetUp();
    }

    // The test device's settings: its mode, depth and picture, on a small area
    // read in pieces of 1000 bytes so that rows arrive split across reads.
    void Configure(const std::string& mode, int depth, const std::string& picture, bool threePass = false,
                   bool handHeld = false)
    {
        SaneTestDevice::Configure("number_of_devices 2\nmode " + mode + "\ndepth " + std::to_string(depth) +
                                  "\nthree-pass " + (threePass ? "true" : "false") +
                                  "\nhand-scanner " + (handHeld ? "true" : "false") +
                                  "\nresolution 50\ntest-picture \"" + picture +
                                  "\"\nread-limit true\nread-limit-size 1000\n"
                                  "tl_x 0.0\ntl_y 0.0\nbr_x 40.0\nbr_y 30.0\n");
    }

    // What scanimage makes of the device's picture in the mode.
    Pnm Oracle(const std::string& device, const std::string& mode)
    {
        const std::string out = SaneTestDevice::Folder() + "/oracle.pnm";
        const std::string command = "scanimage -d " + device + " --mode " + mode + " --format=pnm > '" + out +
                                    "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
        return ReadPnm(out);
    }

    void StartProgram()
    {
        CVstlApp& app = Start({});
        ASSERT_TRUE(app.InitInstance());
        Pump();
    }

    static QDialog* SourceDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == kScannerSourceDialogName && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    }

    static bool ItemEnabled(const char* text)
    {
        QAction* item = ItemOf(MenuAt({"&File"}), text);
        return item && item->isEnabled();
    }

    // Acquire from the menu; the source's dialog, or null.
    QDialog* Acquire()
    {
        QAction* item = ItemOf(MenuAt({"&File"}), kAcquireItem);
        EXPECT_NE(item, nullptr);
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        Pump();
        return SourceDialog();
    }

    // Clicks a button of the source's dialog and lets the program take what follows.
    void Press(QDialog* dialog, const char* button, std::size_t documents)
    {
        auto* b = dialog->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        QTest::mouseClick(b, Qt::LeftButton);
        // The scan runs at the device's pace: under a loaded machine or a
        // window manager it takes well over the two seconds a count of turns
        // gave it.
        QElapsedTimer waited;
        waited.start();
        while (Documents().size() < documents && waited.elapsed() < kPatienceMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            Pump();
        }
        Pump();
    }

    static ImageRecord* ImageOf(Document* document)
    {
        auto* doc = dynamic_cast<HVImageMFCDoc*>(document);
        return doc ? doc->Image() : nullptr;
    }

};

struct AcquireCase {
    const char* name;
    const char* mode;  // as the device's settings have it
    int depth;
    const char* picture;
    const char* chosenMode;  // chosen in the dialog
    std::int16_t type;
    bool threePass = false;  // red, green and blue come in frames of their own
    bool handHeld = false;   // the scan's length is not known until it ends
};

class AcquireProgramTest : public ScanningProgramTest, public ::testing::WithParamInterface<AcquireCase> {};

TEST_P(AcquireProgramTest, MakesADocumentOfTheDevicesPicture)
{
    const AcquireCase& c = GetParam();
    Configure(c.mode, c.depth, c.picture, c.threePass, c.handHeld);
    const Pnm expected = Oracle("test:0", c.chosenMode);
    ASSERT_GT(expected.w, 0);
    StartProgram();
    ASSERT_TRUE(ItemEnabled(kAcquireItem));
    ASSERT_TRUE(ItemEnabled(kSelectItem));

    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "test:0");
    EXPECT_FALSE(ItemEnabled(kAcquireItem)) << "no second acquisition while the source is up";
    EXPECT_FALSE(ItemEnabled(kSelectItem));
    auto* mode = dialog->findChild<QComboBox*>("mode");
    auto* resolution = dialog->findChild<QComboBox*>("resolution");
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->currentText().toStdString(), "50 dpi");
    const int wanted = mode->findText(c.chosenMode);
    ASSERT_GE(wanted, 0);
    mode->setCurrentIndex(wanted);

    Press(dialog, "scan", 1);
    ASSERT_EQ(Documents().size(), 1u);
    ImageRecord* image = ImageOf(Documents()[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageType, c.type);
    EXPECT_EQ(image->resolutionX, 50);
    const ImageBuffer& b = image->buffers[0];
    ASSERT_EQ(b.width, expected.w);
    ASSERT_EQ(b.height, expected.h);
    int bad = 0;
    if (c.type == kImageTypeRgb) {
        const std::vector<Pixel> pixels = ImagePixels(image);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const Pixel want{expected.data[3 * i], expected.data[3 * i + 1], expected.data[3 * i + 2]};
            if (pixels[i] != want && bad++ == 0)
                ADD_FAILURE() << "first wrong pixel at " << i % b.width << "," << i / b.width;
        }
    } else {
        std::vector<std::uint8_t> got(std::size_t{b.width} * b.height);
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(TmmReadRect8(got.data(), 0, 0, b.height, b.width, 1), kStatusOk);
        const std::size_t pbmRow = (std::size_t{b.width} + 7) / 8;
        for (std::size_t y = 0; y < b.height; ++y)
            for (std::size_t x = 0; x < b.width; ++x) {
                // Our bitmaps keep 255 for white; the PBM's set bit is black.
                const bool black = expected.kind == '4' && ((expected.data[y * pbmRow + x / 8] >> (7 - x % 8)) & 1);
                const std::uint8_t want =
                    expected.kind == '4' ? static_cast<std::uint8_t>(black ? 0 : 255) : expected.data[y * b.width + x];
                if (got[y * b.width + x] != want && bad++ == 0)
                    ADD_FAILURE() << "first wrong pixel at " << x << "," << y;
            }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(messages.shown.empty());

    // The source stays up for another scan until its Cancel closes it.
    dialog = SourceDialog();
    ASSERT_NE(dialog, nullptr);
    Press(dialog, "cancel", 1);
    EXPECT_EQ(SourceDialog(), nullptr);
    EXPECT_FALSE(TwainIsManagerOpen());
    EXPECT_TRUE(ItemEnabled(kAcquireItem));
    EXPECT_EQ(Documents().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Modes, AcquireProgramTest,
                         ::testing::Values(AcquireCase{"colour", "Gray", 8, "Color pattern", "Color", kImageTypeRgb},
                                           AcquireCase{"grey", "Gray", 8, "Grid", "Gray", kImageTypeGrey},
                                           AcquireCase{"lineart", "Gray", 1, "Grid", "Gray", kImageTypeBitmap},
                                           AcquireCase{"threepass", "Color", 8, "Color pattern", "Color", kImageTypeRgb,
                                                       true},
                                           // 16 bits a sample come in at 8; a hand-held scan
                                           // comes in at the length it had.
                                           AcquireCase{"colour16", "Color", 16, "Color pattern", "Color", kImageTypeRgb},
                                           AcquireCase{"grey16", "Gray", 16, "Grid", "Gray", kImageTypeGrey},
                                           AcquireCase{"handheld", "Gray", 8, "Grid", "Gray", kImageTypeGrey, false,
                                                       true},
                                           AcquireCase{"handheld16", "Color", 16, "Color pattern", "Color",
                                                       kImageTypeRgb, false, true}),
                         [](const ::testing::TestParamInfo<AcquireCase>& info) { return std::string(info.param.name); });

// The scanner's dialog by the keyboard: it opens with the focus in its
// first list, Mode, and shows it there from the start; each label's letter
// leads into its list (Alt+R Resolution, Alt+M Mode) and Alt+S scans.
TEST_F(ScanningProgramTest, TheScannersDialogShowsItsFocusAsItOpensAndItsLettersReachEachControl)
{
    Configure("Gray", 8, "Grid");
    StartProgram();
    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    auto* mode = dialog->findChild<QComboBox*>("mode");
    auto* resolution = dialog->findChild<QComboBox*>("resolution");
    auto* cancel = dialog->findChild<QPushButton*>("cancel");
    auto* scan = dialog->findChild<QPushButton*>("scan");
    ASSERT_TRUE(mode && resolution && cancel && scan);
    ASSERT_TRUE(QTest::qWaitFor([dialog] {
        if (QApplication::activeWindow() != dialog)
            dialog->activateWindow();
        return QApplication::activeWindow() == dialog;
    }, kPatienceMs));
    EXPECT_EQ(dialog->focusWidget(), mode) << "the dialog starts in its first list";
    // Its picture with the focus differs from its picture once the focus
    // has gone: the focus shows.
    const QImage focused = mode->grab().toImage();
    cancel->setFocus(Qt::OtherFocusReason);
    EXPECT_NE(mode->grab().toImage(), focused) << "the first list shows no focus";
    // Scan, the default button, shows the focus Tab brings it as well: the
    // style draws a default button as it draws a focused one.
    scan->setFocus(Qt::TabFocusReason);
    const QImage scanFocused = scan->grab().toImage();
    cancel->setFocus(Qt::TabFocusReason);
    EXPECT_NE(scan->grab().toImage(), scanFocused) << "Scan shows no focus";
    mode->setFocus(Qt::TabFocusReason);
    const auto key = [dialog](Qt::Key k) {
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, k, Qt::AltModifier);
    };
    key(Qt::Key_R);
    EXPECT_EQ(dialog->focusWidget(), resolution) << "Alt+R";
    key(Qt::Key_M);
    EXPECT_EQ(dialog->focusWidget(), mode) << "Alt+M";
    key(Qt::Key_S);
    QElapsedTimer waited;
    waited.start();
    while (Documents().empty() && waited.elapsed() < kPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Pump();
    }
    EXPECT_EQ(Documents().size(), 1u) << "Alt+S scans";
    if ((dialog = SourceDialog()) != nullptr)
        Press(dialog, "cancel", Documents().size());
}

// A scan the program cannot take (three passes of 16 bits a sample) makes no
// document, and the user is told why.
TEST_F(ScanningProgramTest, AScanThatCannotBeTakenIsTold)
{
    Configure("Color", 16, "Color pattern", true);
    StartProgram();
    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    auto* mode = dialog->findChild<QComboBox*>("mode");
    ASSERT_NE(mode, nullptr);
    mode->setCurrentIndex(mode->findText("Color"));
    Press(dialog, "scan", 0);
    EXPECT_TRUE(Documents().empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(LoadResString(rid::str::kScanRefused)), std::string::npos)
        << messages.shown[0].text;
    if ((dialog = SourceDialog()) != nullptr)
        Press(dialog, "cancel", 0);
}

// With no scanner there, File > Acquire says that none could be opened,
// opens no dialog and makes no document; Acquire stays offered.
TEST_F(ScanningProgramTest, AcquireWithNoScannerSaysSo)
{
    // The scanner library finds no device when it is given no backend.
    const std::string list = SaneTestDevice::Folder() + "/dll.conf";
    std::ofstream(list) << "";
    struct Restore {
        std::string path;
        ~Restore() { std::ofstream(path) << "test\n"; }
    } restore{list};
    StartProgram();
    EXPECT_EQ(Acquire(), nullptr);
    EXPECT_TRUE(Documents().empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("No scanner could be opened"), std::string::npos) << messages.shown[0].text;
    EXPECT_TRUE(ItemEnabled(kAcquireItem));
}

TEST_F(ScanningProgramTest, CancelInTheSourcesDialogMakesNoDocument)
{
    Configure("Gray", 8, "Solid white");
    StartProgram();
    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    Press(dialog, "cancel", 0);
    EXPECT_EQ(SourceDialog(), nullptr);
    EXPECT_TRUE(Documents().empty());
    EXPECT_TRUE(ItemEnabled(kAcquireItem));
    EXPECT_TRUE(messages.shown.empty());
}

// The desktop's convention for dialog buttons, as a session under another
// desktop would have it.
class ButtonLayoutStyle : public QProxyStyle {
public:
    ButtonLayoutStyle(QStyle* base, int layout) : QProxyStyle(base), layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    int layout_;
};

// The source's dialog keeps Scan before Cancel, the program's order, under
// whichever desktop the session runs.
TEST_F(ScanningProgramTest, TheSourcesDialogKeepsItsButtonsInOneOrderUnderEveryDesktop)
{
    Configure("Gray", 8, "Solid white");
    StartProgram();
    const QString styleName = QApplication::style()->name();
    for (const int layout : {QDialogButtonBox::WinLayout, QDialogButtonBox::MacLayout, QDialogButtonBox::KdeLayout,
                             QDialogButtonBox::GnomeLayout}) {
        SCOPED_TRACE(layout);
        QApplication::setStyle(new ButtonLayoutStyle(QStyleFactory::create(styleName), layout));
        QDialog* dialog = Acquire();
        ASSERT_NE(dialog, nullptr);
        auto* scan = dialog->findChild<QPushButton*>("scan");
        auto* cancel = dialog->findChild<QPushButton*>("cancel");
        ASSERT_NE(scan, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_LT(scan->mapTo(dialog, QPoint(0, 0)).x(), cancel->mapTo(dialog, QPoint(0, 0)).x());
        EXPECT_TRUE(scan->isDefault());
        Press(dialog, "cancel", 0);
        ASSERT_EQ(SourceDialog(), nullptr);
    }
    QApplication::setStyle(QStyleFactory::create(styleName));
    EXPECT_TRUE(Documents().empty());
}

TEST_F(ScanningProgramTest, SelectedSourceIsTheOneAcquireOpens)
{
    Configure("Gray", 8, "Solid black");
    StartProgram();
    // Answers the chooser with the row, or cancels it (-1).
    auto choose = [this](int row) {
        QAction* item = ItemOf(MenuAt({"&File"}), kSelectItem);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        auto seen = std::make_shared<std::vector<std::string>>();
        auto shown = std::make_shared<bool>(false);
        struct Turn {
            static void Run(std::shared_ptr<std::vector<std::string>> names, std::shared_ptr<bool> done, int row,
                            int turns)
            {
                auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!dialog || dialog->objectName() != kScannerChooserName) {
                    if (turns > 0)
                        QTimer::singleShot(10, TestScope(), [=] { Run(names, done, row, turns - 1); });
                    return;
                }
                *done = true;
                auto* list = dialog->findChild<QListWidget*>();
                for (int i = 0; list && i < list->count(); ++i)
                    names->push_back(list->item(i)->text().toStdString());
                if (row < 0) {
                    dialog->reject();
                    return;
                }
                list->setCurrentRow(row);
                dialog->accept();
            }
        };
        QTimer::singleShot(0, TestScope(), [=] { Turn::Run(seen, shown, row, kPatienceTurns); });
        item->trigger();
        Pump();
        EXPECT_TRUE(*shown);
        EXPECT_EQ(*seen, (std::vector<std::string>{"test:0", "test:1"}));
    };
    choose(1);
    choose(-1);
    EXPECT_TRUE(messages.shown.empty()) << "a cancelled choice says nothing";
    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "test:1") << "the cancel kept the source chosen before";
    Press(dialog, "cancel", 0);
}

// Counts the paints of the main window's widgets once armed.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    bool armed = false;
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed && event->type() == QEvent::Paint && watched->isWidgetType() && window_ &&
            (watched == window_ || window_->isAncestorOf(static_cast<QWidget*>(watched))))
            ++paints;
        return false;
    }

private:
    QPointer<QWidget> window_;
};

// Select Scanner Source... and Acquire... chosen in the File menu: the
// search for scanners holds the program a while, once per command. Before
// it starts the menu has gone and the main window is painted anew; the busy
// pointer shows while it runs, and is gone when the chooser or the source's
// dialog asks the user.
TEST_F(ScanningProgramTest, TheSearchForScannersShowsTheBusyPointerOnceTheMenuHasGone)
{
    Configure("Gray", 8, "Solid white");
    StartProgram();
    QWidget* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QMenuBar*>())
            main = w;
    ASSERT_NE(main, nullptr);
    QMenu* file = MenuAt({"&File"});
    ASSERT_NE(file, nullptr);
    PaintCounter counter(main);
    QObject::connect(file, &QMenu::aboutToHide, &counter, [&counter] {
        counter.armed = true;
        counter.paints = 0;
    });
    // What the busy pointer's handler sees as it turns on and off.
    struct Seen {
        bool on, waitShown, menuShown;
        int paintsSinceMenu;
    };
    auto seen = std::make_shared<std::vector<Seen>>();
    auto previous = std::make_shared<std::function<void(bool)>>();
    *previous = SetWaitCursorHandler([previous, seen, file, &counter](bool on) {
        if (*previous)
            (*previous)(on);
        const QCursor* cursor = QGuiApplication::overrideCursor();
        seen->push_back(Seen{on, cursor && cursor->shape() == Qt::WaitCursor, file->isVisible(), counter.paints});
    });
    struct Restore {
        std::shared_ptr<std::function<void(bool)>> handler;
        ~Restore() { (void)SetWaitCursorHandler(*handler); }
    } restore{previous};

    // The item chosen by its letter in the opened menu, as the user does.
    const auto choose = [&](Qt::Key letter) {
        seen->clear();
        file->popup(main->mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(QTest::qWaitFor([file] { return file->isVisible(); }));
        QTest::keyClick(file, letter);
    };
    const auto busyThenFree = [&](const char* what) {
        SCOPED_TRACE(what);
        // One search, however many times the command asks for the sources.
        ASSERT_EQ(seen->size(), 2u);
        EXPECT_TRUE(seen->front().on);
        EXPECT_TRUE(seen->front().waitShown) << "the busy pointer shows during the search";
        EXPECT_FALSE(seen->front().menuShown) << "the menu went first";
        EXPECT_GT(seen->front().paintsSinceMenu, 0) << "the window was painted anew first";
        EXPECT_FALSE(seen->back().on);
        EXPECT_FALSE(seen->back().waitShown);
    };

    // Select Scanner Source: the chooser comes with the pointer free.
    auto pointerAtChooser = std::make_shared<std::optional<bool>>();
    struct Turn {
        static void Run(std::shared_ptr<std::optional<bool>> busy, int turns)
        {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != kScannerChooserName) {
                if (turns > 0)
                    QTimer::singleShot(10, TestScope(), [=] { Run(busy, turns - 1); });
                return;
            }
            *busy = QGuiApplication::overrideCursor() != nullptr;
            dialog->reject();
        }
    };
    QTimer::singleShot(0, TestScope(), [=] { Turn::Run(pointerAtChooser, 1000); });
    choose(Qt::Key_R);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pointerAtChooser->has_value(); }, 20000));
    Pump();
    EXPECT_FALSE(**pointerAtChooser) << "the chooser waits for the user with the pointer free";
    busyThenFree("select");

    // Acquire: the source's dialog comes with the pointer free.
    choose(Qt::Key_Q);
    ASSERT_TRUE(QTest::qWaitFor([&] { return SourceDialog() != nullptr; }, 20000));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    busyThenFree("acquire");
    Press(SourceDialog(), "cancel", 0);
    EXPECT_TRUE(messages.shown.empty());
}

// Answers the program's modal dialogs of a scan to file as a user would: the
// format chooser with a row, the save dialog with a path. Polls until told
// to stop, so that each dialog is answered whenever it comes.
struct ScanFileAnswers {
    int formatRow = 0;
    std::string path;
    std::vector<std::string> formatsOffered;
    int choosersShown = 0;
    int fileDialogsShown = 0;
    std::string fileDialogFilter;
    bool stop = false;
};

void AnswerScanFileDialogs(std::shared_ptr<ScanFileAnswers> a, int turns)
{
    if (a->stop || turns <= 0)
        return;
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        if (dialog->objectName() == kScanFormatChooserName) {
            ++a->choosersShown;
            auto* list = dialog->findChild<QListWidget*>();
            a->formatsOffered.clear();
            for (int i = 0; list && i < list->count(); ++i)
                a->formatsOffered.push_back(list->item(i)->text().toStdString());
            if (list)
                list->setCurrentRow(a->formatRow);
            dialog->accept();
        } else if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            ++a->fileDialogsShown;
            a->fileDialogFilter = files->selectedNameFilter().toStdString();
            files->selectFile(QString::fromStdString(a->path));
            static_cast<QDialog*>(files)->accept();
        }
    }
    QTimer::singleShot(10, TestScope(), [a, turns] { AnswerScanFileDialogs(a, turns - 1); });
}

struct FileAcquireCase {
    const char* name;
    int formatRow;  // in the chooser: TIFF, JPEG, BMP
    const char* extension;
    const char* filter;  // the save dialog's file type
    const char* reader;  // the independent tool that reads the file
    bool lossy;  // compared with scanimage's picture coded by libjpeg's tools
    int bound;
    bool threePass = false;
};

class FileAcquireProgramTest : public ScanningProgramTest, public ::testing::WithParamInterface<FileAcquireCase> {};

// With the acquire-to-file setting on, Acquire asks for a format once, the
// source writes each scan to the file the user names, and the program opens
// that file as a document.
TEST_P(FileAcquireProgramTest, ScanIsWrittenToTheNamedFileAndOpened)
{
    const FileAcquireCase& c = GetParam();
    Configure("Color", 8, "Color pattern", c.threePass);
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    Settings().writeInt("Scanner", "AcquireToFile", 1);
    StartProgram();
    auto answers = std::make_shared<ScanFileAnswers>();
    answers->formatRow = c.formatRow;
    answers->path = folder / (std::string("page.") + c.extension);
    QTimer::singleShot(0, TestScope(), [answers] { AnswerScanFileDialogs(answers, kPatienceTurns); });

    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(answers->choosersShown, 1);
    EXPECT_EQ(answers->formatsOffered, (std::vector<std::string>{"TIFF", "JPEG (JFIF)", "Windows bitmap"}));
    Press(dialog, "scan", 1);
    answers->stop = true;
    EXPECT_EQ(answers->fileDialogsShown, 1);
    EXPECT_NE(answers->fileDialogFilter.find(c.filter), std::string::npos) << answers->fileDialogFilter;
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_EQ(Documents()[0]->pathName(), answers->path);
    ASSERT_TRUE(std::filesystem::exists(answers->path));

    // The file as an independent reader sees it, and the document's pixels,
    // against scanimage's picture.
    const std::string theirs = folder / "theirs.ppm";
    const std::string coded = c.lossy ? " | cjpeg -quality 90 | djpeg -pnm" : "";
    ASSERT_EQ(std::system(("scanimage -d test:0 --format=pnm 2>/dev/null" + coded + " > '" + theirs + "'").c_str()), 0);
    const std::string ours = folder / "ours.ppm";
    ASSERT_EQ(std::system((std::string(c.reader) + " '" + answers->path + "' > '" + ours + "' 2>/dev/null").c_str()), 0);
    const Pnm want = ReadPnm(theirs), file = ReadPnm(ours);
    ASSERT_EQ(want.kind, '6');
    ASSERT_EQ(file.w, want.w);
    ASSERT_EQ(file.h, want.h);
    ImageRecord* image = ImageOf(Documents()[0]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->imageType, kImageTypeRgb);
    EXPECT_EQ(image->resolutionX, 50);
    ASSERT_EQ(image->buffers[0].width, want.w);
    ASSERT_EQ(image->buffers[0].height, want.h);
    const std::vector<Pixel> pixels = ImagePixels(image);
    int worstFile = 0, worstImage = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            worstFile = std::max(worstFile, std::abs(int{file.data[3 * i + k]} - int{want.data[3 * i + k]}));
            worstImage = std::max(worstImage, std::abs(int{pixels[i][k]} - int{want.data[3 * i + k]}));
        }
    }
    EXPECT_LE(worstFile, c.bound) << "the file differs from scanimage's picture";
    EXPECT_LE(worstImage, c.bound) << "the document differs from scanimage's picture";

    // The choice is kept: the next Acquire asks for no format.
    dialog = SourceDialog();
    ASSERT_NE(dialog, nullptr);
    Press(dialog, "cancel", 1);
    const int codes[] = {0, 11, 7};
    EXPECT_EQ(Settings().getInt("Scanner", "FileFormat", -1), codes[c.formatRow]);
    answers->stop = false;
    // A name typed without an extension gets the format's.
    answers->path = folder / "second";
    QTimer::singleShot(0, TestScope(), [answers] { AnswerScanFileDialogs(answers, kPatienceTurns); });
    dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    Press(dialog, "scan", 2);
    answers->stop = true;
    EXPECT_EQ(answers->choosersShown, 1);
    EXPECT_EQ(answers->fileDialogsShown, 2);
    ASSERT_EQ(Documents().size(), 2u);
    EXPECT_EQ(Documents()[1]->pathName(), folder / (std::string("second.") + c.extension));
    Press(SourceDialog(), "cancel", 2);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FileAcquireProgramTest,
    ::testing::Values(FileAcquireCase{"Tiff", 0, "tif", "*.tif", "tifftopnm", false, 0},
                      FileAcquireCase{"Jpeg", 1, "jpg", "*.jpg", "djpeg -pnm", true, 2},
                      FileAcquireCase{"Bmp", 2, "bmp", "*.bmp", "bmptopnm", false, 0},
                      FileAcquireCase{"TiffThreePass", 0, "tif", "*.tif", "tifftopnm", false, 0, true}),
    [](const ::testing::TestParamInfo<FileAcquireCase>& info) { return std::string(info.param.name); });

// Cancelling the save dialog gives up the scan with its message; the source
// stays up for another.
TEST_F(ScanningProgramTest, CancelledFileChoiceMakesNoDocument)
{
    Configure("Gray", 8, "Grid");
    Settings().writeInt("Scanner", "AcquireToFile", 1);
    Settings().writeInt("Scanner", "FileFormat", 0);
    StartProgram();
    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr) << "the preferred format needs no chooser";
    auto cancelled = std::make_shared<bool>(false);
    struct Turn {
        static void Run(std::shared_ptr<bool> done, int turns)
        {
            if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                *done = true;
                files->reject();
                return;
            }
            if (turns > 0)
                QTimer::singleShot(10, TestScope(), [=] { Run(done, turns - 1); });
        }
    };
    QTimer::singleShot(0, TestScope(), [=] { Turn::Run(cancelled, kPatienceTurns); });
    auto* scan = dialog->findChild<QPushButton*>("scan");
    ASSERT_NE(scan, nullptr);
    QTest::mouseClick(scan, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !messages.shown.empty();
    }));
    EXPECT_TRUE(*cancelled);
    EXPECT_TRUE(Documents().empty());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("No file was chosen for the scanned image."), std::string::npos)
        << messages.shown[0].text;
    EXPECT_NE(SourceDialog(), nullptr);
    Press(SourceDialog(), "cancel", 0);
}

// A Scan from the document feeder makes a document of every page it holds.
TEST_F(ScanningProgramTest, FeederScanMakesADocumentOfEachPage)
{
    Configure("Gray", 8, "Grid");
    const Pnm expected = Oracle("test:0", "Gray");
    ASSERT_EQ(expected.kind, '5');
    StartProgram();
    QDialog* dialog = Acquire();
    ASSERT_NE(dialog, nullptr);
    auto* paper = dialog->findChild<QComboBox*>("paperSource");
    ASSERT_NE(paper, nullptr);
    const int feeder = paper->findText("Automatic Document Feeder");
    ASSERT_GE(feeder, 0);
    paper->setCurrentIndex(feeder);
    Press(dialog, "scan", 10);
    ASSERT_EQ(Documents().size(), 10u) << "the test device's feeder holds ten pages";
    for (Document* document : Documents()) {
        ImageRecord* image = ImageOf(document);
        ASSERT_NE(image, nullptr);
        const ImageBuffer& b = image->buffers[0];
        ASSERT_EQ(b.width, expected.w);
        ASSERT_EQ(b.height, expected.h);
        std::vector<std::uint8_t> got(std::size_t{b.width} * b.height);
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(TmmReadRect8(got.data(), 0, 0, b.height, b.width, 1), kStatusOk);
        EXPECT_TRUE(got == expected.data);
    }
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_NE(SourceDialog(), nullptr) << "the source stays up for more";
    Press(SourceDialog(), "cancel", 10);
    EXPECT_FALSE(TwainIsManagerOpen());
}

}  // namespace
}  // namespace image_view_program

}  // namespace scanning_test
