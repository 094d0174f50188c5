// The automatic fixes in the running program: each step from the Image
// menu's Automatic Fix items on a picture made for it (a low-contrast one
// for the levels, a colour cast for the colours, a photograph on a light bed
// for the crop, a tilted one for straightening), the pixels against a model
// worked out here, Undo and Redo, the journal entry replayed on a copy of
// the picture, the dialog that runs the checked steps, and its Cancel.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/selection_mask.h"
#include "document/undo_chain.h"
#include "operations/auto_fix.h"
#include "operations/image_transform.h"
#include "operations/ui/auto_fix_dialog.h"
#include "paint/colour_convert.h"
#include "platform/dialog_box.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/tool_bar.h"
#include "shell/image_window.h"
#include "shell/view_commands.h"
#include "store/plane_access.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace auto_fix_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
const QString kImageMenu = "&Image";
const QString kRedoItem = "&Redo\tCtrl+Y";
const QString kFixMenu = "Automatic Fi&x";
const std::string kDialogCaption = "Automatic Fixes";

struct Pixels {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;  // RGB
    friend bool operator==(const Pixels&, const Pixels&) = default;
    std::uint8_t& at(int x, int y, int c) { return px[(static_cast<std::size_t>(y) * w + x) * 3 + c]; }
};

Pixels Read(const ImageRecord* image)
{
    const ImageBuffer& b = image->buffers[0];
    Pixels out{b.width, b.height, std::vector<std::uint8_t>(std::size_t{b.width} * b.height * 3)};
    EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
    EXPECT_EQ(TmmReadMasked(out.px.data(), 0, 0, b.height, b.width, 7), kStatusOk);
    return out;
}

// Greys 100..150 with a touch of blue, so the file stays a colour picture.
Rgb8 LowContrast(int x, int y)
{
    const auto v = static_cast<std::uint8_t>(100 + (x * 3 + y) % 51);
    return {v, v, static_cast<std::uint8_t>(v + 2)};
}

// A warm cast: reds and oranges only.
Rgb8 Cast(int x, int y)
{
    return {static_cast<std::uint8_t>(160 + x % 50), static_cast<std::uint8_t>(110 + y % 30),
            static_cast<std::uint8_t>(90 + (x + y) % 15)};
}

// A dark photograph of a pattern on a light bed, turned by the angle.
std::function<Rgb8(int, int)> Photo(int w, int h, int pw, int ph, double degrees)
{
    const double a = degrees * 3.14159265358979 / 180, cx = w / 2.0, cy = h / 2.0;
    return [=](int x, int y) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double u = dx * std::cos(a) + dy * std::sin(a), v = -dx * std::sin(a) + dy * std::cos(a);
        if (std::abs(u) < pw / 2.0 && std::abs(v) < ph / 2.0) {
            const auto g = static_cast<std::uint8_t>(20 + (x * 7 + y * 3) % 60);
            return Rgb8{g, static_cast<std::uint8_t>(g + 15), g};
        }
        return Rgb8{250, 250, 250};
    };
}

// The levels of a picture as the step makes them: the grey of each pixel
// counted, the used range centred on 127 and stretched over 0..255.
Pixels LevelsModel(const Pixels& in)
{
    int low = 255, high = 0;
    for (std::size_t i = 0; i < in.px.size(); i += 3) {
        const int grey = (77 * in.px[i] + 150 * in.px[i + 1] + 29 * in.px[i + 2]) / 256;
        low = std::min(low, grey);
        high = std::max(high, grey);
    }
    const int shift = 127 - (low + high) / 2, lo = low + shift, hi = high + shift;
    Pixels out = in;
    for (std::uint8_t& v : out.px) {
        const int t = v + shift;
        v = static_cast<std::uint8_t>(t < lo ? 0 : t < hi ? (t - lo) * 255 / (hi - lo) : 255);
    }
    return out;
}

