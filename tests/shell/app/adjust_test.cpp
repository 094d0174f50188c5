// The Image menu's adjustments in the running program: a TIFF file opened,
// values typed into the dialog's edits, OK or Cancel; the pixels against a
// table worked out here from the adjustment's formula, the live preview on
// the screen while the dialog is up, Undo and Redo, and the journal entry
// replayed on the image as it was.
#include "tests/shell/app/image_view_fixture.h"

#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

#include "dialogs/dialog.h"
#include "document/image_buffer_storage.h"
#include "document/journal.h"
#include "document/undo_chain.h"
#include "operations/ui/adjust_dialogs.h"
#include "operations/tone_engine.h"
#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "shell/document_commands.h"
#include "shell/view_commands.h"
#include "store/plane_access.h"
#include "tools/ui/colour_wheel.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace adjust_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using Table = std::array<std::uint8_t, 256>;

// Fills strictly between a and b (both set) by halving, as the tone tables
// are filled.
void LinearFill(Table& t, int a, int b)
{
    int m = (a + b + 1) / 2;
    while (m != a && m != b) {
        t[static_cast<std::size_t>(m)] =
            static_cast<std::uint8_t>((t[static_cast<std::size_t>(a)] + t[static_cast<std::size_t>(b)] + 1) / 2);
        LinearFill(t, a, m);
        a = m;
        m = (b + m + 1) / 2;
    }
}

// Brightness and contrast: the contrast clips c levels at each end (or, when
// negative, lifts the ends by -c), the rest runs straight between, and the
// brightness moves every level.
Table BrightnessContrast(int brightness, int contrast)
{
    Table t{};
    int a = 0, b = 255;
    if (contrast >= 0) {
        for (int i = 0; i <= contrast; ++i)
            t[static_cast<std::size_t>(i)] = 0;
        for (int i = 255 - contrast; i <= 255; ++i)
            t[static_cast<std::size_t>(i)] = 255;
        a = contrast;
        b = 255 - contrast;
    } else {
        t[0] = static_cast<std::uint8_t>(-contrast);
        t[255] = static_cast<std::uint8_t>(255 + contrast);
    }
    LinearFill(t, a, b);
    for (std::uint8_t& v : t)
        v = static_cast<std::uint8_t>(std::clamp(v + brightness, 0, 255));
    return t;
}

Table Gamma(int hundredths)
{
    Table t{};
    const double g = hundredths / 100.0;
    for (int i = 1; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255.0 * std::pow((i + 1) / 256.0, 1.0 / g));
    return t;
}

// Levels: the ends clip to the output's ends, the midtone takes the output's
// middle, and straight pieces run between.
Table Levels(int low, int mid, int high, int outLow, int outHigh)
{
    Table t{};
    for (int i = 0; i <= low; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(outLow);
    for (int i = high; i < 256; ++i)
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(outHigh);
    t[static_cast<std::size_t>(mid)] = static_cast<std::uint8_t>((outLow + outHigh) / 2);
    LinearFill(t, low, mid);
    LinearFill(t, mid, high);
    return t;
}

Table Posterize(int n)
{
    Table t{};
    const int step = 256 / n;
    for (int i = 0; i < 256; ++i) {
        const int level = std::min(i / step, n - 1);
        t[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(level == n - 1 ? 255 : level * (256 / (n - 1)));
    }
    return t;
}

// Turns of 10 ms that an answer waits for a dialog to open: the count or
// preview before a dialog shows lets events through, and on a loaded
// machine that may take seconds.
constexpr int kDialogWaitTurns = kPatienceTurns;

// Calls `answer` once the adjustment dialog is open (or after the last turn,
// with no dialog).
void WhenAdjustDialogOpens(std::function<void()> answer)
{
    auto turn = std::make_shared<std::function<void(int)>>();
    *turn = [answer = std::move(answer), weak = std::weak_ptr<std::function<void(int)>>(turn)](int turnsLeft) {
        if (AdjustDialogHandle() == 0 && turnsLeft > 0) {
            if (auto again = weak.lock())
                QTimer::singleShot(10, TestScope(), [again, turnsLeft] { (*again)(turnsLeft - 1); });
            return;
        }
        answer();
    };
    QTimer::singleShot(0, TestScope(), [turn] { (*turn)(kDialogWaitTurns); });
}

class AdjustProgramTest : public ProgramFixture {
protected:
    // Opens a TIFF of the fixture's pattern with a recording journal.
    bool Open(int width, int height)
    {
        const std::string path = files.path() + "/adjust.tif";
        if (!WritePicture(path, "TIFF", width, height))
            return false;
        doc_ = StartOnFile(path);
        app_ = App();
        image_ = doc_ ? doc_->Image() : nullptr;
        if (!RecordJournal(image_))
            return false;
        return true;
    }

    std::vector<std::uint8_t> Pixels() const
    {
        const ImageBuffer& b = image_->buffers[0];
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * 3);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, 7), kStatusOk);
        return data;
    }

    // The pixels of the image as it is stored: one byte a pixel for grey,
    // three for RGB, four for CMYK.
    std::vector<std::uint8_t> AllPixels() const
    {
        const ImageBuffer& b = image_->buffers[0];
        const bool ink = image_->imageType == kImageTypeCmyk;
        const bool one = image_->imageType == kImageTypeGrey;
        const std::size_t bytes = ink ? 4 : one ? 1 : 3;
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * bytes);
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadMasked(data.data(), 0, 0, b.height, b.width, ink ? 15 : one ? 1 : 7), kStatusOk);
        return data;
    }

    static std::vector<std::uint8_t> Mapped(std::vector<std::uint8_t> pixels, const Table& t)
    {
        for (std::uint8_t& v : pixels)
            v = t[v];
        return pixels;
    }

    // Runs the command with the dialog driven by script (edit id, text
    // pairs typed in order), then OK or Cancel; false when no dialog opened.
    bool Run(std::uint32_t command, const std::vector<std::pair<int, std::string>>& script, bool ok,
             const std::function<void()>& whileOpen = {})
    {
        // The histogram count before the dialog lets events through: the
        // script waits for the dialog, turn by turn (a loaded machine may
        // take seconds). Its state is
        // shared, so a turn still pending after a failed run finds it alive.
        struct Driver {
            bool opened = false;
            std::vector<std::pair<int, std::string>> script;
            bool ok = true;
            std::function<void()> whileOpen;
        };
        auto driver = std::make_shared<Driver>(Driver{false, script, ok, whileOpen});
        auto drive = std::make_shared<std::function<void(int)>>();
        *drive = [driver, weak = std::weak_ptr<std::function<void(int)>>(drive)](int turnsLeft) {
            const DialogHandle h = AdjustDialogHandle();
            if (!h) {
                if (auto again = weak.lock(); again && turnsLeft > 0)
                    QTimer::singleShot(10, TestScope(), [again, turnsLeft] { (*again)(turnsLeft - 1); });
                return;
            }
            driver->opened = true;
            const Hwnd w = DlgGetHwnd(h);
            for (const auto& [id, text] : driver->script)
                SetDlgItemText(w, id, text);
            if (driver->whileOpen)
                driver->whileOpen();
            SendMsg(w, MakeCommand(driver->ok ? IDOK : IDCANCEL, BN_CLICKED));
        };
        QTimer::singleShot(0, TestScope(), [drive] { (*drive)(kDialogWaitTurns); });
        if (command >= 5100 && command < 5200)
            (void)ImageViewCommand(ViewOf(doc_)->GetContext(), static_cast<int>(command));
        else
            EXPECT_TRUE(app_->router().Dispatch(command)) << command;
        Pump();
        return driver->opened;
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
    ImageRecord* image_ = nullptr;
};

