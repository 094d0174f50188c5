/*
 * Drives the dialog framework through a live Qt application: dialogs are compiled from a resource
 * script, opened modally or modelessly, fed synthetic mouse, key and window messages, and then
 * checked through their controls, stored values and drawn pixels. A framework callback takes no
 * context, so what the callbacks see goes into module variables that the fixtures reset before a
 * test starts. A modal run blocks its caller, so a test queues its script on a zero timer first,
 * and the script has to end with the dialog closed. The fixtures build on one another, from the
 * plain framework to progress boxes, message routing, sliders and the font dialog, and their
 * teardown gives back the process-wide sinks, clocks and windows. A few plain tests at the end use
 * no fixture and do that setup and cleanup themselves.
 */
#include "dialogs/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "dialogs/dialog_drawing.h"
#include "dialogs/font_dialog.h"
#include "dialogs/progress_box.h"
#include "dialogs/dlg_ui_view.h"
#include "platform/clock.h"
#include "platform/cursors.h"
#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "tests/support/fake_sinks.h"
#include "platform/qt/message_sink.h"
#include "platform/qt/pdialog.h"
#include "platform/resource_library.h"
#include "platform/strings.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "platform/window_ops.h"
#include "tests/support/fake_views.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "tests/support/test_scope.h"
#include "tests/support/patience.h"

namespace dialog_test {

namespace fs = std::filesystem;

namespace {

// The template and control numbers here are written again as literals in kTestScript, so a change
// to one has to be made in both places.
constexpr std::int16_t kTestTemplate = 9001;
// Must stay a number that the compiled script doesn't define, since the tests use it to make
// loading fail.
constexpr std::int16_t kMissingTemplate = 9999;
constexpr int kApply = 300;
constexpr int kCheck = 101;
// The three radio numbers run without a gap, because the group is bound by its first and last
// number alone.
constexpr int kRadioLow = 110;
constexpr int kRadioMedium = 111;
constexpr int kRadioHigh = 112;
constexpr int kName = 120;
constexpr int kAmount = 121;
constexpr int kUnits = 130;
constexpr int kShown = 140;
constexpr int kSlider = 150;
constexpr int kPad = 170;

// The program's real resource scripts with one test dialog added.
const char* const kTestScript =
    "9001 DIALOGEX 0, 0, 220, 140\n"
    "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"
    "CAPTION \"Framework test\"\n"
    "FONT 8, \"MS Sans Serif\"\n"
    "BEGIN\n"
    "    DEFPUSHBUTTON   \"OK\", 1, 160, 6, 50, 14\n"
    "    PUSHBUTTON      \"Cancel\", 2, 160, 24, 50, 14\n"
    "    PUSHBUTTON      \"Apply\", 300, 160, 42, 50, 14\n"
    "    AUTOCHECKBOX    \"Sharpen\", 101, 10, 6, 60, 10\n"
    "    AUTORADIOBUTTON \"Low\", 110, 10, 20, 40, 10, WS_GROUP\n"
    "    AUTORADIOBUTTON \"Medium\", 111, 10, 32, 40, 10\n"
    "    AUTORADIOBUTTON \"High\", 112, 10, 44, 40, 10\n"
    "    EDITTEXT        120, 60, 20, 60, 12, ES_AUTOHSCROLL\n"
    "    EDITTEXT        121, 60, 36, 40, 12, ES_AUTOHSCROLL\n"
    "    COMBOBOX        130, 60, 52, 60, 60, CBS_DROPDOWNLIST | WS_TABSTOP\n"
    "    LTEXT           \"\", 140, 10, 60, 40, 10\n"
    "    CONTROL         \"\", 150, \"msctls_trackbar32\", TBS_AUTOTICKS, 10, 80, 100, 15\n"
    "    CONTROL         \"\", 170, \"UserItem\", 0, 120, 80, 40, 30\n"
    "END\n"
    // Three slider places, and a template for the show hook.
    "9003 DIALOGEX 0, 0, 200, 80\n"
    "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"
    "CAPTION \"Sliders\"\n"
    "FONT 8, \"MS Sans Serif\"\n"
    "BEGIN\n"
    "    CONTROL         \"\", 301, \"msctls_trackbar32\", WS_TABSTOP, 10, 6, 180, 12\n"
    "    CONTROL         \"\", 302, \"msctls_trackbar32\", WS_TABSTOP, 10, 26, 180, 12\n"
    "    CONTROL         \"\", 303, \"msctls_trackbar32\", WS_TABSTOP, 10, 46, 180, 12\n"
    "END\n"
    // Fields named by the labels before them, and one with no label.
    "9004 DIALOGEX 0, 0, 200, 80\n"
    "STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"
    "CAPTION \"Fields\"\n"
    "FONT 8, \"MS Sans Serif\"\n"
    "BEGIN\n"
    "    DEFPUSHBUTTON   \"OK\", 1, 140, 6, 50, 14\n"
    "    LTEXT           \"&Width:\", -1, 10, 8, 40, 9\n"
    "    EDITTEXT        401, 60, 6, 40, 12, ES_AUTOHSCROLL | WS_TABSTOP\n"
    "    LTEXT           \"B&&W l&evel :\", -1, 10, 24, 40, 9\n"
    "    EDITTEXT        402, 60, 22, 40, 12, ES_AUTOHSCROLL | WS_TABSTOP\n"
    "    EDITTEXT        403, 60, 38, 40, 12, ES_AUTOHSCROLL | WS_TABSTOP\n"
    "END\n"
    "231 DIALOGEX 0, 0, 100, 40\n"
    "STYLE WS_POPUP | WS_CAPTION\n"
    "CAPTION \"Shown\"\n"
    "BEGIN\n"
    "END\n";

// Compiles the test script into a resource pack on the first call and hands out the same open
// library afterwards. When the compiler fails, the library stays closed, and the check in
// DialogFramework::SetUp reports that for the tests that need it.
ResourceLibrary& Library()
{
    static ResourceLibrary library;
    // Set before the work starts, so a build that fails isn't tried again by the next test.
    static bool built = false;
    if (!built) {
        built = true;
        // The process number keeps test programs that run at the same time out of each other's
        // files.
        const fs::path dir = fs::temp_directory_path() / ("dlg_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // One picture, kept as an 8-bit and as a 24-bit bitmap.
        QImage picture(5, 3, QImage::Format_RGB32);
        // Pixel (x, y) gets red 50x, green 100y and blue 30 + x + y, so column 2 of row 1 is (100,
        // 100, 33). The hot spot test and the bitmap test both look for that value, and changing
        // the formula breaks them.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                picture.setPixel(x, y, qRgb(x * 50, y * 100, 30 + x + y));
        // Saved next to test.rc under the name its BITMAP lines use, as they give no directory.
        picture.save(QString::fromStdString((dir / "picture.png").string()));
        {
            // The block ends the stream's life, so the script is flushed and closed before the
            // resource compiler reads it.
            std::ofstream rc(dir / "test.rc");
            rc << "#include \"" << (fs::path(VISTRL_SOURCE_DIR) / "resources" / "rovavid.rc").string() << "\"\n\n"
               << kTestScript << "9101 BITMAP \"picture.png\" DEPTH 8\n"
               << "9102 BITMAP \"picture.png\" DEPTH 24\n";
        }
        // The paths are quoted so that a directory with a space in its name stays one argument.
        const std::string command = std::string("\"") + RESCOMP_PATH + "\" -o \"" + (dir / "pack").string() +
                                    "\" \"" + (dir / "test.rc").string() + "\"";
        if (std::system(command.c_str()) == 0) {
            EXPECT_EQ(library.open(dir / "pack"), kStatusOk);
        }
        // The files are deleted while the library stays open for the rest of the process, so a
        // later load can't go back to the pack by its path.
        fs::remove_all(dir);
    }
    return library;
}

// What the test dialog's callbacks saw. Callbacks take no context, so the
// dialog lives in these module variables, as every dialog module's does.
struct Seen {
    // Has to hold the handle before the dialog runs, because the init callback and the button
    // callbacks find their dialog through it.
    DialogHandle dialog = 0;
    int checkCalls = 0;
    int radioCalls = 0;
    // The codes are kept in the order they arrived, so a test can check the sequence as well as
    // the count.
    std::vector<int> nameCodes;
    std::vector<int> amountCodes;
    int comboCalls = 0;
    int sliderChanges = 0;
    int sliderEnds = 0;
    int setups = 0;
    bool setupFoundItem = false;
    // Values read by the closing button.
    std::int32_t check = -1;
    // The -1 here and in the neighbouring fields means that the closing callback hasn't run; tests
    // of Cancel and of refused input rely on it.
    std::int16_t radio = -1;
    std::int32_t amount = -1;
    std::string name;
    UnitCode unit = -1;
    int slider = -1;
    // The focus-lost calls the edits had when the closing button ran.
    int lostBeforeClose = -1;
};
// Reset by SetUp. A test that runs several dialogs in one body and counts calls has to reset it
// again between them.
Seen g;

// The callback of both OK and Apply. It copies the dialog's values into g before closing, because
// a closed handle no longer has items to read and the tests look at the values after the run has
// ended.
void CloseAndRead()
{
    // Counted first, so the number tells how many fields had heard that they were left by the time
    // the button's callback ran.
    g.lostBeforeClose = static_cast<int>(std::count(g.nameCodes.begin(), g.nameCodes.end(), kDlgEditFocusLost) +
                                         std::count(g.amountCodes.begin(), g.amountCodes.end(), kDlgEditFocusLost));
    g.check = DlgGetInt(g.dialog, kCheck);
    // The group is read through its first button and answers the number of the chosen one, for
    // example 112 for High.
    g.radio = static_cast<std::int16_t>(DlgGetInt(g.dialog, kRadioLow));
    g.amount = DlgGetInt(g.dialog, kAmount);
    g.name = DlgGetText(g.dialog, kName);
    g.unit = DlgGetLengthUnit(g.dialog, kUnits);
    g.slider = DlgGetSliderPos(g.dialog, kSlider, 130);
    DlgClose(g.dialog);
}

// Binds the controls of template 9001. It is handed to DlgCreate but has to run later, within the
// run call, since g.dialog gets its value only when DlgCreate returns.
void InitTestDialog()
{
    const DialogHandle h = g.dialog;
    DlgAddPushButton(h, static_cast<int>(IDOK), CloseAndRead);
    // Cancel closes without reading, so the values in g keep their -1 and show that the dialog was
    // left this way.
    DlgAddPushButton(h, static_cast<int>(IDCANCEL), [] { DlgClose(g.dialog); });
    // Apply shares OK's callback; what differs is the run's result, 300 against 1.
    DlgAddPushButton(h, kApply, CloseAndRead);
    DlgAddCheckBox(h, kCheck, 1, [] { ++g.checkCalls; });
    // Medium is the starting choice, so a click on High is a real change and calls back.
    DlgAddRadioGroup(h, 0, kRadioLow, kRadioHigh, kRadioMedium, [] { ++g.radioCalls; });
    DlgAddEditText(h, kName, "Sunset", [](int code) { g.nameCodes.push_back(code); });
    // The range is 1 to 100 and the start value 50. These figures come back in the range message
    // and in several expected results.
    DlgAddEditInteger(h, kAmount, 1, 100, 50, 1, 0, 0, 0, [](int code) { g.amountCodes.push_back(code); }, 0);
    DlgAddLengthUnitCombo(h, kUnits, kUnitCentimetres, [] { ++g.comboCalls; });
    // The value 1234 with a scale of 100 is shown as 12.34.
    DlgAddStaticInteger(h, kShown, 1234, 100, 4, kUnitInches, kUnitInches, nullptr);
    // The callback for the end of a drag comes before the one for changes; swapping them would
    // still compile and would only mix up the counts.
    DlgAddSlider(h, kSlider, 0, 100, 25, 0, 2, [] { ++g.sliderEnds; }, [] { ++g.sliderChanges; });
    // The setup callback looks its own item up, which proves that the item is already registered
    // when setup runs. The low 16 bits of the handle are the slot that DlgFindItem takes.
    DlgAddUserItem(
        h, kPad,
        [] {
            ++g.setups;
            g.setupFoundItem = DlgFindItem(static_cast<int>(g.dialog & 0xFFFF), kPad) != nullptr;
        },
        nullptr, nullptr, nullptr, nullptr, nullptr);
    // Changes made while binding are not the user's.
    g.nameCodes.clear();
    // The framework may call back while it fills the edits, and such codes would upset the exact
    // sequences that the tests compare.
    g.amountCodes.clear();
}

// Goes from handle to window, from window to PDialog and from there to the control's widget. It
// answers null if a step fails or if the widget isn't a W, so a test for null also checks the type
// of control that the template produced.
template <typename W> W* Control(DialogHandle h, int id)
{
    PDialog* d = PDialog::FromHwnd(DlgGetHwnd(h));
    if (!d)
        return nullptr;
    const PDialog::Control* c = d->FindControl(id);
    return c ? qobject_cast<W*>(c->widget.data()) : nullptr;
}

// Types through key events, so the field goes through its states one at a time as it does for a
// user. For "500" these are empty, "5", "50" and "500", and the dialog can react to each of them.
void Retype(QLineEdit* edit, const char* text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// The base of the dialog tests: a clean framework with the test library loaded and messages
// recorded instead of shown. Much of the state it touches belongs to the process, so what SetUp
// installs, TearDown takes away.
class DialogFramework : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitPlatformQt();
        InstallWindowSurfaces();
        // If this fails, the test framework skips the test's body, so the tests don't run against
        // a closed library.
        ASSERT_TRUE(Library().isOpen());
        // The message texts and unit names that the tests compare are read from the library's
        // string table through this source.
        Library().installAsStringSource();
        // The resets come before the init calls, which would otherwise be undone by them.
        DlgReset();
        UiReset();
        UiInit(0, "Framework Tester", "/tmp");
        DlgInit(&Library(), "Framework Tester");
        DlgSetBackgroundMode(0);
        // The fake sink stores messages in messages_.shown. A real one would open a box and wait
        // for a click.
        previousSink_ = MessageSinkSetCurrent(&messages_);
        g = Seen{};
    }
    void TearDown() override
    {
        // A handle is the kind in the upper 16 bits and the slot in the lower, so 0x10000 + slot
        // rebuilds the handle of a recorded dialog: slot 7 is 0x10007. Dialogs that a failed test
        // left open are closed this way.
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (DlgGetRecord(static_cast<DialogHandle>(slot)))
                DlgClose(0x10000u + static_cast<DialogHandle>(slot));
        // Qt carries out deleteLater when an event loop gets to it. No loop runs between tests, so
        // the waiting deletions are delivered here, before the windows are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // messages_ is a member of the fixture and dies with it, so the process must stop pointing
        // at it here.
        MessageSinkSetCurrent(previousSink_);
        DlgReset();
        UiReset();
        ProgressReset();
        // ProgressBox installs a clock that reads its own member; dropping the source keeps a
        // later test from calling into a destroyed fixture.
        SetClockSource({});
        ResetWindowsForTests();
        SetStringSource({});
    }

    // Runs script inside the modal run of the test dialog; answers the run's result.
    std::int16_t RunModal(std::function<void()> script)
    {
        // The handle has to be stored before the run starts, as InitTestDialog and the script both
        // read it from g.
        g.dialog = DlgCreate(0, kTestTemplate, InitTestDialog);
        EXPECT_EQ(g.dialog >> 16, kDlgKindRecorded);
        // Queued before the run, which doesn't return until the dialog closes: the timer fires
        // inside the modal loop, when the controls are bound. An ASSERT in the script leaves only
        // the script's own function, so the closing step after it still happens.
        QTimer::singleShot(0, TestScope(), [script] {
            script();
            // A script that failed half-way must not leave the run waiting.
            if (DlgGetRecord(g.dialog))
                DlgClose(g.dialog);
        });
        return DlgRunModal(g.dialog, kTestTemplate, 0, 1);
    }

    FakeMessageSink messages_;
    MessageSink* previousSink_ = nullptr;
    FakeUiView ui_;
};

TEST_F(DialogFramework, ModalDialogShowsBoundValuesAndTakesInputThroughItsCallbacks)
{
    // The script asserts on live controls. Once RunModal returns, the dialog is gone, so the
    // checks after it use the copies that CloseAndRead made.
    const std::int16_t result = RunModal([this] {
        // The controls show the values the items were bound to.
        auto* check = Control<QCheckBox>(g.dialog, kCheck);
        auto* medium = Control<QRadioButton>(g.dialog, kRadioMedium);
        auto* high = Control<QRadioButton>(g.dialog, kRadioHigh);
        auto* name = Control<QLineEdit>(g.dialog, kName);
        auto* amount = Control<QLineEdit>(g.dialog, kAmount);
        auto* units = Control<QComboBox>(g.dialog, kUnits);
        auto* shown = Control<QLabel>(g.dialog, kShown);
        auto* slider = Control<QSlider>(g.dialog, kSlider);
        auto* ok = Control<QPushButton>(g.dialog, static_cast<int>(IDOK));
        // Fatal on purpose, since the pointers are used from here on without further tests.
        ASSERT_TRUE(check && medium && high && name && amount && units && shown && slider && ok);
        EXPECT_TRUE(check->isChecked());
        EXPECT_TRUE(medium->isChecked());
        EXPECT_FALSE(high->isChecked());
        EXPECT_EQ(name->text().toStdString(), "Sunset");
        EXPECT_EQ(amount->text().toStdString(), "50");
        ASSERT_EQ(units->count(), 5);
        EXPECT_EQ(units->currentIndex(), 2);  // pixels, inches, centimetres, points, picas
        EXPECT_EQ(units->currentText().toStdString(), LoadResString(3104));
        EXPECT_EQ(shown->text().toStdString(), "12.34");
        EXPECT_EQ(slider->minimum(), 0);
        EXPECT_EQ(slider->maximum(), 100);
        EXPECT_EQ(slider->value(), 25);
        EXPECT_EQ(g.setups, 1);
        EXPECT_TRUE(g.setupFoundItem);

        // Synthetic input reaches the items through their callbacks.
        QTest::mouseClick(check, Qt::LeftButton);
        EXPECT_EQ(g.checkCalls, 1);
        // DlgGetValue answers an untyped pointer into the item. A check box keeps 32 bits and a
        // radio group 16, and the cast has to match or the wrong bytes are compared.
        EXPECT_EQ(*static_cast<std::int32_t*>(DlgGetValue(g.dialog, kCheck)), 0);
        QTest::mouseClick(high, Qt::LeftButton);
        EXPECT_EQ(g.radioCalls, 1);
        // Any button of the group leads to the group's one value, here through the last button.
        EXPECT_EQ(*static_cast<std::int16_t*>(DlgGetValue(g.dialog, kRadioHigh)), kRadioHigh);
        EXPECT_FALSE(medium->isChecked());
        QTest::keyClicks(name, "!");
        EXPECT_FALSE(g.nameCodes.empty());
        EXPECT_EQ(g.nameCodes.back(), kDlgEditChanged);
        slider->setFocus();
        // One key press moves the slider by one step, from 25 to 26; the same 26 is read again by
        // OK.
        QTest::keyClick(slider, Qt::Key_Right);
        EXPECT_GE(g.sliderChanges, 1);
        EXPECT_EQ(DlgGetSliderPos(g.dialog, kSlider, 130), 26);

        // An Edit Integer calls back only while the typed value is in range.
        Retype(amount, "500");
        // Two codes for four states of the field: emptied and "500" are refused silently, while
        // "5" and "50" lie within 1 to 100.
        EXPECT_EQ(g.amountCodes, (std::vector<int>{kDlgEditChanged, kDlgEditChanged}));  // "5", "50"

        // OK with it out of range: the message, the field selected, the dialog open.
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].text, "500 is out of range: enter a value from 1 to 100.");
        EXPECT_EQ(messages_.shown[0].caption, "Framework Tester");
        // The refused figure is left selected, so that typing replaces it.
        EXPECT_EQ(amount->selectedText().toStdString(), "500");
        EXPECT_NE(DlgGetRecord(g.dialog), nullptr);
        EXPECT_EQ(g.amount, -1);  // OK's callback did not run

        Retype(amount, "75");
        QTest::mouseClick(ok, Qt::LeftButton);
        // Checked inside the script, before RunModal's own fallback could close the dialog and
        // hide a failure.
        EXPECT_EQ(DlgGetRecord(g.dialog), nullptr);
    });
    // The run answers the number of the button that ended it, and OK is 1.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g.check, 0);
    EXPECT_EQ(g.radio, kRadioHigh);
    EXPECT_EQ(g.amount, 75);
    EXPECT_EQ(g.name, "Sunset!");
    EXPECT_EQ(g.unit, kUnitCentimetres);
    EXPECT_EQ(g.slider, 26);
    EXPECT_EQ(DlgOpenCount(), 0);
    EXPECT_EQ(UiIsModalActive(), 0);
}

