// The colour palette window, palette files, the colour array editor and
// Revert in the running program: a click in the window's grid sets the paint
// colour, the window follows an indexed image's table, a palette file the
// program wrote reads back and a damaged one is refused with its message,
// an edited entry of an indexed image's table changes exactly the pixels of
// that entry on the screen and Undo brings them back, and Revert reloads the
// saved file after asking.

#include <QLabel>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "platform/dialog_box.h"
#include "platform/strings.h"
#include "platform/window_ops.h"
#include "shell/document_commands.h"
#include "shell/image_document.h"
#include "shell/revert_dialog.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/file_text.h"
#include "tests/support/test_scope.h"
#include "tools/palette_colours.h"
#include "tools/ui/palette_editor_dialog.h"
#include "tools/palette_file.h"
#include "tools/ui/palette_window.h"
#include "tools/ui/palette_adjust_dialog.h"
#include "tools/ui/palette_colour_dialog.h"
#include "tests/support/oracle.h"

namespace palette_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdPaintbrush = 33014;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdPaletteWindow = 32871;
constexpr std::uint32_t kCmdGrey = 32895;
constexpr std::uint32_t kCmdOptimisedPalette = 32893;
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
            int turns = kPatienceTurns;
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

    // Types a number into an edit of the dialog, as the user does.
    static void Type(DialogHandle d, int id, int value)
    {
        SetDlgItemText(DlgGetHwnd(d), id, std::to_string(value).c_str());
        SendMsg(DlgGetHwnd(d), MakeCommand(static_cast<std::uint32_t>(id), EN_CHANGE));
    }

    static void Choose(DialogHandle d, int combo, int selection)
    {
        ComboBoxControl(DlgGetHwnd(d), combo).SetCurSel(selection);
        SendMsg(DlgGetHwnd(d), MakeCommand(static_cast<std::uint32_t>(combo), CBN_SELCHANGE));
    }

    static const DialogItem* Item(DialogHandle d, int id) { return DlgFindItem(static_cast<int>(d & 0xFFFF), id); }

    // The dialog made the active window, as it is for the user typing into
    // it (a window manager activates it a moment after it shows).
    static PDialog* Activated(DialogHandle d)
    {
        PDialog* p = PDialog::FromHwnd(DlgGetHwnd(d));
        if (!p)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitFor([p] {
            if (QApplication::activeWindow() != p)
                p->activateWindow();
            return QApplication::activeWindow() == p;
        }, kPatienceMs));
        return p;
    }

    // A key typed where the focus is in the dialog.
    static void Key(PDialog* d, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = d->focusWidget();
        QTest::keyClick(focus ? focus : d, key, modifiers);
    }

    // Tab from the Cancel button round the dialog until the control has the
    // focus; false when a round never reaches it.
    static bool TabTo(PDialog* d, int id)
    {
        const PDialog::Control* target = d->FindControl(id);
        const PDialog::Control* cancel = d->FindControl(IDCANCEL);
        if (!target || !cancel)
            return false;
        cancel->widget->setFocus(Qt::TabFocusReason);
        for (std::size_t i = 0; i < d->controls().size() && d->focusWidget() != target->widget; ++i)
            Key(d, Qt::Key_Tab);
        return d->focusWidget() == target->widget;
    }

    // Whether the control shows that it has the focus: its picture with the
    // focus differs from its picture with the focus on Cancel.
    static bool FocusShown(PDialog* d, int id)
    {
        QWidget* w = d->FindControl(id)->widget;
        const QImage focused = d->grab(w->geometry()).toImage();
        d->FindControl(IDCANCEL)->widget->setFocus(Qt::OtherFocusReason);
        const QImage unfocused = d->grab(w->geometry()).toImage();
        w->setFocus(Qt::OtherFocusReason);
        return focused != unfocused;
    }

    // The palette submenu's item with the text.
    static QAction* PaletteItem(const QString& text) { return ItemOf(MenuAt({"&Image", "Pa&lette"}), text); }

    // The table entry of every pixel of the indexed picture, found by colour.
    static std::vector<int> EntriesOfPixels(const ImageRecord* image)
    {
        std::vector<int> out;
        for (int y = 0; y < kPictureH; ++y)
            for (int x = 0; x < kPictureW; ++x) {
                const Rgb8 c = IndexedColour(IndexAt(x, y));
                int entry = -1;
                for (int i = 0; i < image->colourCount && entry < 0; ++i)
                    if (image->palette[i][0] == c.r && image->palette[i][1] == c.g && image->palette[i][2] == c.b)
                        entry = i;
                out.push_back(entry);
            }
        return out;
    }

    // Pixels of the view that do not show their entry's colour of the image's table.
    static int ScreenMismatches(Hwnd view, const ImageRecord* image, const std::vector<int>& entries)
    {
        int wrong = 0;
        for (int y = 0; y < kPictureH; ++y)
            for (int x = 0; x < kPictureW; ++x) {
                const int e = entries[static_cast<std::size_t>(y) * kPictureW + x];
                const Rgb8 want{ScreenGamma(image->palette[e][0]), ScreenGamma(image->palette[e][1]),
                                ScreenGamma(image->palette[e][2])};
                if (!(Shown(view, x, y) == want) && wrong++ == 0)
                    ADD_FAILURE() << "at (" << x << "," << y << ") entry " << e;
            }
        return wrong;
    }

    using Table = std::array<std::array<std::uint8_t, 3>, 256>;
    static Table TableOf(const ImageRecord* image)
    {
        Table t{};
        std::memcpy(t.data(), image->palette, sizeof t);
        return t;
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

// The row below the grid names the components of the editable colours
// only while the standard palette shows: an indexed picture's table (whose
// "Editable:" is greyed) leaves no stray component name there.
TEST_F(PaletteProgramTest, TheRowBelowTheGridNamesTheComponentsOnlyOfTheStandardPalette)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string colour = files.path() + "/colour.tif", indexed = files.path() + "/indexed.bmp";
    ASSERT_TRUE(WritePicture(colour, "TIFF", kPictureW, kPictureH));
    ASSERT_TRUE(WriteIndexed(indexed));
    app_ = &Start({colour, indexed});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    const Hwnd window = PalWindowHandle();
    ASSERT_NE(window, kNoWindow);
    const auto row = [window] {
        return GetDlgItemText(window, kPalWindowLabel1) + "|" + GetDlgItemText(window, kPalWindowLabel2) + "|" +
               GetDlgItemText(window, kPalWindowLabel3);
    };
    const struct {
        const char* path;
        std::int16_t mode;
        const char* labels;
    } cases[] = {
        {"/indexed.bmp", kPalModeIndexed, "||"},
        {"/colour.tif", kPalModeStandard, "Red|Green|Blue"},
        {"/indexed.bmp", kPalModeIndexed, "||"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Document* d = nullptr;
        for (Document* each : Documents())
            if (each->pathName() == files.path() + c.path)
                d = each;
        ASSERT_NE(d, nullptr);
        dynamic_cast<CVstlFrame*>(app_->mainFrame())->frame()->MdiActivate(ViewOf(d)->frame());
        Pump();
        ASSERT_EQ(PalMode(), c.mode);
        EXPECT_EQ(row(), c.labels);
    }
}

TEST_F(PaletteProgramTest, ThePaletteFileWrittenReadsBackAndADamagedOneIsRefused)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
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
    QAction* save = ItemOf(MenuAt({"&Image", "Pa&lette"}), "&Save Palette...");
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
    QAction* load = ItemOf(MenuAt({"&Image", "Pa&lette"}), "&Load Palette...");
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
    EXPECT_EQ(messages.shown.back().icon, MessageIcon::kError) << "a failure's box carries the error icon";
    EXPECT_EQ(PalColour(7)[0], 1);
}