TEST_F(AdjustProgramTest, BrightnessAndContrastFromTheMenuPreviewsAppliesUndoesAndReplays)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(48, 32));
    const std::vector<std::uint8_t> original = Pixels();
    const Table t = BrightnessContrast(20, 35);
    ASSERT_TRUE(ImageDocumentCommandEnabled(*doc_, 32843));

    // Cancel after the values were typed: nothing changed, nothing recorded.
    ASSERT_TRUE(Run(32843, {{kAdjustBrightnessEdit, "20"}, {kAdjustContrastEdit, "35"}}, false));
    EXPECT_EQ(Pixels(), original);
    EXPECT_EQ(image_->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(image_), 0);
    EXPECT_EQ(ViewOf(doc_)->GetContext()->viewWord, 0) << "the view no longer draws through the tables";

    // OK: while the dialog is up the view shows the adjusted picture; then
    // the image holds it.
    int previewMismatches = -1;
    ASSERT_TRUE(Run(32843, {{kAdjustBrightnessEdit, "20"}, {kAdjustContrastEdit, "35"}}, true, [&] {
        Pump();
        const Hwnd h = ViewOf(doc_)->hwnd();
        previewMismatches = Mismatches(
            h,
            [&t](int x, int y) {
                const Rgb8 p = PatternPixel(x, y);
                return Rgb8{ScreenGamma(t[p.r]), ScreenGamma(t[p.g]), ScreenGamma(t[p.b])};
            },
            "preview");
    }));
    EXPECT_EQ(previewMismatches, 0);
    const std::vector<std::uint8_t> adjusted = Pixels();
    EXPECT_EQ(adjusted, Mapped(original, t));
    EXPECT_EQ(image_->modified, 1);

    ASSERT_EQ(image_->journal->Count(), 1);
    const JournalStep e = LastStep(image_);
    EXPECT_EQ(e.category, kJournalAdjust);

    // Undo and Redo are exact.
    EXPECT_TRUE(app_->router().Dispatch(57643));
    Pump();
    EXPECT_EQ(Pixels(), original);
    EXPECT_TRUE(app_->router().Dispatch(57644));
    Pump();
    EXPECT_EQ(Pixels(), adjusted);

    // The entry replayed on the image as it was gives the same picture.
    EXPECT_TRUE(app_->router().Dispatch(57643));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(ReplayStep(image_, e), kStatusOk);
    EXPECT_EQ(Pixels(), adjusted);

    // Reopened, the dialog starts from 0 and 0 again.
    std::string shown;
    ASSERT_TRUE(Run(32843, {}, false, [&shown] {
        const DialogHandle h = AdjustDialogHandle();
        shown = std::to_string(DlgGetInt(h, kAdjustBrightnessEdit)) + "," +
                std::to_string(DlgGetInt(h, kAdjustContrastEdit));
    }));
    EXPECT_EQ(shown, "0,0");
}

// An adjustment previewed and cancelled or applied leaves the steps made
// before it as they were: after a flip, Cancel keeps the flip for Undo, and
// OK puts one step on top of it, so that Undo twice gives back the picture
// as opened.
TEST_F(AdjustProgramTest, ThePreviewLeavesTheUndoStepsBeforeIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(48, 32));
    const std::vector<std::uint8_t> original = Pixels();
    const auto undo = [this] {
        EXPECT_TRUE(app_->router().Dispatch(57643));
        Pump();
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QAction* flip = ItemOf(MenuAt({"&Image"}), "Flip &Horizontally");
        ASSERT_TRUE(flip && flip->isEnabled());
        flip->trigger();
        Pump();
        const std::vector<std::uint8_t> flipped = Pixels();
        ASSERT_NE(flipped, original);
        ASSERT_TRUE(Run(32843, {{kAdjustBrightnessEdit, "20"}, {kAdjustContrastEdit, "35"}}, ok));
        if (ok) {
            EXPECT_EQ(Pixels(), Mapped(flipped, BrightnessContrast(20, 35)));
            undo();
        }
        EXPECT_EQ(Pixels(), flipped);
        ASSERT_NE(UndoCanUndo(image_), 0) << "the flip is still there to undo";
        undo();
        EXPECT_EQ(Pixels(), original);
        EXPECT_EQ(UndoCanUndo(image_), 0);
        // The steps undone are forgotten: the next case starts afresh.
        ImgBufFreeNewerVersions(&image_->buffers[0]);
    }
}

// The dialogs whose starting value changes the picture (a gamma of 1.81,
// four levels, a threshold of 128) preview it from the moment they open:
// the view shows then what OK, with nothing touched, applies.
// A value typed out of its range and confirmed with Return is refused by
// every adjustment dialog alike: the range message names it, and the dialog
// stays with the text as typed, in focus and selected whole, so that what
// is typed next replaces it. Nothing is applied.
TEST_F(AdjustProgramTest, AValueTypedOutOfRangeStaysTypedFocusedAndSelectedAfterTheRangeMessage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    const struct {
        const char* name;
        std::uint32_t command;
        int edit;
        const char* typed;
    } cases[] = {
        {"Colour Adjust's saturation", 32853, kAdjustSaturationEdit, "30"},
        {"Colour Balance's red", 32852, kAdjustRangeFirstEdit, "150"},
        {"Gamma", 32979, kAdjustGammaEdit, "6"},
        {"Posterize", 32845, kAdjustPosterizeEdit, "20"},
        {"Threshold", 32854, kAdjustThresholdEdit, "300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        bool open = false, selected = false;
        std::string text;
        int focus = 0;
        ASSERT_TRUE(Run(c.command, {}, false, [&] {
            const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
            PDialog* d = PDialog::FromHwnd(w);
            const PDialog::Control* control = d ? d->FindControl(c.edit) : nullptr;
            auto* edit = control ? qobject_cast<QLineEdit*>(control->widget.data()) : nullptr;
            ASSERT_NE(edit, nullptr);
            edit->setFocus(Qt::TabFocusReason);
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            QTest::keyClick(edit, Qt::Key_Return);
            Pump();
            open = d->isVisible();
            text = edit->text().toStdString();
            focus = GetDlgFocusId(w);
            selected = edit->hasSelectedText() && edit->selectedText() == edit->text();
        }));
        EXPECT_TRUE(open) << "the dialog stays";
        EXPECT_EQ(text, c.typed) << "the text as typed";
        EXPECT_EQ(focus, c.edit);
        EXPECT_TRUE(selected);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.rfind(std::string(c.typed) + " is out of range", 0), 0u)
            << messages.shown[0].text;
        EXPECT_EQ(Pixels(), original) << "nothing applied";
    }
}

TEST_F(AdjustProgramTest, ThePreviewShowsTheValueTheDialogOpensWith)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(48, 32));
    const std::vector<std::uint8_t> original = Pixels();
    struct Case {
        const char* what;
        std::uint32_t command;
    };
    for (const Case& c : {Case{"gamma", 32979}, Case{"posterize", 32845}, Case{"threshold", 32854}}) {
        SCOPED_TRACE(c.what);
        std::vector<Rgb8> shown;
        ASSERT_TRUE(Run(c.command, {}, true, [&] {
            Pump();
            const Hwnd h = ViewOf(doc_)->hwnd();
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 48; ++x)
                    shown.push_back(Shown(h, x, y));
        }));
        const std::vector<std::uint8_t> applied = Pixels();
        EXPECT_NE(applied, original) << "the starting value changes the picture";
        int mismatches = 0;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const Rgb8 want{ScreenGamma(applied[3 * i]), ScreenGamma(applied[3 * i + 1]),
                            ScreenGamma(applied[3 * i + 2])};
            mismatches += !(shown[i] == want);
        }
        EXPECT_EQ(mismatches, 0) << "the preview showed what OK applied";
        EXPECT_TRUE(app_->router().Dispatch(57643));
        Pump();
        ASSERT_EQ(Pixels(), original);
    }
}