TEST_F(DialogFramework, TheRunAnswersTheButtonThatEndedIt)
{
    struct Case {
        const char* name;
        int button;
        std::int16_t result;
    };
    // Apply's number serves both as the button to click and as the expected result.
    for (const Case& c : {Case{"OK", static_cast<int>(IDOK), 1}, Case{"Apply", kApply, kApply}}) {
        SCOPED_TRACE(c.name);
        // A copy for the lambda, which is queued and runs later, inside the modal loop.
        const int button = c.button;
        const std::int16_t result = RunModal([button] {
            auto* b = Control<QPushButton>(g.dialog, button);
            ASSERT_NE(b, nullptr);
            QTest::mouseClick(b, Qt::LeftButton);
        });
        EXPECT_EQ(result, c.result);
        // Both buttons go through CloseAndRead, so the untouched start value 50 arrives either
        // way.
        EXPECT_EQ(g.amount, 50);
    }
}

TEST_F(DialogFramework, EscCancelsTheModalDialogThroughItsCancelButton)
{
    const std::int16_t result = RunModal([] {
        // The key goes to the dialog itself and not to a field, so this covers the dialog's own
        // handling of Esc.
        PDialog* d = PDialog::FromHwnd(DlgGetHwnd(g.dialog));
        ASSERT_NE(d, nullptr);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(result, static_cast<std::int16_t>(IDCANCEL));
    // Still -1: Cancel's callback closes the dialog without reading it.
    EXPECT_EQ(g.amount, -1);
}

TEST_F(DialogFramework, AMissingTemplateShowsItsFailureAndAnswersZero)
{
    // DlgCreate hands out a slot without looking for the template. The failure shows up in the
    // run, which answers 0, and the handle still has to be closed by its owner, as the last check
    // does.
    const DialogHandle h = DlgCreate(0, kMissingTemplate, nullptr);
    EXPECT_EQ(DlgRunModal(h, kMissingTemplate, 0, 1), 0);
    ASSERT_EQ(messages_.shown.size(), 1u);
    EXPECT_EQ(messages_.shown[0].text, "The dialog box could not be opened. (-265)");
    EXPECT_EQ(messages_.shown[0].caption, "Framework Tester");
    EXPECT_EQ(DlgClose(h), 0);
}

TEST_F(DialogFramework, AFailureStatusShowsItsTextAndCaptionInTheMessageBox)
{
    // The real sink, which opens a message box and waits. It is a local object, so it has to be
    // replaced as the current sink before the test ends.
    QtMessageSink sink("Framework Tester");
    MessageSinkSetCurrent(&sink);
    std::string text;
    std::string caption;
    // Queued before the call that blocks. The captures by reference hold because the test's locals
    // outlive the box.
    QTimer::singleShot(0, TestScope(), [&] {
        // The box is created inside the blocking call and no pointer to it comes out, so it is
        // looked for among the visible top-level widgets.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                text = box->text().toStdString();
                caption = box->windowTitle().toStdString();
                box->button(QMessageBox::Ok)->click();
            }
    });
    ShowStatusError(kStatusNoMemory, kStatusNoMemory);
    // Gives the fixture's recorder back while the local sink still exists.
    MessageSinkSetCurrent(&messages_);
    EXPECT_EQ(text, "There is not enough memory to complete this operation. (-7001)");
    EXPECT_EQ(caption, "Framework Tester");
}

TEST_F(DialogFramework, AModelessDialogKeepsRunningWhileEventsArePumped)
{
    g.dialog = DlgCreate(0, kTestTemplate, InitTestDialog);
    Hwnd window = kNoWindow;
    // Unlike a modal run this one returns at once. The window comes back through the pointer and
    // the result is a status instead of a button number.
    ASSERT_EQ(DlgRunModeless(g.dialog, kTestTemplate, &window, 1), kStatusOk);
    ASSERT_NE(window, kNoWindow);
    EXPECT_EQ(DlgGetHwnd(g.dialog), window);
    EXPECT_TRUE(IsWindowVisible(window));
    auto* check = Control<QCheckBox>(g.dialog, kCheck);
    ASSERT_NE(check, nullptr);
    // Starting from checked, three clicks give 0, 1 and 0, which is why the value read afterwards
    // is 0 while the callback count is 3.
    for (int round = 0; round < 3; ++round) {
        QTest::mouseClick(check, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(IsWindow(window));
    }
    EXPECT_EQ(g.checkCalls, 3);
    EXPECT_EQ(DlgGetInt(g.dialog, kCheck), 0);
    DlgSetInt(g.dialog, kAmount, 500);  // stored clamped to the maximum
    EXPECT_EQ(DlgGetInt(g.dialog, kAmount), 100);
    // The control is updated together with the stored value, so the field shows 100 and not the
    // 500 that was passed.
    EXPECT_EQ(GetDlgItemText(window, kAmount), "100");
    // The Apply button's callback closes it.
    QTest::mouseClick(Control<QPushButton>(g.dialog, kApply), Qt::LeftButton);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST_F(DialogFramework, CallsOnAClosedDialogAreRefusedWithAStatus)
{
    // The handle keeps its valid form after the close; what has gone is the record in its slot.
    // Setters answer kStatusDlgClosed, and the getters checked here answer null or kNoWindow.
    const DialogHandle h = DlgCreate(0, kTestTemplate, nullptr);
    ASSERT_EQ(DlgClose(h), 0);
    EXPECT_EQ(DlgClose(h), kStatusDlgClosed);
    EXPECT_EQ(DlgAddPushButton(h, 1, nullptr), kStatusDlgClosed);
    EXPECT_EQ(DlgAddEditInteger(h, 5, 0, 9, 1, 1, 0, 0, 0, nullptr, 0), kStatusDlgClosed);
    EXPECT_EQ(DlgGetValue(h, 5), nullptr);
    EXPECT_EQ(DlgGetHwnd(h), kNoWindow);
    EXPECT_EQ(DlgSetHelpId(h, 3), kStatusDlgClosed);
    EXPECT_EQ(DlgFocusItem(h, 5), kStatusDlgClosed);
    EXPECT_EQ(DlgSetItemWindowText(h, 5, "x"), kStatusDlgClosed);
    EXPECT_EQ(DlgRunModal(h, kTestTemplate, 0, 1), kStatusDlgClosed);
    Hwnd window = 7;
    EXPECT_EQ(DlgRunModeless(h, kTestTemplate, &window, 1), kStatusDlgClosed);
    DlgSetInt(h, 5, 3);  // nothing to change, nothing to crash
    // Handles of other kinds answer their kind, and closing one answers it back.
    EXPECT_EQ(DlgAddPushButton(0x50000u, 1, nullptr), 5);
    // The kind is the upper half of the handle: 0x50000 has kind 5, while 0x1234 has kind 0 and is
    // a bare number that closing returns whole.
    EXPECT_EQ(DlgClose(0x1234u), 0x1234);
}

TEST_F(DialogFramework, FortySlotsThenTheLowestFreeSlotIsReused)
{
    std::vector<DialogHandle> open;
    // Slots run from 0 to 39, so the last handle is 0x10027. TearDown closes the ones this test
    // leaves open.
    for (int i = 0; i < kDlgMaxDialogs; ++i)
        open.push_back(DlgCreate(0, kTestTemplate, nullptr));
    EXPECT_EQ(open.back(), 0x10000u + 39u);
    // With the slots used up, the answer is -1 in the handle's unsigned type, a value that no slot
    // can produce.
    EXPECT_EQ(DlgCreate(0, kTestTemplate, nullptr), static_cast<DialogHandle>(-1));
    DlgClose(open[7]);
    // A reused slot gives the same handle value as before. A copy of a handle kept after its close
    // therefore names the new dialog.
    EXPECT_EQ(DlgCreate(0, kTestTemplate, nullptr), 0x10007u);
}

TEST_F(DialogFramework, AnOverlongEditIntegerIsRefusedOnOk)
{
    const std::int16_t result = RunModal([this] {
        auto* amount = Control<QLineEdit>(g.dialog, kAmount);
        ASSERT_NE(amount, nullptr);
        // Lifts the control's own length limit so that 200 digits can get in, which puts the
        // framework's own limit to the test.
        amount->setMaxLength(32767);
        Retype(amount, std::string(200, '7').c_str());
        QTest::mouseClick(Control<QPushButton>(g.dialog, static_cast<int>(IDOK)), Qt::LeftButton);
        ASSERT_EQ(messages_.shown.size(), 1u);
        // The entered text is cut to what the item holds.
        EXPECT_EQ(messages_.shown[0].text, std::string(38, '7') + " is out of range: enter a value from 1 to 100.");
        EXPECT_NE(DlgGetRecord(g.dialog), nullptr);
        // Cancel isn't held back by the range check, so the dialog can be left with a refused
        // figure in the field.
        QTest::mouseClick(Control<QPushButton>(g.dialog, static_cast<int>(IDCANCEL)), Qt::LeftButton);
    });
    EXPECT_EQ(result, static_cast<std::int16_t>(IDCANCEL));
}

// Return presses the default button while the focus stays in the field
// typed into: the field hears that it was left before OK runs, as it does
// when the mouse clicks OK, so a dialog that takes its fields as they are
// left gets the figure typed. Esc leaves it unheard.
TEST_F(DialogFramework, ReturnInAFieldHandsItsFocusLostOverBeforeOk)
{
    struct Case {
        int field;
        Qt::Key key;
        std::int16_t result;
        // The number of focus-lost codes expected over the whole run, so a second one sent while
        // the dialog closes would be noticed.
        int lost;
    };
    for (const Case c : {Case{kAmount, Qt::Key_Return, 1, 1}, Case{kName, Qt::Key_Enter, 1, 1},
                         Case{kAmount, Qt::Key_Escape, static_cast<std::int16_t>(IDCANCEL), 0}}) {
        SCOPED_TRACE(c.field);
        // SetUp runs once per test and not once per case; without this the counts of one case
        // would run into the next.
        g = Seen{};
        const std::int16_t result = RunModal([c] {
            auto* edit = Control<QLineEdit>(g.dialog, c.field);
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            Retype(edit, "75");
            // Confirms that the focus really is in the field. Otherwise a missing focus-lost code
            // would prove nothing.
            ASSERT_EQ(GetDlgFocusId(DlgGetHwnd(g.dialog)), c.field);
            QTest::keyClick(edit, c.key);
        });
        EXPECT_EQ(result, c.result);
        // The two fields record into separate lists, and the list of the field typed into is the
        // one to count.
        const std::vector<int>& codes = c.field == kAmount ? g.amountCodes : g.nameCodes;
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kDlgEditFocusLost), c.lost);
        // Only a run that ended by OK has passed through CloseAndRead, so the values it stores are
        // checked just for those cases.
        if (c.result == 1) {
            EXPECT_EQ(g.lostBeforeClose, 1) << "the field was left only after OK ran";
            // The amount is kept as a number and the name as text, so the number is turned into
            // text and both compare with "75".
            EXPECT_EQ(c.field == kAmount ? std::to_string(g.amount) : g.name, "75");
        }
    }
}

// A figure out of range in the focused field stops Return at the range
// check: the field is not handed over and OK does not run.
TEST_F(DialogFramework, ReturnWithAFigureOutOfRangeStopsAtTheCheck)
{
    const std::int16_t result = RunModal([this] {
        auto* amount = Control<QLineEdit>(g.dialog, kAmount);
        ASSERT_NE(amount, nullptr);
        amount->setFocus();
        Retype(amount, "500");
        QTest::keyClick(amount, Qt::Key_Return);
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_NE(DlgGetRecord(g.dialog), nullptr);
        EXPECT_EQ(std::count(g.amountCodes.begin(), g.amountCodes.end(), kDlgEditFocusLost), 0);
        // Esc works with the bad figure still in place, and it ends the run that Return could not.
        QTest::keyClick(amount, Qt::Key_Escape);
    });
    EXPECT_EQ(result, static_cast<std::int16_t>(IDCANCEL));
    // CloseAndRead never ran, neither for the refused Return nor for Esc.
    EXPECT_EQ(g.lostBeforeClose, -1);
}

// ---- progress --------------------------------------------------------------------

class ProgressBox : public DialogFramework {
protected:
    // Adds a clock that moves only when a test moves it and the progress view under test. The
    // tests can so cross the three seconds before the box opens without waiting.
    void SetUp() override
    {
        DialogFramework::SetUp();
        SetClockSource([this] { return now_; });
        ProgressReset();
        view_ = std::make_unique<DlgProgressView>(&Library());
        // The progress module gets a bare pointer; the fixture keeps the ownership.
        ProgressSetView(view_.get());
    }
    void TearDown() override
    {
        // The module has to let go of the view before the view is destroyed, and both before the
        // base fixture resets the rest.
        ProgressSetView(nullptr);
        view_.reset();
        DialogFramework::TearDown();
    }

    // A long staged operation: steps of 250 ms until done or cancelled. Esc
    // is pressed (as a queued key event of the box) once the box is up.
    Status LongOperation(bool pressEscOnBox, std::vector<std::uint32_t>* boxSeenAt = nullptr)
    {
        // Four parts of eleven steps at 250 ms make 11 seconds of simulated time, far past the
        // delay before the box opens, so a run that isn't cancelled has plenty of steps with the
        // box up.
        ProgressUpdate(kProgressBegin, 0);
        // The depth that comes back names this stage for the later calls, and both exits hand it
        // to ProgressSetDepth to take the stage off again.
        const int depth = ProgressPushStage(4);
        for (int part = 0; part < 4; ++part) {
            ProgressSetStagePart(depth, part);
            for (int percent = 0; percent <= 100; percent += 10) {
                // The clock moves before the update, so the step is judged at its new time.
                now_ += 250;
                // A key is posted at each step for as long as the box is up. Qt owns a posted
                // event and deletes it after delivery, so nothing is freed here.
                if (pressEscOnBox && view_->box() != kNoWindow)
                    QCoreApplication::postEvent(PDialog::FromHwnd(view_->box()),
                                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
                const int answer = ProgressUpdate(kProgressStepTest, percent);
                // Only the first sighting is stored, as the time since the operation began.
                if (view_->box() != kNoWindow && boxSeenAt && boxSeenAt->empty())
                    boxSeenAt->push_back(now_ - start_);
                // A cancelled operation has to unwind its stage and end the run itself. The end is
                // what closes the box and clears the cancel for the next operation.
                if (answer == kProgressCancelled) {
                    ProgressSetDepth(depth);
                    ProgressUpdate(kProgressEnd, 0);
                    return kStatusCancelled;
                }
            }
        }
        ProgressSetDepth(depth);
        ProgressUpdate(kProgressEnd, 0);
        return kStatusOk;
    }

    // Both start at the same figure, so now_ - start_ is the simulated time that has passed.
    std::uint32_t now_ = 50000;
    std::uint32_t start_ = 50000;
    std::unique_ptr<DlgProgressView> view_;
};

TEST_F(ProgressBox, OpensOnlyAfterThreeSecondsAndEscCancels)
{
    std::vector<std::uint32_t> seenAt;
    EXPECT_EQ(LongOperation(true, &seenAt), kStatusCancelled);
    // The first step after 3000 ms opened it (steps come every 250 ms).
    ASSERT_EQ(seenAt.size(), 1u);
    // Twelve steps make exactly 3000 ms, which isn't yet enough. The thirteenth, 10 percent into
    // the second part, reaches 3250 ms and opens the box.
    EXPECT_EQ(seenAt[0], 3250u);
    // The end of the run closed it and cleared the cancel.
    EXPECT_EQ(view_->box(), kNoWindow);
    EXPECT_FALSE(ProgressIsCancelled());
}

TEST_F(ProgressBox, ShowsTheStatusTextAndDrawsTheBar)
{
    ProgressSetText(kProgressStringWorking);
    ProgressUpdate(kProgressBegin, 0);
    const int depth = ProgressPushStage(2);
    // One millisecond short of the three seconds; the 2 ms added further down bring the total to
    // 3001 and the box appears.
    now_ += 2999;
    ProgressUpdate(kProgressStep, 10);
    EXPECT_EQ(view_->box(), kNoWindow);
    now_ += 2;
    ProgressSetStagePart(depth, 1);
    ProgressUpdate(kProgressStep, 50);  // 50 + 25 = 75 % of the run
    ASSERT_NE(view_->box(), kNoWindow);
    EXPECT_TRUE(IsWindowVisible(view_->box()));
    EXPECT_EQ(GetDlgItemText(view_->box(), kProgressBoxTextControl), "Working...");
    const Rect16 bar = view_->barRect();
    ASSERT_FALSE(bar.IsEmpty());
    Dc* dc = GetDC(view_->box());
    ASSERT_NE(dc, nullptr);
    const int width = bar.right - bar.left;
    EXPECT_EQ(dc->GetPixel(bar.left, bar.top + 1), kProgressBarColor);
    // The last pixel that belongs to 75 percent of the width. The next check looks two pixels
    // further right, which leaves one pixel of room for rounding at the bar's end.
    EXPECT_EQ(dc->GetPixel(bar.left + width * 75 / 100 - 1, bar.top + 1), kProgressBarColor);
    EXPECT_NE(dc->GetPixel(bar.left + width * 75 / 100 + 1, bar.top + 1), kProgressBarColor);
    ReleaseDC(view_->box(), dc);
    ProgressSetDepth(depth);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_EQ(view_->box(), kNoWindow);
}

// While the box is up the wait cursor gives way to the arrow over its Cancel
// button, so the user can see that it can be pressed.
TEST_F(ProgressBox, ThePointerOverCancelIsSeen)
{
    ProgressUpdate(kProgressBegin, 0);
    const int depth = ProgressPushStage(2);
    now_ += 3001;
    ProgressUpdate(kProgressStep, 10);
    ASSERT_NE(view_->box(), kNoWindow);
    const Rect16 cancel = GetDlgItemRect(view_->box(), IDCANCEL);
    ASSERT_FALSE(cancel.IsEmpty());
    // Two pixels inside the button's top-left corner, turned into screen coordinates because that
    // is what the cursor uses. The second position lies three pixels outside the same corner.
    SetCursorPos(ClientToScreen(view_->box(), Point16{static_cast<std::int16_t>(cancel.left + 2),
                                                      static_cast<std::int16_t>(cancel.top + 2)}));
    EXPECT_TRUE(view_->pointerOverCancel());
    SetCursorPos(ClientToScreen(view_->box(), Point16{static_cast<std::int16_t>(cancel.left - 3),
                                                      static_cast<std::int16_t>(cancel.top - 3)}));
    EXPECT_FALSE(view_->pointerOverCancel());
    ProgressSetDepth(depth);
    ProgressUpdate(kProgressEnd, 0);
    EXPECT_FALSE(view_->pointerOverCancel()) << "no box, no button";
}

TEST_F(ProgressBox, EscBeforeTheBoxCancelsAtTheNextCheck)
{
    // An ordinary dialog is opened to receive the key, as there is no progress box in this run.
    g.dialog = DlgCreate(0, kTestTemplate, InitTestDialog);
    Hwnd window = kNoWindow;
    ASSERT_EQ(DlgRunModeless(g.dialog, kTestTemplate, &window, 1), kStatusOk);
    // No stage is pushed after the begin, and a run without a stage opens no box however long it
    // takes.
    ProgressUpdate(kProgressBegin, 0);
    now_ += 150;
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 10), 0);
    // The event waits in Qt's queue until the next progress update lets it through, so the cancel
    // shows up in that update's answer.
    QCoreApplication::postEvent(PDialog::FromHwnd(window),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    now_ += 150;
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 20), kProgressCancelled);
    EXPECT_EQ(view_->box(), kNoWindow);  // no stage: never a box
    ProgressUpdate(kProgressEnd, 0);
    // The key went to the operation, not to the dialog.
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(ProgressBox, AnEleventhStageKeepsTheRunBounded)
{
    ProgressUpdate(kProgressBegin, 0);
    // One push more than the tables hold. The depth stops at the limit instead of growing past it.
    for (int i = 0; i < kProgressMaxStages + 1; ++i)
        ProgressPushStage(3);
    EXPECT_EQ(ProgressDepth(), kProgressMaxStages);
    // Stages count from 1 to the limit elsewhere, but this call shows that a part set at the full
    // depth must not upset the run either.
    ProgressSetStagePart(kProgressMaxStages, 2);  // beyond the tables: ignored
    now_ += 3500;
    EXPECT_EQ(ProgressUpdate(kProgressStepTest, 100), 0);
    EXPECT_NE(view_->box(), kNoWindow);
    // Takes all the stages off in one call, whichever of the pushes were kept.
    ProgressSetDepth(0);
    ProgressUpdate(kProgressEnd, 0);
}