// The colour stretch: every sector of hues and the saturations spread over
// their whole range, each pixel converted, mapped and converted back.
Pixels ColoursModel(const Pixels& in)
{
    std::array<std::uint32_t, 361> hue{};
    std::array<std::uint32_t, 101> sat{};
    const std::size_t n = in.px.size() / 3;
    for (std::size_t i = 0; i < n; ++i) {
        std::int16_t h, s, v;
        ColorRgbToHsbDisplay(in.px[3 * i], in.px[3 * i + 1], in.px[3 * i + 2], &h, &s, &v);
        ++hue[static_cast<std::size_t>(h % 360)];
        ++sat[static_cast<std::size_t>(s)];
    }
    std::array<int, 361> hueMap{};
    for (int s = 0; s < 6; ++s) {
        int l = 0, h = 59;
        while (l < 60 && hue[static_cast<std::size_t>(60 * s + l)] == 0)
            ++l;
        while (h >= 0 && hue[static_cast<std::size_t>(60 * s + h)] == 0)
            --h;
        for (int r = 0; r < 60; ++r)
            hueMap[static_cast<std::size_t>(60 * s + r)] =
                l < h ? 60 * s + (r < l ? 0 : r >= h ? 59 : (r - l) * 59 / (h - l)) : 60 * s + r;
    }
    int l = 0, h = 100;
    while (sat[static_cast<std::size_t>(l)] == 0)
        ++l;
    while (sat[static_cast<std::size_t>(h)] == 0)
        --h;
    Pixels out = in;
    for (std::size_t i = 0; i < n; ++i) {
        std::int16_t hh, s, v;
        ColorRgbToHsbDisplay(in.px[3 * i], in.px[3 * i + 1], in.px[3 * i + 2], &hh, &s, &v);
        const int sm = l < h ? (s < l ? 0 : s > h ? 100 : (s - l) * 100 / (h - l)) : s;
        ColorHsbDisplayToRgb(hueMap[static_cast<std::size_t>(hh % 360)], sm, v, &out.px[3 * i], &out.px[3 * i + 1],
                             &out.px[3 * i + 2]);
    }
    return out;
}

class AutoFixProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        AutoFixResetForTests();
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        AutoFixResetForTests();
    }

    // Opens the picture, and a copy of it as a second document when asked;
    // the picture's journal records. The copy is opened first, so that the
    // picture, opened last, is the active document the menu items act on.
    ImageRecord* Open(int w, int h, const std::function<Rgb8(int, int)>& pixel, bool copy = false)
    {
        const std::string path = files.path() + "/picture.tif", second = files.path() + "/copy.tif";
        if (!WritePicture(path, "TIFF", w, h, pixel) || (copy && !WritePicture(second, "TIFF", w, h, pixel)))
            return nullptr;
        app_ = copy ? &Start({second, path}) : &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        if (Documents().size() != (copy ? 2u : 1u))
            return nullptr;
        doc_ = dynamic_cast<HVImageMFCDoc*>(Documents().back());
        ImageRecord* image = doc_ ? doc_->Image() : nullptr;
        if (!image || !image->journal)
            return nullptr;
        image->journal->Init();
        image->journal->SetImage(image);
        return image;
    }

    ImageRecord* Copy()
    {
        auto* d = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        return d ? d->Image() : nullptr;
    }

    QAction* Item(const QString& text) { return ItemOf(MenuAt({kImageMenu, kFixMenu}), text); }

    bool Trigger(const QString& text)
    {
        QAction* item = Item(text);
        EXPECT_NE(item, nullptr) << text.toStdString();
        if (!item || !item->isEnabled())
            return false;
        item->trigger();
        Pump();
        return true;
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool handled = app_->router().Dispatch(id);
        Pump();
        return handled;
    }

    // Undo gives back the picture before, Redo the one after, and the view
    // follows the size each time.
    void ExpectUndoRedo(ImageRecord* image, const Pixels& before, const Pixels& after)
    {
        const struct {
            std::uint32_t command;
            const Pixels& want;
            const char* what;
        } steps[] = {{kCmdUndo, before, "undone"}, {kCmdRedo, after, "redone"}};
        for (const auto& s : steps) {
            EXPECT_TRUE(Dispatch(s.command)) << s.what;
            EXPECT_EQ(image->width, s.want.w) << s.what;
            EXPECT_TRUE(Read(image) == s.want) << s.what;
            EXPECT_EQ(View()->clientWidth, s.want.w * View()->zoomNumerator / View()->zoomDenominator) << s.what;
        }
    }

    // Redo is greyed in the Edit menu, and sent all the same (as Ctrl+Y is)
    // it leaves the picture as it is.
    void ExpectNothingToRedo(ImageRecord* image, const Pixels& now, const char* when)
    {
        QAction* redo = ItemOf(MenuAt({"&Edit"}), kRedoItem);
        ASSERT_NE(redo, nullptr) << when;
        EXPECT_FALSE(redo->isEnabled()) << when;
        (void)Dispatch(kCmdRedo);
        EXPECT_EQ(image->width, now.w) << when;
        EXPECT_EQ(image->height, now.h) << when;
        EXPECT_TRUE(Read(image) == now) << when;
        EXPECT_EQ(View()->clientWidth, now.w * View()->zoomNumerator / View()->zoomDenominator) << when;
    }

    // Replays the first document's entries that are not undone onto the copy.
    int ReplayOnCopy(ImageRecord* copy)
    {
        int n = 0;
        for (const JournalEntry* e = doc_->Image()->journal->First(); e; e = e->next) {
            if (e->IsUndone())
                continue;
            ++n;
            EXPECT_EQ(ReplayOperation(copy, e->parameter, e->category, e->subOperation,
                                      PayloadSpan(e->Payload(), e->length)),
                      kStatusOk);
        }
        return n;
    }

    // The tool bar's idle update of its buttons, as the program's idle turn
    // runs it after every input.
    static void RunUpdatePass(ToolBar* bar) { bar->UpdateCmdUI(); }

    ViewContext* View() { return ViewOf(doc_)->GetContext(); }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
};