// Every dialog of the menu (and the colour-range one, which only the effect
// gallery opens) changes the picture on OK as one undoable step with one
// "Adjust" entry that replays; those with a plain table match it exactly.
TEST_F(AdjustProgramTest, EveryAdjustmentIsOneUndoableStepThatReplays)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 24));
    const std::vector<std::uint8_t> original = Pixels();
    const struct Case {
        const char* what;
        std::uint32_t command;
        std::vector<std::pair<int, std::string>> script;
        std::optional<Table> table;
    } cases[] = {
        {"brightness and contrast", 32843, {{kAdjustBrightnessEdit, "-30"}, {kAdjustContrastEdit, "-20"}},
         BrightnessContrast(-30, -20)},
        {"gamma", 32979, {{kAdjustGammaEdit, "1.5"}}, Gamma(150)},
        {"posterize", 32845, {{kAdjustPosterizeEdit, "3"}}, Posterize(3)},
        {"colour adjust", 32853, {{kAdjustSaturationEdit, "8"}, {kAdjustBcsBrightnessEdit, "3"}}, std::nullopt},
        {"colour balance", 32852, {{kAdjustRangeFirstEdit, "60"}, {kAdjustRangeFirstEdit + 2, "-40"}}, std::nullopt},
        {"colourize", 32846, {{kAdjustColourizeHue, "200"}, {kAdjustColourizeSaturation, "80"}}, std::nullopt},
        {"colour ranges", kOpAdjustHueRange, {{kAdjustHueRangeHue, "90"}, {kAdjustHueRangeSaturation, "-50"}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.command >= 30000) {
            EXPECT_TRUE(ImageDocumentCommandEnabled(*doc_, c.command));
        }
        const int before = image_->journal->Count();
        ASSERT_TRUE(Run(c.command, c.script, true));
        const std::vector<std::uint8_t> adjusted = Pixels();
        EXPECT_NE(adjusted, original);
        if (c.table) {
            EXPECT_EQ(adjusted, Mapped(original, *c.table));
        }
        ASSERT_EQ(image_->journal->Count(), before + 1);
        const JournalStep e = LastStep(image_);
        EXPECT_EQ(e.category, kJournalAdjust);

        EXPECT_TRUE(app_->router().Dispatch(57643));
        Pump();
        ASSERT_EQ(Pixels(), original);
        ASSERT_EQ(ReplayStep(image_, e), kStatusOk);
        EXPECT_EQ(Pixels(), adjusted);
        // Back to the file's picture for the next case.
        Rect16 changed;
        ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
        ASSERT_EQ(Pixels(), original);
    }
}

// A slider moved from the keyboard writes its value into its edit and the
// table; Reset puts every value back to 0; Escape is a Cancel.
TEST_F(AdjustProgramTest, SlidersResetAndEscape)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(30, 20));
    const std::vector<std::uint8_t> original = Pixels();
    auto slider = [](int id) {
        PDialog* d = PDialog::FromHwnd(DlgGetHwnd(AdjustDialogHandle()));
        const PDialog::Control* c = d ? d->FindControl(id) : nullptr;
        return c ? qobject_cast<QSlider*>(c->widget.data()) : nullptr;
    };
    auto press = [](QSlider* s, int times) {
        s->setFocus();
        for (int i = 0; i < times; ++i)
            QTest::keyClick(s, Qt::Key_Right);
    };
    std::string afterSlide, afterReset;
    int previewMismatches = -1;
    ASSERT_TRUE(Run(32843, {}, true, [&] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        QSlider* brightness = slider(kAdjustBrightnessSlider);
        QSlider* contrast = slider(kAdjustContrastSlider);
        ASSERT_TRUE(brightness && contrast);
        press(brightness, 5);
        afterSlide = GetDlgItemText(w, kAdjustBrightnessEdit);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kAdjustBrightnessReset), BN_CLICKED));
        afterReset = GetDlgItemText(w, kAdjustBrightnessEdit) + "," + std::to_string(brightness->value());
        // The view has shown the reset before the keys move the contrast.
        Pump();
        press(contrast, 30);
        Pump();
        const Table shown = BrightnessContrast(0, 30);
        previewMismatches = Mismatches(
            ViewOf(doc_)->hwnd(),
            [&shown](int x, int y) {
                const Rgb8 p = PatternPixel(x, y);
                return Rgb8{ScreenGamma(shown[p.r]), ScreenGamma(shown[p.g]), ScreenGamma(shown[p.b])};
            },
            "preview after the keys");
    }));
    EXPECT_EQ(previewMismatches, 0);
    EXPECT_EQ(afterSlide, "5");
    EXPECT_EQ(afterReset, "0,0");
    EXPECT_EQ(Pixels(), Mapped(original, BrightnessContrast(0, 30)));

    // Escape closes the dialog as Cancel would: nothing applied, the view
    // draws the image again.
    const int entries = image_->journal->Count();
    const std::vector<std::uint8_t> before = Pixels();
    bool opened = false;
    WhenAdjustDialogOpens([&opened] {
        const DialogHandle h = AdjustDialogHandle();
        opened = h != 0;
        if (PDialog* d = h ? PDialog::FromHwnd(DlgGetHwnd(h)) : nullptr) {
            SetDlgItemText(DlgGetHwnd(h), kAdjustGammaEdit, "3");
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    EXPECT_TRUE(app_->router().Dispatch(32979));
    Pump();
    EXPECT_TRUE(opened);
    EXPECT_EQ(AdjustDialogHandle(), 0u);
    EXPECT_EQ(Pixels(), before);
    EXPECT_EQ(image_->journal->Count(), entries);
    EXPECT_FALSE(ToneCurrentTables().prepared);
    EXPECT_EQ(ViewOf(doc_)->GetContext()->viewWord, 0);
}

// A drag on the colourize wheel picks the hue and saturation under the
// mouse into the edits, and OK gives what typing the same values gives.
TEST_F(AdjustProgramTest, TheColourizeWheelPicksHueAndSaturation)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(30, 20));
    const std::vector<std::uint8_t> original = Pixels();
    int hue = -1, saturation = -1;
    ASSERT_TRUE(Run(32846, {}, true, [&] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        const Point16 o = ColorWheelOrigin();
        const int cx = o.x + kWheelSize / 2, cy = o.y + kWheelSize / 2;
        SendMsg(w, MakeMouse(MsgKind::LButtonDown, cx + 40, cy, MK_LBUTTON));
        SendMsg(w, MakeMouse(MsgKind::MouseMove, cx, cy - 40, MK_LBUTTON));
        SendMsg(w, MakeMouse(MsgKind::LButtonUp, cx, cy - 40, 0));
        hue = GetDlgItemInt(w, kAdjustColourizeHue);
        saturation = GetDlgItemInt(w, kAdjustColourizeSaturation);
    }));
    // Straight up is 90 degrees; 40 of the wheel's 60 pixels is two thirds.
    EXPECT_NEAR(hue, 90, 4);
    EXPECT_NEAR(saturation, 67, 4);
    const std::vector<std::uint8_t> picked = Pixels();
    EXPECT_NE(picked, original);

    EXPECT_TRUE(app_->router().Dispatch(57643));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_TRUE(Run(32846, {{kAdjustColourizeHue, std::to_string(hue)}, {kAdjustColourizeSaturation, std::to_string(saturation)}},
                    true));
    EXPECT_EQ(Pixels(), picked);
}