// ---- the procedure's routing ------------------------------------------------------

struct Routed {
    // What the routing callbacks record: how often they ran, and which flags or key codes they
    // were given.
    int closeCalls = 0;
    int cancelCalls = 0;
    std::vector<std::pair<char, std::uint16_t>> mouse;  // 'd' down, 'u' up, 'm' move; flags
    std::vector<int> keys;
};
// A module variable for the same reason as g, reset by Routing::SetUp.
Routed r;

// Opens its dialogs modelessly and sends window messages straight to the dialog procedure, so a
// test checks one message at a time and needs no modal script.
class Routing : public DialogFramework {
protected:
    void SetUp() override
    {
        DialogFramework::SetUp();
        r = Routed{};
    }
    // Stores the handle in g before the run, because the init callbacks bind their items through
    // it, and answers the window. A run that fails is reported but doesn't stop the test.
    Hwnd Open(DlgCallback init, std::int16_t templateId = kTestTemplate)
    {
        g.dialog = DlgCreate(0, templateId, init);
        Hwnd window = kNoWindow;
        EXPECT_EQ(DlgRunModeless(g.dialog, templateId, &window, 1), kStatusOk);
        return window;
    }
};

// Cancel's callback counts and then closes, so the tests can tell a press of Cancel from a window
// that closed in some other way.
void InitWithCancel()
{
    DlgAddPushButton(g.dialog, static_cast<int>(IDCANCEL), [] {
        ++r.cancelCalls;
        DlgClose(g.dialog);
    });
}

