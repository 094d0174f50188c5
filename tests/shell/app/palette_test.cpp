// The colour palette window, palette files, the colour array editor and
// Revert in the running program: a click in the window's grid sets the paint
// colour, the window follows an indexed image's table, a palette file the
// program wrote reads back and a damaged one is refused with its message,
// an edited entry of an indexed image's table changes exactly the pixels of
// that entry on the screen and Undo brings them back, and Revert reloads the
// saved file after asking.

#include <QTimer>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "platform/dialog_box.h"
#include "platform/strings.h"
#include "platform/window_ops.h"
#include "shell/document_commands.h"
#include "shell/image_document.h"
#include "shell/revert_dialog.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/file_text.h"
#include "tests/support/test_scope.h"
#include "tools/palette_colours.h"
#include "tools/ui/palette_editor_dialog.h"
#include "tools/palette_file.h"
#include "tools/ui/palette_window.h"

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdPaletteWindow = 32871;
constexpr int kIndexedColours = 20;
constexpr int kPictureW = 30, kPictureH = 20;

Rgb8 IndexedColour(int i)
{
    return Rgb8{static_cast<std::uint8_t>(i * 12), static_cast<std::uint8_t>(255 - i * 12),
                static_cast<std::uint8_t>((i * 37) & 0xFF)};
}
int IndexAt(int x, int y) { return (x / 3 + y / 2) % kIndexedColours; }

class PaletteProgramTest : public ProgramFixture {
protected:
    void TearDown() override
    {
        SetPaletteDialogRunner({});
        ProgramFixture::TearDown();
    }

    // Starts the program on a picture: an 8-bit colour-table BMP of twenty
    // colours, or a 24-bit TIFF.
    HVImageMFCDoc* OpenPicture(bool indexed)
    {
        path_ = files.path() + (indexed ? "/indexed.bmp" : "/picture.tif");
        const bool written =
            indexed ? WriteIndexed(path_) : WritePicture(path_, "TIFF", kPictureW, kPictureH);
        if (!written)
            return nullptr;
        app_ = &Start({path_});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        if (Documents().size() != 1)
            return nullptr;
        return dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    }

    static bool WriteIndexed(const std::string& path)
    {
        const std::string ppm = path + ".ppm";
        {
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << kPictureW << " " << kPictureH << "\n255\n";
            for (int y = 0; y < kPictureH; ++y)
                for (int x = 0; x < kPictureW; ++x) {
                    const Rgb8 c = IndexedColour(IndexAt(x, y));
                    out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
                }
        }
        const std::string command = "convert-im6.q16 '" + ppm + "' -type Palette -compress none BMP3:'" + path + "' 2>/dev/null";
        return std::system(command.c_str()) == 0;
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool handled = app_->router().Dispatch(id);
        Pump();
        return handled;
    }

    static std::vector<Rgb8> Screen(Hwnd h)
    {
        std::vector<Rgb8> out;
        for (int y = 0; y < kPictureH; ++y)
            for (int x = 0; x < kPictureW; ++x)
                out.push_back(Shown(h, x, y));
        return out;
    }

    // The window's grid cell of a palette index (column by column, 6 rows).
    static Point16 CellCentre(int index)
    {
        const Rect16 grid = PalWindowGridRect();
        const int cell = PalWindowCellSize();
        return Point16{static_cast<std::int16_t>(grid.left + (index / kPalWindowRows) * cell + cell / 2),
                       static_cast<std::int16_t>(grid.top + (index % kPalWindowRows) * cell + cell / 2)};
    }

    static DialogHandle OpenDialog(std::int16_t templateId)
    {
        for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
            if (const DialogRecord* r = DlgGetRecord(static_cast<DialogHandle>(slot)); r && r->templateId == templateId)
                return 0x10000u + static_cast<DialogHandle>(slot);
        return 0;
    }