// The palette file dialogs as the user meets them: titled by what they do,
// the first in the picture's folder, as Save As and Open start (no palette
// folder ships beside the program), the next where the last one ended.
TEST_F(PaletteProgramTest, ThePaletteDialogsAreTitledAndStartWhereTheLastEnded)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string home = files.path() + "/home", kept = files.path() + "/kept";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(kept);
    const char* previousHome = std::getenv("HOME");
    const std::string savedHome = previousHome ? previousHome : "";
    ::setenv("HOME", home.c_str(), 1);
    struct Restore {
        std::string value;
        bool had;
        ~Restore()
        {
            if (had)
                ::setenv("HOME", value.c_str(), 1);
            else
                ::unsetenv("HOME");
        }
    } restore{savedHome, previousHome != nullptr};
    HVImageMFCDoc* doc = OpenPicture(false);
    ASSERT_NE(doc, nullptr);
    ASSERT_FALSE(std::filesystem::exists(std::string(VISTRL_BINARY_DIR) + "/palettes"));

    struct Seen {
        bool shown = false;
        std::string title, folder;
    };
    // Runs the menu item; the file dialog it opens is answered with the file.
    const auto run = [&](const char* item, const std::string& file) {
        auto seen = std::make_shared<Seen>();
        struct Turn {
            static void Run(std::shared_ptr<Seen> s, std::string f, int turns)
            {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                if (!dialog) {
                    if (turns > 0)
                        QTimer::singleShot(10, TestScope(), [s, f, turns] { Run(s, f, turns - 1); });
                    return;
                }
                s->shown = true;
                s->title = dialog->windowTitle().toStdString();
                s->folder = dialog->directory().absolutePath().toStdString();
                dialog->selectFile(QString::fromStdString(f));
                static_cast<QDialog*>(dialog)->accept();
            }
        };
        QTimer::singleShot(0, TestScope(), [seen, file] { Turn::Run(seen, file, kPatienceTurns); });
        QAction* action = ItemOf(MenuAt({"&Image", "Pa&lette"}), item);
        EXPECT_TRUE(action && action->isEnabled()) << item;
        if (action)
            action->trigger();
        Pump();
        return *seen;
    };
    const Seen saved = run("&Save Palette...", kept + "/warm.pal");
    ASSERT_TRUE(saved.shown);
    EXPECT_EQ(saved.title, "Save Palette");
    EXPECT_EQ(std::filesystem::path(saved.folder), std::filesystem::path(path_).parent_path())
        << "the picture's folder, not the user's (" << home << ")";
    ASSERT_TRUE(std::filesystem::exists(kept + "/warm.pal"));
    const Seen loaded = run("&Load Palette...", kept + "/warm.pal");
    ASSERT_TRUE(loaded.shown);
    EXPECT_EQ(loaded.title, "Load Palette");
    EXPECT_EQ(std::filesystem::path(loaded.folder), std::filesystem::path(kept));
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PaletteProgramTest, EditingAnEntryOfAnIndexedImageChangesExactlyItsPixelsAndUndoBringsThemBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
        VISTRL_ORACLE_MISSING("ImageMagick");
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
    Pump();
    // The reload's progress ends with it: the status bar keeps neither its
    // text nor its bar.
    MainFrame* frame = app_->mainFrame()->frame();
    EXPECT_EQ(FrameStatusText(frame, 0).find(LoadResString(rid::str::kProgressReload)), std::string::npos)
        << FrameStatusText(frame, 0);
    EXPECT_FALSE(FrameIsStatusProgressShown(frame));
    EXPECT_EQ(ProgressStatusText(), "");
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

    // A file that no longer reads: the reload says so, the changes stay, and
    // the status bar is left at rest all the same.
    ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
    ASSERT_EQ(ImagePixels(doc->Image()), flipped);
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << "II*\0 not a picture";
    messages.shown.clear();
    revert = ItemOf(MenuAt({"&File"}), "Re&vert");
    ASSERT_TRUE(revert->isEnabled());
    EXPECT_TRUE(Answering(kRevertTemplate, [](DialogHandle d) { Press(d, IDOK); }, [&] { revert->trigger(); }));
    Pump();
    EXPECT_FALSE(messages.shown.empty()) << "the failed reload is reported";
    EXPECT_EQ(ImagePixels(doc->Image()), flipped);
    EXPECT_TRUE(doc->ImageModified());
    EXPECT_EQ(ProgressStatusText(), "");
    EXPECT_FALSE(FrameIsStatusProgressShown(frame));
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

