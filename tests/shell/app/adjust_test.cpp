// The Image menu's adjustments in the running program: a TIFF file opened,
// values typed into the dialog's edits, OK or Cancel; the pixels against a
// table worked out here from the adjustment's formula, the live preview on
// the screen while the dialog is up, Undo and Redo, and the journal entry
// replayed on the image as it was.
#include "tests/shell/app/image_view_fixture.h"

#include <QSlider>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "dialogs/dialog.h"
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

class AdjustProgramTest : public ProgramFixture {
protected:
    // Opens a TIFF of the fixture's pattern with a recording journal.
    bool Open(int width, int height)
    {
        const std::string path = files.path() + "/adjust.tif";
        if (!WritePicture(path, "TIFF", width, height))
            return false;
        app_ = &Start({path});
        if (!app_->InitInstance())
            return false;
        Pump();
        if (Documents().size() != 1)
            return false;
        doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        image_ = doc_ ? doc_->Image() : nullptr;
        if (!image_ || !image_->journal)
            return false;
        image_->journal->Init();
        image_->journal->SetImage(image_);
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
        // script waits for the dialog, a few turns at most. Its state is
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
        QTimer::singleShot(0, TestScope(), [drive] { (*drive)(50); });
        if (command >= 5100 && command < 5200)
            (void)ImageViewCommand(ViewOf(doc_)->GetContext(), static_cast<int>(command));
        else
            EXPECT_TRUE(app_->router().Dispatch(command)) << command;
        Pump();
        return driver->opened;
    }

    // The last journal entry, copied: undo and replay may change the list.
    struct Entry {
        std::int16_t parameter = 0;
        std::uint16_t category = 0;
        std::uint16_t subOperation = 0;
        std::vector<std::byte> payload;
    };
    Entry LastEntry() const
    {
        const JournalEntry* e = image_->journal->Last();
        if (!e)
            return {};
        return {e->parameter, e->category, e->subOperation,
                std::vector<std::byte>(e->Payload(), e->Payload() + e->length)};
    }
    Status Replay(const Entry& e)
    {
        return ReplayOperation(image_, e.parameter, e.category, e.subOperation, e.payload);
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
    ImageRecord* image_ = nullptr;
};

TEST_F(AdjustProgramTest, BrightnessAndContrastFromTheMenuPreviewsAppliesUndoesAndReplays)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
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
    const Entry e = LastEntry();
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
    ASSERT_EQ(Replay(e), kStatusOk);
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

// Every dialog of the menu (and the colour-range one, which only the effect
// gallery opens) changes the picture on OK as one undoable step with one
// "Adjust" entry that replays; those with a plain table match it exactly.
TEST_F(AdjustProgramTest, EveryAdjustmentIsOneUndoableStepThatReplays)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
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
        const Entry e = LastEntry();
        EXPECT_EQ(e.category, kJournalAdjust);

        EXPECT_TRUE(app_->router().Dispatch(57643));
        Pump();
        ASSERT_EQ(Pixels(), original);
        ASSERT_EQ(Replay(e), kStatusOk);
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
        GTEST_SKIP() << "ImageMagick is not installed";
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
    QTimer::singleShot(0, TestScope(), [&opened] {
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
        GTEST_SKIP() << "ImageMagick is not installed";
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
        GTEST_SKIP() << "ImageMagick is not installed";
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
    EXPECT_EQ(LastEntry().category, kJournalAdjust);
}

// A grey image has no colour dialogs: the commands that need 24 bits are not
// offered, those of one table are.
TEST_F(AdjustProgramTest, GreyImagesAreOfferedTheOneTableAdjustmentsOnly)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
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
    QTimer::singleShot(0, TestScope(), [&enabled] {
        const Hwnd w = DlgGetHwnd(AdjustDialogHandle());
        for (int id : {kAdjustBalanceSlider, kAdjustSaturationSlider, kAdjustBcsBrightnessEdit})
            enabled.push_back(IsDlgItemEnabled(w, id));
        SendMsg(w, MakeCommand(IDCANCEL, BN_CLICKED));
    });
    (void)ImageViewCommand(ViewOf(doc)->GetContext(), kOpAdjustBcs);
    Pump();
    EXPECT_EQ(enabled, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace image_view_program