// The threshold dialog shows the histogram of the image's grey levels and
// turns every pixel black or white at the level typed.
TEST_F(AdjustProgramTest, ThresholdShowsTheHistogramAndSplitsAtTheLevel)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    std::array<std::uint32_t, 256> counts{};
    for (std::size_t i = 0; i < original.size(); i += 3)
        ++counts[(77u * original[i] + 150u * original[i + 1] + 29u * original[i + 2]) / 256u];
    const std::uint32_t peak = *std::max_element(counts.begin(), counts.end());

    int wrongColumns = -1;
    ASSERT_TRUE(Run(32854, {{kAdjustThresholdEdit, "100"}}, true, [&] {
        const DialogHandle h = AdjustDialogHandle();
        const Hwnd w = DlgGetHwnd(h);
        // Full scale: every bar in proportion to the tallest.
        CheckDlgButton(w, kAdjustThresholdFullScale, BST_CHECKED);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kAdjustThresholdFullScale), BN_CLICKED));
        Pump();
        Rect16 box{};
        ASSERT_EQ(DlgGetItemRect(h, kAdjustThresholdHistogram, box), kStatusOk);
        wrongColumns = 0;
        for (int level = 0; level < 256; ++level) {
            const int height = static_cast<int>(std::uint64_t{counts[static_cast<std::size_t>(level)]} * 128 / peak);
            int black = 0;
            for (int y = 0; y < 128; ++y)
                if (Shown(w, box.left + 1 + level, box.top + 1 + y) == Rgb8{0, 0, 0})
                    ++black;
            if (black != height && wrongColumns++ == 0)
                ADD_FAILURE() << "level " << level << ": bar " << black << " high, expected " << height;
        }
    }));
    EXPECT_EQ(wrongColumns, 0);
    const std::vector<std::uint8_t> split = Pixels();
    int wrong = 0;
    for (std::size_t i = 0; i < original.size(); i += 3) {
        const unsigned grey = (77u * original[i] + 150u * original[i + 1] + 29u * original[i + 2]) / 256u;
        const std::uint8_t want = grey < 100 ? 0 : 255;
        wrong += split[i] != want || split[i + 1] != want || split[i + 2] != want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(LastStep(image_).category, kJournalAdjust);
}

// Levels with the input and output levels typed and the midtone set by its
// ratio: every channel goes through the straight pieces between the levels;
// a channel of its own moves that channel alone. Undo is exact, the entry
// replays, Cancel changes nothing.
// Auto on a picture that spans 0 to 255: the composite takes the levels
// 0, 127, 255 and shows their midtone ratio 0.98 (127 x 100 / 129) in
// hundredths, not cut to one decimal; each channel shows the ratio of the
// levels it took, to the hundredth.
TEST_F(AdjustProgramTest, LevelsAutoShowsTheMidtoneRatioToTheHundredth)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(64, 64));
    std::string composite;
    int compositeMid = -1;
    std::vector<std::string> channelRatios;
    std::vector<int> channelLevels;
    ASSERT_TRUE(Run(32952, {}, false, [&] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kLevelsAuto), BN_CLICKED));
        composite = GetDlgItemText(w, kLevelsRatioEdit);
        compositeMid = DlgGetSliderPos(AdjustDialogHandle(), kLevelsInputSlider, kDlgThumbThird);
        for (int channel = 1; channel <= 3; ++channel) {
            ComboBoxControl(w, kLevelsChannel).SetCurSel(channel);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kLevelsChannel), CBN_SELCHANGE));
            channelRatios.push_back(GetDlgItemText(w, kLevelsRatioEdit));
            channelLevels.push_back(std::stoi(GetDlgItemText(w, kLevelsLowEdit)));
            channelLevels.push_back(DlgGetSliderPos(AdjustDialogHandle(), kLevelsInputSlider, kDlgThumbThird));
            channelLevels.push_back(std::stoi(GetDlgItemText(w, kLevelsHighEdit)));
        }
    }));
    EXPECT_EQ(compositeMid, 127);
    ASSERT_FALSE(composite.empty());
    EXPECT_DOUBLE_EQ(std::stod(composite), 0.98) << composite;
    ASSERT_EQ(channelRatios.size(), 3u);
    for (std::size_t c = 0; c < 3; ++c) {
        const int low = channelLevels[3 * c], mid = channelLevels[3 * c + 1], high = channelLevels[3 * c + 2];
        EXPECT_LT(low, mid);
        EXPECT_LT(mid, high);
        EXPECT_DOUBLE_EQ(std::stod(channelRatios[c]), ((mid - low) * 100 / (high - mid + 1)) / 100.0)
            << "channel " << c + 1 << ": " << channelRatios[c];
    }
}

TEST_F(AdjustProgramTest, LevelsMapThroughTheTypedLevels)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    ASSERT_TRUE(ImageDocumentCommandEnabled(*doc_, 32952));

    // The ratio 2.00 puts the midtone where (mid - 20) = 2 (221 - mid): 154.
    const auto levels = &Levels;
    const Table t = levels(20, 154, 220, 10, 240);
    const std::vector<std::pair<int, std::string>> script{{kLevelsLowEdit, "20"},    {kLevelsHighEdit, "220"},
                                                          {kLevelsOutLowEdit, "10"}, {kLevelsOutHighEdit, "240"},
                                                          {kLevelsRatioEdit, "2"}};
    ASSERT_TRUE(Run(32952, script, false));
    EXPECT_EQ(Pixels(), original);
    EXPECT_EQ(image_->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(image_), 0);

    std::string ratioShown;
    ASSERT_TRUE(Run(32952, {}, false, [&ratioShown] {
        ratioShown = GetDlgItemText(DlgGetHwnd(AdjustDialogHandle()), kLevelsRatioEdit);
    }));
    EXPECT_DOUBLE_EQ(std::stod(ratioShown), 1.0) << "low 0, mid 128, high 255";

    ASSERT_TRUE(Run(32952, script, true));
    const std::vector<std::uint8_t> adjusted = Pixels();
    EXPECT_EQ(adjusted, Mapped(original, t));
    ASSERT_EQ(image_->journal->Count(), 1);
    const JournalStep e = LastStep(image_);
    EXPECT_EQ(e.category, kJournalAdjust);
    EXPECT_TRUE(app_->router().Dispatch(57643));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(ReplayStep(image_, e), kStatusOk);
    EXPECT_EQ(Pixels(), adjusted);
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(Pixels(), original);

    // The green channel's own levels: red and blue keep their values.
    std::string greenRatio;
    ASSERT_TRUE(Run(32952, {}, true, [&greenRatio] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        ComboBoxControl(w, kLevelsChannel).SetCurSel(2);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kLevelsChannel), CBN_SELCHANGE));
        SetDlgItemText(w, kLevelsLowEdit, "60");
        SetDlgItemText(w, kLevelsHighEdit, "180");
        greenRatio = GetDlgItemText(w, kLevelsRatioEdit);
    }));
    // The midtone keeps its ratio 1.00 between the new ends: (181 x 100 +
    // 100 x 60) / 200.
    EXPECT_DOUBLE_EQ(std::stod(greenRatio), 1.0);
    const Table green = levels(60, 120, 180, 0, 255);
    const std::vector<std::uint8_t> greenOnly = Pixels();
    int wrong = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const std::uint8_t want = i % 3 == 1 ? green[original[i]] : original[i];
        wrong += greenOnly[i] != want;
    }
    EXPECT_EQ(wrong, 0);
}