TEST_F(PaletteProgramTest, AdjustPaletteBrightensEveryEntryOnTheScreenAndUndoBringsTheTableBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    const Hwnd view = ViewOf(doc)->hwnd();
    const std::vector<int> entries = EntriesOfPixels(image);
    ASSERT_TRUE(std::find(entries.begin(), entries.end(), -1) == entries.end());
    const Table original = TableOf(image);
    const std::vector<Rgb8> before = Screen(view);
    QAction* adjust = PaletteItem("&Adjust...");
    ASSERT_NE(adjust, nullptr);
    ASSERT_TRUE(adjust->isEnabled());

    // Brightness to 20 and back to 0 gives the table as it was.
    ASSERT_TRUE(Answering(
        kPaletteAdjustTemplate,
        [](DialogHandle d) {
            Type(d, kPaletteAdjustEdits[0], 20);
            Type(d, kPaletteAdjustEdits[0], 0);
            Press(d, IDOK);
        },
        [&] { adjust->trigger(); }));
    EXPECT_TRUE(TableOf(image) == original);

    // Brightness 20; a contrast typed outside -100..100 is not taken.
    ASSERT_TRUE(Answering(
        kPaletteAdjustTemplate,
        [](DialogHandle d) {
            EXPECT_EQ(DlgGetInt(d, kPaletteAdjustEdits[0]), 0) << "every value starts at 0";
            Type(d, kPaletteAdjustEdits[0], 20);
            EXPECT_EQ(DlgGetSliderPos(d, kPaletteAdjustSliders[0], 0), 20);
            Type(d, kPaletteAdjustEdits[1], 300);
            EXPECT_EQ(DlgGetSliderPos(d, kPaletteAdjustSliders[1], 0), 0);
            // The framework refuses OK while an edit is out of range.
            Type(d, kPaletteAdjustEdits[1], 0);
            Press(d, IDOK);
        },
        [&] { PaletteItem("&Adjust...")->trigger(); }));
    for (int i = 0; i < image->colourCount; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(image->palette[i][k], std::min(original[i][k] + 20, 255)) << i << "," << k;
    EXPECT_EQ(ScreenMismatches(view, image, entries), 0);
    EXPECT_FALSE(Screen(view) == before);

    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(TableOf(image) == original);
    EXPECT_TRUE(Screen(view) == before);
}

// The paint colours are the user's: Palette > Adjust changes the table and
// the colours follow it (they are entries of it), and Undo of the Adjust
// gives both back as they were, the table and the foreground and background
// the user picked.
TEST_F(PaletteProgramTest, UndoOfAdjustPaletteGivesThePaintColoursBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    const Table original = TableOf(image);
    const Hwnd palette = PalWindowHandle();
    ASSERT_NE(palette, kNoWindow);
    // The foreground is an entry that, brightened by 20, lies nearer another
    // entry of the table as it was (left click); the background is another
    // entry (right click).
    const auto nearest = [&](int r, int g, int b) {
        int best = 0, bestDistance = 1 << 30;
        for (int i = 0; i < image->colourCount; ++i) {
            const int dr = original[i][0] - r, dg = original[i][1] - g, db = original[i][2] - b;
            if (const int d = dr * dr + dg * dg + db * db; d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        }
        return best;
    };
    int chosen = -1;
    for (int i = 0; i < image->colourCount && chosen < 0; ++i)
        if (nearest(std::min(original[i][0] + 20, 255), std::min(original[i][1] + 20, 255),
                    std::min(original[i][2] + 20, 255)) != i)
            chosen = i;
    ASSERT_GE(chosen, 0) << "the table has no entry the case needs";
    const int other = chosen == 0 ? 1 : 0;
    const Point16 fore = CellCentre(chosen), back = CellCentre(other);
    SendMsg(palette, MakeMouse(MsgKind::LButtonDown, fore.x, fore.y, MK_LBUTTON));
    SendMsg(palette, MakeMouse(MsgKind::LButtonUp, fore.x, fore.y, 0));
    SendMsg(palette, MakeMouse(MsgKind::RButtonDown, back.x, back.y, MK_RBUTTON));
    SendMsg(palette, MakeMouse(MsgKind::RButtonUp, back.x, back.y, 0));
    Pump();
    const auto colour = [](const std::uint8_t* c) { return Rgb8{c[0], c[1], c[2]}; };
    const Rgb8 foreBefore = colour(OptionsGetForeColor()), backBefore = colour(OptionsGetBackColor());
    ASSERT_EQ(foreBefore, (Rgb8{original[chosen][0], original[chosen][1], original[chosen][2]}));
    ASSERT_EQ(backBefore, (Rgb8{original[other][0], original[other][1], original[other][2]}));

    ASSERT_TRUE(Answering(
        kPaletteAdjustTemplate,
        [](DialogHandle d) {
            Type(d, kPaletteAdjustEdits[0], 20);
            Press(d, IDOK);
        },
        [&] { PaletteItem("&Adjust...")->trigger(); }));
    ASSERT_FALSE(TableOf(image) == original);
    EXPECT_FALSE(colour(OptionsGetForeColor()) == foreBefore) << "the foreground follows the adjusted table";

    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(TableOf(image) == original);
    EXPECT_EQ(colour(OptionsGetForeColor()), foreBefore) << "Undo gives the foreground back";
    EXPECT_EQ(colour(OptionsGetBackColor()), backBefore) << "and the background";
    // The palette window's swatch shows it.
    const Rect16 swatch = PalWindowSwatchRect();
    EXPECT_EQ(Shown(palette, swatch.left + swatch.Width() / 2, swatch.top + swatch.Height() / 2),
              (Rgb8{ScreenGamma(foreBefore.r), ScreenGamma(foreBefore.g), ScreenGamma(foreBefore.b)}));
}

// Palette > Edit Colours on the entry the user paints with gives that entry
// its new colour, and the paint stays on the entry (the swatch shows it, a
// new stroke lays it), never on the entry nearest to its old colour; Undo and
// Redo of the edit take the paint along.
TEST_F(PaletteProgramTest, EditColoursOnTheEntryPaintedWithKeepsThePaintOnIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    const Table original = TableOf(image);
    const Hwnd palette = PalWindowHandle();
    ASSERT_NE(palette, kNoWindow);
    const Hwnd view = ViewOf(doc)->hwnd();
    const ViewContext* v = ViewOf(doc)->GetContext();
    const auto windowPoint = [v](int x, int y) {
        return Point16{static_cast<std::int16_t>(x * v->zoomNumerator / v->zoomDenominator - v->visible.left),
                       static_cast<std::int16_t>(y * v->zoomNumerator / v->zoomDenominator - v->visible.top)};
    };
    const auto entryAt = [image](int x, int y) {
        std::uint8_t index = 0;
        EXPECT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
        EXPECT_EQ(TmmReadRect(&index, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(x), 1, 1), kStatusOk);
        return int{index};
    };
    const auto colour = [](const std::uint8_t* c) { return Rgb8{c[0], c[1], c[2]}; };
    const auto paint = [&](int y) {
        Mouse(view, MsgKind::LButtonDown, windowPoint(3, y), MK_LBUTTON);
        Mouse(view, MsgKind::MouseMove, windowPoint(15, y), MK_LBUTTON);
        Mouse(view, MsgKind::MouseMove, windowPoint(27, y), MK_LBUTTON);
        Mouse(view, MsgKind::LButtonUp, windowPoint(27, y), 0);
        Pump();
    };

    // The entry clicked in the window is the paint; a stroke lays it.
    const int entry = 7;
    const Point16 cell = CellCentre(entry);
    Mouse(palette, MsgKind::LButtonDown, cell, MK_LBUTTON);
    Mouse(palette, MsgKind::LButtonUp, cell, 0);
    Pump();
    const Rgb8 was{original[entry][0], original[entry][1], original[entry][2]};
    ASSERT_EQ(colour(OptionsGetForeColor()), was);
    auto* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame());
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdPaintbrush)), 1);
    paint(5);
    ASSERT_EQ(entryAt(15, 5), entry);

    // Edit Colours opens on that entry; it becomes a colour far from every
    // other entry of the table.
    const Rgb8 edited{250, 5, 128};
    QAction* item = PaletteItem("Edit &Colours...");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(Answering(
        kColorArrayEditorTemplate,
        [&](DialogHandle d) {
            EXPECT_EQ(DlgGetInt(d, kColorArrayIndex), entry);
            Type(d, kColorArrayEdits[0], edited.r);
            Type(d, kColorArrayEdits[1], edited.g);
            Type(d, kColorArrayEdits[2], edited.b);
            Press(d, IDOK);
        },
        [&] { item->trigger(); }));
    ASSERT_EQ((Rgb8{image->palette[entry][0], image->palette[entry][1], image->palette[entry][2]}), edited);
    EXPECT_EQ(colour(OptionsGetForeColor()), edited) << "the paint stays on the entry edited";
    EXPECT_EQ(PalWindowGetMode(), entry);
    const Rect16 swatch = PalWindowSwatchRect();
    EXPECT_EQ(Shown(palette, swatch.left + swatch.Width() / 2, swatch.top + swatch.Height() / 2),
              (Rgb8{ScreenGamma(edited.r), ScreenGamma(edited.g), ScreenGamma(edited.b)}));
    paint(14);
    EXPECT_EQ(entryAt(15, 14), entry) << "a new stroke lays the entry edited";

    // Undo of the stroke and of the edit: the old colour of the entry is the
    // paint again; Redo of the edit gives it the new colour back.
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(Dispatch(kCmdUndo));
    ASSERT_TRUE(TableOf(image) == original);
    EXPECT_EQ(colour(OptionsGetForeColor()), was);
    EXPECT_TRUE(Dispatch(kCmdRedo));
    EXPECT_EQ(colour(OptionsGetForeColor()), edited);
}