TEST_F(Routing, TheCloseBoxRunsOnlyTheCloseCallbackWhenThereIsOne)
{
    const Hwnd window = Open([] {
        InitWithCancel();
        // The close callback is set directly in the dialog's record, and only counts.
        DlgGetRecord(g.dialog)->close = [] { ++r.closeCalls; };
    });
    Msg close = MakeMsg(MsgKind::SysCommand, SC_CLOSE);
    EXPECT_EQ(SendMsg(window, close), 1);
    EXPECT_EQ(r.closeCalls, 1);
    EXPECT_EQ(r.cancelCalls, 0);
    // The window is still there: with a close callback in place, closing is left to that callback,
    // and this one doesn't do it.
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(Routing, WithoutACloseCallbackTheCloseBoxReachesCancel)
{
    // Without a close callback the same message runs Cancel's callback, and it is that callback
    // which destroys the window.
    const Hwnd window = Open(InitWithCancel);
    SendMsg(window, MakeMsg(MsgKind::SysCommand, SC_CLOSE));
    EXPECT_EQ(r.cancelCalls, 1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(DlgOpenCount(), 0);
}

TEST_F(Routing, UserItemsGetPressesWithTheRightButtonFlagForControlAndTheReleaseWhenCaptured)
{
    const Hwnd window = Open([] {
        // Of the callbacks after the setup, the second one given takes the release, the third the
        // press and the last the move. The letters stored tell them apart.
        DlgAddUserItem(
            g.dialog, kPad, nullptr, nullptr, [](std::uint16_t f, Point16) { r.mouse.push_back({'u', f}); },
            [](std::uint16_t f, Point16) { r.mouse.push_back({'d', f}); }, nullptr,
            [](std::uint16_t f, Point16) { r.mouse.push_back({'m', f}); });
        DlgGetRecord(g.dialog)->key = [](int direction) { r.keys.push_back(direction); };
    });
    Rect16 pad;
    ASSERT_EQ(DlgGetItemRect(g.dialog, kPad, pad), kStatusOk);
    ASSERT_FALSE(pad.IsEmpty());
    Msg down = MakeMsg(MsgKind::LButtonDown);
    down.pt = Point16{static_cast<std::int16_t>(pad.left + 2), static_cast<std::int16_t>(pad.top + 2)};
    // A press with Control held reaches the item with MK_RBUTTON added to its flags, so it can
    // stand in for a right click.
    down.keyFlags = MK_LBUTTON | MK_CONTROL;
    SendMsg(window, down);
    // Dragged out of the item, the move and the release still go to it.
    Msg move = MakeMsg(MsgKind::MouseMove);
    // The point lies outside the item, so the move can reach it only through the capture that the
    // press took.
    move.pt = Point16{1, 1};
    move.keyFlags = MK_LBUTTON;
    SendMsg(window, move);
    Msg up = MakeMsg(MsgKind::LButtonUp);
    up.pt = Point16{1, 1};
    SendMsg(window, up);
    ASSERT_EQ(r.mouse.size(), 3u);
    EXPECT_EQ(r.mouse[0], (std::pair<char, std::uint16_t>{'d', MK_LBUTTON | MK_CONTROL | MK_RBUTTON}));
    EXPECT_EQ(r.mouse[1], (std::pair<char, std::uint16_t>{'m', MK_LBUTTON}));
    EXPECT_EQ(r.mouse[2].first, 'u');
    // The release must give the capture back, or the dialog would go on drawing in the mouse of
    // other windows.
    EXPECT_EQ(GetCapture(), kNoWindow);
    // A move after the release over nothing reaches no item.
    SendMsg(window, move);
    // The same move as before now finds no capture and no item under the point, so the count stays
    // at three.
    EXPECT_EQ(r.mouse.size(), 3u);
    Msg key = MakeMsg(MsgKind::KeyDown, VK_LEFT);
    SendMsg(window, key);
    EXPECT_EQ(r.keys, (std::vector<int>{kDlgKeyLeft}));
}

// The key callback hears the keys that move a choice in a grid (the arrows,
// Home and End) with the Shift and Control held, and no other key.
TEST_F(Routing, TheKeyCallbackHearsArrowsHomeAndEndWithShiftAndControl)
{
    // The callback gets a single number, the key's code with the Shift and Control bits added:
    // Down with Shift arrives as kDlgKeyDown | kDlgKeyShift.
    const Hwnd window = Open([] { DlgGetRecord(g.dialog)->key = [](int code) { r.keys.push_back(code); }; });
    const struct {
        std::uint32_t key;
        std::uint16_t flags;
        int heard;  // 0: nothing
    } cases[] = {
        {VK_UP, 0, kDlgKeyUp},
        {VK_DOWN, MK_SHIFT, kDlgKeyDown | kDlgKeyShift},
        {VK_LEFT, MK_CONTROL, kDlgKeyLeft | kDlgKeyControl},
        {VK_RIGHT, MK_SHIFT | MK_CONTROL, kDlgKeyRight | kDlgKeyShift | kDlgKeyControl},
        {VK_HOME, 0, kDlgKeyHome},
        {VK_END, MK_SHIFT, kDlgKeyEnd | kDlgKeyShift},
        {VK_PRIOR, 0, 0},
        {VK_SPACE, MK_SHIFT, 0},
        {'A', 0, 0},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so the comparison also catches a key that is heard twice.
        r.keys.clear();
        Msg key = MakeMsg(MsgKind::KeyDown, c.key);
        key.keyFlags = c.flags;
        SendMsg(window, key);
        // A heard value of 0 stands for an empty list, which works because none of the key codes
        // expected here is 0.
        EXPECT_EQ(r.keys, c.heard ? std::vector<int>{c.heard} : std::vector<int>{}) << "key " << c.key;
    }
}

TEST_F(Routing, AMessageTheProcedureLeavesAloneGivesTheCurrentSlotBack)
{
    // This dialog never gets a window. It only supplies a slot that differs from the one under
    // test.
    const DialogHandle first = DlgCreate(0, kTestTemplate, nullptr);
    const Hwnd window = Open(nullptr);
    DlgSetCurrent(static_cast<int>(first & 0xFFFF));
    // While the procedure looks at a message, its own dialog is the current one. If it doesn't
    // handle the message, the slot that was current before comes back.
    SendMsg(window, MakeMsg(MsgKind::User));
    EXPECT_EQ(DlgCurrentSlot(), static_cast<int>(first & 0xFFFF));
    // A timer message is handled, so the dialog that received it stays current afterwards.
    SendMsg(window, MakeMsg(MsgKind::Timer, 3));
    EXPECT_EQ(DlgCurrentSlot(), static_cast<int>(g.dialog & 0xFFFF));
    DlgClose(first);
}

TEST_F(Routing, TheBackgroundIsPaintedUnlessTheTemplateOrTheMonochromeSettingSaysNo)
{
    EXPECT_TRUE(DlgPaintsBackground(kTestTemplate));
    // Template 259 is one of those that are left unpainted whatever the setting.
    EXPECT_FALSE(DlgPaintsBackground(259));
    const Hwnd window = Open(nullptr);
    Msg colour = MakeMsg(MsgKind::CtlColorStatic, kShown);
    // The answer stands for the brush to paint with, and 0 means the default colours.
    EXPECT_NE(SendMsg(window, colour), 0);
    // The mode belongs to the framework and not to this dialog; SetUp puts it back to 0 for the
    // next test.
    DlgSetBackgroundMode(1);
    EXPECT_EQ(SendMsg(window, colour), 0);
}

TEST_F(Routing, OnlyTheOutermostModalRunDisablesAndEnablesTheProgramsWindows)
{
    constexpr UiWindow kPalette = 77;
    // Something has to be registered, or there would be no window to disable and no calls to
    // compare.
    UiRegisterWindow(kPalette);
    // Static, because the callbacks can't capture. They are cleared by hand since statics would
    // keep their contents if the test ran again in the same process.
    static DialogHandle inner = 0;
    static std::vector<std::pair<UiWindow, int>> duringInner;
    static std::vector<std::pair<UiWindow, int>> afterInner;
    inner = 0;
    duringInner.clear();
    afterInner.clear();
    // The lambdas carry this pointer on, so the nested script can read the calls recorded so far.
    FakeUiView* ui = &ui_;
    const std::int16_t result = RunModal([ui] {
        inner = DlgCreate(0, kTestTemplate, [] {
            DlgAddPushButton(inner, static_cast<int>(IDCANCEL), [] { DlgClose(inner); });
        });
        // Queued just before the inner run blocks, in the same way as RunModal does it for the
        // outer one.
        QTimer::singleShot(0, TestScope(), [ui] {
            duringInner = ui->enableCalls;
            QTest::mouseClick(Control<QPushButton>(inner, static_cast<int>(IDCANCEL)), Qt::LeftButton);
        });
        // This run sits inside the outer dialog's script, so the outer run waits until it returns.
        EXPECT_EQ(DlgRunModal(inner, kTestTemplate, 0, 1), static_cast<std::int16_t>(IDCANCEL));
        afterInner = ui->enableCalls;
        // The inner run has ended, but the outer one still counts as modal.
        EXPECT_EQ(UiIsModalActive(), 1);
        QTest::mouseClick(Control<QPushButton>(g.dialog, kApply), Qt::LeftButton);
    });
    EXPECT_EQ(result, kApply);
    using Calls = std::vector<std::pair<UiWindow, int>>;
    EXPECT_EQ(duringInner, (Calls{{kPalette, 0}}));
    EXPECT_EQ(afterInner, (Calls{{kPalette, 0}}));
    // One disable when the outer run began and one enable when it ended; the inner run added
    // nothing in between.
    EXPECT_EQ(ui_.enableCalls, (Calls{{kPalette, 0}, {kPalette, 1}}));
    EXPECT_EQ(UiIsModalActive(), 0);
}

TEST_F(Routing, HeadingLabelsRunUpTheirControlInTwoShadesOfTheDialogsFont)
{
    const Hwnd window = Open([] { DlgAddStaticText(g.dialog, kShown, "Heading", kDlgTextHeading, nullptr); });
    ASSERT_TRUE(IsDlgItemVisible(window, kShown));
    EXPECT_TRUE(IsDlgItemVertical(window, kShown));
    auto* label = Control<QLabel>(g.dialog, kShown);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font(), PDialog::FromHwnd(window)->font());
    // Stood up in a control of its own, the text's ink runs up, not across.
    label->resize(label->fontMetrics().height() + 4, label->fontMetrics().horizontalAdvance("Heading") + 10);
    // The label was resized with the text's two measures swapped, a width from the font's height
    // and a height from the text's length, so the upright text fits without being cut.
    const QImage shown = label->grab().toImage();
    // The bounds start inside out, top at the height and bottom at -1, so the first inked pixel
    // sets all four. With no ink at all the height comes out negative and the comparison below
    // fails.
    int black = 0, grey = 0, top = shown.height(), bottom = -1, left = shown.width(), right = -1;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            // Anti-aliased: the strokes' cores, dark and mid grey.
            black += qGray(p) < 40;
            // Mid grey is taken as 80 to 112 and the dark shade as below 40. The gap between them
            // keeps one stroke pixel from counting as both.
            grey += qGray(p) >= 80 && qGray(p) <= 112;
            // A wider limit than the two shades use, so the paler edges of the strokes count
            // toward the extent of the text.
            if (qGray(p) < 150) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    EXPECT_GT(black, 10);
    EXPECT_GT(grey, 3);
    // Upright text is much taller than wide; written across, the same word would fail this.
    EXPECT_GT(bottom - top, 2 * (right - left));
    EXPECT_GE(top, 0);
    EXPECT_LT(right, shown.width());
}

TEST_F(Routing, HelpOpensTheDialogsHelpIdAndHotSpotsPaintTheirPicture)
{
    // Static, since the handler can't capture, and set to 0 in case the test runs more than once.
    static std::int32_t helped = 0;
    helped = 0;
    DlgSetHelpHandler([](std::int32_t id) { helped = id; });
    // Bitmaps are looked up in the library given here. DrawReset at the end of the test takes it
    // away again.
    DrawSetLibrary(&Library());
    const Hwnd window = Open([] { DlgAddHotSpot(g.dialog, kPad, 9102, nullptr, nullptr); });
    SendMsg(window, MakeCommand(kDlgHelpButton, BN_CLICKED));
    EXPECT_EQ(helped, kTestTemplate);  // the help id starts as the template number
    EXPECT_EQ(DlgSetHelpId(g.dialog, 4242), kStatusOk);
    SendMsg(window, MakeCommand(kDlgHelpButton, BN_CLICKED));
    EXPECT_EQ(helped, 4242);
    // The handler is shared by the process, so it is removed before other tests open dialogs.
    DlgSetHelpHandler(nullptr);

    // The item's rectangle; within this test it hides the module's r.
    Rect16 r;
    ASSERT_EQ(DlgGetItemRect(g.dialog, kPad, r), kStatusOk);
    // Marks the window as needing paint, and the update after it paints at once, so the pixel can
    // be read without running the event loop.
    InvalidateRect(window, nullptr, true);
    UpdateWindow(window);
    Dc* dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    // Column 2 of row 1 of the test picture, at the hot spot's top-left corner.
    EXPECT_EQ(dc->GetPixel(r.left + 2, r.top + 1), Rgb(100, 100, 33));
    ReleaseDC(window, dc);
    DrawReset();
}

TEST_F(Routing, EditIntegersReadTheirTextAgainWithTheirScale)
{
    struct Case {
        // The text is multiplied by the scale and rounded: "12.7" gives 13 with scale 1 and 127
        // with scale 10. Text that isn't a number gives kUnitsNotANumber. So does 123456, which is
        // above the item's maximum of 100000, where DlgSetInt would have clamped.
        const char* text;
        int scale;
        int digits;
        std::int32_t value;
    };
    // The init callback can't capture the case, so it reads it from here. It has to be filled
    // before Open.
    static Case current{};
    for (const Case& c : {Case{"12.7", 1, 0, 13}, Case{"12.7", 10, 3, 127}, Case{"1.2.3", 1, 0, kUnitsNotANumber},
                          Case{"abc", 1, 0, kUnitsNotANumber}, Case{"123456", 1, 0, kUnitsNotANumber}}) {
        SCOPED_TRACE(c.text);
        current = c;
        const Hwnd window = Open([] {
            DlgAddEditInteger(g.dialog, kAmount, -100000, 100000, 0, current.scale, current.digits, 0, 0, nullptr, 0);
        });
        // Writes to the control alone, so the value read next has to come from the text and not
        // from what the item was bound to.
        SetDlgItemText(window, kAmount, c.text);
        EXPECT_EQ(DlgGetInt(g.dialog, kAmount), c.value);
        // Each case opens a dialog of its own, because the scale is fixed when the item is added.
        DlgClose(g.dialog);
    }
}

// With fixed decimals every figure shows that many, its whole part as long
// as it is, even once rounded up to another digit.
TEST_F(Routing, FixedDecimalsShowEveryFigureWithThem)
{
    struct Case {
        // The value is divided by the scale and rounded to two decimals: 1234 with scale 1000 is
        // 1.234 and shows 1.23, while 99999 is 99.999 and becomes 100.00 with one digit more in
        // front.
        int scale;
        std::int32_t value;
        const char* text;
    };
    static Case current{};
    for (const Case& c : {Case{100, 4743, "47.43"}, Case{100, 13387, "133.87"}, Case{100, 0, "0.00"},
                          Case{100, -500, "-5.00"}, Case{1000, 1234, "1.23"}, Case{1000, 99999, "100.00"}}) {
        SCOPED_TRACE(c.text);
        current = c;
        const Hwnd window = Open([] {
            // The item is added with 1 as its digits, which the fixed decimals override: 133.87
            // still shows all five figures.
            DlgAddEditInteger(g.dialog, kAmount, -100000, 100000, 1, current.scale, 1, 0, 0, nullptr, 0);
        });
        ASSERT_EQ(DlgSetFixedDecimals(g.dialog, kAmount, 2), kStatusOk);
        // Set after the fixed decimals, so the text that is read next is written under the new
        // rule.
        DlgSetInt(g.dialog, kAmount, c.value);
        EXPECT_EQ(GetDlgItemText(window, kAmount), c.text);
        DlgClose(g.dialog);
    }
}

// A pixel count shown as a length in thousandths with three fixed decimals:
// each figure is the true length rounded to its thousandths, below 1 and
// below 10 as well, and none finer (5.5556 inches is 5.556, never 5.5560);
// the text typed back gives the same pixels.
TEST_F(Routing, ALengthInThousandthsShowsItsThreeTrueDecimals)
{
    struct Case {
        std::int32_t pixels;
        // For example 72000 is 72 pixels per inch.
        std::int32_t resolution;  // thousandths of pixels per inch
        UnitCode unit;
        const char* text;
    };
    static Case current{};
    // At 72 per inch 400 pixels are 5.5556 inches, shown as 5.556. In centimetres 40 pixels are 40
    // / 72 * 2.54 = 1.411, and in points at 96 per inch they are 40 / 96 * 72 = 30. Shown in
    // pixels the figure stays a plain 40, with no decimals in spite of the setting.
    const Case cases[] = {
        {400, 72000, kUnitInches, "5.556"},      {40, 72000, kUnitInches, "0.556"},
        {30, 72000, kUnitInches, "0.417"},       {4000, 72000, kUnitInches, "55.556"},
        {32767, 72000, kUnitInches, "455.097"},  {12, 2400000, kUnitInches, "0.005"},
        {40, 72000, kUnitCentimetres, "1.411"},  {40, 300000, kUnitCentimetres, "0.339"},
        {40, 72000, kUnitPoints, "40.000"},      {40, 96000, kUnitPoints, "30.000"},
        {40, 72000, kUnitPicas, "3.333"},        {40, 72000, kUnitPixels, "40"},
        {720, 72000, kUnitInches, "10.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        current = c;
        const Hwnd window = Open([] {
            DlgAddEditInteger(g.dialog, kAmount, 1, 32767, current.pixels, 1000, 5, kUnitPixels, current.unit, nullptr,
                              0);
            // Needed for a length in pixels to have a size at all; without it inches couldn't be
            // worked out from the count.
            DlgSetItemResolution(g.dialog, kAmount, current.resolution);
        });
        ASSERT_EQ(DlgSetFixedDecimals(g.dialog, kAmount, 3), kStatusOk);
        EXPECT_EQ(GetDlgItemText(window, kAmount), c.text);
        // Typed again by hand, the figure reads back to the pixels it shows.
        SetDlgItemText(window, kAmount, "");
        // Emptying the field first makes this a text that differs from what the field holds.
        SetDlgItemText(window, kAmount, c.text);
        // The rounding must not lose a pixel: 0.417 inches at 72 per inch is 30.02, which reads as
        // 30 again.
        EXPECT_EQ(DlgGetInt(g.dialog, kAmount), c.pixels);
        DlgClose(g.dialog);
    }
}

// The range message writes its two ends alike: with the decimals of the end
// that has fewer, each rounded toward the inside of the range, so that both
// figures named are taken when typed; so too an end that plain rounding
// would write outside.
TEST_F(Routing, TheRangeMessageWritesBothEndsWithTheSameDecimals)
{
    struct Case {
        // In the stored unit. For points and pixels per inch that is thousandths, so 1000 is 1,
        // while pixels are plain counts: 10 stays 10, although the same scale of 1000 is passed.
        std::int32_t minimum, maximum;
        int digits;
        // The unit the item keeps its value in and the one the user sees. The range has to be
        // converted from the first to the second for the message.
        UnitCode stored, shown;
        std::int32_t resolution;  // thousandths of pixels per inch
        int fixedDecimals;
        const char* range;
    };
    static Case current{};
    const Case cases[] = {
        // 1 to 2400 pixels per inch in pixels per centimetre: 0.3937 and 944.88.
        {1000, 2400000, 5, kUnitPixelsPerInch, kUnitPixelsPerCentimetre, 0, 0, "0.40 to 944.88"},
        // 10 to 4095 pixels at 72 per inch: 0.139 and 56.875 inches.
        {10, 4095, 4, kUnitPixels, kUnitInches, 72000, 0, "0.14 to 56.87"},
        // In pixels per inch: 1.0000 alone, beside 2400.0.
        {1000, 2400000, 5, kUnitPixelsPerInch, kUnitPixelsPerInch, 0, 0, "1.0 to 2400.0"},
        // Whole numbers alike already.
        {10, 4095, 4, kUnitPixels, kUnitPixels, 72000, 0, "10 to 4095"},
        // A length kept in thousandths of a point, finer than the
        // centimetres show it: 2.7 to 101.25 points are 0.09525 and
        // 3.571875 centimetres, written plainly 0.095 and 3.572, both
        // outside.
        {2700, 101250, 5, kUnitPoints, kUnitCentimetres, 72000, 3, "0.096 to 3.571"},
        // The same lengths as the pixels they cover at 72 per inch, 1.2 to 45.
        {1200, 45000, 5, kUnitPoints, kUnitPixels, 72000, 3, "2 to 45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        current = c;
        // The sink collects over the whole test, and the check further down expects exactly one
        // message per case.
        messages_.shown.clear();
        const Hwnd window = Open([] {
            DlgAddEditInteger(g.dialog, kAmount, current.minimum, current.maximum, current.minimum, 1000,
                              current.digits, current.stored, current.shown, nullptr, 0);
            DlgSetItemResolution(g.dialog, kAmount, current.resolution);
            // A 0 leaves the item with its significant digits, so both ways of choosing decimals
            // are covered.
            if (current.fixedDecimals > 0)
                (void)DlgSetFixedDecimals(g.dialog, kAmount, current.fixedDecimals);
            // The callback is empty because the range check refuses the figure before OK's
            // callback would run; the dialog stays open and is closed by hand.
            DlgAddPushButton(g.dialog, static_cast<int>(IDOK), [] {});
        });
        // Larger than the greatest maximum here, so it is refused in whichever unit the case
        // shows.
        SetDlgItemText(window, kAmount, "99999");
        SendMsg(window, MakeCommand(IDOK, BN_CLICKED));
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].text, std::string("99999 is out of range: enter a value from ") + c.range + ".");
        DlgClose(g.dialog);
    }
}

// OK with a field left empty (or blank) names the field by the label before
// it in the template, its access letter's mark and colon left out ("&&"
// stays one ampersand); a field with no label before it is "a field". A
// figure typed out of range in a field further on is named first: an
// empty field may have been emptied by it.
TEST_F(Routing, AnEmptyFieldIsNamedByItsLabelAndAFigureTypedComesFirst)
{
    // The template puts a label directly before the first two fields, while the third follows
    // another field. That is what makes it the unnamed one.
    constexpr std::int16_t kFieldsTemplate = 9004;
    constexpr int kWidth = 401, kLevel = 402, kUnnamed = 403;
    struct Case {
        // The texts written into the fields, by control number. A field not listed keeps its start
        // value of 50, which is in range.
        std::vector<std::pair<int, const char*>> typed;
        int refused;
        const char* message;
    };
    // "&Width:" becomes Width and "B&&W l&evel :" becomes B&W level. In the last two cases the
    // first field is empty as well, but the later field that holds a bad text is the one refused.
    const Case cases[] = {
        {{{kWidth, ""}}, kWidth, "Width is empty: enter a value from 10 to 100."},
        {{{kWidth, "   "}}, kWidth, "Width is empty: enter a value from 10 to 100."},
        {{{kLevel, ""}}, kLevel, "B&W level is empty: enter a value from 10 to 100."},
        {{{kUnnamed, ""}}, kUnnamed, "A field is empty: enter a value from 10 to 100."},
        {{{kWidth, ""}, {kLevel, "5"}}, kLevel, "5 is out of range: enter a value from 10 to 100."},
        {{{kWidth, ""}, {kUnnamed, "x"}}, kUnnamed, "x is not a number: enter a value from 10 to 100."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        messages_.shown.clear();
        const Hwnd window = Open(
            [] {
                // The numbers are compile-time constants, so the lambda can use them without a
                // capture and still serve as a callback.
                for (const int id : {kWidth, kLevel, kUnnamed})
                    DlgAddEditInteger(g.dialog, id, 10, 100, 50, 1, 0, 0, 0, nullptr, 0);
                DlgAddPushButton(g.dialog, static_cast<int>(IDOK), [] {});
            },
            kFieldsTemplate);
        for (const auto& [id, text] : c.typed)
            SetDlgItemText(window, id, text);
        SendMsg(window, MakeCommand(IDOK, BN_CLICKED));
        ASSERT_EQ(messages_.shown.size(), 1u);
        EXPECT_EQ(messages_.shown[0].text, c.message);
        // The focus moves to the field that the message is about, which in the last two cases
        // isn't the first one at fault.
        EXPECT_EQ(GetDlgFocusId(window), c.refused);
        DlgClose(g.dialog);
    }
}

TEST_F(Routing, UnitCombosMapTheirPositionsToUnits)
{
    const Hwnd window = Open([] {
        // A unit that the list doesn't hold is bound as position 0, which is pixels.
        DlgAddLengthUnitCombo(g.dialog, kUnits, kUnitPixelsPerCentimetre, nullptr);  // not a length: first entry
    });
    EXPECT_EQ(ComboBoxControl(window, kUnits).GetCurSel(), 0);
    EXPECT_EQ(DlgGetLengthUnit(g.dialog, kUnits), kUnitPixels);
    // The order of the entries in the list. The stored value is a position, and reading turns it
    // into a unit code through this order.
    const UnitCode expected[] = {kUnitPixels, kUnitInches, kUnitCentimetres, kUnitPoints, kUnitPicas};
    for (int i = 0; i < 5; ++i) {
        DlgSetInt(g.dialog, kUnits, i);
        EXPECT_EQ(DlgGetLengthUnit(g.dialog, kUnits), expected[i]);
        EXPECT_EQ(ComboBoxControl(window, kUnits).GetCurSel(), i);
    }
    DlgSetInt(g.dialog, kUnits, 7);  // no such entry
    // The fallback on reading is inches, unlike the one on binding: position 7 names no entry, and
    // neither does an item that doesn't exist.
    EXPECT_EQ(DlgGetLengthUnit(g.dialog, kUnits), kUnitInches);
    EXPECT_EQ(DlgGetLengthUnit(g.dialog, 999), kUnitInches);  // no such item
    EXPECT_EQ(DlgGetResolutionUnit(g.dialog, 999), kUnitPixelsPerInch);
}

TEST_F(Routing, PaletteTemplatesGetTheSmallToolWindowCaption)
{
    for (int t : {217, 232, 259, 260, 261, 262, 283})
        EXPECT_TRUE(DlgWantsSmallCaption(t)) << t;
    EXPECT_FALSE(DlgWantsSmallCaption(kTestTemplate));
    const Hwnd window = Open(nullptr);
    // The test template isn't on the list, so its window starts with an ordinary caption and the
    // switch can be seen.
    EXPECT_FALSE(DlgIsToolWindow(window));
    EXPECT_TRUE(SetToolWindow(window, true));
    EXPECT_TRUE(DlgIsToolWindow(window));
    // Qt hides a widget when its window flags change, so a switch of caption has to leave the
    // window shown.
    EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(Routing, InterfaceStartupHandsTheLibraryAndTitleToEveryPart)
{
    // The last argument turns on the monochrome setting, which the colour message below confirms
    // by answering 0.
    InterfaceStartup(&Library(), "Started", "/opt/program", true);
    EXPECT_EQ(UiGetAppTitle(), "Started");
    EXPECT_EQ(UiGetAppFolder(), "/opt/program");
    const Hwnd window = Open(nullptr);
    EXPECT_EQ(SendMsg(window, MakeMsg(MsgKind::CtlColorStatic, kShown)), 0);  // monochrome: default colours
    int w = 0, h = 0;
    // Loads through the drawing code without a DrawSetLibrary call in this test, so it succeeds
    // only if the startup passed the library on.
    const BlockHandle pixels = LoadBitmapResourcePixels(9101, w, h);
    EXPECT_NE(pixels, 0u);
    // The pixels come in a block that belongs to the caller.
    BlockFree(pixels);
    DrawReset();
}

// ---- sliders -----------------------------------------------------------------------

constexpr std::int16_t kSliderTemplate = 9003;
// These numbers match the three trackbar controls in template 9003, which give the sliders their
// places.
constexpr int kRange = 301;
constexpr int kLabelled = 302;
constexpr int kSingle = 303;

// Counts the slider callbacks, and keeps the first thumb's value as it could be read from inside
// each change.
struct SliderSeen {
    int changes = 0;
    int ends = 0;
    std::vector<int> lowsSeen;
};
// Module state like g and r, reset by Sliders::SetUp.
SliderSeen sl;

// Adds what a slider drawn by the dialog needs for testing: an exposed window, a picture of it,
// and drags given in its coordinates.
class Sliders : public Routing {
protected:
    void SetUp() override
    {
        Routing::SetUp();
        sl = SliderSeen{};
    }
    Hwnd OpenSliders(DlgCallback init)
    {
        const Hwnd window = Open(init, kSliderTemplate);
        // The tests take pictures and send drags next, and both need a window that is really on
        // the screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(PDialog::FromHwnd(window), kPatienceMs));
        return window;
    }
    // The window as the screen shows it.
    static QImage Shown(Hwnd window)
    {
        // Invalidate, paint and let Qt handle its events before the grab; taken earlier, the
        // picture could still show the state before the last change.
        InvalidateRect(window, nullptr, true);
        UpdateWindow(window);
        QCoreApplication::processEvents();
        return PDialog::FromHwnd(window)->grab().toImage();
    }
    // Where a thumb of the value stands, in the dialog's client coordinates.
    static int ThumbX(const BitmapSliderState& s, int value)
    {
        // The value's share of the track, rounded to the nearest pixel by adding half the range.
        // With a track from 10 to 190 and values 0 to 255, value 200 gives (180 * 200 + 128) / 256
        // = 141, so x is 151. Value 201 lands on the same pixel, which is why a drag can't hit
        // every value exactly.
        const int length = s.trackRight - s.trackLeft;
        const int range = s.maximum - s.minimum + 1;
        return s.trackLeft + (length * (value - s.minimum) + range / 2) / range;
    }
    static void Drag(Hwnd window, QPoint from, QPoint to)
    {
        // The events go to the dialog's window, since such a slider is drawn by the dialog and has
        // no visible control of its own.
        QWidget* w = PDialog::FromHwnd(window);
        QTest::mousePress(w, Qt::LeftButton, {}, from);
        // In steps, as a hand moves it.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(w, from + (to - from) * i / 4);
        QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    }
};

// A slider over 0 to 255 with thumbs at 20 and 200. Its change callback reads the slider back, so
// the test also shows that values are available during a drag.
void InitRangeSlider()
{
    DlgAddSlider(
        g.dialog, kRange, 0, 255, 20, 200, kDlgSliderRedRange, [] { ++sl.ends; },
        [] {
            ++sl.changes;
            sl.lowsSeen.push_back(DlgGetSliderPos(g.dialog, kRange, kDlgThumbFirst));
        });
}

TEST_F(Sliders, ATwoThumbSliderIsDrawnByTheDialogAndDraggedByEitherThumb)
{
    const Hwnd window = OpenSliders(InitRangeSlider);
    EXPECT_FALSE(IsDlgItemVisible(window, kRange));  // the control only gave the place
    BitmapSliderState* state = DlgSliderState(g.dialog, kRange);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->thumbCount, 2);
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbFirst), 20);
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbSecond), 200);

    // Both thumbs show, with the red line between them.
    const QImage shown = Shown(window);
    // Halfway down the slider, where the line between the thumbs is drawn.
    const int middle = (state->top + state->bottom) / 2;
    for (int value : {20, 200}) {
        const int x = ThumbX(*state, value);
        EXPECT_EQ(shown.pixel(x, state->top + 10), qRgb(128, 128, 128)) << value;  // the thumb's face
    }
    // Value 110 lies between the thumbs at 20 and 200, so the line there is red.
    EXPECT_EQ(shown.pixel(ThumbX(*state, 110), middle), qRgb(255, 0, 0));

    // The second thumb dragged to 150: its value follows, the first keeps 20.
    const QPoint grip(ThumbX(*state, 200), state->top + 10);
    Drag(window, grip, QPoint(ThumbX(*state, 150), grip.y()));
    EXPECT_GT(sl.changes, 0);
    // Several moves bring several changes, but the release is one end.
    EXPECT_EQ(sl.ends, 1);
    // One value of tolerance, because the track's pixels don't give every value a place of its
    // own.
    EXPECT_NEAR(DlgGetSliderPos(g.dialog, kRange, kDlgThumbSecond), 150, 1);
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbFirst), 20);
    EXPECT_EQ(sl.lowsSeen.back(), 20);
    EXPECT_EQ(Shown(window).pixel(ThumbX(*state, 150), state->top + 10), qRgb(128, 128, 128));

    // Never past the other thumb.
    Drag(window, QPoint(ThumbX(*state, 20), grip.y()), QPoint(ThumbX(*state, 250), grip.y()));
    // The first thumb is pulled from 20 toward 250 and meets the second near 150, where it has to
    // stop.
    EXPECT_LE(DlgGetSliderPos(g.dialog, kRange, kDlgThumbFirst),
              DlgGetSliderPos(g.dialog, kRange, kDlgThumbSecond) + 1);
    EXPECT_EQ(sl.ends, 2);
    // The drag holds the mouse and confines the pointer; after the release both must be free
    // again.
    EXPECT_EQ(GetCapture(), kNoWindow);
    EXPECT_FALSE(GetClipCursor().has_value());

    // Set by the program, exactly, even between pixels; out of range it is limited.
    EXPECT_EQ(DlgSetSliderPos(g.dialog, kRange, kDlgThumbSecond, 201), kStatusOk);
    // The program's value is kept as given and isn't rounded to a pixel as a dragged one is.
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbSecond), 201);
    EXPECT_EQ(DlgSetSliderPos(g.dialog, kRange, kDlgThumbFirst, -5), kStatusOk);
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbFirst), 0);
    // The new range of 0 to 100 comes with a new position, 40, which the first thumb takes.
    EXPECT_EQ(DlgSetSliderRange(g.dialog, kRange, 0, 100, 40), kStatusOk);
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbFirst), 40);
    EXPECT_EQ(sl.ends, 2);  // the program's changes call nothing
}

