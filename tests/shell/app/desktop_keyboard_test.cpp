// The keyboard in the running program's bars and dialogs: a field of the
// tool-option bar keeps its editing keys (the picture's shortcuts for the
// same keys do not run while it has the focus), Alt and a label's letter put
// the focus in the field the label names, Alt and a choice's letter pick
// that one choice. The suite's name begins with "Desktop": it passes
// offscreen and under a window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QImage>
#include <QProcess>
#include <QRadioButton>
#include <QWindow>

#include "catalog/caption_options.h"
#include "core/option_record.h"
#include "core/print_options.h"
#include "document/floating_piece.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/ui/option_dialogs.h"
#include "operations/ui/size_dialogs.h"
#include "shell/app_commands.h"
#include "platform/frame_host.h"
#include "platform/qt/main_frame.h"
#include "shell/document_commands.h"
#include "devices/print_job.h"
#include "shell/new_image_dialog.h"
#include "shell/print_dialog.h"
#include "tools/palette_colours.h"
#include "tools/ui/colour_picker.h"
#include "tools/ui/palette_adjust_dialog.h"
#include "shell/colour_swatch.h"
#include "tools/ui/fill_options_dialog.h"
#include "tools/ui/selection_options.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/oracle.h"
#include "tests/support/x_typist.h"

namespace desktop_keyboard_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

using namespace dialog_probe;

constexpr std::uint32_t kCmdRectangle = 32999;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdSeparation = 32968;
constexpr std::uint32_t kCmdAddNoise = 32955;
constexpr std::uint32_t kCmdHalftoneScreens = 32966;
constexpr std::uint32_t kCmdMemory = 32779;
constexpr std::uint32_t kCmdMatrix = 32956;
constexpr int kSizeEdit = 1098;
constexpr int kPresetList = 1131;
// The rest of the brush bar's stops, in their order after Size.
constexpr int kSpacingEdit = 1188;
constexpr int kSpacingArrows = 1189;
constexpr int kOpacitySlider = 1103;
constexpr int kStrengthSlider = 1102;
constexpr int kTextureButton = 1187;
constexpr int kOptionsButton = 1190;
constexpr int kShapeList = 1100;
constexpr std::uint32_t kBrushFloatingTemplate = 1548;
// The separation dialog's controls.
constexpr int kBlackGeneration = 12371;
constexpr int kBlackStrength = 12372;
constexpr int kBlackLimit = 12373;
constexpr int kW = 60, kH = 40;

class DesktopKeyboardTest : public DesktopFixture {
protected:
    // The size dialogs remember their choices for the process: each test
    // opens them on their first choices (Rotate on the free angle, Canvas
    // Size at the top left), whatever ran before it.
    void SetUp() override
    {
        SizeDialogsResetForTests();
        DesktopFixture::SetUp();
    }
    void TearDown() override
    {
        DesktopFixture::TearDown();
        SizeDialogsResetForTests();
    }

    VistrlImageMFCView* StartOn(const std::string& name)
    {
        const std::string path = files.path() + "/" + name;
        EXPECT_TRUE(WriteBmp(path, kW, kH));
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        EXPECT_TRUE(WaitSettled());
        return Documents().empty() ? nullptr : ViewOf(Documents()[0]);
    }

    PDialog* Bar() { return PDialog::FromHwnd(FrameDialogBarPanel(Main(), kToolOptionBarId)); }

    // The dialog is the active window, as it is for the user typing into it
    // (a window manager activates it a moment after it shows, and a window
    // of the program shown meanwhile may take it first): access keys belong
    // to the active window. (A dialog counts as active for the toolkit's
    // own wait while its owner is, so the wait asks for the dialog itself.)
    static void Activate(PDialog* d)
    {
        EXPECT_TRUE(QTest::qWaitFor([d] {
            if (QApplication::activeWindow() != d)
                d->activateWindow();
            return QApplication::activeWindow() == d;
        }, kPatienceMs)) << d->windowTitle().toStdString();
    }

    // A key typed where the focus is in the dialog.
    static void Key(PDialog* d, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = d->focusWidget();
        QTest::keyClick(focus ? focus : d, static_cast<Qt::Key>(key), modifiers);
    }
    static QWidget* Focus(PDialog* d) { return d->focusWidget(); }
    static QWidget* ControlWidget(PDialog* d, int id)
    {
        const PDialog::Control* c = d->FindControl(id);
        return c ? c->widget.data() : nullptr;
    }

    bool RunDialog(std::uint32_t command, const std::string& caption, const std::function<void(PDialog*)>& script)
    {
        return RunAnswering(caption, script, [&] {
            EXPECT_TRUE(App()->router().Dispatch(command));
            EXPECT_TRUE(WaitSettled());
        });
    }
};