// Every button of the palette editors does something: none stays greyed
// whatever the user picks in them (Edit Colours, Adjust and Blend Palette).
TEST_F(PaletteProgramTest, ThePaletteEditorsHaveNoButtonThatStaysGreyed)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    const struct {
        const char* item;
        std::int16_t templateId;
    } editors[] = {
        {"Edit &Colours...", kColorArrayEditorTemplate},
        {"&Adjust...", kPaletteAdjustTemplate},
        {"&Blend...", kPaletteBlendTemplate},
        {"&Edit...", kPaletteColourTemplate},
    };
    for (const auto& e : editors) {
        SCOPED_TRACE(e.item);
        QAction* item = PaletteItem(e.item);
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isEnabled());
        std::vector<std::string> greyed;
        int buttons = 0;
        ASSERT_TRUE(Answering(
            e.templateId,
            [&](DialogHandle d) {
                QWidget* dialog = PWindow::FromHwnd(DlgGetHwnd(d));
                ASSERT_NE(dialog, nullptr);
                for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                    ++buttons;
                    if (!b->isEnabled())
                        greyed.push_back(b->text().toStdString());
                }
                Press(d, IDCANCEL);
            },
            [&] { item->trigger(); }));
        EXPECT_GE(buttons, 3);
        EXPECT_TRUE(greyed.empty()) << "greyed: " << (greyed.empty() ? "" : greyed.front());
    }
}

// An indexed picture's table shows the paint colours as its nearest entries
// while it is active; another picture made active afterwards paints with the
// colours the user chose again, not with the entries of that table, unless
// the user chose others meanwhile.
TEST_F(PaletteProgramTest, AnIndexedPicturesTableDoesNotKeepThePaintColoursOfOtherPictures)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* colour = OpenPicture(false);
    ASSERT_NE(colour, nullptr);
    const std::uint8_t fore[4] = {200, 60, 120, 0}, white[4] = {255, 255, 255, 0};
    OptionsSetForeColor(fore);
    OptionsSetBackColor(white);
    const std::string indexedPath = files.path() + "/indexed.bmp";
    ASSERT_TRUE(WriteIndexed(indexedPath));
    ASSERT_TRUE(app_->OpenDocumentByType(indexedPath, 1));
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    auto* indexed = dynamic_cast<HVImageMFCDoc*>(Documents()[0] == colour ? Documents()[1] : Documents()[0]);
    ASSERT_NE(indexed, nullptr);
    const auto rgb = [](const std::uint8_t* c) { return Rgb8{c[0], c[1], c[2]}; };
    // The table has neither colour: both show as entries of it.
    ASSERT_NE(rgb(OptionsGetForeColor()), rgb(fore));
    ASSERT_NE(rgb(OptionsGetBackColor()), rgb(white));

    const auto activate = [&](HVImageMFCDoc* doc) {
        dynamic_cast<CVstlFrame*>(app_->mainFrame())->frame()->MdiActivate(ViewOf(doc)->frame());
        Pump();
    };
    activate(colour);
    EXPECT_EQ(rgb(OptionsGetForeColor()), rgb(fore)) << "a colour picture paints with the colour chosen";
    EXPECT_EQ(rgb(OptionsGetBackColor()), rgb(white));

    // Back on the indexed picture the entries show again; a colour chosen
    // there (an entry clicked in the palette window) is the user's choice.
    activate(indexed);
    EXPECT_NE(rgb(OptionsGetBackColor()), rgb(white));
    const Table table = TableOf(indexed->Image());
    int pick = 0;
    while (pick < indexed->Image()->colourCount && Rgb8{table[pick][0], table[pick][1], table[pick][2]} == rgb(OptionsGetForeColor()))
        ++pick;
    const Point16 cell = CellCentre(pick);
    SendMsg(PalWindowHandle(), MakeMouse(MsgKind::LButtonDown, cell.x, cell.y, MK_LBUTTON));
    SendMsg(PalWindowHandle(), MakeMouse(MsgKind::LButtonUp, cell.x, cell.y, 0));
    Pump();
    const Rgb8 entry{table[pick][0], table[pick][1], table[pick][2]};
    ASSERT_EQ(rgb(OptionsGetForeColor()), entry);
    activate(colour);
    EXPECT_EQ(rgb(OptionsGetForeColor()), entry) << "the entry the user picked stays the paint colour";
    EXPECT_EQ(rgb(OptionsGetBackColor()), rgb(white));
}

TEST_F(PaletteProgramTest, BlendPaletteFillsTheEntriesBetweenThePicksAndUndoBringsThemBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const Hwnd view = ViewOf(doc)->hwnd();
    const std::vector<int> entries = EntriesOfPixels(image);
    const Table original = TableOf(image);
    const std::vector<Rgb8> before = Screen(view);
    // The dialog starts on the palette window's foreground and background picks.
    PalSetPicks(10, 14);
    QAction* blend = PaletteItem("&Blend...");
    ASSERT_NE(blend, nullptr);
    ASSERT_TRUE(blend->isEnabled());
    ASSERT_TRUE(Answering(
        kPaletteBlendTemplate,
        [](DialogHandle d) {
            Choose(d, kPaletteBlendModel, 0);
            EXPECT_EQ(DlgGetInt(d, kPaletteBlendIndex[0]), 10);
            EXPECT_EQ(DlgGetInt(d, kPaletteBlendIndex[1]), 14);
            for (int k = 0; k < 3; ++k) {
                Type(d, kPaletteBlendEdits[0][k], 0);
                Type(d, kPaletteBlendEdits[1][k], 255);
            }
            Press(d, kPaletteBlendBlend);
            Press(d, IDOK);
        },
        [&] { blend->trigger(); }));
    const std::array<int, 5> greys{0, 51, 102, 153, 255};
    for (int i = 0; i < image->colourCount; ++i)
        for (int k = 0; k < 3; ++k) {
            const int want = i >= 10 && i <= 14 ? greys[static_cast<std::size_t>(i - 10)] : original[i][k];
            EXPECT_EQ(image->palette[i][k], want) << i << "," << k;
        }
    EXPECT_EQ(ScreenMismatches(view, image, entries), 0);

    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(TableOf(image) == original);
    EXPECT_TRUE(Screen(view) == before);
}