TEST_F(Sliders, HiddenOrDisabledSlidersTakeNoMouseAndShowSo)
{
    const Hwnd window = OpenSliders(InitRangeSlider);
    BitmapSliderState* state = DlgSliderState(g.dialog, kRange);
    ASSERT_NE(state, nullptr);
    const QPoint grip(ThumbX(*state, 200), state->top + 10);
    // The dialog's background, which is what has to show where the slider was.
    const QRgb face = qRgb(192, 192, 192);

    EXPECT_EQ(DlgShowItem(g.dialog, kRange, false), kStatusOk);
    QImage shown = Shown(window);
    // The scan goes five pixels past both ends of the track, so a thumb that overhangs an end
    // would be found too.
    for (int x = state->trackLeft - 5; x < state->trackRight + 5; ++x)
        ASSERT_EQ(shown.pixel(x, state->top + 10), face) << x;  // nothing of it is left
    Drag(window, grip, grip - QPoint(40, 0));
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbSecond), 200);
    // Placed while hidden, it shows there when shown again.
    EXPECT_EQ(DlgSetSliderPos(g.dialog, kRange, kDlgThumbSecond, 100), kStatusOk);
    // The position set while hidden is stored, but drawing waits until the item is shown.
    EXPECT_EQ(Shown(window).pixel(ThumbX(*state, 100), state->top + 10), face);
    EXPECT_EQ(DlgShowItem(g.dialog, kRange, true), kStatusOk);
    EXPECT_EQ(Shown(window).pixel(ThumbX(*state, 100), state->top + 10), qRgb(128, 128, 128));

    EXPECT_EQ(DlgEnableItem(g.dialog, kRange, false), kStatusOk);
    shown = Shown(window);
    const int middle = (state->top + state->bottom) / 2;
    // Value 60 lies between the thumbs, now at 20 and 100, so this samples the line and not the
    // ground.
    EXPECT_EQ(shown.pixel(ThumbX(*state, 60), middle), qRgb(128, 128, 128));  // a grey line, not red
    EXPECT_NE(shown.pixel(ThumbX(*state, 100), state->top + 10), qRgb(128, 128, 128));  // the thumb is embossed
    Drag(window, QPoint(ThumbX(*state, 100), grip.y()), QPoint(ThumbX(*state, 60), grip.y()));
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kRange, kDlgThumbSecond), 100);
    // Neither the refused drags nor the positions set by the program may call back.
    EXPECT_EQ(sl.changes, 0);
    EXPECT_EQ(sl.ends, 0);
}