// The levels dialog's sliders, as a hand works them: each thumb of the input
// slider (low, midtone, high) and of the output slider dragged along the
// histogram's columns writes its edit, and the view follows the drag; a value
// typed into an edit moves its thumb. OK applies what the thumbs set.
TEST_F(AdjustProgramTest, LevelsThumbsDraggedWriteTheirEditsAndThePreviewFollows)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    const auto levels = &Levels;
    std::map<std::string, std::string> seen;
    int previewAfterLow = -1, previewAtEnd = -1;
    int typedThumb = -1;
    bool typedThumbShown = false;
    ASSERT_TRUE(Run(32952, {}, true, [&] {
        const DialogHandle h = AdjustDialogHandle();
        const Hwnd w = DlgGetHwnd(h);
        QWidget* dialog = PDialog::FromHwnd(w);
        BitmapSliderState* input = DlgSliderState(h, kLevelsInputSlider);
        BitmapSliderState* output = DlgSliderState(h, kLevelsOutputSlider);
        ASSERT_TRUE(dialog && input && output);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kPatienceMs));
        // A pixel a level, the track under the histogram's columns.
        EXPECT_EQ(input->trackRight - input->trackLeft, 256);
        Rect16 box{};
        ASSERT_EQ(DlgGetItemRect(h, kLevelsHistogram, box), kStatusOk);
        EXPECT_EQ(input->trackLeft, box.left + 1);
        auto drag = [dialog](const BitmapSliderState& s, int from, int to) {
            const int y = s.top + 10;
            QTest::mousePress(dialog, Qt::LeftButton, {}, QPoint(s.trackLeft + from, y));
            for (int i = 1; i <= 5; ++i)
                QTest::mouseMove(dialog, QPoint(s.trackLeft + from + (to - from) * i / 5, y));
            QTest::mouseRelease(dialog, Qt::LeftButton, {}, QPoint(s.trackLeft + to, y));
        };
        auto text = [w](int id) { return GetDlgItemText(w, id); };
        const Hwnd view = ViewOf(doc_)->hwnd();
        auto preview = [&](const Table& t) {
            Pump();
            return Mismatches(
                view,
                [&t](int x, int y) {
                    const Rgb8 p = PatternPixel(x, y);
                    return Rgb8{ScreenGamma(t[p.r]), ScreenGamma(t[p.g]), ScreenGamma(t[p.b])};
                },
                "levels preview");
        };

        // An end dragged takes the midtone with it at the ratio shown, 1.00:
        // (256 x 100 + 100 x 20) / 200 = 138, then (221 x 100 + 100 x 20) / 200 = 120.
        drag(*input, 0, 20);
        seen["low"] = text(kLevelsLowEdit);
        seen["ratioAfterLow"] = text(kLevelsRatioEdit);
        previewAfterLow = preview(levels(20, 138, 255, 0, 255));
        drag(*input, 255, 220);
        seen["high"] = text(kLevelsHighEdit);
        seen["midAfterHigh"] = std::to_string(DlgGetSliderPos(h, kLevelsInputSlider, kDlgThumbThird));
        drag(*input, 120, 154);
        seen["ratio"] = text(kLevelsRatioEdit);
        drag(*output, 0, 10);
        seen["outLow"] = text(kLevelsOutLowEdit);
        drag(*output, 255, 240);
        seen["outHigh"] = text(kLevelsOutHighEdit);
        previewAtEnd = preview(levels(20, 154, 220, 10, 240));

        // Typed, the value takes its thumb there, on the screen too.
        SetDlgItemText(w, kLevelsOutLowEdit, "30");
        typedThumb = DlgGetSliderPos(h, kLevelsOutputSlider, kDlgThumbFirst);
        const QImage shown = dialog->grab().toImage();
        typedThumbShown = shown.pixel(output->trackLeft + 30, output->top + 10) == qRgb(128, 128, 128);
        SetDlgItemText(w, kLevelsOutLowEdit, "10");
    }));
    EXPECT_EQ(seen["low"], "20");
    EXPECT_DOUBLE_EQ(std::stod(seen["ratioAfterLow"]), 1.0);
    EXPECT_EQ(seen["high"], "220");
    EXPECT_EQ(seen["midAfterHigh"], "120");
    EXPECT_DOUBLE_EQ(std::stod(seen["ratio"]), 2.0) << "(154 - 20) * 100 / (220 - 154 + 1)";
    EXPECT_EQ(seen["outLow"], "10");
    EXPECT_EQ(seen["outHigh"], "240");
    EXPECT_EQ(previewAfterLow, 0);
    EXPECT_EQ(previewAtEnd, 0);
    EXPECT_EQ(typedThumb, 30);
    EXPECT_TRUE(typedThumbShown);
    EXPECT_EQ(Pixels(), Mapped(original, levels(20, 154, 220, 10, 240)));
}

// Free-hand on the curve box: a fast drag from level 10 to level 200 draws a
// straight line between; the inverted curve with hard ends is 255 - v.
TEST_F(AdjustProgramTest, CurvesDrawnFreehandAndChosenByType)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    ASSERT_TRUE(ImageDocumentCommandEnabled(*doc_, 32851));

    Table drawn{};
    for (int i = 0; i < 256; ++i)
        drawn[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    drawn[10] = 50;
    drawn[200] = 250;
    LinearFill(drawn, 10, 200);

    Rect16 box{};
    int readIn = -1, readOut = -1;
    bool smoothEnabled = false;
    auto drag = [&box, &readIn, &readOut, &smoothEnabled] {
        const DialogHandle h = AdjustDialogHandle();
        const Hwnd w = DlgGetHwnd(h);
        ASSERT_EQ(DlgGetItemRect(h, kCurvesBox, box), kStatusOk);
        ASSERT_GE(box.Width(), 258);
        ASSERT_GE(box.Height(), 258);
        const int left = box.left + 1, top = box.top + 1;
        SendMsg(w, MakeMouse(MsgKind::LButtonDown, left + 10, top + 255 - 50, MK_LBUTTON));
        SendMsg(w, MakeMouse(MsgKind::MouseMove, left + 200, top + 255 - 250, MK_LBUTTON));
        SendMsg(w, MakeMouse(MsgKind::LButtonUp, left + 200, top + 255 - 250, 0));
        // Hovering shows the level and the curve's output there.
        SendMsg(w, MakeMouse(MsgKind::MouseMove, left + 100, top + 20, 0));
        readIn = GetDlgItemInt(w, kCurvesInput);
        readOut = GetDlgItemInt(w, kCurvesOutput);
        smoothEnabled = IsDlgItemEnabled(w, kCurvesSmooth);
    };
    ASSERT_TRUE(Run(32851, {}, false, drag));
    EXPECT_EQ(Pixels(), original) << "Cancel";
    EXPECT_EQ(image_->journal->Count(), 0);

    ASSERT_TRUE(Run(32851, {}, true, drag));
    EXPECT_TRUE(smoothEnabled) << "drawing made the curve free-hand";
    EXPECT_EQ(readIn, 100);
    EXPECT_EQ(readOut, drawn[100]);
    const std::vector<std::uint8_t> adjusted = Pixels();
    EXPECT_EQ(adjusted, Mapped(original, drawn));
    const JournalStep e = LastStep(image_);
    EXPECT_EQ(e.category, kJournalAdjust);
    EXPECT_TRUE(app_->router().Dispatch(57643));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(ReplayStep(image_, e), kStatusOk);
    EXPECT_EQ(Pixels(), adjusted);
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);

    // The inverted curve with hard ends, chosen from the type list.
    ASSERT_TRUE(Run(32851, {}, true, [] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        ComboBoxControl(w, kCurvesType).SetCurSel(1);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kCurvesType), CBN_SELCHANGE));
        CheckDlgButton(w, kCurvesHardEnds, BST_CHECKED);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kCurvesHardEnds), BN_CLICKED));
        // Hard ends alone rebuild nothing; a brightness there and back does.
        SetDlgItemText(w, kCurvesBrightnessEdit, "3");
        SetDlgItemText(w, kCurvesBrightnessEdit, "0");
    }));
    Table inverted{};
    for (int i = 0; i < 256; ++i)
        inverted[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    EXPECT_EQ(Pixels(), Mapped(original, inverted));
}