TEST_F(PaletteProgramTest, BlendPaletteInHsbTakesPercentsAndSwitchingModelsMovesNoColour)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const Table original = TableOf(image);
    PalSetPicks(3, 7);
    ASSERT_TRUE(Answering(
        kPaletteBlendTemplate,
        [&](DialogHandle d) {
            Choose(d, kPaletteBlendModel, 1);
            EXPECT_EQ(PaletteColourModel(), 1);
            for (int end = 0; end < 2; ++end) {
                EXPECT_EQ(Item(d, kPaletteBlendEdits[end][0])->maximum, 360);
                EXPECT_EQ(Item(d, kPaletteBlendEdits[end][1])->maximum, 100);
                EXPECT_EQ(Item(d, kPaletteBlendEdits[end][2])->maximum, 100);
            }
            EXPECT_EQ(DlgGetText(d, kPaletteBlendLabels[1]), "S&aturation") << "the label, with its letter";
            // Saturation 150 is refused; 0 makes the start entry grey.
            Type(d, kPaletteBlendEdits[0][1], 150);
            Choose(d, kPaletteBlendModel, 0);
            EXPECT_EQ(Item(d, kPaletteBlendEdits[0][1])->maximum, 255);
            EXPECT_EQ(DlgGetInt(d, kPaletteBlendEdits[0][0]), original[3][0]) << "the colour did not move";
            EXPECT_EQ(DlgGetInt(d, kPaletteBlendEdits[0][2]), original[3][2]);
            Press(d, IDOK);
        },
        [&] { PaletteItem("&Blend...")->trigger(); }));
    EXPECT_TRUE(TableOf(image) == original);
}

TEST_F(PaletteProgramTest, EditPaletteTakesTheFieldsPointAndRestoreBringsTheEntryBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const Hwnd view = ViewOf(doc)->hwnd();
    const std::vector<int> entries = EntriesOfPixels(image);
    const Table original = TableOf(image);
    const std::vector<Rgb8> before = Screen(view);
    constexpr int kEntry = 5;
    PalSetPicks(kEntry, 0);
    QAction* edit = PaletteItem("&Edit...");
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());

    // HSB with hue on the slider: saturation across, brightness down; then
    // Restore gives the entry its opening colour again.
    ASSERT_TRUE(Answering(
        kPaletteColourTemplate,
        [&](DialogHandle d) {
            Choose(d, kPaletteColourModel, 1);
            Choose(d, kPaletteColourComponent, 0);
            EXPECT_EQ(Item(d, kPaletteColourSlider)->maximum, 360);
            EXPECT_EQ(DlgGetText(d, kPaletteColourLabels[1]), "S&aturation") << "the label, with its letter";
            const Rect16 f = PaletteColorDialogField();
            ASSERT_GT(f.Width(), 10);
            const Point16 bottomLeft{f.left, static_cast<std::int16_t>(f.bottom - 1)};
            Mouse(DlgGetHwnd(d), MsgKind::LButtonDown, bottomLeft, MK_LBUTTON);
            Mouse(DlgGetHwnd(d), MsgKind::LButtonUp, bottomLeft, 0);
            EXPECT_EQ(DlgGetInt(d, kPaletteColourEdits[1]), 0);
            EXPECT_EQ(DlgGetInt(d, kPaletteColourEdits[2]), 0) << "black at the bottom";
            Press(d, kPaletteColourRestore);
            EXPECT_NE(DlgGetInt(d, kPaletteColourEdits[2]), 0);
            Choose(d, kPaletteColourModel, 0);
            Press(d, IDOK);
        },
        [&] { edit->trigger(); }));
    EXPECT_TRUE(TableOf(image) == original);

    // RGB with red on the slider: the field's top-right corner is full green
    // and full blue; the red stays.
    ASSERT_TRUE(Answering(
        kPaletteColourTemplate,
        [&](DialogHandle d) {
            Choose(d, kPaletteColourModel, 0);
            Choose(d, kPaletteColourComponent, 0);
            EXPECT_EQ(Item(d, kPaletteColourSlider)->maximum, 255);
            const Rect16 f = PaletteColorDialogField();
            const Point16 topRight{static_cast<std::int16_t>(f.right - 1), f.top};
            Mouse(DlgGetHwnd(d), MsgKind::LButtonDown, topRight, MK_LBUTTON);
            Mouse(DlgGetHwnd(d), MsgKind::LButtonUp, topRight, 0);
            EXPECT_EQ(DlgGetInt(d, kPaletteColourEdits[0]), original[kEntry][0]);
            EXPECT_EQ(DlgGetInt(d, kPaletteColourEdits[1]), 255);
            EXPECT_EQ(DlgGetInt(d, kPaletteColourEdits[2]), 255);
            Press(d, IDOK);
        },
        [&] { PaletteItem("&Edit...")->trigger(); }));
    for (int i = 0; i < image->colourCount; ++i) {
        const std::array<std::uint8_t, 3> want =
            i == kEntry ? std::array<std::uint8_t, 3>{original[i][0], 255, 255} : original[i];
        EXPECT_TRUE(std::equal(want.begin(), want.end(), image->palette[i])) << i;
    }
    EXPECT_EQ(ScreenMismatches(view, image, entries), 0);

    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(TableOf(image) == original);
    EXPECT_TRUE(Screen(view) == before);
}

TEST_F(PaletteProgramTest, CancelInEveryPaletteEditorLeavesTheTable)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const Table original = TableOf(image);
    PalSetPicks(2, 9);
    const struct {
        const char* item;
        std::int16_t templateId;
        std::function<void(DialogHandle)> edit;
    } cases[] = {
        {"&Adjust...", kPaletteAdjustTemplate, [](DialogHandle d) { Type(d, kPaletteAdjustEdits[3], 80); }},
        {"&Edit...", kPaletteColourTemplate, [](DialogHandle d) { Type(d, kPaletteColourEdits[1], 3); }},
        {"&Blend...", kPaletteBlendTemplate, [](DialogHandle d) { Press(d, kPaletteBlendBlend); }},
        {"Edit &Colours...", kColorArrayEditorTemplate, [](DialogHandle d) { Type(d, kColorArrayEdits[2], 1); }},
    };
    for (const auto& c : cases) {
        QAction* item = PaletteItem(c.item);
        ASSERT_NE(item, nullptr) << c.item;
        EXPECT_TRUE(item->isEnabled()) << c.item;
        EXPECT_TRUE(Answering(
            c.templateId,
            [&](DialogHandle d) {
                c.edit(d);
                Press(d, IDCANCEL);
            },
            [&] { item->trigger(); }))
            << c.item;
        EXPECT_TRUE(TableOf(image) == original) << c.item;
        EXPECT_FALSE(doc->ImageModified()) << c.item;
    }
}