// With part of the picture selected, the user clicks into the paintbrush
// bar's Size field and edits it with the keys every field takes: Ctrl+A
// selects the field's text (not the whole picture), Delete and Backspace
// delete in it (the picture's Clear does not run), the clipboard keys and
// Ctrl+Z work on its text (the picture is neither copied, cut, pasted nor
// its selection undone), the arrows, Home and End move in it. The picture,
// its selection and its undo steps stay as they were, and what was typed
// is what the field holds.
TEST_F(DesktopKeyboardTest, TheBrushSizeFieldKeepsItsEditingKeysAndThePictureIsUntouched)
{
    VistrlImageMFCView* view = StartOn("keys.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdRectangle);
    Drag(view, {QPoint(10, 10), QPoint(20, 15), QPoint(30, 20)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(HasSelection(image));
    const std::vector<Pixel> pixels = ImagePixels(image);
    const std::vector<std::uint8_t> mask = Mask(image);
    ASSERT_EQ(UndoCanRedo(image), 0);

    Choose(kCmdPaintbrush);
    ASSERT_TRUE(WaitSettled());
    PDialog* bar = Bar();
    ASSERT_NE(bar, nullptr);
    auto* size = Control<QLineEdit>(bar, kSizeEdit);
    ASSERT_NE(size, nullptr);
    QTest::mouseClick(size, Qt::LeftButton, Qt::NoModifier, QPoint(size->width() - 3, size->height() / 2));
    // Where the window manager has not yet made the bar's window the active
    // one, the click alone leaves the focus where it was.
    size->setFocus();
    QApplication::clipboard()->clear();

    auto key = [size](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(size, k, m); };
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(size->selectedText().toStdString(), size->text().toStdString()) << "Ctrl+A selects the field's text";
    key(Qt::Key_Delete);
    EXPECT_EQ(size->text().toStdString(), "") << "Delete deletes in the field";
    QTest::keyClicks(size, "20");
    EXPECT_EQ(size->text().toStdString(), "20") << "typed over, not added to";
    key(Qt::Key_Backspace);
    EXPECT_EQ(size->text().toStdString(), "2");
    key(Qt::Key_Home);
    QTest::keyClicks(size, "1");
    EXPECT_EQ(size->text().toStdString(), "12") << "Home moves in the field";
    key(Qt::Key_End);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(size->text().toStdString(), "1") << "Ctrl+X cuts from the field";
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "2");
    key(Qt::Key_Left);
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(size->text().toStdString(), "21") << "Ctrl+V pastes where the arrow put the caret";
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "21") << "Ctrl+C copies the field's text";
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(size->text().toStdString(), "1") << "Ctrl+Z undoes the paste in the field";
    ASSERT_TRUE(WaitSettled());

    EXPECT_TRUE(HasSelection(image));
    EXPECT_EQ(Mask(image), mask) << "the selection is as it was";
    EXPECT_EQ(ImagePixels(image), pixels) << "the picture is as it was";
    EXPECT_FALSE(ImageHasFloating(image)) << "nothing was pasted into the picture";
    EXPECT_EQ(UndoCanRedo(image), 0) << "the picture's last step was not undone";

    // The list of presets is a field too: Delete there leaves the picture.
    auto* presets = Control<QComboBox>(bar, kPresetList);
    ASSERT_NE(presets, nullptr);
    presets->setFocus();
    QTest::keyClick(presets, Qt::Key_Delete);
    QTest::keyClick(presets, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(Mask(image), mask);
    EXPECT_EQ(ImagePixels(image), pixels);

    // Where no field has the focus the keys are the picture's again.
    QTest::keyClick(Widget(view), Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(WaitSettled());
    EXPECT_EQ(MaskMismatches(image, [](int, int) { return true; }, "Ctrl+A over the view"), 0);
}

// The user clicks into the paintbrush bar's Size field, types 3, presses
// Tab and types 7: the 7 goes into Spacing, the next field. Tab goes on
// through the bar's sliders and buttons and round to its lists, Shift+Tab
// back; the focus never leaves the bar and never rests on a field's arrows.
// The same in the floating bar, where Spacing's arrows sit beside Spacing.
TEST_F(DesktopKeyboardTest, TabAndShiftTabMoveThroughTheBrushBarDockedAndFloating)
{
    ASSERT_NE(StartOn("tab.bmp"), nullptr);
    Choose(kCmdPaintbrush);
    ASSERT_TRUE(WaitSettled());
    const std::vector<int> afterSpacing{kOpacitySlider, kStrengthSlider, kTextureButton, kOptionsButton,
                                        kPresetList,    kShapeList,      kSizeEdit,      kSpacingEdit};
    for (const bool floating : {false, true}) {
        SCOPED_TRACE(floating ? "floating" : "docked");
        if (floating) {
            ASSERT_TRUE(FrameFloatBar(Main(), kToolOptionBarId, Point16{200, 150}));
            ASSERT_TRUE(WaitUntil([this] { return Frame()->optionBarTemplate() == kBrushFloatingTemplate; }));
            ASSERT_TRUE(WaitSettled());
        }
        PDialog* bar = Bar();
        ASSERT_NE(bar, nullptr);
        auto* size = Control<QLineEdit>(bar, kSizeEdit);
        ASSERT_NE(size, nullptr);
        QWidget* window = bar->window();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([window] {
            if (QApplication::activeWindow() != window)
                window->activateWindow();
            return QApplication::activeWindow() == window;
        }, kPatienceMs));
        QTest::mouseClick(size, Qt::LeftButton, Qt::NoModifier, QPoint(size->width() - 3, size->height() / 2));
        size->setFocus();
        const std::string spacingBefore = Text(bar, kSpacingEdit);
        QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(size, "3");
        QTest::keyClick(size, Qt::Key_Tab);
        EXPECT_EQ(GetDlgFocusId(bar->hwnd()), kSpacingEdit);
        QTest::keyClicks(QApplication::focusWidget(), "7");
        EXPECT_EQ(Text(bar, kSizeEdit), "3");
        EXPECT_EQ(Text(bar, kSpacingEdit), "7") << "was " << spacingBefore << ": the 7 replaced it";

        std::vector<int> visited;
        for (std::size_t i = 0; i < afterSpacing.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.push_back(GetDlgFocusId(bar->hwnd()));
            EXPECT_TRUE(bar->isAncestorOf(QApplication::focusWidget())) << "the focus left the bar";
        }
        EXPECT_EQ(visited, afterSpacing);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(GetDlgFocusId(bar->hwnd()), kSizeEdit);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(GetDlgFocusId(bar->hwnd()), kShapeList);

        // Spacing's arrows are on its row, right after it.
        const PDialog::Control* arrows = bar->FindControl(kSpacingArrows);
        ASSERT_NE(arrows, nullptr);
        const QRect a = arrows->widget->geometry(), field = Control<QLineEdit>(bar, kSpacingEdit)->geometry();
        EXPECT_TRUE(a.top() < field.bottom() && field.top() < a.bottom()) << "on Spacing's row";
        EXPECT_GT(a.left(), field.right());
        EXPECT_LT(a.left() - field.right(), a.width());
    }
    // Docked again before the program ends: left floating, the bar makes
    // the offscreen platform's backing store fail at exit (not so under X).
    auto* dock = Main()->mainWindow()->findChild<QDockWidget*>(QStringLiteral("Bar142"));
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(Main()->DockBar(dock, Qt::TopDockWidgetArea));
    EXPECT_TRUE(WaitUntil([this] { return Frame()->optionBarTemplate() != kBrushFloatingTemplate; }));
    EXPECT_TRUE(WaitSettled());
}

// In the separation dialog, Alt and a label's underlined letter put the
// focus in the field the label names, with its text selected, so what is
// typed next replaces it; the letter is not typed into the field that had
// the focus, nor is a letter no control has. Return (OK) keeps what was
// typed.
TEST_F(DesktopKeyboardTest, AltAndALabelsLetterFocusItsFieldInTheSeparationDialog)
{
    ASSERT_NE(StartOn("separation.bmp"), nullptr);
    std::string strengthBefore, strengthAfterL, strengthAfterQ;
    bool limitFocused = false, generationFocused = false, stayedForQ = false;
    ASSERT_TRUE(RunDialog(kCmdSeparation, "Separation", [&](PDialog* d) {
        Activate(d);
        strengthBefore = Text(d, kBlackStrength);
        ControlWidget(d, kBlackStrength)->setFocus();
        // No control has Q: nothing moves and nothing is typed.
        Key(d, Qt::Key_Q, Qt::AltModifier);
        stayedForQ = Focus(d) == ControlWidget(d, kBlackStrength);
        strengthAfterQ = Text(d, kBlackStrength);
        Key(d, Qt::Key_L, Qt::AltModifier);
        strengthAfterL = Text(d, kBlackStrength);
        limitFocused = Focus(d) != nullptr && Focus(d) == ControlWidget(d, kBlackLimit);
        QTest::keyClicks(Focus(d), "250");
        Key(d, Qt::Key_B, Qt::AltModifier);
        generationFocused = Focus(d) != nullptr && Focus(d) == ControlWidget(d, kBlackGeneration);
        Key(d, Qt::Key_S, Qt::AltModifier);
        QTest::keyClicks(Focus(d), "60");
        Key(d, Qt::Key_Return);
    }));
    EXPECT_TRUE(stayedForQ);
    EXPECT_EQ(strengthAfterQ, strengthBefore) << "Alt+Q is no text";
    EXPECT_EQ(strengthAfterL, strengthBefore) << "Alt+L typed nothing into the field that had the focus";
    EXPECT_TRUE(limitFocused) << "Alt+L put the focus in the black limit";
    const PrintOptionRecord* print = PrintOptionsGet();
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->third_separation_value, 250) << "Alt+L put the focus in the black limit";
    EXPECT_EQ(print->black_strength, 60) << "Alt+S put the focus in the black strength";
    EXPECT_TRUE(generationFocused) << "Alt+B put the focus in the black generation";
}

// The labels the keyboard could not use: in each dialog, Alt and a label's
// letter put the focus in the field the label names, also where the program
// sets the labels' texts for the colour model shown (the palette editors,
// after a change of model; in Edit Colours the number a component's label
// names, which takes what is typed). The editors remember their model for the next
// time: each case chooses its own and puts back the one it found. Each
// dialog is left with Esc.
TEST_F(DesktopKeyboardTest, AltAndALabelsLetterFocusItsFieldInDialogsWhoseLabelsHadNone)
{
    ASSERT_NE(StartOn("labels.bmp"), nullptr);
    struct Case {
        std::uint32_t command;
        const char* caption;
        int model;  // the combo box of the colour model, or 0 where there is none
        int modelItem;
        std::vector<std::pair<Qt::Key, int>> letters;  // the letter and the field it reaches
    } const cases[] = {
        {kCmdHalftoneScreens, "Halftone Screens", 0, 0,
         {{Qt::Key_A, 12311}, {Qt::Key_M, 12312}, {Qt::Key_Y, 12313}, {Qt::Key_B, 12314}}},
        {kCmdMemory, "Memory and Spill Files", 0, 0,
         {{Qt::Key_X, 16388}, {Qt::Key_M, 16387}, {Qt::Key_F, 16393}, {Qt::Key_Z, 16392}}},
        {kCmdMatrix, "Matrix 5 x 5", 0, 0, {{Qt::Key_D, 8219}, {Qt::Key_W, 8194}}},
        {kCmdPaletteArray, "Edit Colours", 2065, 0, {{Qt::Key_L, 2056}, {Qt::Key_D, 2054}, {Qt::Key_G, 2055}}},
        {kCmdPaletteArray, "Edit Colours", 2065, 1, {{Qt::Key_I, 2056}, {Qt::Key_H, 2054}, {Qt::Key_A, 2055}}},
        {kCmdPaletteColour, "Edit Palette", 2057, 2, {{Qt::Key_N, 2063}, {Qt::Key_C, 2062}, {Qt::Key_Y, 2064}}},
        {kCmdPaletteBlend, "Blend Palette", 2053, 0, {{Qt::Key_L, 2065}, {Qt::Key_D, 2061}, {Qt::Key_G, 2063}}},
        {kCmdPaletteBlend, "Blend Palette", 2053, 1, {{Qt::Key_A, 2063}, {Qt::Key_I, 2065}, {Qt::Key_H, 2061}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " model " + std::to_string(c.modelItem));
        std::vector<int> reached;
        ASSERT_TRUE(RunDialog(c.command, c.caption, [&](PDialog* d) {
            Activate(d);
            auto* model = c.model != 0 ? Control<QComboBox>(d, c.model) : nullptr;
            // Chosen by the keyboard, as the user would, so that the dialog
            // hears of the change.
            const auto choose = [model](int item) {
                model->setFocus();
                QTest::keyClick(model, Qt::Key_Home);
                for (int step = 0; step < 8 && model->currentIndex() < item; ++step)
                    QTest::keyClick(model, Qt::Key_Down);
            };
            int found = 0;
            if (c.model != 0) {
                ASSERT_NE(model, nullptr);
                found = model->currentIndex();
                choose(c.modelItem);
                ASSERT_EQ(model->currentIndex(), c.modelItem);
            }
            for (const auto& [letter, field] : c.letters) {
                Key(d, letter, Qt::AltModifier);
                const QWidget* focus = Focus(d);
                int id = 0;
                for (const PDialog::Control& control : d->controls())
                    if (control.widget && control.widget == focus)
                        id = control.id;
                reached.push_back(id);
            }
            if (model) {
                choose(found);
                EXPECT_EQ(model->currentIndex(), found);
            }
            Key(d, Qt::Key_Escape);
        }));
        std::vector<int> wanted;
        for (const auto& letter : c.letters)
            wanted.push_back(letter.second);
        EXPECT_EQ(reached, wanted);
    }
}

// In the Add Noise dialog each choice has its own letter: Alt+M picks
// Medium (and not one of two choices sharing the letter), Alt+U Much, and
// Return applies what was picked.
TEST_F(DesktopKeyboardTest, AltAndAChoicesLetterPicksThatChoiceInAddNoise)
{
    ASSERT_NE(StartOn("noise.bmp"), nullptr);
    struct Case {
        Qt::Key letter;
        int button;
        std::int16_t level;
    } const cases[] = {{Qt::Key_M, kNoiseMedium, 32}, {Qt::Key_U, kNoiseHigh, 64}, {Qt::Key_L, kNoiseLow, 16}};
    for (const Case& c : cases) {
        bool picked = false;
        ASSERT_TRUE(RunDialog(kCmdAddNoise, "Add Noise", [&](PDialog* d) {
            Activate(d);
            Key(d, c.letter, Qt::AltModifier);
            // The choice is pressed as a click is, a moment after the key.
            picked = QTest::qWaitFor([&] { return Checked(d, c.button); }, kPatienceMs);
            Key(d, Qt::Key_Return);
        })) << c.button;
        EXPECT_TRUE(picked) << c.button;
        EXPECT_EQ(OptionDialogsKept().noiseButton, c.button);
        EXPECT_EQ(OptionDialogsKept().noiseLevel, c.level);
    }
}

// A dialog shows where its focus is from the moment it opens, on the
// control that has it, and where an access key puts it: the control's
// picture with the focus differs from its picture once the focus has gone
// elsewhere.
TEST_F(DesktopKeyboardTest, ADialogShowsItsFocusAsItOpensAndAfterAnAccessKey)
{
    ASSERT_NE(StartOn("focus.bmp"), nullptr);
    const struct {
        std::uint32_t command;
        const char* caption;
        Qt::Key letter;  // an access key moving the focus (none: 0)
        int reached;
    } cases[] = {{kCmdAddNoise, "Add Noise", Qt::Key_U, kNoiseHigh},
                 {kCmdHalftoneScreens, "Halftone Screens", Qt::Key(0), 0},
                 {kCmdMemory, "Memory and Spill Files", Qt::Key(0), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        int first = 0;
        bool openingShown = false, accessShown = false;
        ASSERT_TRUE(RunDialog(c.command, c.caption, [&](PDialog* d) {
            Activate(d);
            // The picture of a control with the focus, and without it.
            const auto shown = [d](QWidget* w) {
                const QImage focused = w->grab().toImage();
                QWidget* elsewhere = ControlWidget(d, w == ControlWidget(d, IDCANCEL) ? IDOK : IDCANCEL);
                elsewhere->setFocus(Qt::OtherFocusReason);
                return focused != w->grab().toImage();
            };
            QWidget* focus = Focus(d);
            ASSERT_NE(focus, nullptr);
            first = GetDlgFocusId(d->hwnd());
            openingShown = shown(focus);
            if (c.letter != 0) {
                Key(d, c.letter, Qt::AltModifier);
                ASSERT_TRUE(QTest::qWaitFor([&] { return Checked(d, c.reached); }, kPatienceMs));
                ASSERT_EQ(Focus(d), ControlWidget(d, c.reached));
                accessShown = shown(Focus(d));
            }
            Key(d, Qt::Key_Escape);
        }));
        EXPECT_TRUE(openingShown) << "the first stop " << first << " shows no focus";
        if (c.letter != 0) {
            EXPECT_TRUE(accessShown) << "the choice the access key reached shows no focus";
        }
    }
}

// The Print dialog by the keyboard alone: Tab goes round its controls, each
// stop showing that it has the focus (its picture differs from the one it
// shows without), entering the size choices at the one chosen, where Space
// changes nothing; greyed controls are passed over. Chosen with the arrow
// keys, Scale brings its field and the Resample box into the round.
TEST_F(DesktopKeyboardTest, ThePrintDialogsTabStopsShowTheirFocusAndSpaceActsOnTheOneFocused)
{
    // The printer chosen and its page are the print modules' for the run:
    // this test starts without them and leaves none behind.
    struct PrintState {
        PrintState() { Reset(); }
        ~PrintState() { Reset(); }
        static void Reset()
        {
            PrintDialogReset();
            PrintJobReset();
        }
    } printState;
    ASSERT_NE(StartOn("print.bmp"), nullptr);
    struct Round {
        std::vector<int> stops;
        std::vector<int> unseen;  // stops whose picture shows no focus
    };
    // Tab from the printer list until it comes round to it again.
    const auto round = [](PDialog* d) {
        Round r;
        QWidget* printers = ControlWidget(d, kPrintPrinterCombo);
        printers->setFocus(Qt::TabFocusReason);
        std::vector<std::pair<int, QImage>> focused;
        for (int i = 0; i < 20 && (r.stops.empty() || r.stops.back() != kPrintPrinterCombo); ++i) {
            Key(d, Qt::Key_Tab);
            const int id = GetDlgFocusId(d->hwnd());
            QWidget* w = ControlWidget(d, id);
            r.stops.push_back(id);
            EXPECT_TRUE(w && w->isVisible() && w->isEnabled()) << id << " is a stop greyed or hidden";
            if (w)
                focused.emplace_back(id, w->grab().toImage());
        }
        // Each stop again, the focus elsewhere.
        for (const auto& [id, image] : focused) {
            ControlWidget(d, id == IDHELP ? IDCANCEL : IDHELP)->setFocus(Qt::TabFocusReason);
            if (ControlWidget(d, id)->grab().toImage() == image)
                r.unseen.push_back(id);
        }
        return r;
    };
    Round actual, scaled;
    bool actualKept = false, scaledByKeys = false, severalPagesOffered = false;
    ASSERT_TRUE(RunDialog(ID_FILE_PRINT, "Print", [&](PDialog* d) {
        Activate(d);
        actual = round(d);
        // Space on the choice Tab stops at: still Actual size.
        ControlWidget(d, kPrintPrinterCombo)->setFocus(Qt::TabFocusReason);
        Key(d, Qt::Key_Tab);
        Key(d, Qt::Key_Space);
        actualKept = Checked(d, kPrintModeActual) && !Checked(d, kPrintModeDots);
        Key(d, Qt::Key_Down);
        Key(d, Qt::Key_Down);
        scaledByKeys = Checked(d, kPrintModeScaled);
        // Offered only while the scaled size exceeds the page.
        severalPagesOffered = ControlWidget(d, kPrintSeveralPagesBox)->isEnabled();
        scaled = round(d);
        Key(d, Qt::Key_Escape);
    }));
    EXPECT_EQ(actual.stops,
              (std::vector<int>{kPrintModeActual, kPrintUnitCombo, IDOK, IDCANCEL, IDHELP, kPrintPrinterCombo}));
    EXPECT_EQ(actual.unseen, std::vector<int>{});
    EXPECT_TRUE(actualKept) << "Space changed the size chosen";
    ASSERT_TRUE(scaledByKeys);
    std::vector<int> scaledStops{kPrintModeScaled, kPrintScaleEdit, kPrintResampleBox};
    if (severalPagesOffered)
        scaledStops.push_back(kPrintSeveralPagesBox);
    for (const int id : {kPrintUnitCombo, int{IDOK}, int{IDCANCEL}, int{IDHELP}, kPrintPrinterCombo})
        scaledStops.push_back(id);
    EXPECT_EQ(scaled.stops, scaledStops);
    EXPECT_EQ(scaled.unseen, std::vector<int>{});
}

// An access key and Return typed at once, faster than the eye: Return
// runs OK on the choice the key made, in every dialog. In the Grey dialog
// (of a black and white picture) Alt+Q picks the quarter size and Alt+F the
// full size, in the Rotate dialog Alt+9 a quarter turn where a free angle
// was chosen, in the Canvas Size dialog Alt+C the centre where the top left
// was. The two keys go in one after the other with nothing run between
// them, as a quick typist's do.
TEST_F(DesktopKeyboardTest, AnAccessKeyAndReturnTypedTogetherActOnTheChoiceTheKeyMade)
{
    constexpr std::uint32_t kCmdGrey = 32895, kCmdThreshold = 33127, kCmdUndo = 57643, kCmdRotateAngle = 32839,
                            kCmdCanvas = 32959;
    VistrlImageMFCView* view = StartOn("quick.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    const auto Dispatch = [this](std::uint32_t command) { return App()->router().Dispatch(command); };
    const auto together = [](PDialog* d, Qt::Key letter) {
        Activate(d);
        Key(d, letter, Qt::AltModifier);
        Key(d, Qt::Key_Return);
    };

    ASSERT_TRUE(Dispatch(kCmdThreshold));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(image->imageType, kImageTypeBitmap);
    ASSERT_TRUE(RunDialog(kCmdGrey, "Grey", [&](PDialog* d) { together(d, Qt::Key_Q); }));
    EXPECT_EQ(image->imageType, kImageTypeGrey);
    EXPECT_EQ(image->width, kW / 4) << "Alt+Q and Return: the quarter size";
    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(image->imageType, kImageTypeBitmap);
    // The dialog now opens on the quarter size it remembers.
    ASSERT_TRUE(RunDialog(kCmdGrey, "Grey", [&](PDialog* d) { together(d, Qt::Key_F); }));
    EXPECT_EQ(image->imageType, kImageTypeGrey);
    EXPECT_EQ(image->width, kW) << "Alt+F and Return: the full size";
    EXPECT_EQ(image->height, kH);
    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(image->imageType, kImageTypeRgb);

    // The free angle of 45 degrees is chosen when the dialog opens.
    ASSERT_TRUE(RunDialog(kCmdRotateAngle, "Rotate", [&](PDialog* d) {
        ASSERT_TRUE(Checked(d, kRotateFreeAngle));
        together(d, Qt::Key_9);
    }));
    EXPECT_EQ(image->width, kH) << "a quarter turn, not 45 degrees on a larger canvas";
    EXPECT_EQ(image->height, kW);
    ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(WaitSettled());
    ASSERT_EQ(image->width, kW);

    // The canvas is typed in pixels, whatever unit the locale gives.
    ASSERT_TRUE(Dispatch(kCmdUnitsPixels));
    const std::vector<Pixel> before = ImagePixels(image);
    constexpr int kWider = kW + 20;
    ASSERT_TRUE(RunDialog(kCmdCanvas, "Canvas Size", [&](PDialog* d) {
        ASSERT_TRUE(Checked(d, kCanvasTopLeft));
        Type(d, kCanvasWidth, std::to_string(kWider));
        together(d, Qt::Key_C);
    }));
    ASSERT_EQ(image->width, kWider);
    const std::vector<Pixel> after = ImagePixels(image);
    int moved = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            moved += after[static_cast<std::size_t>(y) * kWider + x + (kWider - kW) / 2] !=
                     before[static_cast<std::size_t>(y) * kW + x];
    EXPECT_EQ(moved, 0) << "Alt+C and Return: the picture in the middle of the new canvas";
}

// Alt and a choice's letter typed with Return right after it, as a quick
// hand types the two: the letter makes its choice, and the Return then runs
// OK on it, whichever object the toolkit hands each key to first (the
// window system's window of the dialog, then the control with the focus).
// The keys come through the window system as the desktop delivers them:
// offscreen through the toolkit's window-system entry, on a virtual X server
// through its test extension; the Return follows at once (a program still
// busy meets both together) or 200 ms later (a quick hand). Another choice is
// clicked first, so that the letter changes what the dialog holds (a check
// box's letter turns it over). What OK took shows in the picture New Image
// makes and in the one Grey converts, and in the other dialogs when they
// open again.
TEST_F(DesktopKeyboardTest, AnAccessKeyAndReturnTypedTogetherTakeTheChoiceAndThenTheReturn)
{
    constexpr std::uint32_t kCmdGrey = 32895, kCmdThreshold = 33127, kCmdUndo = 57643, kCmdLasso = 33001,
                            kCmdBucket = 33025;
    constexpr int kNewColour = 343, kNewGrey = 344, kCaptionSmall = 1652, kCaptionLarge = 1653, kGreyFull = 22790,
                  kGreyQuarter = 22791, kBucketRegion = 20998, kBucketWhole = 20999, kLassoSmooth = 1108;
    VistrlImageMFCView* view = StartOn("together.bmp");
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Document* picture = Documents().front();
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    const auto dispatch = [this](std::uint32_t command) {
        EXPECT_TRUE(App()->router().Dispatch(command));
        EXPECT_TRUE(WaitSettled());
    };
    const auto isChecked = [](PDialog* d, int id) {
        auto* button = Control<QAbstractButton>(d, id);
        return button && button->isChecked();
    };

    // The palette window's colours before Blend Palette.
    std::vector<std::uint8_t> colours(std::size_t{kPalWindowColours} * kPalColourBytes);
    struct Case {
        const char* caption;
        std::uint32_t command;
        Qt::Key letter;
        const char* typed;  // the letter as the X server names it
        int choice;         // what the letter presses
        int other;          // clicked first; 0: the letter's check box is turned over
        std::function<void()> prepare;
        // What OK did with the choice, where it shows elsewhere than in the
        // dialog opened again.
        std::function<void()> taken;
    } const cases[] = {
        {"New Image", ID_FILE_NEW, Qt::Key_G, "g", kNewGrey, kNewColour, {},
         [&] {
             ASSERT_EQ(Documents().size(), 2u) << "the new picture opened";
             Document* made = Documents().back() == picture ? Documents().front() : Documents().back();
             VistrlImageMFCView* madeView = ViewOf(made);
             ASSERT_NE(madeView, nullptr);
             EXPECT_EQ(madeView->GetContext()->image->imageType, kImageTypeGrey);
             made->OnCloseDocument();
             EXPECT_TRUE(WaitSettled());
         }},
        {"Grey", kCmdGrey, Qt::Key_F, "f", kGreyFull, kGreyQuarter,
         [&] {
             dispatch(kCmdThreshold);
             ASSERT_EQ(image->imageType, kImageTypeBitmap);
         },
         [&] {
             EXPECT_EQ(image->imageType, kImageTypeGrey);
             EXPECT_EQ(image->width, kW) << "the full size";
             dispatch(kCmdUndo);
             dispatch(kCmdUndo);
             EXPECT_EQ(image->imageType, kImageTypeRgb);
         }},
        {"Caption Options", kCmdCaptionOptions, Qt::Key_L, "l", kCaptionLarge, kCaptionSmall, {}, {}},
        {"Paint Bucket Options", kCtlBucketOptions, Qt::Key_W, "w", kBucketWhole, kBucketRegion,
         [&] { Choose(kCmdBucket); }, {}},
        {"Lasso Options", kCtlPaintToolOptions, Qt::Key_M, "m", kLassoSmooth, 0, [&] { Choose(kCmdLasso); }, {}},
        // Alt+B presses Blend, which fills the entries between the start
        // (2) and the end (9) with a ramp; Return then keeps it.
        {"Blend Palette", kCmdPaletteBlend, Qt::Key_B, "b", kPaletteBlendBlend, 0,
         [&] {
             PalSetPicks(2, 9);
             (void)PalWindowGetColors(colours.data(), kPalWindowColours);
         },
         [&] {
             std::vector<std::uint8_t> now(colours.size());
             (void)PalWindowGetColors(now.data(), kPalWindowColours);
             EXPECT_NE(now, colours) << "Blend changed the entries between the ends";
             const auto entry = [](const std::vector<std::uint8_t>& c, int i) {
                 return std::vector<std::uint8_t>(c.begin() + i * kPalColourBytes,
                                                  c.begin() + i * kPalColourBytes + 3);
             };
             EXPECT_EQ(entry(now, 2), entry(colours, 2)) << "the start kept";
             EXPECT_EQ(entry(now, 9), entry(colours, 9)) << "the end kept";
             (void)PalWindowSetColors(colours.data(), kPalWindowColours);
         }},
    };
    for (const Case& c : cases) {
        for (const int gapMs : {0, 200}) {
            SCOPED_TRACE(std::string(c.caption) + ", Return " + std::to_string(gapMs) + " ms after the letter");
            if (c.prepare)
                c.prepare();
            if (HasFatalFailure())
                return;
            // Driven from the dialog's own loop, once it is the window with
            // the keyboard.
            QPointer<PDialog> dialog;
            bool shown = false, before = false, stayed = false;
            std::unique_ptr<QProcess> typist;
            QElapsedTimer sinceLetter, sinceKeys;
            bool returnTyped = false;
            QTimer turn;
            turn.setInterval(10);
            QObject::connect(&turn, &QTimer::timeout, [&] {
                if (!dialog) {
                    PDialog* d = ShownDialog(c.caption);
                    if (!d || QApplication::activeWindow() != d || QGuiApplication::focusWindow() != d->windowHandle()) {
                        if (d && QApplication::activeWindow() != d)
                            d->activateWindow();
                        return;
                    }
                    dialog = d;
                    shown = true;
                    if (c.other != 0)
                        dialog_probe::Click(d, c.other);
                    before = isChecked(d, c.choice);
                    sinceLetter.start();
                    if (onX) {
                        typist = TypeThroughTheXServer({QStringLiteral("alt+") + c.typed, "Return"}, gapMs);
                        return;
                    }
                    QTest::keyClick(d->windowHandle(), c.letter, Qt::AltModifier);
                }
                if (!onX && !returnTyped && sinceLetter.elapsed() >= gapMs) {
                    // Where the keyboard is when the Return comes.
                    QWindow* focus = QGuiApplication::focusWindow();
                    QTest::keyClick(focus ? focus : dialog->windowHandle(), Qt::Key_Return);
                    returnTyped = true;
                }
                const bool keysIn = onX ? typist && typist->state() == QProcess::NotRunning : returnTyped;
                if (!keysIn || !dialog || !dialog->isVisible())
                    return;
                if (!sinceKeys.isValid())
                    sinceKeys.start();
                if (sinceKeys.elapsed() > kPatienceMs) {
                    // The Return did not reach the dialog: closed for the
                    // test to go on, and nothing is taken.
                    stayed = true;
                    QTest::keyClick(dialog, Qt::Key_Escape);
                }
            });
            turn.start();
            EXPECT_TRUE(App()->router().Dispatch(c.command));
            turn.stop();
            if (typist) {
                // Most often over already: the dialog's loop saw it end.
                if (typist->state() != QProcess::NotRunning) {
                    ASSERT_TRUE(typist->waitForFinished(kPatienceMs));
                }
                if (typist->exitCode() == 3)
                    VISTRL_ORACLE_MISSING("The X library for Python (python3-xlib)");
                ASSERT_EQ(typist->exitCode(), 0) << typist->readAllStandardError().toStdString();
            }
            ASSERT_TRUE(WaitSettled());
            ASSERT_TRUE(shown) << "the dialog did not show";
            EXPECT_FALSE(stayed) << "the Return typed with the letter was lost: the dialog stayed open";
            if (c.other != 0) {
                EXPECT_FALSE(before) << "the choice was made before the letter";
            }
            if (c.taken) {
                c.taken();
                continue;
            }
            bool after = false;
            ASSERT_TRUE(RunDialog(c.command, c.caption, [&](PDialog* d) {
                after = isChecked(d, c.choice);
                Key(d, Qt::Key_Escape);
            }));
            EXPECT_EQ(after, c.other != 0 ? true : !before) << "OK took the choice the letter made";
        }
    }
    SelectionOptionsResetForTests();
    NewImageResetForTests();
}

// Caption Options by the keyboard: Tab reaches the selection colour's
// swatch after the check boxes, before OK, and it shows that it has the
// focus (Shift+Tab comes back to it); Space
// there opens the Colour dialog as a click does, and Alt+C (the label's
// letter) leads to it from anywhere in the dialog.
TEST_F(DesktopKeyboardTest, TabAndTheLabelsLetterReachTheCaptionColourSwatchWhereSpaceOpensTheColours)
{
    constexpr int kSmall = 1652, kShowNumbers = 1654, kShowFileNames = 1655, kSwatch = 1651;
    constexpr int kClearlyDifferent = 64;  // of 255, in one channel at least
    ASSERT_NE(StartOn("captions.bmp"), nullptr);
    std::vector<int> stops;
    bool focusShown = false, byLetter = false, coloursOpened = false;
    ASSERT_TRUE(RunDialog(kCmdCaptionOptions, "Caption Options", [&](PDialog* d) {
        Activate(d);
        ControlWidget(d, kShowNumbers)->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 3; ++i) {
            Key(d, Qt::Key_Tab);
            stops.push_back(GetDlgFocusId(d->hwnd()));
        }
        QWidget* swatch = ControlWidget(d, kSwatch);
        ASSERT_NE(swatch, nullptr);
        Key(d, Qt::Key_Backtab, Qt::ShiftModifier);
        if (Focus(d) == swatch) {
            const QImage focused = d->grab(swatch->geometry()).toImage();
            ControlWidget(d, IDOK)->setFocus(Qt::OtherFocusReason);
            const QImage unfocused = d->grab(swatch->geometry()).toImage();
            // Shown clearly, as the other controls show it: a whole frame
            // of pixels around the swatch far from what they were, not a
            // pale line a shade off the dialog's face.
            int strong = 0;
            for (int y = 0; y < focused.height(); ++y)
                for (int x = 0; x < focused.width(); ++x) {
                    const QColor a = focused.pixelColor(x, y), b = unfocused.pixelColor(x, y);
                    strong += std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                        std::abs(a.blue() - b.blue())}) >= kClearlyDifferent;
                }
            focusShown = strong >= 2 * (focused.width() + focused.height());
            if (!focusShown)
                ADD_FAILURE() << strong << " pixels clearly changed of a frame of "
                              << 2 * (focused.width() + focused.height());
        }
        ControlWidget(d, kSmall)->setFocus(Qt::OtherFocusReason);
        Key(d, Qt::Key_C, Qt::AltModifier);
        byLetter = Focus(d) == swatch;
        coloursOpened = RunAnswering("Colour", [](PDialog* colours) { Key(colours, Qt::Key_Escape); },
                                     [&] { Key(d, Qt::Key_Space); });
        Key(d, Qt::Key_Escape);
    }));
    EXPECT_EQ(stops, (std::vector<int>{kShowFileNames, kSwatch, IDOK}));
    EXPECT_TRUE(focusShown) << "the swatch shows no focus";
    EXPECT_TRUE(byLetter) << "Alt+C did not reach the swatch";
    EXPECT_TRUE(coloursOpened) << "Space on the swatch opened no Colour dialog";
}

// Return in the Colour dialog takes the figure typed in the field that has
// the focus, as a click on OK (which leaves the field) does: the paint
// colour gets it, the other two stay, and the dialog opens on it again.
TEST_F(DesktopKeyboardTest, ReturnInTheColourDialogTakesTheFigureTypedInTheFocusedField)
{
    struct Case {
        int field, channel;
    };
    const Case cases[] = {{kColorPickerRed, 0}, {kColorPickerBlue, 2}};
    ASSERT_NE(StartOn("colours.bmp"), nullptr);
    ColourSwatch* swatch = Frame()->colourSwatch();
    ASSERT_NE(swatch, nullptr);
    const Rect16 f = swatch->ForegroundRect();
    const Point16 p{static_cast<std::int16_t>(f.left + 4), static_cast<std::int16_t>(f.top + 4)};
    const auto clickFront = [&] {
        SendMsg(swatch->GetHwnd(), MakeMouse(MsgKind::LButtonDown, p.x, p.y, MK_LBUTTON));
        SendMsg(swatch->GetHwnd(), MakeMouse(MsgKind::LButtonUp, p.x, p.y, 0));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        std::uint8_t before[3];
        std::memcpy(before, OptionsGetForeColor(), 3);
        ASSERT_NE(before[c.channel], 10) << "the typed figure must differ from the colour";
        bool focused = false;
        ASSERT_TRUE(RunAnswering("Colour", [&](PDialog* d) {
            Activate(d);
            focused = GetDlgFocusId(d->hwnd()) == kColorPickerRed;
            EXPECT_TRUE(focused) << "the dialog opens with the focus on Red";
            for (int i = 0; i < 8 && GetDlgFocusId(d->hwnd()) != c.field; ++i)
                Key(d, Qt::Key_Tab);
            focused = GetDlgFocusId(d->hwnd()) == c.field;
            if (!focused)
                return;
            Key(d, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(Focus(d), "10");
            Key(d, Qt::Key_Return);
        }, clickFront));
        ASSERT_TRUE(focused) << "Tab did not reach the field";
        std::uint8_t want[3];
        std::memcpy(want, before, 3);
        want[c.channel] = 10;
        const std::uint8_t* now = OptionsGetForeColor();
        EXPECT_EQ((std::array<int, 3>{now[0], now[1], now[2]}), (std::array<int, 3>{want[0], want[1], want[2]}));
        std::string shown;
        ASSERT_TRUE(RunAnswering("Colour", [&](PDialog* d) {
            shown = Text(d, c.field);
            Key(d, Qt::Key_Escape);
        }, clickFront));
        EXPECT_EQ(shown, "10") << "the dialog opened again on another figure";
    }
}

}  // namespace
}  // namespace desktop_windows
}  // namespace desktop_keyboard_test