TEST_F(AutoFixProgramTest, LevelsAndColoursFromTheMenuMatchTheirModelsUndoRedoAndReplay)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const struct {
        const char* item;
        std::function<Rgb8(int, int)> picture;
        Pixels (*model)(const Pixels&);
        std::uint16_t subOperation;
    } cases[] = {
        {"&Levels", LowContrast, &LevelsModel, 1},
        {"C&olours", Cast, &ColoursModel, kAutoColourSubOperation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        ImageRecord* image = Open(48, 40, c.picture, true);
        ASSERT_NE(image, nullptr);
        const Pixels before = Read(image);
        const Pixels want = c.model(before);
        ASSERT_FALSE(want == before) << "the model changes the picture";

        ASSERT_TRUE(Trigger(c.item));
        const Pixels after = Read(image);
        EXPECT_TRUE(after == want);
        ASSERT_NE(Copy(), nullptr);
        EXPECT_TRUE(Read(Copy()) == before) << "only the active document is fixed";
        EXPECT_NE(doc_->title().find('*'), std::string::npos) << "a fixed image is unsaved";
        ASSERT_EQ(image->journal->Count(), 1);
        EXPECT_EQ(image->journal->Last()->category, kJournalAdjust);
        EXPECT_EQ(image->journal->Last()->subOperation, c.subOperation);
        ExpectUndoRedo(image, before, want);

        // The entry replays on the copy to the same pixels.
        ImageRecord* copy = Copy();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ReplayOnCopy(copy), 1);
        EXPECT_TRUE(Read(copy) == want);
        TearDown();
        SetUp();
    }
}

TEST_F(AutoFixProgramTest, CropFromTheMenuCutsThePhotographFromItsBed)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // A photograph from (48, 32) to (144, 112) on a 200 x 150 bed.
    ImageRecord* image = Open(200, 150, [](int x, int y) {
        if (x >= 48 && x < 144 && y >= 32 && y < 112)
            return PatternPixel(x, y).r < 128 ? Rgb8{20, 60, 40} : Rgb8{60, 20, 90};
        return Rgb8{246, 246, 246};
    });
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    Pixels want{96, 80, std::vector<std::uint8_t>(96 * 80 * 3)};
    Pixels source = before;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x)
            for (int c = 0; c < 3; ++c)
                want.at(x, y, c) = source.at(x + 48, y + 32, c);

    ASSERT_TRUE(Trigger("&Crop to the Picture"));
    ASSERT_EQ(image->width, 96);
    ASSERT_EQ(image->height, 80);
    EXPECT_TRUE(Read(image) == want);
    EXPECT_EQ(View()->clientWidth, 96 * View()->zoomNumerator / View()->zoomDenominator);
    EXPECT_FALSE(HasSelection(image));
    ASSERT_EQ(image->journal->Count(), 1);
    EXPECT_EQ(image->journal->Last()->category, kJournalTransform);
    ExpectUndoRedo(image, before, want);
}