// Blend Palette by the keyboard: Tab reaches the colour table, which shows
// the focus; the arrows and Home move the start entry, Shift and the arrows
// the end entry, the entries' numbers follow, Space chooses nothing; Alt+B
// blends and Return is OK.
// Only the entries between the two chosen by keys change, the opening picks
// among the rest stay.
TEST_F(PaletteProgramTest, BlendPaletteByKeysBlendsOnlyTheEntriesTheKeysChose)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const Table original = TableOf(image);
    PalSetPicks(2, 9);
    constexpr int kStart = 7, kEnd = 15;
    std::vector<std::pair<int, int>> indexes;  // the numbers shown after each key
    bool reached = false, focusShown = false;
    ASSERT_TRUE(Answering(
        kPaletteBlendTemplate,
        [&](DialogHandle d) {
            PDialog* p = Activated(d);
            ASSERT_NE(p, nullptr);
            Choose(d, kPaletteBlendModel, 0);
            reached = TabTo(p, kPaletteBlendTable);
            if (!reached)
                return;
            focusShown = FocusShown(p, kPaletteBlendTable);
            const auto shown = [&] {
                indexes.emplace_back(DlgGetInt(d, kPaletteBlendIndex[0]), DlgGetInt(d, kPaletteBlendIndex[1]));
            };
            const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {
                {Qt::Key_Home, Qt::NoModifier},    {Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Down, Qt::NoModifier},
                {Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Down, Qt::ShiftModifier}, {Qt::Key_Up, Qt::ShiftModifier},
                {Qt::Key_Space, Qt::NoModifier},  // chooses nothing: no click in the table's middle
            };
            for (const auto& [key, modifiers] : keys) {
                Key(p, key, modifiers);
                shown();
            }
            for (int k = 0; k < 3; ++k) {
                Type(d, kPaletteBlendEdits[0][k], 0);
                Type(d, kPaletteBlendEdits[1][k], 255);
            }
            p->FindControl(kPaletteBlendTable)->widget->setFocus(Qt::OtherFocusReason);
            Key(p, Qt::Key_B, Qt::AltModifier);
            Key(p, Qt::Key_Return);
        },
        [&] { PaletteItem("&Blend...")->trigger(); }));
    ASSERT_TRUE(reached) << "Tab never reached the colour table";
    EXPECT_TRUE(focusShown) << "the colour table shows no focus";
    EXPECT_EQ(indexes, (std::vector<std::pair<int, int>>{
                           {0, 9}, {6, 9}, {kStart, 9}, {kStart, kEnd}, {kStart, 16}, {kStart, kEnd}, {kStart, kEnd}}));
    for (int i = 0; i < image->colourCount; ++i)
        for (int k = 0; k < 3; ++k) {
            // A straight ramp from black to white over the nine entries.
            const int want = i >= kStart && i <= kEnd ? (i == kEnd ? 255 : (i - kStart) * 255 / (kEnd - kStart + 1))
                                                      : original[i][k];
            EXPECT_EQ(image->palette[i][k], want) << i << "," << k;
        }
    EXPECT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(TableOf(image) == original);
}

// Edit Colours: the access key of each component's label takes the user to
// the control that takes what is typed for it, its number.
TEST_F(PaletteProgramTest, EditColoursAccessKeysReachTheComponentsNumbers)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> reached;
    ASSERT_TRUE(Answering(
        kColorArrayEditorTemplate,
        [&](DialogHandle d) {
            PDialog* p = Activated(d);
            ASSERT_NE(p, nullptr);
            Choose(d, kColorArrayModel, 0);
            for (int k = 0; k < 3; ++k) {
                auto* label = qobject_cast<QLabel*>(p->FindControl(kColorArrayLabels[k])->widget);
                ASSERT_NE(label, nullptr);
                const QString text = label->text();
                const qsizetype amp = text.indexOf('&');
                ASSERT_TRUE(amp >= 0 && amp + 1 < text.size()) << text.toStdString();
                p->FindControl(IDCANCEL)->widget->setFocus(Qt::OtherFocusReason);
                const auto key = static_cast<Qt::Key>(Qt::Key_A + (text[amp + 1].toUpper().unicode() - 'A'));
                Key(p, key, Qt::AltModifier);
                const bool onEdit = p->focusWidget() == p->FindControl(kColorArrayEdits[k])->widget;
                reached.push_back(text.toStdString() + (onEdit ? ": its number" : ": elsewhere"));
            }
            Key(p, Qt::Key_Escape);
        },
        [&] { PaletteItem("Edit &Colours...")->trigger(); }));
    EXPECT_EQ(reached, (std::vector<std::string>{"Re&d: its number", "&Green: its number", "B&lue: its number"}));
}

// Edit Colours and Edit Palette by the keyboard: from the table the keys
// choose the entry, the entry's number and colour follow, and the colour
// typed then goes to that entry alone; Return is OK.
TEST_F(PaletteProgramTest, ThePaletteEditorsEditTheEntryTheKeysChose)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(true);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    const struct {
        const char* item;
        std::int16_t templateId;
        int table;
        int model;
        const int* edits;
        int index;  // the static showing the entry's number (0: none)
    } cases[] = {
        {"Edit &Colours...", kColorArrayEditorTemplate, kColorArrayTable, kColorArrayModel, kColorArrayEdits,
         kColorArrayIndex},
        {"&Edit...", kPaletteColourTemplate, kPaletteColourTable, kPaletteColourModel, kPaletteColourEdits, 0},
    };
    const Rgb8 edited{250, 5, 128};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const Table before = TableOf(image);
        PalSetPicks(4, 0);
        // Home, Down twice, Right and End then Home again: entry 8. Its
        // colour shows in the numbers before anything is typed.
        constexpr int kChosen = 8;
        bool reached = false;
        std::vector<int> numbers;
        std::array<int, 3> shownColour{};
        ASSERT_TRUE(Answering(
            c.templateId,
            [&](DialogHandle d) {
                PDialog* p = Activated(d);
                ASSERT_NE(p, nullptr);
                Choose(d, c.model, 0);
                reached = TabTo(p, c.table);
                if (!reached)
                    return;
                for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right}) {
                    Key(p, key);
                    if (c.index)
                        numbers.push_back(DlgGetInt(d, c.index));
                }
                for (int k = 0; k < 3; ++k)
                    shownColour[static_cast<std::size_t>(k)] = DlgGetInt(d, c.edits[k]);
                Type(d, c.edits[0], edited.r);
                Type(d, c.edits[1], edited.g);
                Type(d, c.edits[2], edited.b);
                p->FindControl(c.table)->widget->setFocus(Qt::OtherFocusReason);
                Key(p, Qt::Key_Return);
            },
            [&] { PaletteItem(c.item)->trigger(); }));
        ASSERT_TRUE(reached) << "Tab never reached the colour table";
        if (c.index) {
            EXPECT_EQ(numbers, (std::vector<int>{255, 0, 1, 2, kChosen}));
        }
        EXPECT_EQ(shownColour, (std::array<int, 3>{before[kChosen][0], before[kChosen][1], before[kChosen][2]}))
            << "the numbers show the chosen entry's colour";
        for (int i = 0; i < image->colourCount; ++i) {
            const std::array<std::uint8_t, 3> want =
                i == kChosen ? std::array<std::uint8_t, 3>{edited.r, edited.g, edited.b} : before[i];
            EXPECT_TRUE(std::equal(want.begin(), want.end(), image->palette[i])) << i;
        }
        EXPECT_TRUE(Dispatch(kCmdUndo));
        EXPECT_TRUE(TableOf(image) == before);
    }
}