// Five control points: dragging the middle one up bends the curve through
// the new point; the ends stay flat and the midpoints between the points lie
// exactly on the curve; a point cannot be dragged past its neighbours.
TEST_F(AdjustProgramTest, CurvePointsBendTheCurveThroughTheDraggedPoint)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(64, 48));
    const std::vector<std::uint8_t> original = Pixels();
    ASSERT_TRUE(ImageDocumentCommandEnabled(*doc_, 32964));

    // The points start on the unchanged line, at 0, 64, 128, 191 and 255; the
    // first dragged from (0, 0) to (40, 30), the middle one from (128, 128)
    // to (128, 200).
    const std::array<int, 5> x{40, 64, 128, 191, 255};
    const std::array<int, 5> y{30, 64, 200, 191, 255};
    ASSERT_TRUE(Run(32964, {}, true, [] {
        const DialogHandle h = AdjustDialogHandle();
        const Hwnd w = DlgGetHwnd(h);
        Rect16 box{};
        ASSERT_EQ(DlgGetItemRect(h, kCurvesBox, box), kStatusOk);
        const int left = box.left + 1, top = box.top + 1;
        auto move = [&](int fromX, int fromY, int toX, int toY) {
            SendMsg(w, MakeMouse(MsgKind::LButtonDown, left + fromX + 1, top + 255 - fromY - 2, MK_LBUTTON));
            SendMsg(w, MakeMouse(MsgKind::MouseMove, left + toX, top + 255 - toY, MK_LBUTTON));
            SendMsg(w, MakeMouse(MsgKind::LButtonUp, left + toX, top + 255 - toY, 0));
        };
        move(0, 0, 40, 30);
        move(128, 128, 128, 200);
        // Past its neighbour at 64: held 4 levels after it, then put back.
        move(40, 30, 90, 30);
        move(60, 30, 40, 30);
    }));
    const std::vector<std::uint8_t> bent = Pixels();
    // The model: flat outside the ends, and three quadratic pieces from the
    // first point to the midpoint of points 1 and 2, on to the midpoint of
    // 2 and 3, and on to the last point, each bent by the point between.
    std::array<double, 256> curve{};
    std::array<bool, 256> exact{};
    for (int i = 0; i <= x[0]; ++i) {
        curve[static_cast<std::size_t>(i)] = y[0];
        exact[static_cast<std::size_t>(i)] = true;
    }
    const double m1x = (x[1] + x[2]) / 2, m1y = (y[1] + y[2]) / 2;
    const double m2x = (x[2] + x[3]) / 2, m2y = (y[2] + y[3]) / 2;
    exact[static_cast<std::size_t>(m1x)] = exact[static_cast<std::size_t>(m2x)] = exact[255] = true;
    const struct Piece {
        double ax, ay, cx, cy, ex, ey;
    } pieces[] = {{double(x[0]), double(y[0]), double(x[1]), double(y[1]), m1x, m1y},
                  {m1x, m1y, double(x[2]), double(y[2]), m2x, m2y},
                  {m2x, m2y, double(x[3]), double(y[3]), double(x[4]), double(y[4])}};
    for (const Piece& p : pieces)
        for (int k = 0; k <= 10000; ++k) {
            const double s = k / 10000.0;
            const double px = (1 - s) * (1 - s) * p.ax + 2 * s * (1 - s) * p.cx + s * s * p.ex;
            const double py = (1 - s) * (1 - s) * p.ay + 2 * s * (1 - s) * p.cy + s * s * p.ey;
            curve[static_cast<std::size_t>(std::lround(px))] = py;
        }
    // Where the pieces meet, the table holds the midpoints themselves.
    curve[static_cast<std::size_t>(m1x)] = m1y;
    curve[static_cast<std::size_t>(m2x)] = m2y;
    curve[255] = y[4];
    int far = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const std::size_t v = original[i];
        const double want = curve[v];
        const bool ok = exact[v] ? bent[i] == static_cast<std::uint8_t>(want) : std::abs(bent[i] - want) <= 3.0;
        if (!ok && far++ < 5)
            ADD_FAILURE() << "level " << v << ": " << int{bent[i]} << ", the curve " << want;
    }
    EXPECT_EQ(far, 0);
    EXPECT_NE(bent, original);

    const JournalStep e = LastStep(image_);
    EXPECT_EQ(e.category, kJournalAdjust);
    EXPECT_TRUE(app_->router().Dispatch(57643));
    Pump();
    ASSERT_EQ(Pixels(), original);
    ASSERT_EQ(ReplayStep(image_, e), kStatusOk);
    EXPECT_EQ(Pixels(), bent);
}

// Levels keep the midtone ratio shown while the other values are typed:
// output levels leave it alone, and a new black or white input level moves
// the midtone with it at that ratio, so that the tones between keep their
// balance (a ratio of 1.00 stays a straight line).
TEST_F(AdjustProgramTest, LevelsKeepTheMidtoneRatioTyped)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> script;
        int low, mid, high, outLow, outHigh;
    };
    // mid = ((high + 1) x 100 + 100 x low) / 200 at the ratio 1.00.
    const Case cases[] = {
        {"input 40 / 1.00 / 200, then the outputs",
         {{kLevelsLowEdit, "40"}, {kLevelsHighEdit, "200"}, {kLevelsRatioEdit, "1"}, {kLevelsOutLowEdit, "10"},
          {kLevelsOutHighEdit, "240"}},
         40, 120, 200, 10, 240},
        {"input black 60", {{kLevelsLowEdit, "60"}}, 60, 158, 255, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ratio;
        int midThumb = -1;
        ASSERT_TRUE(Run(32952, c.script, true, [&] {
            const DialogHandle h = AdjustDialogHandle();
            ratio = GetDlgItemText(DlgGetHwnd(h), kLevelsRatioEdit);
            midThumb = DlgGetSliderPos(h, kLevelsInputSlider, kDlgThumbThird);
        }));
        EXPECT_DOUBLE_EQ(std::stod(ratio), 1.0) << ratio;
        EXPECT_EQ(midThumb, c.mid);
        const Table t = Levels(c.low, c.mid, c.high, c.outLow, c.outHigh);
        EXPECT_EQ(Pixels(), Mapped(original, t));
        // Near straight: every level lies within 3 of the line through the
        // ends (the midtone, a whole level, takes the outputs' middle, and the
        // table's fill rounds up at every halving).
        for (int v = c.low; v <= c.high; ++v) {
            const double line = c.outLow + (v - c.low) * double(c.outHigh - c.outLow) / (c.high - c.low);
            EXPECT_NEAR(t[static_cast<std::size_t>(v)], line, 3.0) << v;
        }
        EXPECT_TRUE(app_->router().Dispatch(57643));
        Pump();
        ASSERT_EQ(Pixels(), original);
    }
    // Level 105 with the black input at 60 becomes 58, (105 - 60) x 255 / 195.
    EXPECT_EQ(Levels(60, 158, 255, 0, 255)[105], 58);
}