TEST_F(AutoFixProgramTest, StraightenFromTheMenuTurnsATiltedPhotographAndSaysWhenThereIsNoTilt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(320, 300, Photo(320, 300, 180, 150, 3));
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    ASSERT_TRUE(Trigger("&Straighten"));
    EXPECT_GT(image->width, 320) << "the canvas grows to the turned picture";
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(image->journal->Count(), 1);
    const JournalEntry* e = image->journal->Last();
    ASSERT_EQ(e->category, kJournalTransform);
    const int angle = static_cast<std::int16_t>(std::to_integer<int>(e->Payload()[40]) |
                                                std::to_integer<int>(e->Payload()[41]) << 8);
    EXPECT_NEAR(std::abs(angle), 30, 3);
    const Pixels after = Read(image);
    EXPECT_EQ(View()->clientWidth, after.w * View()->zoomNumerator / View()->zoomDenominator);
    ExpectUndoRedo(image, before, after);

    // Upright now: a second straighten finds nothing and says so, leaving no step.
    ASSERT_TRUE(Trigger("&Straighten"));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "No tilt was found in this picture: it is not straightened.");
    EXPECT_TRUE(Read(image) == after);
    EXPECT_EQ(image->journal->Count(), 1);
}

TEST_F(AutoFixProgramTest, TheDialogRunsTheCheckedStepsAndCancelTakesThemAllBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(320, 300, Photo(320, 300, 180, 150, 3));
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);

    // Cancel before running changes nothing.
    QAction* item = ItemOf(MenuAt({kImageMenu}), "Automatic &Fixes...");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    EXPECT_TRUE(RunAnswering(kDialogCaption, [](PDialog* d) { Click(d, IDCANCEL); }, [&] {
        item->trigger();
        Pump();
    }));
    EXPECT_TRUE(Read(image) == before);
    EXPECT_EQ(image->journal->Count(), 0);

    // Every step runs; OK is offered instead of the run button; Cancel takes them back.
    bool offered = false;
    int stepsDuringRun = 0;
    EXPECT_TRUE(RunAnswering(kDialogCaption, [&](PDialog* d) {
        for (int k = 0; k < kAutoStepCount; ++k) {
            auto* box = Control<QAbstractButton>(d, kAutoFixFirstBox + k);
            ASSERT_NE(box, nullptr);
            EXPECT_TRUE(box->isChecked()) << k;
        }
        Click(d, kAutoFixRunButton);
        auto* ok = Control<QAbstractButton>(d, IDOK);
        auto* run = Control<QAbstractButton>(d, kAutoFixRunButton);
        offered = ok && run && ok->isVisible() && ok->isEnabled() && !run->isVisible();
        stepsDuringRun = image->journal->Count();
        Click(d, IDCANCEL);
    }, [&] { EXPECT_TRUE(Dispatch(33037)); }));
    EXPECT_TRUE(offered);
    EXPECT_EQ(stepsDuringRun, 6) << "straighten, crop, levels, colours, sharpen, unsharp";
    EXPECT_EQ(image->width, 320);
    EXPECT_EQ(image->height, 300);
    EXPECT_TRUE(Read(image) == before);
    EXPECT_EQ(View()->clientWidth, 320 * View()->zoomNumerator / View()->zoomDenominator);
    EXPECT_EQ(image->journal->First(), nullptr) << "the run's entries went with it";
    EXPECT_TRUE(messages.shown.empty());
    ExpectNothingToRedo(image, before, "after Cancel");

    // Only the levels, kept with OK: one step, which Undo takes back.
    EXPECT_TRUE(RunAnswering(kDialogCaption, [](PDialog* d) {
        for (int k = 0; k < kAutoStepCount; ++k)
            if (k != kAutoBrightness && k != kAutoContrast)
                Click(d, kAutoFixFirstBox + k);
        Click(d, kAutoFixRunButton);
        Click(d, IDOK);
    }, [&] { EXPECT_TRUE(Dispatch(33037)); }));
    EXPECT_TRUE(Read(image) == LevelsModel(before));
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(Read(image) == before);
    EXPECT_FALSE(AutoFixEnabled(kAutoStraighten)) << "the choice is kept for the next run";

    // Redo holds the levels now; a run taken back by Cancel is no change:
    // the levels stay to redo, as after the effect gallery's Apply and Cancel.
    QAction* redo = ItemOf(MenuAt({"&Edit"}), kRedoItem);
    ASSERT_NE(redo, nullptr);
    ASSERT_TRUE(redo->isEnabled());
    EXPECT_TRUE(RunAnswering(kDialogCaption, [](PDialog* d) {
        Click(d, kAutoFixRunButton);
        Click(d, IDCANCEL);
    }, [&] { EXPECT_TRUE(Dispatch(33037)); }));
    EXPECT_TRUE(Read(image) == before);
    Pump();
    EXPECT_TRUE(redo->isEnabled()) << "Redo is still offered after Cancel";
    EXPECT_TRUE(Dispatch(kCmdRedo));
    EXPECT_TRUE(Read(image) == LevelsModel(before)) << "Redo brings the levels back";
}