TEST_F(PaletteProgramTest, PaletteCommandsEditTheStandardPaletteOfAColourImageAndAreOffForGrey)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(false);
    ASSERT_NE(doc, nullptr);
    ASSERT_GE(doc->Image()->bitsPerPixel, 24);
    ASSERT_EQ(PalMode(), kPalModeStandard);
    for (const char* text : {"&Adjust...", "&Edit...", "&Blend...", "Edit &Colours..."}) {
        QAction* item = PaletteItem(text);
        ASSERT_NE(item, nullptr) << text;
        EXPECT_TRUE(item->isEnabled()) << text;
    }
    for (const char* text : {"&Load Palette...", "&Save Palette..."}) {
        QAction* item = PaletteItem(text);
        ASSERT_NE(item, nullptr) << text;
        EXPECT_TRUE(item->isEnabled()) << text;
    }
    // Darkening the palette changes the palette window's colours, not the image.
    const std::vector<Pixel> pixels = ImagePixels(doc->Image());
    const std::uint8_t white = PalColour(215)[0];
    ASSERT_EQ(white, 255);
    ASSERT_TRUE(Answering(
        kPaletteAdjustTemplate,
        [](DialogHandle d) {
            Type(d, kPaletteAdjustEdits[0], -55);
            Press(d, IDOK);
        },
        [&] { PaletteItem("&Adjust...")->trigger(); }));
    EXPECT_EQ(PalColour(215)[0], 200);
    EXPECT_EQ(PalColour(0)[0], 0);
    EXPECT_EQ(ImagePixels(doc->Image()), pixels);
    EXPECT_FALSE(doc->ImageModified());

    // A grey image has no palette to edit.
    const std::string grey = files.path() + "/grey.tif";
    const std::string ppm = grey + ".ppm";
    ASSERT_TRUE(WritePicture(ppm, "PPM", kPictureW, kPictureH));
    const std::string command = "convert-im6.q16 '" + ppm + "' -type Grayscale -depth 8 -compress none TIFF:'" + grey +
                                "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(app_->OpenDocumentFile(grey));
    Pump();
    HVImageMFCDoc* greyDoc = nullptr;
    for (auto* d : Documents())
        if (auto* image = dynamic_cast<HVImageMFCDoc*>(d); image && image != doc)
            greyDoc = image;
    ASSERT_NE(greyDoc, nullptr);
    ASSERT_EQ(greyDoc->Image()->imageType, kImageTypeGrey);
    for (const char* text : {"&Adjust...", "&Edit...", "&Blend...", "Edit &Colours..."}) {
        QAction* item = PaletteItem(text);
        ASSERT_NE(item, nullptr) << text;
        EXPECT_FALSE(item->isEnabled()) << text;
    }
    // Nor a palette file to read into or write from.
    for (const char* text : {"&Load Palette...", "&Save Palette..."}) {
        QAction* item = PaletteItem(text);
        ASSERT_NE(item, nullptr) << text;
        EXPECT_FALSE(item->isEnabled()) << text;
    }
}

// The window follows the channels the active view shows: one channel shown
// gives the grey ramp, all three the standard palette again with its edits;
// an Undo that gives the picture its colours back brings the standard
// palette back too.
TEST_F(PaletteProgramTest, TheWindowFollowsTheShownChannelsAndAnUndoneConversion)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(false);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(PalMode(), kPalModeStandard);
    std::uint8_t colours[kPalWindowColours * kPalColourBytes];
    (void)PalWindowGetColors(colours, kPalWindowColours);
    colours[4 * 9] = 7;
    (void)PalWindowSetColors(colours, kPalWindowColours);

    const auto choose = [this](const QString& item) {
        QAction* a = ItemOf(MenuAt({"&View", "&Display"}), item);
        ASSERT_NE(a, nullptr) << item.toStdString();
        ASSERT_TRUE(a->isEnabled()) << item.toStdString();
        a->trigger();
        Pump();
    };
    choose("&Green");
    EXPECT_EQ(PalMode(), kPalModeGrey);
    EXPECT_EQ(PalColour(9)[0], 9) << "the grey ramp";
    EXPECT_EQ(PalColour(200)[2], 200);
    choose("&All Channels");
    EXPECT_EQ(PalMode(), kPalModeStandard);
    EXPECT_EQ(PalColour(9)[0], 7) << "the edited standard palette";

    // Grey, then Undo: the depth comes back and the window with it.
    ASSERT_TRUE(dialog_probe::RunAnswering("Grey", [](PDialog* d) { dialog_probe::Click(d, IDOK); },
                                           [&] { EXPECT_TRUE(Dispatch(kCmdGrey)); }));
    ASSERT_EQ(doc->Image()->imageType, kImageTypeGrey);
    EXPECT_EQ(PalMode(), kPalModeGrey);
    EXPECT_TRUE(Dispatch(kCmdUndo));
    ASSERT_GE(doc->Image()->bitsPerPixel, 24);
    EXPECT_EQ(PalMode(), kPalModeStandard);
    EXPECT_EQ(PalColour(9)[0], 7);
}

// A colour picture converted to 256 colours paints with the table's entry
// nearest the colour chosen; Undo of the conversion gives the colour chosen
// back, to this picture and every later one.
TEST_F(PaletteProgramTest, UndoOfAConversionToAnIndexedTableGivesThePaintColourBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(false);
    ASSERT_NE(doc, nullptr);
    const std::array<std::uint8_t, 4> chosen{1, 2, 3, 0};
    OptionsSetForeColor(chosen);
    EXPECT_TRUE(Dispatch(kCmdOptimisedPalette));
    ASSERT_EQ(doc->Image()->imageType, kImageTypeIndexed);
    const std::uint8_t* fore = OptionsGetForeColor();
    bool inTable = false;
    for (int i = 0; i < doc->Image()->colourCount; ++i)
        inTable |= std::memcmp(doc->Image()->palette[i], fore, 3) == 0;
    EXPECT_TRUE(inTable) << "the paint is an entry of the table";
    EXPECT_TRUE(Dispatch(kCmdUndo));
    ASSERT_GE(doc->Image()->bitsPerPixel, 24);
    EXPECT_EQ(std::memcmp(OptionsGetForeColor(), chosen.data(), 3), 0)
        << int(OptionsGetForeColor()[0]) << "," << int(OptionsGetForeColor()[1]) << "," << int(OptionsGetForeColor()[2]);
}