    // Runs `run` while `script` works the dialog of the template once it
    // is up (a menu's command may open it a few turns later); a dialog left
    // open is cancelled. False when it never showed.
    bool Answering(std::int16_t templateId, std::function<void(DialogHandle)> script, const std::function<void()>& run)
    {
        struct Answer {
            bool shown = false;
            int turns = 100;
            std::int16_t templateId = 0;
            std::function<void(DialogHandle)> script;
        };
        auto a = std::make_shared<Answer>();
        a->templateId = templateId;
        a->script = std::move(script);
        struct Turn {
            static void Run(std::shared_ptr<Answer> a)
            {
                const DialogHandle d = OpenDialog(a->templateId);
                if (!d) {
                    if (--a->turns > 0)
                        QTimer::singleShot(10, TestScope(), [a] { Run(a); });
                    return;
                }
                a->shown = true;
                a->script(d);
                if (const DialogHandle still = OpenDialog(a->templateId))
                    SendMsg(DlgGetHwnd(still), MakeCommand(static_cast<std::uint32_t>(IDCANCEL), BN_CLICKED));
            }
        };
        QTimer::singleShot(0, TestScope(), [a] { Turn::Run(a); });
        run();
        while (!a->shown && a->turns > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Pump();
        return a->shown;
    }

    static void Press(DialogHandle d, std::uint32_t id)
    {
        SendMsg(DlgGetHwnd(d), MakeCommand(id, BN_CLICKED));
    }

    CVstlApp* app_ = nullptr;
    std::string path_;
};

TEST_F(PaletteProgramTest, AClickInTheWindowSetsThePaintColoursAndTheCommandShowsAndHidesIt)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    app_ = &app;
    Pump();
    const Hwnd window = PalWindowHandle();
    ASSERT_NE(window, kNoWindow) << "the window opens with the main window";
    ASSERT_GT(PalWindowCellSize(), 2);

    // The command flips the window's visibility and its flag.
    const bool wasShown = IsWindowVisible(window);
    EXPECT_TRUE(Dispatch(kCmdPaletteWindow));
    EXPECT_NE(IsWindowVisible(window), wasShown);
    EXPECT_EQ((OptionsGet()->windowFlags & kOptionsWindowPaletteShown) != 0, !wasShown);
    if (!IsWindowVisible(window)) {
        EXPECT_TRUE(Dispatch(kCmdPaletteWindow));
    }
    ASSERT_TRUE(IsWindowVisible(window));
    Pump();

    // The grid shows the standard palette: entry 5 is (0, 0, 255), entry 246
    // is (17, 0, 0) on the screen's gamma.
    std::uint8_t standard[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(standard);
    for (int index : {5, 100, 246}) {
        const Point16 p = CellCentre(index);
        const Rgb8 want{ScreenGamma(standard[index][0]), ScreenGamma(standard[index][1]),
                        ScreenGamma(standard[index][2])};
        EXPECT_EQ(Shown(window, p.x, p.y), want) << index;
    }

    // Left button: foreground; right button: background.
    const Point16 fore = CellCentre(30), back = CellCentre(200);
    Mouse(window, MsgKind::LButtonDown, fore, MK_LBUTTON);
    Mouse(window, MsgKind::LButtonUp, fore, 0);
    Mouse(window, MsgKind::RButtonDown, back, MK_RBUTTON);
    Mouse(window, MsgKind::RButtonUp, back, 0);
    Pump();
    EXPECT_EQ(std::memcmp(OptionsGetForeColor(), standard[30], 3), 0);
    EXPECT_EQ(std::memcmp(OptionsGetBackColor(), standard[200], 3), 0);
    EXPECT_EQ(PalWindowGetMode(), 30);
    EXPECT_EQ(PalWindowGetMode2(), 200);
    // A click past the last colour (the two crossed-out cells) changes nothing.
    const Point16 empty = CellCentre(257);
    Mouse(window, MsgKind::LButtonDown, empty, MK_LBUTTON);
    Mouse(window, MsgKind::LButtonUp, empty, 0);
    EXPECT_EQ(std::memcmp(OptionsGetForeColor(), standard[30], 3), 0);
}

TEST_F(PaletteProgramTest, ThePaletteFileWrittenReadsBackAndADamagedOneIsRefused)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    HVImageMFCDoc* doc = OpenPicture(false);
    ASSERT_NE(doc, nullptr);
    const std::string saved = files.path() + "/mine.pal";
    std::string answer = saved;
    SetPaletteDialogRunner([&answer](const PaletteDialogRequest&) { return answer; });