// Return, as a user working the dialog by keyboard presses it: before the
// run it runs the checked steps (the run button is the default) and the
// dialog stays up; after the run OK is the default, and Return keeps what
// ran, whether the run was started by Return from a check box or by a
// click on the run button (which then disappears from under the focus).
TEST_F(AutoFixProgramTest, ReturnRunsTheFixesAndAfterTheRunKeepsThem)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(64, 48, LowContrast);
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    const Pixels fixed = LevelsModel(before);
    for (const bool clicked : {false, true}) {
        const char* how = clicked ? "run clicked" : "run by Return";
        bool stayedUp = false, okDefault = false;
        EXPECT_TRUE(RunAnswering(kDialogCaption, [&](PDialog* d) {
            for (int k = 0; k < kAutoStepCount; ++k) {
                auto* box = Control<QAbstractButton>(d, kAutoFixFirstBox + k);
                ASSERT_NE(box, nullptr);
                if (box->isChecked() != (k == kAutoBrightness || k == kAutoContrast))
                    Click(d, kAutoFixFirstBox + k);
            }
            auto enter = [d] {
                QWidget* focus = d->focusWidget();
                QTest::keyClick(focus ? focus : d, Qt::Key_Return);
            };
            if (clicked) {
                Control<QWidget>(d, kAutoFixRunButton)->setFocus();
                Click(d, kAutoFixRunButton);
            } else {
                Control<QWidget>(d, kAutoFixFirstBox)->setFocus();
                enter();
            }
            stayedUp = d->isVisible() && Control<QWidget>(d, IDOK)->isVisible();
            okDefault = GetDefaultButtonId(d->hwnd()) == IDOK;
            enter();
        }, [&] { EXPECT_TRUE(Dispatch(33037)); })) << how;
        EXPECT_TRUE(stayedUp) << how;
        EXPECT_TRUE(okDefault) << how;
        EXPECT_EQ(ShownDialog(kDialogCaption), nullptr) << how;
        EXPECT_TRUE(Read(image) == fixed) << how << ": the fixes are kept";
        const JournalEntry* last = image->journal->Last();
        ASSERT_NE(last, nullptr) << how;
        EXPECT_FALSE(last->IsUndone()) << how;
        EXPECT_TRUE(Dispatch(kCmdUndo));
        EXPECT_TRUE(Read(image) == before) << how;
    }
}