// Curves keep the values typed for each channel: a value typed out of range
// is refused with the range message before another channel is shown (its
// text kept), each channel shows its own brightness and contrast again, and
// OK applies them, the master to every channel.
TEST_F(AdjustProgramTest, CurvesKeepTheValuesTypedAcrossChannels)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    std::map<std::string, std::string> seen;
    int channelAfterRefusal = -1;
    ASSERT_TRUE(Run(32851, {}, true, [&] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        const auto channel = [w](int c) {
            ComboBoxControl(w, kCurvesChannel).SetCurSel(c);
            SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kCurvesChannel), CBN_SELCHANGE));
        };
        CheckDlgButton(w, kCurvesHardEnds, BST_CHECKED);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kCurvesHardEnds), BN_CLICKED));
        SetDlgItemText(w, kCurvesContrastEdit, "40");
        channel(1);
        channelAfterRefusal = ComboBoxControl(w, kCurvesChannel).GetCurSel();
        seen["refused"] = GetDlgItemText(w, kCurvesContrastEdit);
        SetDlgItemText(w, kCurvesContrastEdit, "12");
        channel(1);
        seen["red contrast"] = GetDlgItemText(w, kCurvesContrastEdit);
        CheckDlgButton(w, kCurvesHardEnds, BST_CHECKED);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kCurvesHardEnds), BN_CLICKED));
        SetDlgItemText(w, kCurvesBrightnessEdit, "7");
        channel(0);
        seen["master contrast"] = GetDlgItemText(w, kCurvesContrastEdit);
        seen["master brightness"] = GetDlgItemText(w, kCurvesBrightnessEdit);
        channel(1);
        seen["red brightness"] = GetDlgItemText(w, kCurvesBrightnessEdit);
    }));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("40"), std::string::npos) << messages.shown[0].text;
    EXPECT_EQ(channelAfterRefusal, 0) << "the channel stays while a typed value is refused";
    EXPECT_EQ(seen["refused"], "40") << "the refused text is kept";
    EXPECT_EQ(seen["red contrast"], "0");
    EXPECT_EQ(seen["master contrast"], "12");
    EXPECT_EQ(seen["master brightness"], "0");
    EXPECT_EQ(seen["red brightness"], "7");
    // Each channel's levels go through one table: green and blue through the
    // master's alone (the same table, a contrast), red through its own too.
    const std::vector<std::uint8_t> applied = Pixels();
    std::array<std::array<int, 256>, 3> table{};
    for (auto& t : table)
        t.fill(-1);
    int inconsistent = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        int& entry = table[i % 3][original[i]];
        inconsistent += entry >= 0 && entry != applied[i];
        entry = applied[i];
    }
    EXPECT_EQ(inconsistent, 0);
    int greenBlueDiffer = 0, redDiffers = 0, contrasted = 0;
    for (int v = 0; v < 256; ++v) {
        const auto i = static_cast<std::size_t>(v);
        if (table[1][i] >= 0 && table[2][i] >= 0)
            greenBlueDiffer += table[1][i] != table[2][i];
        if (table[0][i] >= 0 && table[1][i] >= 0)
            redDiffers += table[0][i] != table[1][i];
        if (table[1][i] >= 0)
            contrasted += table[1][i] != v;
    }
    EXPECT_EQ(greenBlueDiffer, 0);
    EXPECT_GT(redDiffers, 0);
    EXPECT_GT(contrasted, 0);
}

// Curve points: OK on the points as they open changes no level; a point of
// one channel dragged moves that channel alone.
TEST_F(AdjustProgramTest, CurvePointsUntouchedChangeNothingAndOneChannelMovesItself)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(64, 48));
    const std::vector<std::uint8_t> original = Pixels();
    ASSERT_TRUE(Run(32964, {}, true));
    EXPECT_EQ(Pixels(), original) << "the points start on the unchanged line";
    if (UndoCanUndo(image_)) {
        EXPECT_TRUE(app_->router().Dispatch(57643));
        Pump();
    }
    ASSERT_TRUE(Run(32964, {}, true, [] {
        const DialogHandle h = AdjustDialogHandle();
        const Hwnd w = DlgGetHwnd(h);
        ComboBoxControl(w, kCurvesChannel).SetCurSel(1);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kCurvesChannel), CBN_SELCHANGE));
        Rect16 box{};
        ASSERT_EQ(DlgGetItemRect(h, kCurvesBox, box), kStatusOk);
        const int left = box.left + 1, top = box.top + 1;
        SendMsg(w, MakeMouse(MsgKind::LButtonDown, left + 128, top + 255 - 128, MK_LBUTTON));
        SendMsg(w, MakeMouse(MsgKind::MouseMove, left + 128, top + 255 - 200, MK_LBUTTON));
        SendMsg(w, MakeMouse(MsgKind::LButtonUp, left + 128, top + 255 - 200, 0));
    }));
    const std::vector<std::uint8_t> red = Pixels();
    int others = 0, reds = 0;
    for (std::size_t i = 0; i < original.size(); ++i)
        (i % 3 == 0 ? reds : others) += red[i] != original[i];
    EXPECT_EQ(others, 0) << "green and blue keep their values";
    EXPECT_GT(reds, 0);
}

// The preview check box turns the preview off (the view shows the picture as
// it is, whatever is typed meanwhile) and on again; OK applies the values
// either way.
TEST_F(AdjustProgramTest, ThePreviewCheckBoxTurnsThePreviewOffAndOn)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(48, 32));
    const std::vector<std::uint8_t> original = Pixels();
    bool enabled = false;
    int onMismatches = -1, offMismatches = -1, againMismatches = -1;
    const auto shows = [&](const Table& t) {
        Pump();
        return Mismatches(
            ViewOf(doc_)->hwnd(),
            [&t](int x, int y) {
                const Rgb8 p = PatternPixel(x, y);
                return Rgb8{ScreenGamma(t[p.r]), ScreenGamma(t[p.g]), ScreenGamma(t[p.b])};
            },
            "preview");
    };
    Table identity{};
    for (int i = 0; i < 256; ++i)
        identity[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(Run(32843, {{kAdjustBrightnessEdit, "40"}}, true, [&] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        enabled = IsDlgItemEnabled(w, kAdjustBrightnessPreview);
        onMismatches = shows(BrightnessContrast(40, 0));
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kAdjustBrightnessPreview), BN_CLICKED));
        SetDlgItemText(w, kAdjustContrastEdit, "10");
        offMismatches = shows(identity);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kAdjustBrightnessPreview), BN_CLICKED));
        againMismatches = shows(BrightnessContrast(40, 10));
    }));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(onMismatches, 0);
    EXPECT_EQ(offMismatches, 0);
    EXPECT_EQ(againMismatches, 0);
    EXPECT_EQ(Pixels(), Mapped(original, BrightnessContrast(40, 10)));
}