TEST_F(Sliders, TheLabelledSliderTakesOneToSixteenThumbsAndItsOwnSelectors)
{
    // Static, because the init callback can't capture and the answers are checked after it has
    // returned.
    static std::int32_t answers[4] = {};
    const Hwnd window = OpenSliders([] {
        const int three[] = {10, 128, 240};
        answers[0] = DlgAddSliderLabelled(g.dialog, kLabelled, 0, 255, three, nullptr, nullptr);
        const int one[] = {30};
        answers[1] = DlgAddSliderLabelled(g.dialog, kSingle, 0, 100, one, nullptr, nullptr);
        // One position more than the sixteen a slider takes; the empty list in the next call is
        // the other end of the limit.
        const std::vector<int> seventeen(17, 5);
        answers[2] = DlgAddSliderLabelled(g.dialog, kRange, 0, 100, seventeen, nullptr, nullptr);
        answers[3] = DlgAddSliderLabelled(g.dialog, kRange, 0, 100, std::span<const int>(), nullptr, nullptr);
    });
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(answers[2], kStatusDlgBadSlider);
    EXPECT_EQ(answers[3], kStatusDlgBadSlider);
    // A refused slider leaves no item behind, so the control is still free for another binding.
    EXPECT_EQ(DlgFindItem(static_cast<int>(g.dialog & 0xFFFF), kRange), nullptr);

    // Three thumbs: 130 the first, 131 the last, 132 the middle one.
    ASSERT_NE(DlgSliderState(g.dialog, kLabelled), nullptr);
    EXPECT_EQ(DlgSliderState(g.dialog, kLabelled)->thumbCount, 3);
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kLabelled, kDlgThumbFirst), 10);
    // The second selector means the last thumb, 240 here, and the third selector the one in the
    // middle. The positions themselves are given in order from left to right.
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kLabelled, kDlgThumbSecond), 240);
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kLabelled, kDlgThumbThird), 128);
    EXPECT_EQ(DlgSliderThumbIndex(kDlgSliderLabelled, kDlgThumbThird, 3), 1);
    // With two thumbs there is no middle one, and on this kind of slider the third selector leads
    // to index 1, the last.
    EXPECT_EQ(DlgSliderThumbIndex(kDlgSliderRedRange, kDlgThumbThird, 2), 1);
    EXPECT_EQ(DlgSliderThumbIndex(kDlgSliderLabelled, kDlgThumbSecond, 2), 1);

    // One position: a trackbar on the control itself.
    EXPECT_EQ(DlgSliderState(g.dialog, kSingle), nullptr);
    EXPECT_TRUE(IsDlgItemVisible(window, kSingle));
    EXPECT_EQ(DlgGetSliderPos(g.dialog, kSingle, kDlgThumbFirst), 30);
    EXPECT_EQ(RangeControl(window, kSingle).GetPos(), 30);
}