// The run button clicked again by any route while its run works (the access
// key typed during the run, the access key typed just before the Return that
// started it, whose click the toolkit makes a moment later, a press on the
// button released during the run) starts no second run inside or after the
// first: Cancel gives back the picture as it was, OK keeps one run's result.
TEST_F(AutoFixProgramTest, TheRunButtonCannotBeClickedAgainWhileItsRunWorks)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(320, 300, Photo(320, 300, 180, 150, 3));
    ASSERT_NE(image, nullptr);
    const Pixels before = Read(image);
    const auto key = [](PDialog* d, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* focus = d->focusWidget();
        QTest::keyClick(focus ? focus : d, k, m);
    };
    const auto kept = [image] {
        int n = 0;
        for (const JournalEntry* e = image->journal->First(); e; e = e->next)
            n += e->IsUndone() ? 0 : 1;
        return n;
    };

    // One run alone, kept with OK, then undone: what a single run gives.
    EXPECT_TRUE(RunAnswering(kDialogCaption, [](PDialog* d) {
        Click(d, kAutoFixRunButton);
        Click(d, IDOK);
    }, [&] { EXPECT_TRUE(Dispatch(33037)); }));
    const Pixels once = Read(image);
    const int steps = kept();
    ASSERT_FALSE(once == before);
    ASSERT_GT(steps, 0);
    for (int k = 0; k < steps; ++k)
        ASSERT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(Read(image) == before);

    enum class Route { KeyDuringRun, KeyBeforeReturn, PressReleasedDuringRun };
    const struct {
        const char* name;
        Route route;
    } routes[] = {
        {"Alt+F typed while the run pumps", Route::KeyDuringRun},
        {"Alt+F typed just before Return", Route::KeyBeforeReturn},
        {"a press on Fix released while the run pumps", Route::PressReleasedDuringRun},
    };
    for (const auto& r : routes) {
        for (const bool ok : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (ok ? ", then OK" : ", then Cancel"));
            bool during = false, offered = false;
            QTimer typist;
            typist.setInterval(0);
            EXPECT_TRUE(RunAnswering(kDialogCaption, [&](PDialog* d) {
                auto* run = Control<QAbstractButton>(d, kAutoFixRunButton);
                ASSERT_NE(run, nullptr);
                run->setFocus();
                QObject::connect(&typist, &QTimer::timeout, [&, d, run] {
                    if (during || !PumpScopeOpen())
                        return;
                    during = true;
                    if (r.route == Route::KeyDuringRun)
                        key(d, Qt::Key_F, Qt::AltModifier);
                    else if (r.route == Route::PressReleasedDuringRun)
                        QTest::mouseRelease(run, Qt::LeftButton, {}, run->rect().center());
                });
                typist.start();
                if (r.route == Route::KeyBeforeReturn)
                    key(d, Qt::Key_F, Qt::AltModifier);
                else if (r.route == Route::PressReleasedDuringRun)
                    QTest::mousePress(run, Qt::LeftButton, {}, run->rect().center());
                key(d, Qt::Key_Return);
                typist.stop();
                // The access key's own click comes a moment after the key.
                const auto isOffered = [&] { return Control<QWidget>(d, IDOK)->isVisible() && !run->isVisible(); };
                (void)QTest::qWaitFor(isOffered, kPatienceMs);
                offered = isOffered();
                Click(d, ok ? IDOK : IDCANCEL);
            }, [&] { EXPECT_TRUE(Dispatch(33037)); }));
            EXPECT_TRUE(offered);
            if (r.route != Route::KeyBeforeReturn) {
                EXPECT_TRUE(during) << "the run pumped while the user acted";
            }
            EXPECT_EQ(ShownDialog(kDialogCaption), nullptr);
            if (ok) {
                EXPECT_TRUE(Read(image) == once) << "one run's result";
                EXPECT_EQ(kept(), steps);
                for (int k = 0; k < steps; ++k)
                    EXPECT_TRUE(Dispatch(kCmdUndo));
            } else {
                EXPECT_EQ(kept(), 0);
                EXPECT_EQ(doc_->title().find('*'), std::string::npos) << "nothing left changed";
            }
            EXPECT_TRUE(Read(image) == before);
        }
    }
}

TEST_F(AutoFixProgramTest, TheItemsFollowTheSelectionAndTheImageType)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ImageRecord* image = Open(64, 48, LowContrast);
    ASSERT_NE(image, nullptr);
    const QString steps[] = {"&Straighten", "&Crop to the Picture", "&Levels", "C&olours", "S&harpen",
                             "&Unsharp Mask"};
    for (const QString& s : steps)
        EXPECT_TRUE(Item(s) && Item(s)->isEnabled()) << s.toStdString();
    EXPECT_TRUE(ItemOf(MenuAt({kImageMenu}), "Automatic &Fixes...")->isEnabled());

    // With a selection nothing is offered, and the dialog refuses to run.
    ASSERT_TRUE(Dispatch(32788));  // select all
    ASSERT_TRUE(HasSelection(image));
    for (const QString& s : steps)
        EXPECT_FALSE(Item(s) && Item(s)->isEnabled()) << s.toStdString();
    EXPECT_FALSE(ItemOf(MenuAt({kImageMenu}), "Automatic &Fixes...")->isEnabled());
    EXPECT_EQ(AutoFixCommand(image, kChannelCodeRgb), 0);

    // A grey picture offers no colour stretch, in the menu nor in the dialog.
    ASSERT_TRUE(Dispatch(32789));  // select none
    // To grey, confirmed in its dialog.
    ASSERT_TRUE(RunAnswering("Grey", [](PDialog* d) { Click(d, IDOK); }, [&] { EXPECT_TRUE(Dispatch(32895)); }));
    ASSERT_EQ(image->bitsPerPixel, 8);
    EXPECT_FALSE(Item("C&olours")->isEnabled());
    EXPECT_TRUE(Item("&Levels")->isEnabled());
    EXPECT_TRUE(RunAnswering(kDialogCaption, [](PDialog* d) {
        auto* box = Control<QAbstractButton>(d, kAutoFixFirstBox + kAutoColour);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
        Click(d, IDCANCEL);
    }, [&] { EXPECT_TRUE(Dispatch(33037)); }));
}