// The histogram dialog counts the image's grey levels: the count, the count
// and cumulative percentage under the mouse, a dragged range's sum, a
// channel's own counts; closing it changes nothing.
TEST_F(AdjustProgramTest, HistogramShowsTheCountsOfTheImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open(40, 30));
    const std::vector<std::uint8_t> original = Pixels();
    ASSERT_TRUE(ImageDocumentCommandEnabled(*doc_, 32902));
    std::array<std::uint32_t, 256> grey{}, red{};
    double levelSum = 0;
    for (std::size_t i = 0; i < original.size(); i += 3) {
        const unsigned g = (77u * original[i] + 150u * original[i + 1] + 29u * original[i + 2]) / 256u;
        ++grey[g];
        ++red[original[i]];
        levelSum += g;
    }
    const std::size_t pixels = original.size() / 3;
    auto trimmed = [](std::string t) {
        t.erase(0, t.find_first_not_of(' '));
        return t;
    };

    struct Seen {
        std::string count, mean, atLevel, atLevelCount, at255, range, rangeCount, redCount, afterRelease;
    } seen;
    const int level = 120;
    bool opened = false;
    WhenAdjustDialogOpens([&] {
        const DialogHandle h = AdjustDialogHandle();
        opened = h != 0;
        if (!h)
            return;
        const Hwnd w = DlgGetHwnd(h);
        Rect16 box{};
        ASSERT_EQ(DlgGetItemRect(h, kHistogramBox, box), kStatusOk);
        const int left = box.left + 1, middle = box.top + 60;
        seen.count = GetDlgItemText(w, kHistogramCount);
        seen.mean = GetDlgItemText(w, kHistogramMean);
        SendMsg(w, MakeMouse(MsgKind::MouseMove, left + level, middle, 0));
        seen.atLevel = GetDlgItemText(w, kHistogramLevel);
        seen.atLevelCount = GetDlgItemText(w, kHistogramLevelCount);
        SendMsg(w, MakeMouse(MsgKind::MouseMove, left + 255, middle, 0));
        seen.at255 = GetDlgItemText(w, kHistogramPercent);
        // A range dragged from 100 to 30, and past the box's left end.
        SendMsg(w, MakeMouse(MsgKind::LButtonDown, left + 100, middle, MK_LBUTTON));
        SendMsg(w, MakeMouse(MsgKind::MouseMove, left + 30, middle, MK_LBUTTON));
        seen.range = GetDlgItemText(w, kHistogramLevel);
        seen.rangeCount = GetDlgItemText(w, kHistogramLevelCount);
        SendMsg(w, MakeMouse(MsgKind::LButtonUp, left + 30, middle, 0));
        seen.afterRelease = GetDlgItemText(w, kHistogramLevel);
        // The red channel's own counts.
        ComboBoxControl(w, kHistogramChannel).SetCurSel(1);
        SendMsg(w, MakeCommand(static_cast<std::uint32_t>(kHistogramChannel), CBN_SELCHANGE));
        SendMsg(w, MakeMouse(MsgKind::MouseMove, left + level, middle, 0));
        seen.redCount = GetDlgItemText(w, kHistogramLevelCount);
        SendMsg(w, MakeCommand(IDCANCEL, BN_CLICKED));
    });
    EXPECT_TRUE(app_->router().Dispatch(32902));
    Pump();
    ASSERT_TRUE(opened);
    EXPECT_EQ(AdjustDialogHandle(), 0u);
    EXPECT_EQ(trimmed(seen.count), std::to_string(pixels));
    EXPECT_EQ(seen.count.size(), 10u) << "a right-aligned field of 10";
    EXPECT_NEAR(std::stod(trimmed(seen.mean)), levelSum / static_cast<double>(pixels), 0.011);
    EXPECT_EQ(trimmed(seen.atLevel), std::to_string(level));
    EXPECT_EQ(trimmed(seen.atLevelCount), std::to_string(grey[level]));
    EXPECT_EQ(trimmed(seen.at255), "100.00");
    std::uint32_t rangeSum = 0;
    for (int i = 30; i <= 100; ++i)
        rangeSum += grey[static_cast<std::size_t>(i)];
    EXPECT_EQ(trimmed(seen.range), "30..100");
    EXPECT_EQ(trimmed(seen.rangeCount), std::to_string(rangeSum));
    EXPECT_EQ(trimmed(seen.afterRelease), "30");
    EXPECT_EQ(trimmed(seen.redCount), std::to_string(red[level]));

    EXPECT_EQ(Pixels(), original);
    EXPECT_EQ(image_->journal->Count(), 0);
    EXPECT_EQ(UndoCanUndo(image_), 0);
    EXPECT_FALSE(ToneCurrentTables().prepared);
}

// A grey image has no colour dialogs: the commands that need 24 bits are not
// offered, those of one table are.
TEST_F(AdjustProgramTest, GreyImagesAreOfferedTheOneTableAdjustmentsOnly)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/grey.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", 20, 10, [](int x, int y) {
        const auto v = static_cast<std::uint8_t>(x * 10 + y);
        return Rgb8{v, v, v};
    }));
    ASSERT_EQ(std::system(("convert-im6.q16 '" + path + "' -type Grayscale TIFF:'" + path + "'").c_str()), 0);
    CVstlApp& app = Start({path});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_EQ(doc->Image()->imageType, kImageTypeGrey);
    for (std::uint32_t id : {32843u, 32979u, 32845u})
        EXPECT_TRUE(ImageDocumentCommandEnabled(*doc, id)) << id;
    for (std::uint32_t id : {32853u, 32852u, 32846u})
        EXPECT_FALSE(ImageDocumentCommandEnabled(*doc, id)) << id;

    // Opened on one channel all the same (the effect gallery may), the
    // colour adjust dialog offers no balance and no saturation.
    std::vector<bool> enabled;
    WhenAdjustDialogOpens([&enabled] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        for (int id : {kAdjustBalanceSlider, kAdjustSaturationSlider, kAdjustBcsBrightnessEdit})
            enabled.push_back(IsDlgItemEnabled(w, id));
        SendMsg(w, MakeCommand(IDCANCEL, BN_CLICKED));
    });
    (void)ImageViewCommand(ViewOf(doc)->GetContext(), kOpAdjustBcs);
    Pump();
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, true}));
}

// Every adjustment at its neutral values changes nothing: OK on a grey, a
// colour and a CMYK picture leaves every pixel as it was, wherever the
// adjustment is offered (an indexed picture is offered none of them). A trip
// through another colour space on the way must not leave its rounding
// behind.
TEST_F(AdjustProgramTest, NeutralValuesChangeNoPixel)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // Every colour cube corner, greys and the pattern's mixed colours.
    const auto varied = [](int x, int y) {
        if (y < 2) {
            const int corner = x % 8;
            const auto level = [](bool on) { return static_cast<std::uint8_t>(on ? 255 : 0); };
            return Rgb8{level(corner & 1), level(corner & 2), level(corner & 4)};
        }
        if (y < 4) {
            const auto v = static_cast<std::uint8_t>(x * 255 / 47);
            return Rgb8{v, v, v};
        }
        return PatternPixel(x, y);
    };
    const struct Picture {
        const char* what;
        const char* conversion;  // ImageMagick options after the pattern
        std::int16_t type;
        int offered;  // the adjustments of the table offered on it
    } pictures[] = {
        {"grey", "-type Grayscale", kImageTypeGrey, 5},
        {"colour", "-type TrueColor", kImageTypeRgb, 8},
        {"CMYK", "-colorspace CMYK", kImageTypeCmyk, 8},
    };
    const struct Case {
        const char* what;
        std::uint32_t command;
        std::vector<std::pair<int, std::string>> script;
    } cases[] = {
        {"brightness and contrast", 32843, {{kAdjustBrightnessEdit, "0"}, {kAdjustContrastEdit, "0"}}},
        {"gamma 1.00", 32979, {{kAdjustGammaEdit, "1.00"}}},
        {"colour adjust", 32853,
         {{kAdjustBalanceEdit, "0"}, {kAdjustSaturationEdit, "0"}, {kAdjustBcsBrightnessEdit, "0"},
          {kAdjustBcsContrastEdit, "0"}}},
        {"colour balance", 32852, {}},
        {"curves", 32851, {}},
        {"curve points", 32964, {}},
        {"levels", 32952, {}},
        {"colour ranges", kOpAdjustHueRange, {}},
    };
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.what);
        const std::string path = files.path() + "/neutral-" + p.what + ".tif";
        ASSERT_TRUE(WritePicture(path, "TIFF", 48, 24, varied));
        ASSERT_EQ(std::system(("convert-im6.q16 '" + path + "' " + p.conversion + " TIFF:'" + path + "'").c_str()),
                  0);
        if (App()) {
            // The next picture in a fresh run of the program.
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        doc_ = StartOnFile(path);
        ASSERT_NE(doc_, nullptr);
        app_ = App();
        image_ = doc_->Image();
        ASSERT_EQ(image_->imageType, p.type);
        const std::vector<std::uint8_t> original = AllPixels();
        int offered = 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const bool command = c.command >= 30000;
            // The colour-range dialog is the effect gallery's, for colour
            // pictures only.
            if (command ? !ImageDocumentCommandEnabled(*doc_, c.command)
                        : p.type != kImageTypeRgb && p.type != kImageTypeCmyk)
                continue;
            ++offered;
            ASSERT_TRUE(Run(c.command, c.script, true));
            const std::vector<std::uint8_t> after = AllPixels();
            std::size_t changed = 0;
            for (std::size_t i = 0; i < after.size() && i < original.size(); ++i)
                changed += after[i] != original[i];
            EXPECT_EQ(changed, 0u) << "of " << original.size() << " bytes";
            if (UndoCanUndo(image_)) {
                EXPECT_TRUE(app_->router().Dispatch(57643));
                Pump();
            }
            ASSERT_EQ(AllPixels(), original);
        }
        EXPECT_EQ(offered, p.offered);
    }
}

}  // namespace
}  // namespace image_view_program

}  // namespace adjust_test