    // An edited standard palette goes to the file as it is shown.
    std::uint8_t colours[kPalWindowColours * kPalColourBytes];
    (void)PalWindowGetColors(colours, kPalWindowColours);
    colours[4 * 7] = 1;
    colours[4 * 7 + 1] = 2;
    colours[4 * 7 + 2] = 3;
    (void)PalWindowSetColors(colours, kPalWindowColours);
    QAction* save = ItemOf(MenuAt({"&File"}), "Save Palett&e...");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->isEnabled());
    save->trigger();
    Pump();
    const std::string bytes = ReadText(saved);
    ASSERT_EQ(bytes.size(), kPaletteFileBytes);
    EXPECT_EQ(bytes.substr(12 + 4 * 7, 4), std::string("\x01\x02\x03\x00", 4));

    // Loading it after other edits brings the saved colours back.
    colours[4 * 7] = 99;
    (void)PalWindowSetColors(colours, kPalWindowColours);
    QAction* load = ItemOf(MenuAt({"&File"}), "&Load Palette...");
    ASSERT_NE(load, nullptr);
    load->trigger();
    Pump();
    EXPECT_EQ(PalColour(7)[0], 1);
    EXPECT_TRUE(messages.shown.empty());

    // A damaged file: its message, and the colours stay.
    answer = files.path() + "/damaged.pal";
    WriteText(answer, std::string("!laP\x00\x01\x00\x01\x01\x00\x00\x00" "abc", 15));
    load->trigger();
    Pump();
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.shown.back().text, UiStatusErrorText(kStatusPaletteUnreadable, kStatusPaletteUnreadable));
    EXPECT_EQ(PalColour(7)[0], 1);
}

TEST_F(PaletteProgramTest, EditingAnEntryOfAnIndexedImageChangesExactlyItsPixelsAndUndoBringsThemBack)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    const Hwnd view = ViewOf(doc)->hwnd();
    const Hwnd window = PalWindowHandle();
    ASSERT_NE(window, kNoWindow);
    ASSERT_EQ(PalMode(), kPalModeIndexed) << "the window follows the active indexed image";

    // The table entry of the colour of pixel (0, 0), found by its colour.
    const Rgb8 target = IndexedColour(IndexAt(0, 0));
    int entry = -1;
    for (int i = 0; i < image->colourCount; ++i)
        if (image->palette[i][0] == target.r && image->palette[i][1] == target.g && image->palette[i][2] == target.b)
            entry = i;
    ASSERT_GE(entry, 0);
    EXPECT_EQ(PalColour(entry)[1], target.g) << "the grid shows the image's table";
    const std::vector<Rgb8> before = Screen(view);

    // Click the entry (it becomes the foreground and the editor's entry),
    // double click it to edit, type a new red, green and blue, OK.
    const Point16 cell = CellCentre(entry);
    Mouse(window, MsgKind::LButtonDown, cell, MK_LBUTTON);
    Mouse(window, MsgKind::LButtonUp, cell, 0);
    const Rgb8 edited{250, 5, 128};
    const bool shown = Answering(
        kColorArrayEditorTemplate,
        [&](DialogHandle d) {
            EXPECT_EQ(DlgGetInt(d, kColorArrayIndex), entry);
            const std::array<int, 3> values{edited.r, edited.g, edited.b};
            for (int i = 0; i < 3; ++i) {
                SetDlgItemText(DlgGetHwnd(d), kColorArrayEdits[i], std::to_string(values[i]).c_str());
                SendMsg(DlgGetHwnd(d), MakeCommand(static_cast<std::uint32_t>(kColorArrayEdits[i]), EN_CHANGE));
            }
            Press(d, IDOK);
        },
        [&] { Mouse(window, MsgKind::LButtonDblClk, cell, MK_LBUTTON); });
    ASSERT_TRUE(shown);
    EXPECT_EQ(image->palette[entry][0], edited.r);
    EXPECT_EQ(image->palette[entry][1], edited.g);
    EXPECT_EQ(image->palette[entry][2], edited.b);

    const std::vector<Rgb8> after = Screen(view);
    const Rgb8 onScreen{ScreenGamma(edited.r), ScreenGamma(edited.g), ScreenGamma(edited.b)};
    int changed = 0, wrong = 0;
    for (int y = 0; y < kPictureH; ++y)
        for (int x = 0; x < kPictureW; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * kPictureW + x;
            const bool ofEntry = IndexAt(x, y) == IndexAt(0, 0);
            changed += ofEntry;
            if (!(after[i] == (ofEntry ? onScreen : before[i])) && wrong++ == 0)
                ADD_FAILURE() << "at (" << x << "," << y << ")";
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(wrong, 0);

    // Undo: the old table and the old screen.
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_EQ(image->palette[entry][0], target.r);
    EXPECT_TRUE(Screen(view) == before);
}