// The tool bar's automatic fixes are the menu's: each single fix and the
// dialog's run change the photograph the same way from either, and with a
// selection the bar's buttons are greyed as the menu's items are, so that
// they neither open the dialog nor fix anything.
TEST_F(AutoFixProgramTest, TheToolBarsFixesFollowTheMenu)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // A dark, green-cast photograph turned 3 degrees on a light bed: every
    // step has something to do.
    ImageRecord* image = Open(320, 300, Photo(320, 300, 180, 150, 3));
    ASSERT_NE(image, nullptr);
    ToolBar* bar = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<ToolBar*>(w); b && b->ActionFor(33037))
            bar = b;
    ASSERT_NE(bar, nullptr);
    const Pixels before = Read(image);
    const auto undo = [&] {
        EXPECT_TRUE(Dispatch(kCmdUndo));
        ASSERT_TRUE(Read(image) == before);
        ImgBufFreeNewerVersions(&image->buffers[0]);
    };
    const struct Step {
        std::uint32_t id;
        const char* item;
    } steps[] = {{33070, "&Straighten"}, {33066, "&Crop to the Picture"}, {33065, "&Levels"},
                 {33068, "C&olours"},    {33067, "S&harpen"},             {33069, "&Unsharp Mask"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item);
        ASSERT_TRUE(Trigger(s.item));
        const Pixels byMenu = Read(image);
        EXPECT_FALSE(byMenu == before) << "the menu's fix changed the picture";
        undo();
        RunUpdatePass(bar);
        QAction* button = bar->ActionFor(s.id);
        ASSERT_TRUE(button && button->isEnabled());
        button->trigger();
        Pump();
        EXPECT_TRUE(Read(image) == byMenu) << "the bar's fix is the menu's";
        undo();
    }
    // The dialog from the bar runs every step.
    RunUpdatePass(bar);
    EXPECT_TRUE(RunAnswering(kDialogCaption, [](PDialog* d) {
        Click(d, kAutoFixRunButton);
        Click(d, IDOK);
    }, [&] {
        bar->ActionFor(33037)->trigger();
        Pump();
    }));
    EXPECT_FALSE(Read(image) == before);
    EXPECT_GE(image->journal->Count(), 6);

    // With a selection the bar's fixes are greyed, as the menu's.
    ASSERT_TRUE(Dispatch(32788));
    ASSERT_TRUE(HasSelection(image));
    RunUpdatePass(bar);
    const Pixels selected = Read(image);
    for (std::uint32_t id : {33037u, 33070u, 33066u, 33065u, 33068u, 33067u, 33069u}) {
        EXPECT_FALSE(bar->ActionFor(id)->isEnabled()) << id;
        EXPECT_FALSE(Dispatch(id)) << id << " is refused";
    }
    EXPECT_TRUE(Read(image) == selected);
    EXPECT_EQ(ShownDialog(kDialogCaption), nullptr);
}