TEST_F(Sliders, TheHooksShowTheColourTableAndKeepTheModelessWindowsTheyClaim)
{
    static int shows = 0;
    static bool claim = false;
    shows = 0;
    claim = false;
    // The first hook runs when this template's window is shown. The second is asked at the close
    // whether the window belongs to someone else.
    DlgSetHooks([] { ++shows; }, [](std::uint16_t) { return claim; });
    DialogHandle h = DlgCreate(0, 231, nullptr);
    Hwnd window = kNoWindow;
    // The last argument asks for a hidden window, yet the hooked template is shown all the same.
    ASSERT_EQ(DlgRunModeless(h, 231, &window, 0), kStatusOk);
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(IsWindowVisible(window));  // shown although asked hidden
    claim = true;
    DlgClose(h);
    EXPECT_TRUE(IsWindow(window));  // the test claimed it: left alone
    // A claimed window outlives its dialog, so the one who claimed it has to destroy it.
    DestroyWindow(window);

    claim = false;
    h = DlgCreate(0, 231, nullptr);
    ASSERT_EQ(DlgRunModeless(h, 231, &window, 1), kStatusOk);
    DlgClose(h);
    EXPECT_FALSE(IsWindow(window));
    // The hooks are shared by the process and point at this test's functions, so they are taken
    // out again.
    DlgSetHooks(nullptr, nullptr);
}

// ---- font dialog -------------------------------------------------------------------

PDialog* OpenFontDialog()
{
    // FontDialogRun keeps its handle to itself, so the window is found by its title. The test for
    // visibility passes over an earlier dialog that is closed but not yet deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<PDialog*>(w); d && d->isVisible() && d->windowTitle() == "Font")
            return d;
    return nullptr;
}