TEST_F(PaletteProgramTest, CancelInTheEditorLeavesTheImagesTable)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    std::uint8_t table[256][3];
    std::memcpy(table, image->palette, sizeof table);
    const Point16 cell = CellCentre(3);
    const bool shown = Answering(
        kColorArrayEditorTemplate,
        [](DialogHandle d) {
            SetDlgItemText(DlgGetHwnd(d), kColorArrayEdits[0], "7");
            SendMsg(DlgGetHwnd(d), MakeCommand(static_cast<std::uint32_t>(kColorArrayEdits[0]), EN_CHANGE));
            Press(d, IDCANCEL);
        },
        [&] { Mouse(PalWindowHandle(), MsgKind::LButtonDblClk, cell, MK_LBUTTON); });
    ASSERT_TRUE(shown);
    EXPECT_EQ(std::memcmp(table, image->palette, sizeof table), 0);
    EXPECT_FALSE(doc->ImageModified());
}

TEST_F(PaletteProgramTest, RevertAsksThenReloadsTheSavedPixels)
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    HVImageMFCDoc* doc = OpenPicture(false);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> saved = ImagePixels(doc->Image());
    QAction* revert = ItemOf(MenuAt({"&File"}), "Re&vert");
    ASSERT_NE(revert, nullptr);
    EXPECT_FALSE(revert->isEnabled()) << "nothing to revert yet";

    ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
    const std::vector<Pixel> flipped = ImagePixels(doc->Image());
    ASSERT_NE(flipped, saved);
    revert = ItemOf(MenuAt({"&File"}), "Re&vert");
    ASSERT_TRUE(revert->isEnabled());

    // Cancel keeps the change.
    EXPECT_TRUE(Answering(kRevertTemplate, [](DialogHandle d) { Press(d, IDCANCEL); }, [&] { revert->trigger(); }));
    EXPECT_EQ(ImagePixels(doc->Image()), flipped);
    EXPECT_TRUE(doc->ImageModified());

    // OK loads the file again: its pixels, unmodified, nothing to undo, and
    // the view shows the file.
    EXPECT_TRUE(Answering(kRevertTemplate, [](DialogHandle d) { Press(d, IDOK); }, [&] { revert->trigger(); }));
    ImageRecord* image = doc->Image();
    EXPECT_EQ(ImagePixels(image), saved);
    EXPECT_FALSE(doc->ImageModified());
    EXPECT_FALSE(ItemOf(MenuAt({"&File"}), "Re&vert")->isEnabled());
    VistrlImageMFCView* view = ViewOf(doc);
    EXPECT_EQ(view->GetContext()->image, image);
    EXPECT_EQ(Mismatches(view->hwnd(),
                         [](int x, int y) {
                             const Rgb8 f = PatternPixel(x, y);
                             return Rgb8{ScreenGamma(f.r), ScreenGamma(f.g), ScreenGamma(f.b)};
                         },
                         "reverted"),
              0);
}

TEST_F(PaletteProgramTest, AnUntitledImageNeverReverts)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    app_ = &app;
    Pump();
    ImageRecord image{};
    image.modified = 1;
    image.documentNumber = 1;
    ViewContext view{};
    view.image = &image;
    EXPECT_FALSE(ColorRestoreCanRun(&view));
    image.documentNumber = 0;
    EXPECT_TRUE(ColorRestoreCanRun(&view));
    image.modified = 0;
    EXPECT_FALSE(ColorRestoreCanRun(&view));
}

}  // namespace
}  // namespace image_view_program