// The window follows the picture's size through the dialog and its Undos:
// after the run (the picture turned larger, then cropped smaller) while the
// dialog still offers OK, then after each Undo and each Redo, the view is
// laid out for the picture as it then is (its window no larger than the
// picture, its zoomed size the picture's) and shows it pixel for pixel from
// its corner: no picture drawn where an earlier size put it. A picture that
// fits its window, and one larger than it shown at its actual size and
// scrolled to its far corner before every step.
struct InPlaceCase {
    const char* what;
    int width, height, photoWidth, photoHeight;
    bool scrolled;
};
class AutoFixInPlaceTest : public AutoFixProgramTest, public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(AutoFixInPlaceTest, TheWindowShowsThePictureInPlaceThroughTheFixesAndTheirUndos)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const InPlaceCase& c = GetParam();
    ImageRecord* image = Open(c.width, c.height, Photo(c.width, c.height, c.photoWidth, c.photoHeight, 3));
    ASSERT_NE(image, nullptr);
    if (c.scrolled) {
        // At its actual size in a window smaller than it, whatever the screen.
        if (View()->zoomNumerator != View()->zoomDenominator) {
            ASSERT_TRUE(Dispatch(32901));
        }
        ChildFrame* frame = ViewOf(doc_)->frame();
        ASSERT_NE(frame, nullptr);
        const Rect16 at = frame->FrameRect();
        ASSERT_TRUE(frame->MoveFrame(Rect16{at.left, at.top, static_cast<std::int16_t>(at.left + 300),
                                            static_cast<std::int16_t>(at.top + 280)}));
        Pump();
    }
    // Counts the view's pixels that are not the picture's, through the
    // display's gamma, and checks the view's size against the picture's.
    const auto misplaced = [&](const std::string& what) {
        while (DispatchPaints() > 0) {
        }
        ViewContext* v = View();
        const Hwnd w = ViewOf(doc_)->hwnd();
        const Rect16 client = GetClientRect(w);
        const Pixels p = Read(image);
        const int num = v->zoomNumerator, den = v->zoomDenominator;
        EXPECT_EQ(v->clientWidth, p.w * num / den) << what;
        EXPECT_EQ(v->clientHeight, p.h * num / den) << what;
        EXPECT_LE(client.right, v->clientWidth) << what << ": the window reaches past the picture";
        EXPECT_LE(client.bottom, v->clientHeight) << what << ": the window reaches past the picture";
        EXPECT_EQ(num, den) << what;
        const int width = std::min<int>(client.right, p.w - v->visible.left);
        const int height = std::min<int>(client.bottom, p.h - v->visible.top);
        EXPECT_GT(width, 100) << what;
        EXPECT_GT(height, 100) << what;
        int bad = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = 3 * (static_cast<std::size_t>(y + v->visible.top) * p.w + x + v->visible.left);
                const Rgb8 want{ScreenGamma(p.px[i]), ScreenGamma(p.px[i + 1]), ScreenGamma(p.px[i + 2])};
                bad += !(Shown(w, x, y) == want);
            }
        return bad;
    };
    // Scrolls a picture larger than its window to its far corner, so that
    // the next size has to move what the window shows.
    int scrolls = 0;
    const auto farCorner = [&](const std::string& what) {
        if (!c.scrolled || View()->clientWidth <= GetClientRect(ViewOf(doc_)->hwnd()).right)
            return;
        ++scrolls;
        (void)ViewScrollBy(View(), 1000, 1000);
        EXPECT_GT(View()->visible.left, 0) << what;
        EXPECT_EQ(misplaced(what + ", scrolled"), 0) << what;
    };
    const Pixels original = Read(image);
    EXPECT_EQ(misplaced("opened"), 0);
    farCorner("opened");
    int whileOpen = -1;
    std::pair<int, int> runSize;
    EXPECT_TRUE(RunAnswering(kDialogCaption, [&](PDialog* d) {
        Click(d, kAutoFixRunButton);
        runSize = {image->width, image->height};
        whileOpen = misplaced("after the run, the dialog open");
        Click(d, IDOK);
    }, [&] { EXPECT_TRUE(Dispatch(33037)); }));
    EXPECT_EQ(whileOpen, 0);
    EXPECT_NE(runSize, (std::pair<int, int>{320, 300})) << "the run changed the picture's size";
    ASSERT_GE(image->journal->Count(), 6);
    EXPECT_EQ(misplaced("fixed"), 0);
    farCorner("fixed");
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(Dispatch(kCmdUndo));
        const std::string what = "undo " + std::to_string(i) + " at " + std::to_string(image->width) + " x " +
                                 std::to_string(image->height);
        EXPECT_EQ(misplaced(what), 0) << what;
        farCorner(what);
    }
    EXPECT_TRUE(Read(image) == original);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_TRUE(Dispatch(kCmdRedo));
        const std::string what = "redo " + std::to_string(i) + " at " + std::to_string(image->width) + " x " +
                                 std::to_string(image->height);
        EXPECT_EQ(misplaced(what), 0) << what;
        farCorner(what);
    }
    if (c.scrolled) {
        EXPECT_GE(scrolls, 10) << "the picture was larger than its window at most steps";
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, AutoFixInPlaceTest,
                         ::testing::Values(InPlaceCase{"fitting", 320, 300, 180, 150, false},
                                           InPlaceCase{"scrolled", 480, 440, 300, 260, true}),
                         [](const ::testing::TestParamInfo<InPlaceCase>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace image_view_program

}  // namespace auto_fix_test