// A check box takes clicks on its box and label only, not on the rest of its width.
void ClickBox(QCheckBox* box)
{
    ASSERT_NE(box, nullptr);
    // QTest clicks the middle of a widget unless told otherwise, and in a wide control that may
    // lie past the label, so the click goes to the box at the left edge.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// Like Control, but for the font dialog, which it looks up anew at each call. It answers null when
// the dialog isn't open or the control isn't a W.
template <typename W> W* FontControl(int id)
{
    PDialog* d = OpenFontDialog();
    const PDialog::Control* c = d ? d->FindControl(id) : nullptr;
    return c ? qobject_cast<W*>(c->widget.data()) : nullptr;
}

// Gives the font dialog a record that sets out from regular Arial at 12 points in blue, so that
// each of the choices made in the tests is a visible change.
class FontDialog : public DialogFramework {
protected:
    void SetUp() override
    {
        DialogFramework::SetUp();
        record_.font.face = "Arial";
        record_.font.weight = FW_NORMAL;
        // Tenths of a point: 120 is 12 points.
        record_.pointSizeTenths = 120;
        record_.color = Rgb(0, 0, 255);
    }
    // The caller's colour picker: it always picks red.
    static bool PickRed(ColorRef& color, Hwnd)
    {
        // Changes the colour and answers true, which stands for a picker that was left with OK.
        color = Rgb(200, 0, 0);
        return true;
    }
    FontDialogRecord record_;
};

TEST_F(FontDialog, OkGivesBackTheChoicesTheColourAndBothFlags)
{
    ColorRef swatch = 0;
    // The script runs inside FontDialogRun, which blocks until OK is pressed, so the local
    // captured by reference is still alive.
    QTimer::singleShot(0, TestScope(), [&swatch] {
        PDialog* d = OpenFontDialog();
        ASSERT_NE(d, nullptr);
        auto* family = FontControl<QComboBox>(kFontDialogFamily);
        auto* style = FontControl<QComboBox>(kFontDialogStyle);
        auto* size = FontControl<QComboBox>(kFontDialogSize);
        ASSERT_TRUE(family && style && size);
        EXPECT_EQ(family->currentText().toStdString(), "DejaVu Sans");  // what "Arial" stands for here
        EXPECT_EQ(style->currentText().toStdString(), "Regular");
        EXPECT_EQ(size->currentText().toStdString(), "12");
        EXPECT_TRUE(FontControl<QCheckBox>(kFontDialogFlagA)->isChecked());
        EXPECT_FALSE(FontControl<QCheckBox>(kFontDialogFlagB)->isChecked());
        QTest::mouseClick(FontControl<QPushButton>(kFontDialogColorButton), Qt::LeftButton);
        const Rect16 r = GetDlgItemRect(d->hwnd(), kFontDialogSwatch);
        Dc* dc = GetDC(d->hwnd());
        // The middle of the swatch, read after the click, shows that the picked colour is
        // displayed before the dialog ends.
        swatch = dc->GetPixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        ReleaseDC(d->hwnd(), dc);
        ClickBox(FontControl<QCheckBox>(kFontDialogFlagB));
        EXPECT_TRUE(FontControl<QCheckBox>(kFontDialogFlagB)->isChecked());
        QTest::keyClick(style, Qt::Key_Down);
        // Two steps down from Regular reach the bold style, weight 700 without italic. One step
        // down in the size list goes from 12 to 14.
        QTest::keyClick(style, Qt::Key_Down);
        QTest::keyClick(size, Qt::Key_Down);
        QTest::mouseClick(FontControl<QPushButton>(static_cast<int>(IDOK)), Qt::LeftButton);
    });
    int flagA = 1;
    int flagB = 0;
    EXPECT_EQ(FontDialogRun(record_, &flagA, &flagB, &PickRed), 1);
    EXPECT_EQ(swatch, Rgb(200, 0, 0));
    // The record gets the name of the family in the list, not the "Arial" that it came in with.
    EXPECT_EQ(record_.font.face, "DejaVu Sans");
    EXPECT_EQ(record_.font.weight, 700);
    EXPECT_FALSE(record_.font.italic);
    EXPECT_EQ(record_.pointSizeTenths, 140);
    // Fourteen points are 14 * 96 / 72 = 18.67 pixels, rounded to 19. The minus sign is the
    // Windows convention for a height of the characters instead of the cell.
    EXPECT_EQ(record_.font.height, -19);  // 14 points at 96 dots per inch
    EXPECT_EQ(record_.color, Rgb(200, 0, 0));
    EXPECT_EQ(flagA, 1);
    EXPECT_EQ(flagB, 1);
    EXPECT_EQ(DlgOpenCount(), 0);
    EXPECT_EQ(UiIsModalActive(), 0);
}

// The sample shows "AaBbYyZz" in the font, style and size chosen: a bigger
// size inks more of its box, bold more than regular, and it follows each
// change of the lists at once.
TEST_F(FontDialog, TheSampleFollowsTheChosenFontAndSize)
{
    std::vector<int> inked;
    bool familyRedraws = false;
    QTimer::singleShot(0, TestScope(), [&inked, &familyRedraws] {
        PDialog* d = OpenFontDialog();
        ASSERT_NE(d, nullptr);
        auto* family = FontControl<QComboBox>(kFontDialogFamily);
        auto* style = FontControl<QComboBox>(kFontDialogStyle);
        auto* size = FontControl<QComboBox>(kFontDialogSize);
        ASSERT_TRUE(family && style && size);
        const Rect16 r = GetDlgItemRect(d->hwnd(), kFontDialogSample);
        // The sample's box as drawn in the window, one grey level a pixel.
        const auto drawn = [&] {
            QCoreApplication::processEvents();
            (void)InvalidateRect(d->hwnd(), nullptr, false);
            // Painting can queue more painting, so the loop goes on until nothing is left before
            // the pixels are read.
            while (DispatchPaints() > 0) {
            }
            Dc* dc = GetDC(d->hwnd());
            std::vector<int> grey;
            // Three pixels are left out on every side, so the box's edge isn't counted as part of
            // the sample.
            for (int y = r.top + 3; y < r.bottom - 3; ++y)
                for (int x = r.left + 3; x < r.right - 3; ++x) {
                    const ColorRef c = dc->GetPixel(x, y);
                    // The sum of the three colours, from 0 to 765. The count of dark pixels uses 3
                    // * 96 as its limit, which is an average of 96 per colour.
                    grey.push_back(RedOf(c) + GreenOf(c) + BlueOf(c));
                }
            ReleaseDC(d->hwnd(), dc);
            return grey;
        };
        // Dark pixels of the sample's box.
        const auto ink = [&] {
            int n = 0;
            for (int v : drawn())
                n += v < 3 * 96;
            return n;
        };
        inked.push_back(ink());
        for (int k = 0; k < 6; ++k)
            QTest::keyClick(size, Qt::Key_Down);  // 12 to 24 points
        inked.push_back(ink());
        QTest::keyClick(style, Qt::Key_Down);
        QTest::keyClick(style, Qt::Key_Down);  // bold
        inked.push_back(ink());
        // A monospaced family in place of the proportional one.
        const std::vector<int> before = drawn();
        const int mono = family->findText("DejaVu Sans Mono");
        // findText answers -1 when the font isn't installed, and choosing the family already
        // selected would change nothing.
        if (mono >= 0 && mono != family->currentIndex()) {
            family->setCurrentIndex(mono);
            // QComboBox emits activated for a choice made by the user but not for setCurrentIndex,
            // so the signal is sent by hand.
            emit family->activated(mono);
            familyRedraws = drawn() != before;
        } else {
            // Reports without leaving the script, so Cancel is still pressed and the blocking run
            // can end.
            ADD_FAILURE() << "no second family to choose";
        }
        QTest::mouseClick(FontControl<QPushButton>(static_cast<int>(IDCANCEL)), Qt::LeftButton);
    });
    int flagA = 0, flagB = 0;
    EXPECT_EQ(FontDialogRun(record_, &flagA, &flagB, &PickRed), 0);
    // Guards the indexing below in case the script stopped early.
    ASSERT_EQ(inked.size(), 3u);
    EXPECT_GT(inked[0], 20) << "the sample is drawn";
    EXPECT_GT(inked[1], inked[0] * 3 / 2) << "a bigger size, a bigger sample";
    EXPECT_GT(inked[2], inked[1]) << "bold inks more";
    EXPECT_TRUE(familyRedraws) << "another family, other letters";
}

TEST_F(FontDialog, CancelLeavesTheRecordAndTheFlagsAsTheyWere)
{
    QTimer::singleShot(0, TestScope(), [] {
        ASSERT_NE(OpenFontDialog(), nullptr);
        // The colour, the style and one flag are changed first, so the test shows that Cancel
        // drops real changes.
        QTest::mouseClick(FontControl<QPushButton>(kFontDialogColorButton), Qt::LeftButton);
        QTest::keyClick(FontControl<QComboBox>(kFontDialogStyle), Qt::Key_Down);
        ClickBox(FontControl<QCheckBox>(kFontDialogFlagB));
        EXPECT_TRUE(FontControl<QCheckBox>(kFontDialogFlagB)->isChecked());
        QTest::mouseClick(FontControl<QPushButton>(static_cast<int>(IDCANCEL)), Qt::LeftButton);
    });
    // Taken before the run, to compare with the record that the dialog was given by reference.
    const FontDialogRecord before = record_;
    int flagA = 0;
    int flagB = 0;
    EXPECT_EQ(FontDialogRun(record_, &flagA, &flagB, &PickRed), 0);
    EXPECT_EQ(record_.font, before.font);
    EXPECT_EQ(record_.color, before.color);
    EXPECT_EQ(record_.pointSizeTenths, 120);
    EXPECT_EQ(flagA, 0);
    EXPECT_EQ(flagB, 0);
}

// ---- drawing ----------------------------------------------------------------------

TEST_F(DialogFramework, DrawingThroughAHandleReachesOnlyAnOpenDialogsContext)
{
    g.dialog = DlgCreate(0, kTestTemplate, nullptr);
    Hwnd window = kNoWindow;
    ASSERT_EQ(DlgRunModeless(g.dialog, kTestTemplate, &window, 1), kStatusOk);
    // The same slot under the other kind of handle. It names the open dialog but must not reach
    // its drawing context.
    const DialogHandle alias = (kDlgKindRecordedAlias << 16) | (g.dialog & 0xFFFF);
    EXPECT_EQ(DlgGetDC(g.dialog), nullptr);  // not between begin and end
    EXPECT_EQ(DlgGetDC(alias), nullptr);
    // The context exists between this call and DlgEndDraw; outside the pair DlgGetDC answers null.
    DlgBeginDraw(g.dialog);
    ASSERT_NE(DlgGetDC(g.dialog), nullptr);
    DlgFillRect(g.dialog, Rect16{2, 2, 12, 12}, Rgb(255, 0, 0));
    // If this fill did get through, it would turn the red square blue and the pixel checks below
    // would fail.
    DlgFillRect(alias, Rect16{2, 2, 12, 12}, Rgb(0, 0, 255));  // draws nothing
    DlgFrameRect(g.dialog, Rect16{20, 20, 30, 30}, Rgb(0, 255, 0), 1);
    Dc* dc = DlgGetDC(g.dialog);
    EXPECT_EQ(dc->GetPixel(2, 2), Rgb(255, 0, 0));
    EXPECT_EQ(dc->GetPixel(11, 11), Rgb(255, 0, 0));
    EXPECT_NE(dc->GetPixel(12, 12), Rgb(255, 0, 0));  // right and bottom excluded
    EXPECT_EQ(dc->GetPixel(30, 30), Rgb(0, 255, 0));  // the frame covers them
    EXPECT_NE(dc->GetPixel(25, 25), Rgb(0, 255, 0));
    DlgEndDraw(g.dialog);
    EXPECT_EQ(DlgGetDC(g.dialog), nullptr);
    DlgClose(g.dialog);
    // Nothing can be checked after the close; the call only has to return without harm.
    DlgFillRect(g.dialog, Rect16{2, 2, 12, 12}, Rgb(0, 0, 255));  // closed: nothing
}

TEST(DrawingTest, MarchingFrameComesBackAfterEightSteps)
{
    // The pattern is kept by the module between calls, so the test starts and ends with a reset of
    // its own.
    DrawReset();
    Surface first(16, 16);
    Surface later(16, 16);
    Dc a(&first);
    Dc b(&later);
    const Rect16 r{1, 1, 15, 15};
    // Each drawing turns the 8-bit pattern on by one place, which makes the dashes appear to
    // march.
    DrawMarchingFrame(a, r, 0, true);
    const std::uint8_t pattern = MarchingPattern();
    EXPECT_EQ(pattern, 0x78);  // 0xF0 turned right by one
    // Eight turns bring an 8-bit pattern back to where it was, so the last frame drawn here has to
    // match the one drawn first on the other surface.
    for (int i = 0; i < 8; ++i)
        DrawMarchingFrame(b, r, 0, true);
    EXPECT_EQ(MarchingPattern(), pattern);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(a.GetPixel(x, y), b.GetPixel(x, y)) << x << "," << y;
    // Not every frame pixel is the same: the dashes are there.
    EXPECT_NE(a.GetPixel(1, 1), a.GetPixel(5, 1));
    DrawReset();
}

TEST(DrawingTest, RubberBandsDrawnTwiceInvertingRestoreThePicture)
{
    Surface s(32, 32);
    Dc dc(&s);
    dc.FillRect(Rect16{0, 0, 32, 32}, SolidBrush(Rgb(10, 200, 30)));
    XorRectangle(dc, 4, 4, 20, 20, kXorInvert, 1);
    // Inverting takes each colour from 255: 10, 200 and 30 become 245, 55 and 225.
    EXPECT_EQ(dc.GetPixel(4, 4), Rgb(245, 55, 225));
    EXPECT_EQ(dc.GetPixel(10, 10), Rgb(10, 200, 30));  // no brush: hollow
    // The second inversion restores the background, which is how a rubber band is removed without
    // saving the picture.
    XorRectangle(dc, 4, 4, 20, 20, kXorInvert, 1);
    DrawRectOutlineColor(dc, 2, 2, 25, 25, Rgb(0, 0, 0));
    // A mode set by the caller before the lines are drawn, to see that XorLine puts it back.
    dc.SetROP2(R2_NOT);
    XorLine(dc, 0, 30, 31, 30, 2, 1);
    XorLine(dc, 0, 30, 31, 30, 2, 1);
    EXPECT_EQ(dc.GetPixel(4, 4), Rgb(10, 200, 30));
    EXPECT_EQ(dc.GetPixel(10, 30), Rgb(10, 200, 30));
    EXPECT_EQ(dc.GetROP2(), R2_NOT);  // the context's own mode is given back
    // Each corner of the outline is drawn once.
    EXPECT_EQ(dc.GetPixel(2, 2), Rgb(0, 0, 0));
    // The far corner is part of the outline, unlike in a filled rectangle, where right and bottom
    // are left out.
    EXPECT_EQ(dc.GetPixel(25, 25), Rgb(0, 0, 0));
}

TEST(DrawingTest, ABlackBoxWithoutAPenCoversTheSamePixelsAsWithOne)
{
    // Without a pen the shape fills one pixel less on the right and bottom,
    // which the one pixel added for width 0 makes up.
    auto box = [](int width) {
        Surface s(24, 24);
        Dc dc(&s);
        dc.FillRect(Rect16{0, 0, 24, 24}, SolidBrush(Rgb(255, 255, 255)));
        // From 3 to 13 without the last row and column is 10 by 10, hence the 100 black pixels
        // expected for both widths.
        XorRectangle(dc, 3, 3, 13, 13, kXorBlackBrush, width);
        int black = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                black += dc.GetPixel(x, y) == Rgb(0, 0, 0);
        return black;
    };
    EXPECT_EQ(box(1), 100);
    EXPECT_EQ(box(0), 100);
}

TEST_F(DialogFramework, BitmapPixelsAreTheSameFromEightAndTwentyFourBits)
{
    // Both resources come from the same picture, one stored with a palette and one in full colour,
    // and are loaded through this library.
    DrawSetLibrary(&Library());
    int w8 = 0, h8 = 0, w24 = 0, h24 = 0;
    const BlockHandle eight = LoadBitmapResourcePixels(9101, w8, h8);
    const BlockHandle full = LoadBitmapResourcePixels(9102, w24, h24);
    ASSERT_NE(eight, 0u);
    ASSERT_NE(full, 0u);
    EXPECT_EQ(w8, 5);
    EXPECT_EQ(h8, 3);
    EXPECT_EQ(w24, 5);
    EXPECT_EQ(h24, 3);
    {
        // The locks last as long as this inner block, so they are released before the blocks are
        // freed.
        BlockLockGuard a(eight);
        BlockLockGuard b(full);
        const auto* pa = static_cast<const std::uint8_t*>(a.get());
        const auto* pb = static_cast<const std::uint8_t*>(b.get());
        // Fifteen pixels of four bytes each, compared without gaps between rows. The pixel checked
        // below starts at byte (1 * 5 + 2) * 4 = 28.
        EXPECT_EQ(std::memcmp(pa, pb, 5 * 3 * 4), 0);
        // Row 1, column 2, top-down: 255, red, green, blue.
        const std::uint8_t* p = pa + (1 * 5 + 2) * 4;
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 100);
        EXPECT_EQ(p[2], 100);
        EXPECT_EQ(p[3], 33);
    }
    BlockFree(eight);
    BlockFree(full);
    // Starts away from 0, so the check shows that a failed load clears the size instead of leaving
    // the old one.
    int w = 7, h = 7;
    EXPECT_EQ(LoadBitmapResourcePixels(9999, w, h), 0u);
    EXPECT_EQ(w, 0);
    DrawReset();
}

// ---- interface view ---------------------------------------------------------------

TEST(DlgUiViewTest, EnablesWindowsAroundModalBoxes)
{
    // There is no fixture here, so the platform is started, and the view and windows are put back,
    // by the test itself.
    InitPlatformQt();
    DlgUiView view;
    UiView* before = UiSetView(&view);
    UiReset();
    // The first call fetched the previous view for the end of the test; this one makes sure that
    // the view is in place whatever the reset did.
    UiSetView(&view);
    const Hwnd main = CreateWindowEntry([](const Msg&) -> std::intptr_t { return 0; });
    const Hwnd palette = CreateWindowEntry([](const Msg&) -> std::intptr_t { return 0; });
    // The main window and the registered windows reach the module by different calls, and both
    // kinds have to be disabled.
    UiSetMainWindow(main);
    UiRegisterWindow(palette);
    UiDisableWindows();
    EXPECT_FALSE(IsWindowEnabled(main));
    EXPECT_FALSE(IsWindowEnabled(palette));
    UiEnableWindows();
    EXPECT_TRUE(IsWindowEnabled(main));
    EXPECT_TRUE(IsWindowEnabled(palette));
    UiSetTimer(7, 250);
    // The timer is set without naming a window and ends up on the main one, so that window has to
    // be known first.
    EXPECT_TRUE(HasTimer(main, 7));
    UiKillTimer(7);
    EXPECT_FALSE(HasTimer(main, 7));
    SetToolCursor(kCursorWait);
    EXPECT_EQ(GetCursorNumber(), IDC_WAIT);
    SetToolCursor(2);  // a resource cursor the library lacks: the arrow
    EXPECT_EQ(GetCursorNumber(), IDC_ARROW);
    // The view is a local object, so the module has to stop using it before the test returns.
    UiSetView(before);
    UiReset();
    ResetWindowsForTests();
}

}  // namespace

}  // namespace dialog_test