// The window shows a grey picture's own levels: sixteen for Image > Mode >
// Grey, 16 Levels, black and white for a 1-bit picture, the rest white as
// past an indexed table; a click takes a level the picture holds. File >
// Close All Windows gives back the standard palette the window shows at
// start, not the last picture's greys.
TEST_F(PaletteProgramTest, TheWindowShowsAGreyPicturesOwnLevelsAndTheStandardPaletteOnceAllAreClosed)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = OpenPicture(false);
    ASSERT_NE(doc, nullptr);
    const Hwnd window = PalWindowHandle();
    ASSERT_NE(window, kNoWindow);
    if (!IsWindowVisible(window)) {
        EXPECT_TRUE(Dispatch(kCmdPaletteWindow));
    }
    ASSERT_TRUE(IsWindowVisible(window));
    ASSERT_EQ(PalMode(), kPalModeStandard);

    // What the grid shows on the screen at each cell against the levels
    // wanted (the grey display path keeps seven bits of a level).
    const auto shownLevels = [&](const std::vector<std::pair<int, int>>& cells, const std::string& what) {
        Pump();
        for (const auto& [index, level] : cells) {
            const Point16 p = CellCentre(index);
            const Rgb8 seen = Shown(window, p.x, p.y);
            const int want = ScreenGamma(static_cast<std::uint8_t>(level));
            EXPECT_LE(std::abs(seen.r - want) + std::abs(seen.g - want) + std::abs(seen.b - want), 6)
                << what << ": cell " << index << " shows " << int(seen.r) << "," << int(seen.g) << "," << int(seen.b)
                << ", level " << level << " wanted";
        }
    };

    QAction* levels = ItemOf(MenuAt({"&Image", "&Mode"}), "Grey, &16 Levels");
    ASSERT_NE(levels, nullptr);
    ASSERT_TRUE(levels->isEnabled());
    levels->trigger();
    Pump();
    ASSERT_EQ(doc->Image()->imageType, kImageTypeGrey16);
    EXPECT_EQ(PalMode(), kPalModeGrey);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(PalColour(k)[0], k * 17) << k;
    EXPECT_EQ(PalColour(16)[0], 255);
    EXPECT_EQ(PalColour(100)[0], 255);
    shownLevels({{0, 0}, {1, 17}, {2, 34}, {8, 136}, {14, 238}, {15, 255}, {16, 255}, {100, 255}}, "16 levels");
    // A click on the fourth level makes it the foreground grey.
    const Point16 fourth = CellCentre(3);
    Mouse(window, MsgKind::LButtonDown, fourth, MK_LBUTTON);
    Mouse(window, MsgKind::LButtonUp, fourth, 0);
    Pump();
    EXPECT_EQ(OptionsGetForeGray(), 51);

    // A 1-bit picture: black and white.
    const std::string bitmap = files.path() + "/bw.bmp";
    const std::string make = "convert-im6.q16 -size 24x16 pattern:checkerboard -monochrome -type Bilevel BMP3:'" +
                             bitmap + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(app_->OpenDocumentByType(bitmap, 1));
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    auto* bw = dynamic_cast<HVImageMFCDoc*>(Documents()[1]);
    ASSERT_NE(bw, nullptr);
    ASSERT_EQ(bw->Image()->bitsPerPixel, 1);
    EXPECT_EQ(PalMode(), kPalModeGrey);
    shownLevels({{0, 0}, {1, 255}, {2, 255}, {17, 255}, {200, 255}}, "1 bit");

    // Every window closed: the standard palette, as at start.
    QAction* closeAll = ItemOf(MenuAt({"&File"}), "Close All &Windows");
    ASSERT_NE(closeAll, nullptr);
    messages.queueAnswer(kAnswerNo);  // the changed picture is not saved
    closeAll->trigger();
    Pump();
    ASSERT_TRUE(Documents().empty());
    EXPECT_EQ(PalMode(), kPalModeStandard);
    std::uint8_t standard[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(standard);
    for (int index : {1, 5, 17, 100, 246}) {
        const Point16 p = CellCentre(index);
        const Rgb8 want{ScreenGamma(standard[index][0]), ScreenGamma(standard[index][1]),
                        ScreenGamma(standard[index][2])};
        EXPECT_EQ(Shown(window, p.x, p.y), want) << "after Close All, cell " << index;
    }
}

// File > Save All writes the pictures behind the one in front without
// taking the front from it: after the saves the palette window, the current
// view and the tool bar's colours follow the colour picture in front, both
// when every save wrote and when the last one (a black and white picture
// whose folder went away) could not be written.
TEST_F(PaletteProgramTest, SaveAllLeavesThePaletteWindowWithThePictureInFront)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    for (const bool lastFails : {false, true}) {
        SCOPED_TRACE(lastFails ? "the last save fails" : "every save writes");
        if (App()) {
            EndProgram();
            AppCommandsResetForTests();
            WireProgram();
        }
        const std::string folder = files.path() + (lastFails ? "/failing" : "/writing");
        std::filesystem::create_directories(folder + "/bw");
        const std::string colourPath = folder + "/colour.bmp", bwPath = folder + "/bw/bw.bmp";
        ASSERT_TRUE(WritePicture(colourPath, "BMP3", kPictureW, kPictureH));
        ASSERT_EQ(std::system(("convert-im6.q16 -size 24x16 pattern:checkerboard -monochrome -type Bilevel BMP3:'" +
                               bwPath + "' 2>/dev/null")
                                  .c_str()),
                  0);
        app_ = &Start({colourPath});
        ASSERT_TRUE(app_->InitInstance());
        Pump();
        ASSERT_TRUE(app_->OpenDocumentByType(bwPath, 1));
        Pump();
        ASSERT_EQ(Documents().size(), 2u);
        auto* colour = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        auto* bw = dynamic_cast<HVImageMFCDoc*>(Documents()[1]);
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(bw, nullptr);
        ASSERT_EQ(bw->Image()->bitsPerPixel, 1);
        MainFrame* frame = dynamic_cast<CVstlFrame*>(app_->mainFrame())->frame();
        // Both changed, the black and white one last in the list of documents.
        for (HVImageMFCDoc* doc : {bw, colour}) {
            frame->MdiActivate(ViewOf(doc)->frame());
            Pump();
            ASSERT_TRUE(Dispatch(kCmdFlipHorizontally));
            ASSERT_TRUE(doc->Image()->modified);
        }
        ASSERT_EQ(GetCurrentViewContext(), ViewOf(colour)->GetContext());
        ASSERT_EQ(PalMode(), kPalModeStandard);
        if (lastFails)
            std::filesystem::remove_all(folder + "/bw");
        messages.shown.clear();

        QAction* saveAll = ItemOf(MenuAt({"&File"}), "Save A&ll");
        ASSERT_TRUE(saveAll && saveAll->isEnabled());
        saveAll->trigger();
        Pump();
        EXPECT_FALSE(colour->Image()->modified) << "the colour picture was saved";
        EXPECT_EQ(bw->Image()->modified != 0, lastFails);
        EXPECT_EQ(messages.shown.empty(), !lastFails) << "only the failure is told";
        if (lastFails) {
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_NE(messages.shown[0].text.find(bwPath), std::string::npos)
                << "the message names the file that failed: " << messages.shown[0].text;
            EXPECT_NE(messages.shown[0].text.find("cannot be written"), std::string::npos)
                << "and why: " << messages.shown[0].text;
        }

        EXPECT_EQ(GetCurrentViewContext(), ViewOf(colour)->GetContext()) << "the picture in front is current";
        EXPECT_EQ(PalMode(), kPalModeStandard) << "the palette window follows the picture in front";
        std::uint8_t standard[kPalWindowColours][kPalColourBytes];
        PalBuildStandard(standard);
        for (int index : {0, 1, 5, 215})
            EXPECT_EQ(std::memcmp(PalColour(index), standard[index], 3), 0) << index;
        const Hwnd window = PalWindowHandle();
        if (IsWindowVisible(window)) {
            const Point16 p = CellCentre(5);
            EXPECT_EQ(Shown(window, p.x, p.y),
                      (Rgb8{ScreenGamma(standard[5][0]), ScreenGamma(standard[5][1]), ScreenGamma(standard[5][2])}));
        }
    }
}

}  // namespace
}  // namespace image_view_program

}  // namespace palette_test
