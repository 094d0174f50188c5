// Contact sheets in the running program: a folder opens from the File
// menu as a sheet of thumbnails with their captions, the mouse and the keys
// select, a double-click opens the picture, a file without a thumbnail shows
// the "no preview" picture, and the sheet's commands reach the files.
// The frame header goes first: its zoom-step type shares a name with a
// function of the display that the fixture brings in.
#include "shell/image_frame.h"
#include "tests/shell/app/image_view_fixture.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <span>

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionTitleBar>
#include <QWheelEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include "core/progress.h"
#include "catalog/caption_options.h"
#include "catalog/ports.h"
#include "catalog/search_criteria.h"
#include "dialogs/dialog_drawing.h"
#include "document/image_buffer_storage.h"
#include "formats/catalog_file.h"
#include "formats/journal_file.h"
#include "formats/format_codes.h"
#include "formats/reader_dispatch.h"
#include "formats/writer_dispatch.h"
#include "store/file_stream.h"
#include "formats/open_image.h"
#include "formats/wmf_player.h"
#include "platform/clock.h"
#include "platform/strings.h"
#include "platform/memory_block.h"
#include "platform/profile.h"
#include "platform/frame_host.h"
#include "platform/qt/clipboard.h"
#include "platform/qt/common_dialogs.h"
#include "platform/qt/main_frame.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "platform/qt/message_sink.h"
#include "devices/mail.h"
#include "tests/formats/support/wmf_builder.h"
#include "shell/app_commands.h"
#include "shell/catalog_dialogs.h"
#include "shell/contact_sheet_window.h"
#include "shell/document_commands.h"
#include "shell/revert_dialog.h"
#include "dialogs/dialog.h"
#include "platform/dialog_box.h"
#include "store/drive_list.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/x_typist.h"
#include "tests/support/pnm_file.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/catalog/support/fake_disc.h"
#include "formats/ports.h"
#include "formats/save_dialog.h"
#include "formats/thumbnail_file.h"
#include "formats/format_codes.h"
#include "shell/file_info_dialog.h"
#include "shell/handle_tools.h"
#include "shell/save_many.h"
#include "tools/ui/colour_picker.h"
#include "tests/support/oracle.h"

namespace contact_sheet_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

// A 24-bit bottom-up BMP of one colour; `truncated` leaves the pixels out,
// so the header reads but the picture does not.
void WriteBmp(const std::string& path, int width, int height, Rgb8 colour, bool truncated = false)
{
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<std::uint8_t> file(54 + (truncated ? 0 : pixelBytes), 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        file[at] = static_cast<std::uint8_t>(v);
        file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + pixelBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, pixelBytes);
    put32(38, 2835);
    put32(42, 2835);
    if (!truncated)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = file.data() + 54 + static_cast<std::size_t>(y) * rowBytes + 3 * x;
                p[0] = colour.b;
                p[1] = colour.g;
                p[2] = colour.r;
            }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A message text with its one "%s" (or else "%d") filled in.
std::string FormatMessageText(std::uint32_t id, const std::string& value)
{
    std::string text = LoadResString(id);
    std::size_t at = text.find("%s");
    if (at == std::string::npos)
        at = text.find("%d");
    return at == std::string::npos ? text : text.replace(at, 2, value);
}

class ContactSheetProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        ProgramFixture::SetUp();
        captions_ = CaptionOptionsGet();
    }
    void TearDown() override
    {
        AppCommands().openChooser = {};
        SetDragLoopForTests({});
        CaptionOptionsSet(captions_);
        SearchDialogRemembered() = {};
        DriveSetMountTableSource({});
        DriveResetForTests();
        ProgramFixture::TearDown();
    }

    // Starts the program and opens the folder as the user does: File, "Open
    // Folder or Photo CD...", the folder chosen in the chooser. Without
    // `draw` the sheet is left before its first paint.
    HVContactSheetMFCView* OpenFolderFromMenu(const std::string& folder, bool draw = true)
    {
        CVstlApp& app = Start({});
        EXPECT_TRUE(app.InitInstance());
        Pump();
        AppCommands().openChooser = [folder](CFileSpec& spec) {
            spec = CFileSpec((folder + "/*.*").c_str());
            return 1;
        };
        QAction* item = ItemOf(MenuAt({"&File"}), "Open &Folder or Photo CD...");
        EXPECT_NE(item, nullptr);
        if (!item)
            return nullptr;
        if (draw) {
            item->trigger();
            Pump();
        } else {
            EXPECT_TRUE(item->isEnabled());
            EXPECT_TRUE(App()->router().Dispatch(kCmdOpenChooser));
        }
        DocTemplate* sheets = ContactSheetTemplate();
        if (!sheets || sheets->documents().size() != 1 || sheets->documents()[0]->views().empty()) {
            for (const MessageRequest& m : messages.shown)
                ADD_FAILURE() << "told: " << m.text;
            return nullptr;
        }
        auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
        if (view && draw)
            DrawAll(*view);
        return view;
    }

    // A new sheet of the files named by the pattern in `folder` (and with
    // `subfolders` in the folders below it), made with Find Files as the
    // user does.
    HVContactSheetMFCView* FindFiles(const std::string& folder, const std::string& pattern, bool subfolders = false)
    {
        DocTemplate* sheets = ContactSheetTemplate();
        const std::size_t before = sheets ? sheets->documents().size() : 0;
        const bool shown = dialog_probe::RunAnswering(
            "Find Files",
            [&](PDialog* d) {
                dialog_probe::Type(d, kSearchTextItem, pattern);
                auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
                ASSERT_NE(places, nullptr);
                ASSERT_NE(places->lineEdit(), nullptr) << "a folder is typed";
                places->lineEdit()->setFocus();
                places->lineEdit()->selectAll();
                QTest::keyClick(places->lineEdit(), Qt::Key_Delete);
                QTest::keyClicks(places->lineEdit(), QString::fromStdString(folder));
                if ((IsDlgButtonChecked(d->hwnd(), kSearchSubfolders) == BST_CHECKED) != subfolders)
                    dialog_probe::Click(d, kSearchSubfolders);
                dialog_probe::Click(d, static_cast<int>(IDOK));
            },
            [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); });
        EXPECT_TRUE(shown);
        if (!sheets || sheets->documents().size() != before + 1 || sheets->documents().back()->views().empty()) {
            for (const MessageRequest& m : messages.shown)
                ADD_FAILURE() << "told: " << m.text;
            return nullptr;
        }
        return dynamic_cast<HVContactSheetMFCView*>(sheets->documents().back()->views()[0]);
    }

    // The files of the folder found by Find Files, drawn: a search's sheet,
    // the one sheet that takes dropped files. The program is started first
    // when it is not running yet.
    HVContactSheetMFCView* OpenSearchSheet(const std::string& folder)
    {
        if (!App()) {
            CVstlApp& app = Start({});
            EXPECT_TRUE(app.InitInstance());
            Pump();
        }
        HVContactSheetMFCView* view = FindFiles(folder, "*");
        if (view)
            DrawAll(*view);
        return view;
    }

    // One more folder opened as a sheet in the running program; its view.
    HVContactSheetMFCView* OpenAnotherFolder(const std::string& folder)
    {
        AppCommands().openChooser = [folder](CFileSpec& spec) {
            spec = CFileSpec((folder + "/*.*").c_str());
            return 1;
        };
        DocTemplate* sheets = ContactSheetTemplate();
        const std::size_t before = sheets ? sheets->documents().size() : 0;
        EXPECT_TRUE(App()->router().Dispatch(kCmdOpenChooser));
        Pump();
        if (!sheets || sheets->documents().size() != before + 1 || sheets->documents().back()->views().empty())
            return nullptr;
        auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents().back()->views()[0]);
        if (view)
            DrawAll(*view);
        return view;
    }

    // Two sheets in the main window: the first across its top half, the
    // second below it, as wide as `width` allows (the whole width without).
    void OneAboveTheOther(HVContactSheetMFCView& top, HVContactSheetMFCView& bottom, int width = 0)
    {
        const Rect16 mdi = top.frame()->mainFrame()->MdiClientRect();
        const std::int16_t middle = static_cast<std::int16_t>((mdi.top + mdi.bottom) / 2);
        EXPECT_TRUE(top.frame()->MoveFrame(Rect16{0, 0, mdi.right, static_cast<std::int16_t>(middle - 3)}));
        EXPECT_TRUE(bottom.frame()->MoveFrame(Rect16{0, static_cast<std::int16_t>(middle + 3),
                                                     width > 0 ? static_cast<std::int16_t>(width) : mdi.right,
                                                     mdi.bottom}));
        Pump();
        DrawAll(top);
        DrawAll(bottom);
    }

    // The sheets in front of every other window, the first frontmost.
    void FrontToBack(const std::vector<HVContactSheetMFCView*>& views)
    {
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            (*it)->frame()->mainFrame()->MdiActivate((*it)->frame());
        Pump();
        for (HVContactSheetMFCView* view : views)
            DrawAll(*view);
    }

    // A point of `to`'s client area in the client coordinates of `from`.
    static Point16 Across(Hwnd from, Hwnd to, Point16 point)
    {
        return ScreenToClient(from, ClientToScreen(to, point));
    }

    // The "from" folder with the named pictures (red, green, blue, orange
    // in turn) opened as a sheet, and the "to" folder with x.bmp found by
    // Find Files (a search's sheet, which takes dropped files), one above
    // the other.
    struct TwoSheets {
        std::string from, to;
        HVContactSheetMFCView* left = nullptr;
        HVContactSheetMFCView* right = nullptr;
    };
    TwoSheets OpenTwoSheets(const std::vector<std::string>& names)
    {
        static constexpr Rgb8 kColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 100, 0}};
        TwoSheets two{files.path() + "/from", files.path() + "/to"};
        std::filesystem::create_directories(two.from);
        std::filesystem::create_directories(two.to);
        for (std::size_t i = 0; i < names.size(); ++i)
            WriteBmp(two.from + "/" + names[i], 20 + static_cast<int>(i), 10, kColours[i % std::size(kColours)]);
        WriteBmp(two.to + "/x.bmp", 16, 16, {9, 9, 9});
        two.left = OpenFolderFromMenu(two.from);
        two.right = two.left ? OpenSearchSheet(two.to) : nullptr;
        if (two.right)
            OneAboveTheOther(*two.left, *two.right);
        return two;
    }

    // A search's sheet of the "sheet" folder (in.bmp, blue) and the picture
    // "elsewhere/dragged.bmp" (red) open in an image window.
    struct SheetAndImage {
        std::string dragged;
        HVContactSheetMFCView* sheet = nullptr;
        VistrlImageMFCView* image = nullptr;
    };
    SheetAndImage OpenSheetAndImage()
    {
        std::filesystem::create_directories(files.path() + "/sheet");
        std::filesystem::create_directories(files.path() + "/elsewhere");
        WriteBmp(files.path() + "/sheet/in.bmp", 16, 16, {0, 0, 255});
        SheetAndImage opened{files.path() + "/elsewhere/dragged.bmp"};
        WriteBmp(opened.dragged, 40, 30, {255, 0, 0});
        opened.sheet = OpenSearchSheet(files.path() + "/sheet");
        if (!opened.sheet || !OpenNamedFile(opened.dragged))
            return opened;
        Pump();
        if (Documents().size() == 1)
            opened.image = ViewOf(Documents()[0]);
        return opened;
    }

    std::string StatusShown() const { return FrameStatusText(App()->mainFrame()->frame(), 0); }

    void DrawAll(HVContactSheetMFCView& view)
    {
        Pump();
        view.Grid().DrawPending();
        while (DispatchPaints() > 0) {
        }
        view.Grid().DrawPending();
    }

    // The folder recounted as an idle turn does ten seconds on.
    void SheetRescan(HVContactSheetMFCView& view)
    {
        later_ += 2 * kRescanIntervalMs;
        CCatalogCollection* c = view.Grid().Collection();
        if (c->Rescan(TickCount() + later_) == 1)
            view.Grid().RebuildArrays();
    }

    // The cell of an entry in the view's client coordinates.
    static Rect16 CellOf(HVContactSheetMFCView& view, int entry)
    {
        Rect16 cell{};
        EXPECT_TRUE(view.Grid().ItemRect(view.Grid().EntryToDisplay(entry), &cell)) << "entry " << entry;
        return cell;
    }
    static Point16 CentreOf(const Rect16& r)
    {
        return Point16{static_cast<std::int16_t>((r.left + r.right) / 2), static_cast<std::int16_t>((r.top + r.bottom) / 2)};
    }
    // The entry whose file has this name.
    static int EntryNamed(HVContactSheetMFCView& view, const std::string& name)
    {
        CCatalogCollection* c = view.Grid().Collection();
        for (int e = 0; c && e < c->GetEntryCount(); ++e)
            if (c->GetEntryFileName(e) == name)
                return e;
        return -1;
    }
    void Click(HVContactSheetMFCView& view, Point16 at, std::uint16_t keys = 0)
    {
        Mouse(view.hwnd(), MsgKind::LButtonDown, at, static_cast<std::uint16_t>(MK_LBUTTON | keys));
        Mouse(view.hwnd(), MsgKind::LButtonUp, at, keys);
    }
    static std::vector<std::string> SelectedNames(HVContactSheetMFCView& view)
    {
        std::vector<std::string> names;
        for (std::int16_t e : view.Grid().Selection())
            names.push_back(view.Grid().Collection()->GetEntryFileName(e));
        std::sort(names.begin(), names.end());
        return names;
    }

    CaptionOptions captions_;
    std::uint32_t later_ = 0;
};

TEST_F(ContactSheetProgramTest, AFolderOpensFromTheMenuWithEveryPictureInItsCell)
{
    struct Picture {
        const char* name;
        int width, height;
        Rgb8 colour;
    };
    const Picture pictures[] = {
        {"blue.bmp", 40, 30, {0, 0, 255}},
        {"green.bmp", 20, 50, {0, 255, 0}},
        {"red.bmp", 200, 100, {255, 0, 0}},
    };
    for (const Picture& p : pictures)
        WriteBmp(files.path() + "/" + p.name, p.width, p.height, p.colour);
    // Hidden files are never entries.
    WriteBmp(files.path() + "/.hidden.bmp", 8, 8, {1, 1, 1});

    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 3);
    EXPECT_EQ(ImageTemplate()->documents().size(), 0u) << "the sheet is no image document";
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const int e = EntryNamed(*view, p.name);
        ASSERT_GE(e, 0);
        // Sorted by name, the display follows the alphabet.
        EXPECT_EQ(view->Grid().EntryToDisplay(e), static_cast<int>(&p - pictures));
        const Rect16 cell = CellOf(*view, e);
        const Rect16 thumb = view->Grid().ThumbnailRect(e);
        ASSERT_GT(thumb.right - thumb.left, 0) << "a thumbnail was drawn";
        // The thumbnail keeps the picture's proportions within the 96-pixel area.
        const int longer = std::max(thumb.right - thumb.left, thumb.bottom - thumb.top);
        EXPECT_LE(longer, kLargeThumbnailSide);
        EXPECT_NEAR(static_cast<double>(thumb.right - thumb.left) / (thumb.bottom - thumb.top),
                    static_cast<double>(p.width) / p.height, 0.15);
        const Point16 middle{static_cast<std::int16_t>(cell.left + (thumb.left + thumb.right) / 2),
                             static_cast<std::int16_t>(cell.top + (thumb.top + thumb.bottom) / 2)};
        EXPECT_EQ(Shown(view->hwnd(), middle.x, middle.y), p.colour);
        // The raised frame: white top-left, grey bottom-right; the unselected mark.
        EXPECT_EQ(Shown(view->hwnd(), cell.left, cell.top + 5), (Rgb8{255, 255, 255}));
        EXPECT_EQ(Shown(view->hwnd(), cell.right - 1, cell.top + 5), (Rgb8{128, 128, 128}));
        EXPECT_EQ(Shown(view->hwnd(), cell.left + 3, cell.top + 20), (Rgb8{192, 192, 192}));
        // The file name stands in black below the cell.
        int dark = 0;
        for (int y = cell.bottom + 3; y < cell.bottom + 18; ++y)
            for (int x = cell.left + 3; x < cell.right - 3; ++x)
                if (Shown(view->hwnd(), x, y) == (Rgb8{0, 0, 0}))
                    ++dark;
        EXPECT_GT(dark, 10) << "caption drawn";
    }
}

// A sheet closes while its thumbnails are being made, between two cells: by
// its close box and by File > Close's key. Each thumbnail is a read that looks
// at the user's input; the close it finds there waits for the end of that
// cell and is then handled, and the cells after it are never made.
TEST_F(ContactSheetProgramTest, ASheetClosesWhileItFills)
{
    constexpr int kPictures = 12;
    for (int i = 0; i < kPictures; ++i)
        WriteBmp(files.path() + "/p" + std::to_string(10 + i) + ".bmp", 64, 48,
                 Rgb8{static_cast<std::uint8_t>(20 * i), 90, 200});
    // Every read looks at the input at its first step.
    std::uint32_t now = 0;
    SetClockSource([&now] { return now += 100; });
    struct Restore {
        ~Restore() { SetClockSource({}); }
    } restore;
    struct Case {
        const char* name;
        bool closeBox;  // else Ctrl+F4, File > Close's key
    };
    for (const Case c : {Case{"the close box", true}, Case{"File > Close's key", false}}) {
        SCOPED_TRACE(c.name);
        HVContactSheetMFCView* view = nullptr;
        if (!App()) {
            view = OpenFolderFromMenu(files.path(), /*draw=*/false);
        } else {
            EXPECT_TRUE(App()->router().Dispatch(kCmdOpenChooser));
            DocTemplate* sheets = ContactSheetTemplate();
            if (sheets && sheets->documents().size() == 1 && !sheets->documents()[0]->views().empty())
                view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
        }
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->Grid().EntryCount(), kPictures);
        QPointer<ChildFrame> frame;
        for (QWidget* w = PWindow::FromHwnd(view->hwnd()); w && !frame; w = w->parentWidget())
            frame = qobject_cast<ChildFrame*>(w);
        ASSERT_FALSE(frame.isNull());
        frame->showNormal();
        QPointer<QWidget> typedAt = PWindow::FromHwnd(view->hwnd());
        auto made = [view] {
            int n = 0;
            for (int e = 0; e < view->Grid().EntryCount(); ++e)
                n += view->Grid().ThumbnailRect(e).right > view->Grid().ThumbnailRect(e).left;
            return n;
        };
        DocTemplate* sheets = ContactSheetTemplate();
        auto open = [sheets] { return sheets && !sheets->documents().empty(); };
        bool sent = false;
        int madeAtClose = -1, madeLast = -1;
        QTimer user;
        user.setInterval(0);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (!open())
                return;
            madeLast = made();
            if (sent || !PumpScopeOpen() || !frame)
                return;
            sent = true;
            madeAtClose = madeLast;
            if (c.closeBox) {
                QStyleOptionTitleBar o;
                o.initFrom(frame);
                o.subControls = QStyle::SC_All;
                o.titleBarFlags = frame->windowFlags();
                o.titleBarState = static_cast<int>(frame->windowState());
                const int border = frame->style()->styleHint(QStyle::SH_TitleBar_NoBorder, &o, frame) ? 0 : 4;
                o.rect = QRect(border, border, frame->width() - 2 * border,
                               frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, frame));
                const QPoint box =
                    frame->style()->subControlRect(QStyle::CC_TitleBar, &o, QStyle::SC_TitleBarCloseButton, frame)
                        .center();
                QTest::mouseClick(frame, Qt::LeftButton, {}, box);
            } else if (typedAt) {
                QTest::keyClick(typedAt, Qt::Key_F4, Qt::ControlModifier);
            }
        });
        user.start();
        // The program's own loop, which gives the sheet one idle turn (one
        // cell) at a time, as it runs for the user.
        QElapsedTimer clock;
        clock.start();
        while (open() && clock.elapsed() < kPatienceMs) {
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const bool closed = !open();
        user.stop();
        ASSERT_TRUE(sent) << "the close came while a thumbnail was being made";
        EXPECT_TRUE(closed) << "the sheet closed";
        EXPECT_LT(madeAtClose, kPictures);
        EXPECT_LT(madeLast, kPictures) << "it closed before it was filled";
        EXPECT_LE(madeLast, madeAtClose + 2) << "between two cells, not at the end of the fill";
        EXPECT_EQ(HeldInputCount(), 0);
    }
}

TEST_F(ContactSheetProgramTest, ClicksShiftClicksAndABandSelect)
{
    for (int i = 0; i < 5; ++i)
        WriteBmp(files.path() + "/p" + std::to_string(i) + ".bmp", 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 5);
    const CaptionOptions options = CaptionOptionsGet();
    const Rgb8 highlight{options.highlight[0], options.highlight[1], options.highlight[2]};

    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "p1.bmp"))));
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"p1.bmp"}));
    const Rect16 p1 = CellOf(*view, EntryNamed(*view, "p1.bmp"));
    EXPECT_EQ(Shown(view->hwnd(), p1.left + 3, p1.top + 20), highlight) << "the selected cell is marked";

    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "p3.bmp"))), MK_SHIFT);
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"p1.bmp", "p3.bmp"}));
    // Shift-clicking a selected cell deselects it and keeps the others.
    Click(*view, CentreOf(p1), MK_SHIFT);
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"p3.bmp"}));
    EXPECT_EQ(Shown(view->hwnd(), p1.left + 3, p1.top + 20), (Rgb8{192, 192, 192})) << "mark removed";

    // A band from the gap before the first cell to the middle of the third
    // selects exactly the three cells it meets.
    const Rect16 first = CellOf(*view, view->Grid().DisplayToEntry(0));
    const Rect16 third = CellOf(*view, view->Grid().DisplayToEntry(2));
    ASSERT_EQ(first.top, third.top) << "the window shows three cells in a row";
    const Point16 start{static_cast<std::int16_t>(first.left - 4), static_cast<std::int16_t>(first.top - 4)};
    Mouse(view->hwnd(), MsgKind::LButtonDown, start, MK_LBUTTON);
    EXPECT_TRUE(view->Grid().BandActive());
    Mouse(view->hwnd(), MsgKind::MouseMove, CentreOf(third), MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, CentreOf(third), 0);
    EXPECT_FALSE(view->Grid().BandActive());
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"p0.bmp", "p1.bmp", "p2.bmp"}));

    // Select None and Select All reach the sheet from the menu.
    ASSERT_NE(App(), nullptr);
    EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSelectAll));
    EXPECT_EQ(view->Grid().Selection().size(), 5u);
    EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSelectNone));
    EXPECT_TRUE(view->Grid().Selection().empty());
}

// A click on one of several selected cells, released where it was
// pressed, leaves that one the only selection, so that Delete then asks
// about it alone. A press that drags, or a right click for the menu, keeps
// them all.
TEST_F(ContactSheetProgramTest, AClickOnOneOfSeveralSelectedLeavesItAlone)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteBmp(files.path() + "/" + name, 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> all{"a.bmp", "b.bmp", "c.bmp"};
    const Point16 b = CentreOf(CellOf(*view, EntryNamed(*view, "b.bmp")));
    const Rect16 a = CellOf(*view, EntryNamed(*view, "a.bmp"));

    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetSelectAll));
    Mouse(view->hwnd(), MsgKind::RButtonDown, b, MK_RBUTTON);
    EXPECT_EQ(SelectedNames(*view), all) << "a right press keeps the selection for the menu";

    // Dragged over its own cells and let go: nothing is dropped, all stay.
    Mouse(view->hwnd(), MsgKind::LButtonDown, b, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::MouseMove, CentreOf(a), MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, CentreOf(a), 0);
    EXPECT_EQ(SelectedNames(*view), all) << "a drag keeps the selection";

    // A click that moves less than a drag does.
    Mouse(view->hwnd(), MsgKind::LButtonDown, b, MK_LBUTTON);
    EXPECT_EQ(SelectedNames(*view), all) << "the press keeps the selection, to drag it";
    const Point16 nudged{static_cast<std::int16_t>(b.x + 1), static_cast<std::int16_t>(b.y + 1)};
    Mouse(view->hwnd(), MsgKind::MouseMove, nudged, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, nudged, 0);
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"b.bmp"}));
    EXPECT_EQ(view->Grid().Anchor(), EntryNamed(*view, "b.bmp"));

    messages.shown.clear();
    messages.queueAnswer(kAnswerNo);
    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, FormatMessageText(kMsgDeleteOne, files.path() + "/b.bmp"));
    for (const std::string& name : all)
        EXPECT_TRUE(std::filesystem::exists(files.path() + "/" + name)) << name;
}

TEST_F(ContactSheetProgramTest, ArrowKeysMoveAndShiftExtendsTheSelection)
{
    for (int i = 0; i < 6; ++i)
        WriteBmp(files.path() + "/k" + std::to_string(i) + ".bmp", 16, 16, {0, 255, 0});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    auto key = [&](std::uint32_t vk, bool shift) {
        Msg m = MakeMsg(MsgKind::KeyDown, vk);
        m.keyFlags = shift ? MK_SHIFT : 0;
        SendMsg(view->hwnd(), m);
    };
    key(VK_RIGHT, false);  // no anchor yet: the first entry
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"k0.bmp"}));
    key(VK_RIGHT, false);
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"k1.bmp"}));
    for (int i = 0; i < 3; ++i)
        key(VK_RIGHT, true);
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"k1.bmp", "k2.bmp", "k3.bmp", "k4.bmp"}));
    key(VK_RIGHT, false);
    key(VK_RIGHT, false);  // past the last entry: nothing happens
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"k5.bmp"}));
}

// The Menu key and Shift+F10 open the sheet's context menu, as the right
// button does, inside the sheet; its Select All then selects every entry.
TEST_F(ContactSheetProgramTest, TheMenuKeyAndShiftF10OpenTheContextMenu)
{
    for (int i = 0; i < 3; ++i)
        WriteBmp(files.path() + "/m" + std::to_string(i) + ".bmp", 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    QWidget* sheet = PWindow::FromHwnd(view->hwnd());
    ASSERT_NE(sheet, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* choose;
        std::size_t selected;
    } cases[] = {
        {Qt::Key_Menu, Qt::NoModifier, "Select A&ll", 3},
        {Qt::Key_F10, Qt::ShiftModifier, "Select &None", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choose);
        bool shown = false, inside = false, chosen = false;
        QTimer::singleShot(0, sheet, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            shown = true;
            inside = QRect(sheet->mapToGlobal(QPoint(0, 0)), sheet->size()).contains(menu->pos());
            for (QAction* a : menu->actions())
                if (a->text() == c.choose && a->isEnabled()) {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                    chosen = true;
                    return;
                }
            menu->close();
        });
        QTest::keyClick(sheet, c.key, c.modifiers);
        Pump();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(inside);
        EXPECT_TRUE(chosen);
        EXPECT_EQ(view->Grid().Selection().size(), c.selected);
    }
}

TEST_F(ContactSheetProgramTest, ADoubleClickOpensThePictureAsAnImageDocument)
{
    WriteBmp(files.path() + "/only.bmp", 30, 20, {255, 0, 0});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    const Point16 at = CentreOf(CellOf(*view, 0));
    Mouse(view->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, at, 0);
    Mouse(view->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    VistrlImageMFCView* image = ViewOf(Documents()[0]);
    ASSERT_NE(image, nullptr);
    const ImageRecord* record = image->Context() ? image->Context()->image : nullptr;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->buffers[0].width, 30);
    EXPECT_EQ(record->buffers[0].height, 20);
    EXPECT_EQ(ImagePixels(record)[0], (Pixel{255, 0, 0}));
}

TEST_F(ContactSheetProgramTest, AFileWithoutAThumbnailShowsTheNoPreviewPicture)
{
    // A picture that can no longer be read once the sheet lists it (same
    // size and time, so the sheet's check of its files does not notice).
    const std::string path = files.path() + "/spoilt.bmp";
    WriteBmp(path, 40, 40, {0, 0, 0});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path(), false);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    const auto written = std::filesystem::last_write_time(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.write("XX", 2);
    }
    std::filesystem::last_write_time(path, written);
    DrawAll(*view);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    int width = 0, height = 0;
    const BlockHandle picture = LoadBitmapResourcePixels(kBitmapNoPreview, width, height);
    ASSERT_NE(picture, 0u) << "the resource library holds the picture";
    ASSERT_EQ(width, kNoPreviewSide);
    ASSERT_EQ(height, kNoPreviewSide);
    const Rect16 cell = CellOf(*view, 0);
    const int left = cell.left + (kLargeCellSide - kNoPreviewSide) / 2;
    const int top = cell.top + (kLargeCellSide - kNoPreviewSide) / 2;
    int wrong = 0;
    {
        BlockLockGuard lock(picture);
        const auto* pixels = static_cast<const std::uint8_t*>(lock.get());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = pixels + 4 * (static_cast<std::size_t>(y) * width + x);
                if (!(Shown(view->hwnd(), left + x, top + y) == (Rgb8{p[1], p[2], p[3]})))
                    ++wrong;
            }
    }
    BlockFree(picture);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(view->Grid().ThumbnailRect(0),
              (Rect16{static_cast<std::int16_t>(left - cell.left), static_cast<std::int16_t>(top - cell.top),
                      static_cast<std::int16_t>(left - cell.left + 64), static_cast<std::int16_t>(top - cell.top + 64)}));
}

TEST_F(ContactSheetProgramTest, SortingBySizeKeepsEachNumberWithItsPicture)
{
    CaptionOptions options = CaptionOptionsGet();
    options.showNumber = true;
    CaptionOptionsSet(options);
    WriteBmp(files.path() + "/a.bmp", 10, 10, {0, 0, 255});
    WriteBmp(files.path() + "/b.bmp", 60, 60, {0, 0, 255});
    WriteBmp(files.path() + "/c.bmp", 30, 30, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(App()->router().Dispatch(kCommandSortBySize));
    DrawAll(*view);
    EXPECT_EQ(view->Grid().SortOrder(), kSortBySize);
    EXPECT_EQ(view->Grid().Collection()->GetEntryFileName(view->Grid().DisplayToEntry(0)), "b.bmp");
    EXPECT_EQ(view->Grid().Collection()->GetEntryFileName(view->Grid().DisplayToEntry(1)), "c.bmp");
    EXPECT_EQ(view->Grid().Collection()->GetEntryFileName(view->Grid().DisplayToEntry(2)), "a.bmp");
    // The setting goes with the next sheet.
    EXPECT_EQ(ProfileCurrent().getInt(kProfileContactSheet, kProfileSortOrder, 0), kSortBySize);
}

TEST_F(ContactSheetProgramTest, DeletingAfterYesRemovesTheChosenFilesOnly)
{
    for (int i = 0; i < 6; ++i)
        WriteBmp(files.path() + "/d" + std::to_string(i) + ".bmp", 16, 16, {0, 255, 0});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    // Entries 2 and 5: the second one's index moves down after the first deletion.
    view->Grid().AddToSelection(EntryNamed(*view, "d2.bmp"));
    view->Grid().AddToSelection(EntryNamed(*view, "d5.bmp"));
    messages.queueAnswer(kAnswerNo);
    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
    EXPECT_TRUE(std::filesystem::exists(files.path() + "/d2.bmp")) << "No keeps the files";
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
    for (int i = 0; i < 6; ++i) {
        const bool gone = i == 2 || i == 5;
        EXPECT_EQ(std::filesystem::exists(files.path() + "/d" + std::to_string(i) + ".bmp"), !gone) << i;
    }
    EXPECT_EQ(view->Grid().EntryCount(), 4);
    EXPECT_TRUE(view->Grid().Selection().empty());

    // One file is named in the question: the user sees which one goes.
    view->Grid().AddToSelection(EntryNamed(*view, "d1.bmp"));
    messages.shown.clear();
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(files.path() + "/d1.bmp"), std::string::npos) << messages.shown[0].text;
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/d1.bmp"));
    EXPECT_TRUE(std::filesystem::exists(files.path() + "/d0.bmp"));
}

// The user answers the delete question with Alt+N and Return typed at once,
// as the hands do (the Return meant for the box): the box answers No at the
// letter and the Return goes nowhere. Before, the box was gone when the
// Return came, and it opened the selected file in a window of its own (Enter
// opens the selection on a sheet). The keys come through the window system,
// as the desktop delivers them: on a virtual X server through its test
// extension; offscreen through the toolkit's window-system entry, to the
// window with the focus when each key comes, the main window given the focus
// as a window manager gives it back once the box is gone. The Return comes
// 5 ms after the letter (a program still busy meets both at once), 60 ms
// (the window underneath has the keyboard again), 200 ms (a quick hand). A
// Return typed later on the sheet still opens the file.
TEST_F(ContactSheetProgramTest, AnAccessKeyThatAnswersABoxTakesTheReturnTypedWithIt)
{
    WriteBmp(files.path() + "/q0.bmp", 16, 16, {255, 0, 0});
    WriteBmp(files.path() + "/q1.bmp", 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "q0.bmp"))));
    Pump();
    ASSERT_EQ(SelectedNames(*view), std::vector<std::string>{"q0.bmp"});
    QtMessageSink boxes("Vistrl");
    struct Restore {
        MessageSink* sink;
        ~Restore() { MessageSinkSetCurrent(sink); }
    } restore{MessageSinkSetCurrent(&boxes)};
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    QWidget* main = PWindow::FromHwnd(GetMainWindow());
    ASSERT_NE(main, nullptr);
    main = main->window();
    // Offscreen, the focus a window manager gives back to the main window
    // once the box is gone.
    const auto focusBack = [main] {
        if (!QApplication::activeModalWidget() && QApplication::activeWindow() != main) {
            main->activateWindow();
            QCoreApplication::processEvents();
        }
    };
    const auto typeReturn = [&] {
        focusBack();
        QWindow* focus = QGuiApplication::focusWindow();
        QTest::keyClick(focus ? focus : main->windowHandle(), Qt::Key_Return);
    };

    for (const int gapMs : {5, 60, 200}) {
        SCOPED_TRACE("Return " + std::to_string(gapMs) + " ms after Alt+N");
        std::unique_ptr<QProcess> typist;
        bool returnTyped = false;
        int asked = 0;
        std::string question;
        std::function<void()> whenTheBoxIsUp = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || QApplication::activeWindow() != box ||
                QGuiApplication::focusWindow() != box->windowHandle()) {
                if (box && !box->isActiveWindow())
                    box->activateWindow();
                QTimer::singleShot(10, TestScope(), whenTheBoxIsUp);
                return;
            }
            if (++asked > 1) {
                // Asked again: the Return reached the sheet and opened
                // something that asked; closed so that the test goes on.
                box->reject();
                return;
            }
            question = box->text().toStdString();
            if (onX) {
                typist = TypeThroughTheXServer({"alt+n", "Return"}, gapMs);
                return;
            }
            QTest::keyClick(box->windowHandle(), Qt::Key_N, Qt::AltModifier);
            QTimer::singleShot(gapMs, TestScope(), [&] {
                typeReturn();
                returnTyped = true;
            });
        };
        QTimer::singleShot(10, TestScope(), whenTheBoxIsUp);
        ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
        if (typist) {
            ASSERT_TRUE(typist->waitForFinished(kPatienceMs));
            if (typist->exitCode() == 3)
                VISTRL_ORACLE_MISSING("The X library for Python (python3-xlib)");
            ASSERT_EQ(typist->exitCode(), 0) << typist->readAllStandardError().toStdString();
            returnTyped = true;
        }
        EXPECT_TRUE(PumpUntil([&] { return returnTyped; }));
        // Every key typed has been taken: nothing opens, nothing asks again.
        EXPECT_FALSE(PumpUntil([] { return !Documents().empty() || QApplication::activeModalWidget(); }, 1000))
            << "the Return went on to the sheet";
        EXPECT_NE(question.find("q0.bmp"), std::string::npos) << question;
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(std::filesystem::exists(files.path() + "/q0.bmp")) << "Alt+N answered No";
        EXPECT_TRUE(Documents().empty()) << "the Return typed with Alt+N opened the file";
        for (Document* d : Documents())
            d->OnCloseDocument();
        Pump();
    }

    // The sheet has the keyboard again, and a Return typed now, long after
    // the letter, is its own.
    ASSERT_TRUE(PumpUntil([&] {
        focusBack();
        return QApplication::activeWindow() == main && QGuiApplication::focusWindow() == main->windowHandle();
    }));
    if (onX)
        ASSERT_TRUE(TypeThroughTheXServer({"Return"}, 0)->waitForFinished(kPatienceMs));
    else
        typeReturn();
    EXPECT_TRUE(PumpUntil([] { return Documents().size() == 1; })) << "a Return typed later opens the selection";
}

// A sheet brought to the front has the keyboard: Enter opens its selected
// entry at once, without a click into it first. Brought back from
// maximised and from minimised by its title bar's buttons, and chosen in
// the Window menu while a picture's window was in front. The Return comes
// through the window system to the window with the focus: offscreen through
// the toolkit's window-system entry, on a virtual X server through its test
// extension. The entry's picture is open after the first Return: each Return
// then brings its window to the front, as Enter does for an entry already
// open.
TEST_F(ContactSheetProgramTest, ASheetBroughtToTheFrontTakesEnterWithoutAClick)
{
    WriteBmp(files.path() + "/e0.bmp", 16, 16, {255, 0, 0});
    WriteBmp(files.path() + "/e1.bmp", 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    ChildFrame* sheet = view->frame();
    ASSERT_NE(sheet, nullptr);
    MainFrame* mainFrame = sheet->mainFrame();
    ASSERT_NE(mainFrame, nullptr);
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "e0.bmp"))));
    Pump();
    ASSERT_EQ(SelectedNames(*view), std::vector<std::string>{"e0.bmp"});
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    QWidget* main = PWindow::FromHwnd(GetMainWindow());
    ASSERT_NE(main, nullptr);
    main = main->window();
    // Where a button of the sheet's title bar is: the toolkit draws the
    // title bar of a document window itself, laid out by the style.
    const auto clickTitleButton = [sheet](QStyle::SubControl button) {
        QStyleOptionTitleBar o;
        o.initFrom(sheet);
        o.subControls = QStyle::SC_All;
        o.titleBarFlags = sheet->windowFlags();
        o.titleBarState = static_cast<int>(sheet->windowState());
        const int border = sheet->style()->styleHint(QStyle::SH_TitleBar_NoBorder, &o, sheet) ? 0 : 4;
        o.rect = QRect(border, border, sheet->width() - 2 * border,
                       sheet->style()->pixelMetric(QStyle::PM_TitleBarHeight, &o, sheet));
        QTest::mouseClick(sheet, Qt::LeftButton, {},
                          sheet->style()->subControlRect(QStyle::CC_TitleBar, &o, button, sheet).center());
    };
    const auto pictureInFront = [mainFrame] {
        ChildFrame* active = mainFrame->MdiGetActive();
        for (Document* d : Documents())
            if (VistrlImageMFCView* v = ViewOf(d); v && v->frame() == active)
                return std::filesystem::path(d->pathName()).filename() == "e0.bmp";
        return false;
    };
    const auto sheetActive = [&] {
        return mainFrame->MdiGetActive() == sheet && QApplication::activeWindow() == main;
    };
    const struct {
        const char* name;
        std::function<void()> bringToFront;
    } ways[] = {
        {"restored from maximised by its Restore button",
         [&] {
             ASSERT_EQ(mainFrame->MdiGetActive(), sheet);
             clickTitleButton(QStyle::SC_TitleBarMaxButton);
             ASSERT_TRUE(PumpUntil([&] { return sheet->isMaximized(); }));
             Pump();
             clickTitleButton(QStyle::SC_TitleBarNormalButton);
             ASSERT_TRUE(PumpUntil([&] { return !sheet->isMaximized(); }));
         }},
        {"restored from minimised by its Restore button",
         [&] {
             // In front again first, where the last Return left a picture.
             mainFrame->MdiActivate(sheet);
             ASSERT_TRUE(PumpUntil([&] { return mainFrame->MdiGetActive() == sheet; }));
             clickTitleButton(QStyle::SC_TitleBarMinButton);
             ASSERT_TRUE(PumpUntil([&] { return sheet->isMinimized(); }));
             Pump();
             clickTitleButton(QStyle::SC_TitleBarNormalButton);
             ASSERT_TRUE(PumpUntil([&] { return !sheet->isMinimized(); }));
         }},
        {"chosen in the Window menu",
         [&] {
             ASSERT_TRUE(PumpUntil(pictureInFront));
             QAction* entry = nullptr;
             QMenu* menu = MenuAt({"&Window"});
             ASSERT_NE(menu, nullptr);
             for (QAction* a : menu->actions())
                 if (!sheet->windowTitle().isEmpty() && a->text().endsWith(sheet->windowTitle()))
                     entry = a;
             ASSERT_NE(entry, nullptr);
             entry->trigger();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        way.bringToFront();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(PumpUntil([&] {
            if (QApplication::activeWindow() != main)
                main->activateWindow();
            return sheetActive();
        }));
        Pump();
        ASSERT_EQ(SelectedNames(*view), std::vector<std::string>{"e0.bmp"});
        if (onX) {
            std::unique_ptr<QProcess> typist = TypeThroughTheXServer({"Return"}, 0);
            ASSERT_TRUE(typist->waitForFinished(kPatienceMs));
            if (typist->exitCode() == 3)
                VISTRL_ORACLE_MISSING("The X library for Python (python3-xlib)");
        } else {
            // To the window with the focus: a document window is one of
            // the window system's own.
            QWindow* focus = QGuiApplication::focusWindow();
            QTest::keyClick(focus ? focus : main->windowHandle(), Qt::Key_Return);
        }
        EXPECT_TRUE(PumpUntil(pictureInFront)) << "Enter reached the sheet and opened its selected entry";
    }
}

TEST_F(ContactSheetProgramTest, FindFilesAsksForACriterionAndShowsTheMatchesAsANewSheet)
{
    WriteBmp(files.path() + "/one.bmp", 16, 16, {0, 0, 255});
    std::filesystem::create_directories(files.path() + "/deeper");
    WriteBmp(files.path() + "/deeper/two.bmp", 16, 16, {0, 255, 0});
    WriteBmp(files.path() + "/deeper/other.bmp", 16, 16, {255, 0, 0});
    // The volumes to search: one, holding the test's folder.
    const std::string folder = files.path();
    DriveSetMountTableSource([folder] { return "/dev/test " + folder + " ext4 rw 0 0\n"; });
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    QAction* item = ItemOf(MenuAt({"&File"}), "F&ind Files...");
    ASSERT_NE(item, nullptr);

    const bool shown = dialog_probe::RunAnswering(
        "Find Files",
        [&](PDialog* d) {
            auto* kinds = dialog_probe::Control<QComboBox>(d, kSearchKindList);
            auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
            ASSERT_NE(kinds, nullptr);
            ASSERT_NE(places, nullptr);
            EXPECT_EQ(kinds->count(), 7);
            EXPECT_EQ(kinds->currentIndex(), 0) << "the file name first";
            // The volume is offered; picked, its folders below are searched.
            const int volume = places->findText(QString::fromStdString(folder));
            ASSERT_GE(volume, 0);
            places->setCurrentIndex(volume);
            EXPECT_EQ(IsDlgButtonChecked(d->hwnd(), kSearchSubfolders), BST_CHECKED);
            // Nine characters before the dot: refused, the dialog stays.
            dialog_probe::Type(d, kSearchTextItem, "ABCDEFGHI.BMP");
            dialog_probe::Click(d, static_cast<int>(IDOK));
            ASSERT_EQ(messages.shown.size(), 1u);
            EXPECT_EQ(messages.shown[0].text, LoadResString(kMsgSearchBadName));
            EXPECT_TRUE(d->isVisible());
            dialog_probe::Type(d, kSearchTextItem, "?WO.BMP");
            dialog_probe::Click(d, static_cast<int>(IDOK));
        },
        [&] {
            EXPECT_TRUE(item->isEnabled());
            EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch));
        });
    ASSERT_TRUE(shown);
    Pump();
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_NE(sheets, nullptr);
    ASSERT_EQ(sheets->documents().size(), 1u);
    auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1) << "only two.bmp matches, found below the volume's root";
    EXPECT_EQ(view->Grid().Collection()->GetEntryFileName(0), "two.bmp");
    EXPECT_TRUE(view->SheetDocument()->IsSearchResult());
    // The dialog remembers the accepted entry for the next time.
    EXPECT_EQ(SearchDialogRemembered().text, "?WO.BMP");
    EXPECT_EQ(SearchDialogRemembered().folder, folder);
    EXPECT_TRUE(SearchDialogRemembered().includeSubfolders);
}

// A metafile, which the program opens through its own import filter, is a
// picture of a folder's sheet with its thumbnail, and Find Files finds it:
// the filter describes a file only once it is chosen for it, and the sheet
// and the search choose it as the Open command does.
TEST_F(ContactSheetProgramTest, AMetafileIsAPictureOfItsFoldersSheetAndFindFilesFindsIt)
{
    WriteBmp(files.path() + "/one.bmp", 16, 16, {0, 0, 255});
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {kWmfMapText});
    w.Record(kWmfCreateBrushIndirect, {0, 0xFF, 0, 0});
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfCreatePenIndirect, {5, 0, 0, 0, 0});
    w.Record(kWmfSelectObject, {1});
    w.Record(kWmfMoveTo, {0, 0}).Record(kWmfMoveTo, {30, 60});
    w.Record(kWmfRectangle, {30, 30, 0, 0});
    const std::vector<std::uint8_t> bytes = w.Build();
    {
        std::ofstream out(files.path() + "/plan.wmf", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    HVContactSheetMFCView* sheet = OpenFolderFromMenu(files.path());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->Grid().EntryCount(), 2) << "the picture and the metafile";
    const int e = EntryNamed(*sheet, "plan.wmf");
    ASSERT_GE(e, 0);
    const Rect16 thumb = sheet->Grid().ThumbnailRect(e);
    ASSERT_GT(thumb.right - thumb.left, 0) << "a thumbnail was drawn";
    // The metafile's drawing is twice as wide as it is high.
    EXPECT_NEAR(static_cast<double>(thumb.right - thumb.left) / (thumb.bottom - thumb.top), 2.0, 0.15);
    // Its entry tells the size the metafile opens at and how it is read.
    WmfMetafile metafile;
    WmfLayout layout;
    ASSERT_GE(WmfRead(bytes, &metafile), 0);
    ASSERT_GE(WmfMeasure(metafile, &layout), 0);
    const std::string named = "plan.wmf  " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                              "  " + LoadResString(rid::str::kFormatImported);
    sheet->Grid().SelectOnly(e);
    EXPECT_TRUE(sheet->Grid().SelectionStatusText().ends_with(named)) << sheet->Grid().SelectionStatusText();

    const std::string folder = files.path();
    DriveSetMountTableSource([folder] { return "/dev/test " + folder + " ext4 rw 0 0\n"; });
    const bool shown = dialog_probe::RunAnswering(
        "Find Files",
        [&](PDialog* d) {
            auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
            ASSERT_NE(places, nullptr);
            const int volume = places->findText(QString::fromStdString(folder));
            ASSERT_GE(volume, 0);
            places->setCurrentIndex(volume);
            dialog_probe::Type(d, kSearchTextItem, "*.WMF");
            dialog_probe::Click(d, static_cast<int>(IDOK));
        },
        [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); });
    ASSERT_TRUE(shown);
    Pump();
    HVContactSheetMFCView* found = nullptr;
    for (Document* d : ContactSheetTemplate()->documents())
        if (auto* v = dynamic_cast<HVContactSheetMFCView*>(d->views()[0]); v && v->SheetDocument()->IsSearchResult())
            found = v;
    ASSERT_NE(found, nullptr) << "the search found something";
    ASSERT_EQ(found->Grid().EntryCount(), 1);
    EXPECT_EQ(found->Grid().Collection()->GetEntryFileName(0), "plan.wmf");
    found->Grid().SelectOnly(0);
    EXPECT_TRUE(found->Grid().SelectionStatusText().ends_with(named)) << found->Grid().SelectionStatusText();
}

TEST_F(ContactSheetProgramTest, SeveralDiscsAreOfferedInTheDiscList)
{
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    auto& choose = CatalogEngine().chooseDisc;
    ASSERT_TRUE(static_cast<bool>(choose)) << "the program fills the port";
    const std::vector<std::string> serials = {"PCD000000001", "PCD000000002", "PCD000000003"};
    struct Case {
        const char* name;
        int row;      // -1: Cancel
        int answer;
    };
    const Case cases[] = {{"first kept", 0, 0}, {"third picked", 2, 2}, {"cancelled", -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int answer = -5;
        const bool shown = dialog_probe::RunAnswering(
            "Choose a Photo CD Disc",
            [&](PDialog* d) {
                auto* list = dialog_probe::Control<QListWidget>(d, kDiscListItem);
                ASSERT_NE(list, nullptr);
                ASSERT_EQ(list->count(), 3);
                EXPECT_EQ(list->currentRow(), 0) << "the first disc is selected";
                EXPECT_EQ(list->item(1)->text().toStdString(), serials[1]);
                if (c.row < 0) {
                    dialog_probe::Click(d, static_cast<int>(IDCANCEL));
                    return;
                }
                list->setCurrentRow(c.row);
                dialog_probe::Click(d, static_cast<int>(IDOK));
            },
            [&] { answer = choose(serials); });
        ASSERT_TRUE(shown);
        EXPECT_EQ(answer, c.answer);
    }
}

// A picture saved into the sheet's own folder and dropped on the sheet
// (its file then both in the folder and dropped) is one entry, whatever
// count of the folder follows: the periodic one or the folder's watch.
TEST_F(ContactSheetProgramTest, AFileASearchsSheetShowsDroppedOnItIsShownOnce)
{
    std::filesystem::create_directories(files.path() + "/sheet");
    WriteBmp(files.path() + "/sheet/in.bmp", 16, 16, {0, 0, 255});
    const std::string same = files.path() + "/sheet/same.bmp";
    WriteBmp(same, 24, 12, {255, 0, 0});
    HVContactSheetMFCView* view = OpenSearchSheet(files.path() + "/sheet");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->SheetDocument()->IsSearchResult());
    ASSERT_EQ(view->TakeDroppedFile(same), 1);
    view->ShowDroppedFiles({same});
    auto count = [&] {
        int n = 0;
        for (int e = 0; e < view->Grid().EntryCount(); ++e)
            n += view->Grid().Collection()->GetEntryFileName(e) == "same.bmp";
        return n;
    };
    EXPECT_EQ(count(), 1);
    SheetRescan(*view);
    EXPECT_EQ(count(), 1) << "after the periodic look";
    view->Grid().FolderChanged();
    (void)view->Grid().IdleTurn();
    EXPECT_EQ(count(), 1) << "after the folder's watch";
    EXPECT_EQ(view->Grid().EntryCount(), 2);
}

// An image window's file dropped on a search's sheet joins it, selected,
// once; the sheet keeps it while the file is there.
TEST_F(ContactSheetProgramTest, AnImageDroppedOnTheSheetJoinsIt)
{
    std::filesystem::create_directories(files.path() + "/sheet");
    std::filesystem::create_directories(files.path() + "/elsewhere");
    WriteBmp(files.path() + "/sheet/in.bmp", 16, 16, {0, 0, 255});
    const std::string dropped = files.path() + "/elsewhere/dropped.bmp";
    WriteBmp(dropped, 24, 12, {255, 0, 0});
    HVContactSheetMFCView* view = OpenSearchSheet(files.path() + "/sheet");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    ASSERT_NE(OpenNamedFile(dropped), nullptr);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    VistrlImageMFCView* image = ViewOf(Documents()[0]);
    ASSERT_NE(image, nullptr);

    // What the services find under the sheet's window and hand to its view.
    auto& viewOf = AppSubsystems().contactSheetViewOf;
    ASSERT_TRUE(static_cast<bool>(viewOf));
    EXPECT_EQ(viewOf(image->hwnd()), nullptr) << "an image window takes no drop";
    ContactSheetDropTarget* target = viewOf(view->hwnd());
    ASSERT_EQ(target, static_cast<ContactSheetDropTarget*>(view));
    DropRecord record;
    record.kind = kDropKindContactSheet;
    record.target = target;
    record.image = image->Context()->image;
    EXPECT_EQ(App()->Drop(&record), 1);
    DrawAll(*view);
    ASSERT_EQ(view->Grid().EntryCount(), 2);
    const int e = EntryNamed(*view, "dropped.bmp");
    ASSERT_GE(e, 0);
    EXPECT_EQ(view->Grid().Collection()->GetEntryPath(e), dropped);
    EXPECT_EQ(view->Grid().Selection(), (std::vector<std::int16_t>{static_cast<std::int16_t>(e)}));
    // The same image again is not shown twice.
    EXPECT_EQ(App()->Drop(&record), 1);
    EXPECT_EQ(view->Grid().EntryCount(), 2);
    SheetRescan(*view);
    EXPECT_GE(EntryNamed(*view, "dropped.bmp"), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(dropped)) << "the file stays where it was";
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/sheet/dropped.bmp"));
}

TEST_F(ContactSheetProgramTest, AnImageDraggedFromItsFramesStripJoinsTheSheet)
{
    const auto [dragged, sheet, image] = OpenSheetAndImage();
    ASSERT_NE(image, nullptr);
    ChildFrame* imageFrame = image->frame();
    ChildFrame* sheetFrame = sheet->frame();
    MainFrame* main = imageFrame->mainFrame();
    ASSERT_NE(main, nullptr);
    // The two windows side by side.
    const Rect16 mdi = main->MdiClientRect();
    const std::int16_t middle = static_cast<std::int16_t>((mdi.left + mdi.right) / 2);
    ASSERT_TRUE(imageFrame->MoveFrame(Rect16{0, 0, static_cast<std::int16_t>(middle - 10), 260}));
    ASSERT_TRUE(sheetFrame->MoveFrame(Rect16{middle, 0, mdi.right, 260}));
    Pump();

    const Hwnd client = imageFrame->clientHwnd();
    const Rect16 strip = ImageFrameStripRect(imageFrame);
    ASSERT_GT(strip.bottom - strip.top, 0) << "image frames show the strip";
    const Point16 onStrip{static_cast<std::int16_t>((strip.left + strip.right) / 2),
                          static_cast<std::int16_t>((strip.top + strip.bottom) / 2)};
    // The strip's raised face.
    EXPECT_EQ(Shown(client, strip.left + 1, strip.bottom - 3), (Rgb8{255, 255, 255}));
    EXPECT_EQ(Shown(client, strip.right - 1, onStrip.y), (Rgb8{128, 128, 128}));
    const Point16 overSheet = ScreenToClient(client, ClientToScreen(sheet->hwnd(), Point16{20, 20}));
    ASSERT_EQ(WindowFromPoint(ClientToScreen(sheet->hwnd(), Point16{20, 20})), sheet->hwnd())
        << "the sheet's view lies under the point";

    Mouse(client, MsgKind::LButtonDown, onStrip, MK_LBUTTON);
    EXPECT_EQ(GetCapture(), client) << "the strip holds the mouse while dragging";
    Mouse(client, MsgKind::MouseMove, overSheet, MK_LBUTTON);
    Mouse(client, MsgKind::LButtonUp, overSheet, 0);
    EXPECT_NE(GetCapture(), client);
    DrawAll(*sheet);
    ASSERT_EQ(sheet->Grid().EntryCount(), 2);
    EXPECT_GE(EntryNamed(*sheet, "dragged.bmp"), 0);

    // Released over the image's own window: nothing is dropped.
    const Point16 below{onStrip.x, static_cast<std::int16_t>(strip.bottom + 20)};
    Mouse(client, MsgKind::LButtonDown, onStrip, MK_LBUTTON);
    Mouse(client, MsgKind::MouseMove, below, MK_LBUTTON);
    Mouse(client, MsgKind::LButtonUp, below, 0);
    EXPECT_EQ(sheet->Grid().EntryCount(), 2);
}

// An image dragged by its frame's strip off every window of the program
// and back onto a contact sheet joins the sheet, as if it had never left;
// a drag that no window of the program took adds nothing.
TEST_F(ContactSheetProgramTest, AnImageDraggedOutOfTheProgramAndBackOntoASheetJoinsIt)
{
    const auto [dragged, sheet, image] = OpenSheetAndImage();
    ASSERT_NE(image, nullptr);
    const Hwnd client = image->frame()->clientHwnd();
    const Rect16 strip = ImageFrameStripRect(image->frame());
    const Point16 onStrip{static_cast<std::int16_t>((strip.left + strip.right) / 2),
                          static_cast<std::int16_t>((strip.top + strip.bottom) / 2)};
    QWidget* sheetWidget = PWindow::FromHwnd(sheet->hwnd());
    ASSERT_NE(sheetWidget, nullptr);
    bool dropOnSheet = false, held = false;
    SetDragLoopForTests([&](QDrag& drag) {
        held = App()->HasDragRecord();
        if (!dropOnSheet)
            return false;
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sheetWidget, &enter);
        QDropEvent drop(QPoint(20, 20), Qt::CopyAction, drag.mimeData(), Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(sheetWidget, &drop);
        return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    });
    const Point16 offScreen = ScreenToClient(client, Point16{-300, -300});
    for (bool onSheet : {false, true}) {
        SCOPED_TRACE(onSheet ? "dropped on the sheet" : "taken by nobody");
        dropOnSheet = onSheet;
        held = false;
        Mouse(client, MsgKind::LButtonDown, onStrip, MK_LBUTTON);
        Mouse(client, MsgKind::MouseMove, offScreen, MK_LBUTTON);
        Mouse(client, MsgKind::LButtonUp, offScreen, 0);
        EXPECT_TRUE(held) << "the application holds the record while the drag runs";
        EXPECT_FALSE(App()->HasDragRecord());
        DrawAll(*sheet);
        EXPECT_EQ(sheet->Grid().EntryCount(), onSheet ? 2 : 1);
    }
    const int e = EntryNamed(*sheet, "dragged.bmp");
    ASSERT_GE(e, 0);
    EXPECT_EQ(sheet->Grid().Collection()->GetEntryPath(e), dragged);
    EXPECT_EQ(sheet->Grid().Selection(), (std::vector<std::int16_t>{static_cast<std::int16_t>(e)}));
    EXPECT_TRUE(messages.shown.empty()) << "a saved image is dropped without a question";
}

TEST_F(ContactSheetProgramTest, AnImageNeverSavedIsOnlyDroppedOnceSaved)
{
    WriteBmp(files.path() + "/in.bmp", 16, 16, {0, 0, 255});
    HVContactSheetMFCView* sheet = OpenSearchSheet(files.path());
    ASSERT_NE(sheet, nullptr);
    // A new untitled image, as the New dialog hands one over.
    ImageRecord* record = CreateImageRecord();
    ASSERT_NE(record, nullptr);
    record->imageType = 1;
    record->bitsPerPixel = 8;
    record->width = record->height = 32;
    record->currentPlane = kPlaneImage;
    ImageBuffer& b = record->buffers[0];
    b.depth = 8;
    b.imageType = 1;
    b.width = b.height = 32;
    b.bytesPerRow = 32;
    ASSERT_GT(ImgBufAlloc(&b, false, record->imageId), 0);
    AppSubsystems().setNewDocumentSource(record);
    ASSERT_NE(ImageTemplate()->OpenDocumentFile("", true), nullptr) << "a new untitled image";
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    VistrlImageMFCView* image = ViewOf(Documents()[0]);
    ASSERT_NE(image, nullptr);
    ChildFrame* imageFrame = image->frame();
    MainFrame* main = imageFrame->mainFrame();
    const Rect16 mdi = main->MdiClientRect();
    const std::int16_t middle = static_cast<std::int16_t>((mdi.left + mdi.right) / 2);
    ASSERT_TRUE(imageFrame->MoveFrame(Rect16{0, 0, static_cast<std::int16_t>(middle - 10), 260}));
    ASSERT_TRUE(sheet->frame()->MoveFrame(Rect16{middle, 0, mdi.right, 260}));
    Pump();
    const Hwnd client = imageFrame->clientHwnd();
    const Rect16 strip = ImageFrameStripRect(imageFrame);
    const Point16 onStrip{static_cast<std::int16_t>((strip.left + strip.right) / 2),
                          static_cast<std::int16_t>((strip.top + strip.bottom) / 2)};
    const Point16 overSheet = ScreenToClient(client, ClientToScreen(sheet->hwnd(), Point16{20, 20}));
    const std::size_t before = messages.shown.size();
    messages.queueAnswer(kAnswerNo);
    Mouse(client, MsgKind::LButtonDown, onStrip, MK_LBUTTON);
    Mouse(client, MsgKind::MouseMove, overSheet, MK_LBUTTON);
    Mouse(client, MsgKind::LButtonUp, overSheet, 0);
    ASSERT_EQ(messages.shown.size(), before + 1);
    EXPECT_EQ(messages.shown.back().text, LoadResString(kMsgSaveBeforeDrag));
    EXPECT_EQ(sheet->Grid().EntryCount(), 1) << "No: nothing is dropped";
}

// A picture with a name, changed since it was saved, is asked about before
// its file joins the sheet: Cancel drops nothing, No adds the file as it is
// on disk, Yes saves the change first.
TEST_F(ContactSheetProgramTest, AChangedPictureIsAskedAboutBeforeItsFileJoinsTheSheet)
{
    const auto [dragged, sheet, image] = OpenSheetAndImage();
    ASSERT_NE(image, nullptr);
    ChildFrame* imageFrame = image->frame();
    MainFrame* main = imageFrame->mainFrame();
    const Rect16 mdi = main->MdiClientRect();
    const std::int16_t middle = static_cast<std::int16_t>((mdi.left + mdi.right) / 2);
    ASSERT_TRUE(imageFrame->MoveFrame(Rect16{0, 0, static_cast<std::int16_t>(middle - 10), 260}));
    ASSERT_TRUE(sheet->frame()->MoveFrame(Rect16{middle, 0, mdi.right, 260}));
    Pump();
    main->MdiActivate(imageFrame);
    Pump();
    ASSERT_TRUE(App()->router().Dispatch(32849));  // Image > Adjust > Negative
    Pump();
    auto* document = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(document->ImageModified());
    auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string saved = bytesOf(dragged);
    const Hwnd client = imageFrame->clientHwnd();
    const Rect16 strip = ImageFrameStripRect(imageFrame);
    const Point16 onStrip{static_cast<std::int16_t>((strip.left + strip.right) / 2),
                          static_cast<std::int16_t>((strip.top + strip.bottom) / 2)};
    const Point16 overSheet = ScreenToClient(client, ClientToScreen(sheet->hwnd(), Point16{20, 20}));
    auto drag = [&] {
        Mouse(client, MsgKind::LButtonDown, onStrip, MK_LBUTTON);
        Mouse(client, MsgKind::MouseMove, overSheet, MK_LBUTTON);
        Mouse(client, MsgKind::LButtonUp, overSheet, 0);
        Pump();
    };
    struct Step {
        const char* name;
        MessageAnswer answer;
        int entries;       // on the sheet afterwards
        bool fileChanged;  // the file on disk holds the change
    };
    const Step steps[] = {
        {"Cancel", kAnswerCancel, 1, false},
        {"No", kAnswerNo, 2, false},
        {"Yes", kAnswerYes, 2, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        messages.shown.clear();
        messages.queueAnswer(step.answer);
        drag();
        ASSERT_EQ(messages.shown.size(), 1u) << "the question comes once";
        EXPECT_NE(messages.shown[0].text.find("dragged.bmp"), std::string::npos) << messages.shown[0].text;
        EXPECT_EQ(sheet->Grid().EntryCount(), step.entries);
        EXPECT_EQ(bytesOf(dragged) != saved, step.fileChanged);
        EXPECT_EQ(document->ImageModified(), !step.fileChanged);
    }
    EXPECT_GE(EntryNamed(*sheet, "dragged.bmp"), 0);
    // Saved, it goes on without a question.
    messages.shown.clear();
    drag();
    EXPECT_TRUE(messages.shown.empty());
}

// A new sheet opened while image windows fill the main window but for a
// strip at the bottom is placed where it shows whole: a row of cells at
// least, inside the main window, not its title alone.
TEST_F(ContactSheetProgramTest, ANewSheetBesideImageWindowsShowsItsCells)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteBmp(files.path() + "/" + name, 60, 40, {0, 0, 255});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_TRUE(MoveWindow(App()->mainFrame()->hwnd(), Rect16{0, 0, 1000, 760}));
    Pump();
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        ASSERT_NE(OpenNamedFile(files.path() + "/" + name), nullptr);
    Pump();
    ASSERT_EQ(Documents().size(), 3u);
    const Rect16 mdi = App()->mainFrame()->frame()->MdiClientRect();
    // Three windows side by side over all but the last 40 pixels.
    const int third = (mdi.right - mdi.left) / 3;
    for (int i = 0; i < 3; ++i) {
        ChildFrame* frame = ViewOf(Documents()[static_cast<std::size_t>(i)])->frame();
        ASSERT_TRUE(frame->MoveFrame(Rect16{static_cast<std::int16_t>(mdi.left + i * third), mdi.top,
                                            static_cast<std::int16_t>(mdi.left + (i + 1) * third),
                                            static_cast<std::int16_t>(mdi.bottom - 40)}));
    }
    Pump();
    HVContactSheetMFCView* sheet = OpenAnotherFolder(files.path());
    ASSERT_NE(sheet, nullptr);
    Pump();
    const Rect16 at = sheet->frame()->FrameRect();
    EXPECT_GE(at.top, mdi.top);
    EXPECT_GE(at.left, mdi.left);
    EXPECT_LE(at.bottom, mdi.bottom) << "the frame ends inside the main window";
    EXPECT_LE(at.right, mdi.right);
    const Rect16 client = GetClientRect(sheet->hwnd());
    EXPECT_GE(client.bottom - client.top, sheet->Grid().CellHeight() + sheet->Grid().RowGap())
        << "a row of cells shows, not the title alone";
    EXPECT_EQ(sheet->Grid().VisibleRows(), sheet->Grid().TotalRows());
}

// Thumbnails dragged from one sheet and released over another join that
// sheet, selected there; their files stay where they were (nothing is
// copied or moved), the sheet they came from keeps them, and a second drop
// shows none of them twice.
TEST_F(ContactSheetProgramTest, ThumbnailsDroppedOnASearchsSheetJoinItAndTheirFilesStayWhereTheyWere)
{
    const auto [from, to, left, right] = OpenTwoSheets({"a.bmp", "b.bmp", "c.bmp"});
    ASSERT_NE(right, nullptr);
    const Hwnd source = left->hwnd();
    const int a = EntryNamed(*left, "a.bmp"), b = EntryNamed(*left, "b.bmp"), c = EntryNamed(*left, "c.bmp");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    const Point16 overRight = Across(source, right->hwnd(), Point16{30, 30});
    ASSERT_EQ(WindowFromPoint(ClientToScreen(source, overRight)), right->hwnd()) << "the other sheet lies there";

    Click(*left, CentreOf(CellOf(*left, a)));
    Click(*left, CentreOf(CellOf(*left, b)), MK_SHIFT);
    ASSERT_EQ(SelectedNames(*left), (std::vector<std::string>{"a.bmp", "b.bmp"}));

    Mouse(source, MsgKind::LButtonDown, CentreOf(CellOf(*left, a)), MK_LBUTTON);
    EXPECT_EQ(GetCapture(), source) << "the sheet holds the mouse while dragging";
    EXPECT_EQ(SelectedNames(*left), (std::vector<std::string>{"a.bmp", "b.bmp"})) << "a press keeps the selection";
    // Over its own cells the drag has nowhere to go.
    Mouse(source, MsgKind::MouseMove, CentreOf(CellOf(*left, c)), MK_LBUTTON);
    EXPECT_FALSE(left->Grid().DropActive());
    Mouse(source, MsgKind::MouseMove, overRight, MK_LBUTTON);
    EXPECT_TRUE(left->Grid().DropActive());
    EXPECT_EQ(StatusShown(), LoadResString(kStringDropTarget));
    const DropRecord& record = left->Grid().DragRecord();
    EXPECT_EQ(record.kind, kDropKindContactSheet);
    EXPECT_EQ(record.target, static_cast<ContactSheetDropTarget*>(right));
    EXPECT_EQ(record.clientX, 30);
    EXPECT_EQ(record.clientY, 30);
    Mouse(source, MsgKind::LButtonUp, overRight, 0);
    EXPECT_NE(GetCapture(), source);
    EXPECT_FALSE(left->Grid().DropActive());
    EXPECT_NE(StatusShown(), LoadResString(kStringDropTarget)) << "the drag's prompt goes with it";
    // The new cells are drawn at the next few idle turns, not once the
    // folder's next count is due.
    QCoreApplication::processEvents();
    while (DispatchPaints() > 0) {
    }
    int turns = 0;
    while (turns < 50 && AppSubsystems().framesIdle(0))
        ++turns;
    EXPECT_LT(turns, 50);
    EXPECT_FALSE(right->Grid().AnyPending());
    const int dropped = EntryNamed(*right, "a.bmp");
    ASSERT_GE(dropped, 0);
    const Rect16 cell = CellOf(*right, dropped);
    const Rect16 thumbnail = right->Grid().ThumbnailRect(dropped);
    ASSERT_LT(thumbnail.left, thumbnail.right) << "drawn";
    EXPECT_EQ(Shown(right->hwnd(), cell.left + (thumbnail.left + thumbnail.right) / 2,
                    cell.top + (thumbnail.top + thumbnail.bottom) / 2),
              (Rgb8{255, 0, 0}));
    DrawAll(*right);

    ASSERT_EQ(right->Grid().EntryCount(), 3);
    EXPECT_EQ(SelectedNames(*right), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_EQ(right->Grid().Collection()->GetEntryPath(EntryNamed(*right, "a.bmp")), from + "/a.bmp");
    EXPECT_EQ(right->Grid().Collection()->GetEntryPath(EntryNamed(*right, "b.bmp")), from + "/b.bmp");
    // Every file is where it was, whole; none was copied.
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(from + "/" + name)) << name;
    EXPECT_EQ(std::filesystem::file_size(from + "/a.bmp"), 54u + 60u * 10u) << "20 x 10, as written";
    EXPECT_FALSE(std::filesystem::exists(to + "/a.bmp"));
    EXPECT_FALSE(std::filesystem::exists(to + "/b.bmp"));
    EXPECT_EQ(left->Grid().EntryCount(), 3) << "the sheet they came from keeps them";
    // The other sheet's recount keeps them while the files are there.
    SheetRescan(*right);
    EXPECT_EQ(right->Grid().EntryCount(), 3);

    // Dropped again: nothing is shown twice.
    Mouse(source, MsgKind::LButtonDown, CentreOf(CellOf(*left, b)), MK_LBUTTON);
    Mouse(source, MsgKind::MouseMove, overRight, MK_LBUTTON);
    Mouse(source, MsgKind::LButtonUp, overRight, 0);
    EXPECT_EQ(right->Grid().EntryCount(), 3);
}

// The hand-over runs in selection order and stops at Cancel, and at a
// file that is gone by then: what was handed over stays, nothing after it
// goes, and no file anywhere is touched.
TEST_F(ContactSheetProgramTest, TheHandOverStopsAtCancelAndAtAFileThatIsGone)
{
    const auto [from, to, left, right] = OpenTwoSheets({"a.bmp", "b.bmp", "c.bmp", "d.bmp"});
    ASSERT_NE(right, nullptr);
    const Hwnd source = left->hwnd();
    const Point16 overRight = Across(source, right->hwnd(), Point16{30, 30});
    std::vector<Point16> at;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp"})
        at.push_back(CentreOf(CellOf(*left, EntryNamed(*left, name))));
    Click(*left, at[0]);
    for (std::size_t i = 1; i < at.size(); ++i)
        Click(*left, at[i], MK_SHIFT);
    ASSERT_EQ(left->Grid().Selection().size(), 4u);
    auto dragToRight = [&] {
        Mouse(source, MsgKind::LButtonDown, at[0], MK_LBUTTON);
        Mouse(source, MsgKind::MouseMove, overRight, MK_LBUTTON);
        EXPECT_TRUE(left->Grid().DropActive());
        Mouse(source, MsgKind::LButtonUp, overRight, 0);
        DrawAll(*right);
    };
    auto names = [&] {
        std::vector<std::string> all;
        for (int e = 0; e < right->Grid().EntryCount(); ++e)
            all.push_back(right->Grid().Collection()->GetEntryFileName(e));
        std::sort(all.begin(), all.end());
        return all;
    };

    {
        // Cancel at the first test: the first entry is over, no other.
        FakeProgressSink progress;
        progress.cancelAfterTests(0);
        dragToRight();
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"a.bmp", "x.bmp"}));

    // c's file is gone before the drop: a (shown already) and b go, the run
    // ends at c, and d stays behind.
    std::filesystem::remove(from + "/c.bmp");
    dragToRight();
    EXPECT_EQ(names(), (std::vector<std::string>{"a.bmp", "b.bmp", "x.bmp"}));
    EXPECT_EQ(SelectedNames(*right), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    for (const char* name : {"a.bmp", "b.bmp", "d.bmp"})
        EXPECT_TRUE(std::filesystem::is_regular_file(from + "/" + name)) << name;
    EXPECT_TRUE(std::filesystem::is_regular_file(to + "/x.bmp"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(to), std::filesystem::directory_iterator{}), 1);
}

// A project file's thumbnail never leaves the program: dragged off its
// windows it stays the program's own drag, and released over another sheet
// it joins that sheet like an image file.
TEST_F(ContactSheetProgramTest, AProjectsThumbnailStaysInTheProgramAndJoinsAnotherSheet)
{
    const auto [from, to, left, right] = OpenTwoSheets({"a.bmp"});
    ASSERT_NE(right, nullptr);
    ASSERT_NE(OpenNamedFile(from + "/a.bmp"), nullptr);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* document = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(document, nullptr);
    CJournalFile project;
    project.SetPathText((from + "/a.jnl").c_str());
    ASSERT_EQ(document->SaveJournal(&project), 1);
    // Its window would lie over the sheets.
    document->OnCloseDocument();
    Pump();
    ASSERT_TRUE(Documents().empty());
    SheetRescan(*left);
    DrawAll(*left);
    const int p = EntryNamed(*left, "a.jnl");
    ASSERT_GE(p, 0);
    ASSERT_EQ(left->Grid().Collection()->GetEntryKind(p), kImageFileKindProject);
    int systemDrags = 0;
    SetDragLoopForTests([&systemDrags](QDrag&) {
        ++systemDrags;
        return false;
    });
    const Hwnd source = left->hwnd();
    const Point16 onProject = CentreOf(CellOf(*left, p));
    const Point16 offScreen = ScreenToClient(source, Point16{-300, -300});
    const Point16 overRight = Across(source, right->hwnd(), Point16{30, 30});
    Mouse(source, MsgKind::LButtonDown, onProject, MK_LBUTTON);
    ASSERT_EQ(left->Grid().Selection(), (std::vector<std::int16_t>{static_cast<std::int16_t>(p)}));
    Mouse(source, MsgKind::MouseMove, offScreen, MK_LBUTTON);
    EXPECT_EQ(systemDrags, 0);
    EXPECT_EQ(GetCapture(), source) << "still the program's own drag";
    EXPECT_FALSE(left->Grid().DropActive());
    Mouse(source, MsgKind::MouseMove, overRight, MK_LBUTTON);
    EXPECT_TRUE(left->Grid().DropActive());
    Mouse(source, MsgKind::LButtonUp, overRight, 0);
    DrawAll(*right);
    EXPECT_EQ(SelectedNames(*right), (std::vector<std::string>{"a.jnl"}));
    EXPECT_EQ(right->Grid().Collection()->GetEntryPath(EntryNamed(*right, "a.jnl")), from + "/a.jnl");
    EXPECT_EQ(systemDrags, 0);
}

// Released anywhere but over another sheet, a drag of thumbnails drops
// nothing: over its own sheet, over an image window, over the empty main
// window, or after a right-button press (which only selects).
TEST_F(ContactSheetProgramTest, ThumbnailsReleasedAnywhereButAnotherSheetDropNothing)
{
    const auto [from, to, left, right] = OpenTwoSheets({"a.bmp", "b.bmp"});
    ASSERT_NE(right, nullptr);
    const std::string picture = files.path() + "/picture.bmp";
    WriteBmp(picture, 24, 24, {1, 2, 3});
    ASSERT_NE(OpenNamedFile(picture), nullptr);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    VistrlImageMFCView* image = ViewOf(Documents()[0]);
    ASSERT_NE(image, nullptr);
    // The other sheet and the image window below the first sheet, with
    // empty space to their right.
    OneAboveTheOther(*left, *right, 200);
    const Rect16 mdi = left->frame()->mainFrame()->MdiClientRect();
    const Rect16 below = right->frame()->FrameRect();
    ASSERT_TRUE(image->frame()->MoveFrame(Rect16{210, below.top, 380, mdi.bottom}));
    Pump();
    DrawAll(*left);
    const Hwnd source = left->hwnd();
    const Rect16 imageClient = GetClientRect(image->hwnd());
    const Point16 overImage = Across(source, image->hwnd(), CentreOf(imageClient));
    const Hwnd underImage = WindowFromPoint(ClientToScreen(source, overImage));
    ASSERT_NE(underImage, kNoWindow);
    ASSERT_EQ(ContactSheetViewOfWindow(underImage), nullptr);
    const Point16 emptyScreen = ClientToScreen(source, Across(source, right->hwnd(), Point16{0, 0}));
    const Point16 empty{static_cast<std::int16_t>(emptyScreen.x + 500), static_cast<std::int16_t>(emptyScreen.y + 40)};
    const Hwnd underEmpty = WindowFromPoint(empty);
    ASSERT_NE(underEmpty, kNoWindow) << "inside the main window";
    ASSERT_EQ(ContactSheetViewOfWindow(underEmpty), nullptr);
    ASSERT_NE(underEmpty, underImage);
    const int a = EntryNamed(*left, "a.bmp"), b = EntryNamed(*left, "b.bmp");
    const Point16 onA = CentreOf(CellOf(*left, a));
    // Two selected, so that nothing goes on as the system's drag.
    Click(*left, onA);
    Click(*left, CentreOf(CellOf(*left, b)), MK_SHIFT);
    ASSERT_EQ(left->Grid().Selection().size(), 2u);

    struct Case {
        const char* what;
        MsgKind press;
        Point16 at;
    };
    const Case cases[] = {
        {"over its own sheet", MsgKind::LButtonDown, Point16{static_cast<std::int16_t>(onA.x + 3), onA.y}},
        {"over an image window", MsgKind::LButtonDown, overImage},
        {"over the empty main window", MsgKind::LButtonDown, ScreenToClient(source, empty)},
        {"after a right-button press", MsgKind::RButtonDown, Across(source, right->hwnd(), Point16{30, 30})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mouse(source, c.press, onA, c.press == MsgKind::LButtonDown ? MK_LBUTTON : MK_RBUTTON);
        Mouse(source, MsgKind::MouseMove, c.at, c.press == MsgKind::LButtonDown ? MK_LBUTTON : MK_RBUTTON);
        EXPECT_FALSE(left->Grid().DropActive());
        EXPECT_NE(StatusShown(), LoadResString(kStringDropTarget));
        // The right button's release shows the context menu: closed as soon
        // as it is up.
        QTimer::singleShot(0, PWindow::FromHwnd(source), [] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        });
        Mouse(source, c.press == MsgKind::LButtonDown ? MsgKind::LButtonUp : MsgKind::RButtonUp, c.at, 0);
        Pump();
        EXPECT_EQ(right->Grid().EntryCount(), 1);
        EXPECT_EQ(left->Grid().EntryCount(), 2);
        EXPECT_EQ(Documents().size(), 1u) << "nothing opens";
    }
}

// One image file dragged off every window of the program goes on as the
// system's drag carrying the file; the application holds the drag's record
// while it runs, so that a sheet of the program it comes back to takes it
// (the sheet it came from and a drag from elsewhere are refused), and the
// main window opens it; after any drag the record is let go.
TEST_F(ContactSheetProgramTest, AThumbnailDraggedOutOfTheProgramCarriesItsFileAndComesBackToAnotherSheet)
{
    const auto [from, to, left, right] = OpenTwoSheets({"a.bmp", "b.bmp"});
    ASSERT_NE(right, nullptr);
    const Hwnd source = left->hwnd();
    QWidget* leftWidget = PWindow::FromHwnd(left->hwnd());
    QWidget* rightWidget = PWindow::FromHwnd(right->hwnd());
    ASSERT_NE(leftWidget, nullptr);
    ASSERT_NE(rightWidget, nullptr);
    const Point16 offScreen{-300, -300};
    ASSERT_EQ(WindowFromPoint(offScreen), kNoWindow);
    const int a = EntryNamed(*left, "a.bmp");
    const Point16 onA = CentreOf(CellOf(*left, a));

    // What a window answers to a drag entering it, and to the drop: the
    // action, with IgnoreAction both for a refusal and for no taker at all;
    // `stopped` tells a refusal (the event goes no further) from the rest.
    struct Answer {
        bool stopped;
        Qt::DropAction action;
    };
    auto enter = [](QWidget* w, QMimeData* data) {
        QDragEnterEvent event(QPoint(12, 14), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
        return Answer{event.isAccepted(), event.isAccepted() ? event.dropAction() : Qt::IgnoreAction};
    };
    // The drop comes where the drag last entered, as in a real drag.
    auto drop = [&enter](QWidget* w, QMimeData* data, QPoint at) {
        (void)enter(w, data);
        QDropEvent event(at, Qt::CopyAction, data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
        return Answer{event.isAccepted(), event.isAccepted() ? event.dropAction() : Qt::IgnoreAction};
    };
    // The user's part in the system's drag, by what the test asks for.
    enum class Target { kNone, kOwnSheet, kOtherSheet, kMainWindow };
    Target target = Target::kNone;
    QList<QUrl> carried;
    bool heldDuringDrag = false;
    Answer own{}, other{};
    SetDragLoopForTests([&](QDrag& drag) {
        carried = drag.mimeData()->urls();
        heldDuringDrag = App()->HasDragRecord();
        own = enter(leftWidget, drag.mimeData());
        other = enter(rightWidget, drag.mimeData());
        switch (target) {
        case Target::kOwnSheet: return drop(leftWidget, drag.mimeData(), QPoint(40, 25)).action == Qt::CopyAction;
        case Target::kOtherSheet: return drop(rightWidget, drag.mimeData(), QPoint(40, 25)).action == Qt::CopyAction;
        case Target::kMainWindow:
            return drop(App()->mainFrame()->frame()->window(), drag.mimeData(), QPoint(5, 5)).action == Qt::CopyAction;
        case Target::kNone: break;
        }
        return false;
    });
    auto dragOut = [&] {
        Mouse(source, MsgKind::LButtonDown, onA, MK_LBUTTON);
        Mouse(source, MsgKind::MouseMove, ScreenToClient(source, offScreen), MK_LBUTTON);
        EXPECT_NE(GetCapture(), source) << "the system's drag holds the mouse";
        // The release that follows belongs to the system's drag.
        Mouse(source, MsgKind::LButtonUp, ScreenToClient(source, offScreen), 0);
        EXPECT_FALSE(App()->HasDragRecord()) << "let go after the drag";
        EXPECT_FALSE(left->Grid().DropActive());
    };

    // Taken by nobody: nothing changes.
    dragOut();
    ASSERT_EQ(carried.size(), 1);
    EXPECT_EQ(carried[0].toLocalFile().toStdString(), from + "/a.bmp");
    EXPECT_TRUE(heldDuringDrag);
    EXPECT_TRUE(own.stopped) << "the sheet it came from refuses it, for the windows behind as well";
    EXPECT_EQ(own.action, Qt::IgnoreAction);
    EXPECT_EQ(other.action, Qt::CopyAction) << "another sheet takes it";
    EXPECT_EQ(right->Grid().EntryCount(), 1);

    // Dropped back on its own sheet: nothing happens.
    target = Target::kOwnSheet;
    dragOut();
    Pump();
    EXPECT_EQ(left->Grid().EntryCount(), 2);
    EXPECT_EQ(right->Grid().EntryCount(), 1);
    EXPECT_TRUE(Documents().empty());

    // Dropped on the other sheet: the file joins it there, selected, and
    // stays where it was.
    target = Target::kOtherSheet;
    dragOut();
    DrawAll(*right);
    ASSERT_EQ(right->Grid().EntryCount(), 2);
    EXPECT_EQ(SelectedNames(*right), (std::vector<std::string>{"a.bmp"}));
    EXPECT_TRUE(std::filesystem::is_regular_file(from + "/a.bmp"));
    EXPECT_FALSE(std::filesystem::exists(to + "/a.bmp"));
    EXPECT_EQ(left->Grid().EntryCount(), 2);

    // Dropped on the main window: it opens the file.
    target = Target::kMainWindow;
    dragOut();
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    EXPECT_EQ(Documents()[0]->pathName(), from + "/a.bmp");

    // A drag from another program finds no record: the sheet leaves it to
    // the main window, which opens the file as it opens any dropped there.
    QMimeData foreign;
    foreign.setUrls({QUrl::fromLocalFile(QString::fromStdString(from + "/b.bmp"))});
    EXPECT_EQ(drop(rightWidget, &foreign, QPoint(3, 3)).action, Qt::CopyAction);
    Pump();
    EXPECT_EQ(right->Grid().EntryCount(), 2);
    ASSERT_EQ(Documents().size(), 2u);
    EXPECT_EQ(Documents()[1]->pathName(), from + "/b.bmp");

    // Two selected never leave as the system's drag.
    Click(*left, onA);
    Click(*left, CentreOf(CellOf(*left, EntryNamed(*left, "b.bmp"))), MK_SHIFT);
    carried.clear();
    Mouse(source, MsgKind::LButtonDown, onA, MK_LBUTTON);
    Mouse(source, MsgKind::MouseMove, ScreenToClient(source, offScreen), MK_LBUTTON);
    Mouse(source, MsgKind::LButtonUp, ScreenToClient(source, offScreen), 0);
    EXPECT_TRUE(carried.empty());
}

TEST_F(ContactSheetProgramTest, TheScrollBarAndTheKeysMoveTheRowsShown)
{
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/s%02d.bmp", i);
        WriteBmp(files.path() + name, 8, 8, {0, 0, 255});
    }
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    CThumbnailGrid& grid = view->Grid();
    ASSERT_EQ(grid.EntryCount(), 40);
    ASSERT_GT(grid.TotalRows(), grid.VisibleRows() + 1) << "the case needs rows out of sight";
    EXPECT_EQ(grid.TotalRows(), (40 + grid.Columns() - 1) / grid.Columns());
    const int last = grid.TotalRows() - grid.VisibleRows();
    auto scroll = [&](std::uint16_t code, int position = 0) {
        Msg m = MakeMsg(MsgKind::VScroll, 0, code);
        m.value = position;
        SendMsg(view->hwnd(), m);
    };
    auto key = [&](std::uint32_t vk) { SendMsg(view->hwnd(), MakeMsg(MsgKind::KeyDown, vk)); };
    struct Step {
        const char* name;
        std::function<void()> act;
        int firstRow;
    };
    const Step steps[] = {
        {"line down", [&] { scroll(SB_LINEDOWN); }, 1},
        {"line up", [&] { scroll(SB_LINEUP); }, 0},
        {"line up at the top", [&] { scroll(SB_LINEUP); }, 0},
        {"bottom", [&] { scroll(SB_BOTTOM); }, last},
        {"line down at the bottom", [&] { scroll(SB_LINEDOWN); }, last},
        {"top", [&] { scroll(SB_TOP); }, 0},
        {"thumb", [&] { scroll(SB_THUMBPOSITION, 1); }, 1},
        {"Home", [&] { key(VK_HOME); }, 0},
        {"Page Down", [&] { key(VK_NEXT); }, std::min(last, grid.VisibleRows())},
        {"End", [&] { key(VK_END); }, last},
        {"Page Up", [&] { key(VK_PRIOR); }, std::max(0, last - grid.VisibleRows())},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(grid.FirstRow(), s.firstRow);
        const ScrollInfo bar = GetScrollInfo(view->hwnd(), SB_VERT);
        EXPECT_EQ(bar.max, grid.TotalRows() - 1);
        EXPECT_EQ(bar.page, grid.VisibleRows()) << "the thumb stands for the rows in sight";
        EXPECT_EQ(bar.max - bar.page + 1, last) << "the thumb's last place shows the last row";
        EXPECT_EQ(bar.line, 1) << "an arrow moves one row";
        EXPECT_EQ(bar.pos, s.firstRow);
    }
    // Drawn after a scroll, the cells show the entries of the rows in sight.
    scroll(SB_TOP);
    scroll(SB_LINEDOWN);
    DrawAll(*view);
    Rect16 cell{};
    ASSERT_TRUE(grid.ItemRect(grid.Columns(), &cell)) << "the second row is the first in sight";
    EXPECT_EQ(cell.top, grid.RowGap());
    EXPECT_FALSE(grid.ItemRect(0, &cell)) << "the first row is out of sight";
    // Down from the last row in sight scrolls one row.
    grid.SelectNone();
    key(VK_RIGHT);  // the first entry, and the view at the top
    for (int r = 1; r < grid.VisibleRows(); ++r)
        SendMsg(view->hwnd(), MakeMsg(MsgKind::KeyDown, VK_DOWN));
    EXPECT_EQ(grid.FirstRow(), 0);
    SendMsg(view->hwnd(), MakeMsg(MsgKind::KeyDown, VK_DOWN));
    EXPECT_EQ(grid.FirstRow(), 1);
}


// ---- the file commands ----

// Runs `run` while the folder chooser, once it shows, takes `folder` with OK.
// `seen` looks at the chooser as it first shows, before the folder is chosen.
bool ChooseFolderDuring(const std::string& folder, const std::function<void()>& run,
                        const std::function<void(FolderChooser&)>& seen = {})
{
    auto shown = std::make_shared<bool>(false);
    auto turn = std::make_shared<std::function<void(int)>>();
    *turn = [folder, shown, seen, weak = std::weak_ptr<std::function<void(int)>>(turn)](int turnsLeft) {
        FolderChooser* chooser = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* c = qobject_cast<FolderChooser*>(w); c && c->isVisible())
                chooser = c;
        if (!chooser) {
            if (auto again = weak.lock(); again && turnsLeft > 0)
                QTimer::singleShot(10, TestScope(), [again, turnsLeft] { (*again)(turnsLeft - 1); });
            return;
        }
        *shown = true;
        if (seen)
            seen(*chooser);
        chooser->SelectFolder(folder);
        auto* box = chooser->findChild<QDialogButtonBox*>();
        QPushButton* ok = box ? box->button(QDialogButtonBox::Ok) : nullptr;
        if (ok && ok->isEnabled())
            ok->click();
        else
            chooser->reject();
    };
    QTimer::singleShot(0, TestScope(), [turn] { (*turn)(kPatienceTurns); });
    run();
    return *shown;
}

TEST_F(ContactSheetProgramTest, RenameAsksAgainUntilANameWorksAndNeverReplacesAFile)
{
    WriteBmp(files.path() + "/a.bmp", 16, 16, {255, 0, 0});
    WriteBmp(files.path() + "/b.bmp", 24, 24, {0, 0, 255});
    const std::string aBytes = ReadAll(files.path() + "/a.bmp"), bBytes = ReadAll(files.path() + "/b.bmp");
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(App()->router().Dispatch(kCmdSheetRename)) << "nothing selected";
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "a.bmp"))));

    std::string oldShown;
    std::vector<std::string> told;
    ASSERT_TRUE(dialog_probe::RunAnswering("Rename", [&](PDialog* d) {
        if (auto* label = dialog_probe::Control<QLabel>(d, kRenameOldName))
            oldShown = label->text().toStdString();
        // Each refused name leaves the dialog up with its message.
        for (const char* name : {"bad*.bmp", "../up.bmp", "b.bmp"}) {
            const std::size_t before = messages.shown.size();
            dialog_probe::Type(d, kRenameNewName, name);
            dialog_probe::Click(d, IDOK);
            EXPECT_TRUE(d->isVisible()) << name;
            told.push_back(messages.shown.size() == before + 1 ? messages.shown.back().text : "(none)");
        }
        dialog_probe::Type(d, kRenameNewName, "c.bmp");
        dialog_probe::Click(d, IDOK);
    }, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetRename)); }));
    EXPECT_EQ(oldShown, "a.bmp");
    EXPECT_EQ(told, (std::vector<std::string>{LoadResString(kMsgBadName), LoadResString(kMsgBadName),
                                              LoadResString(kMsgRenameFailed)}));
    EXPECT_EQ(ReadAll(files.path() + "/b.bmp"), bBytes) << "the other file is untouched";
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/a.bmp"));
    EXPECT_EQ(ReadAll(files.path() + "/c.bmp"), aBytes);
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/../up.bmp"));
    EXPECT_GE(EntryNamed(*view, "c.bmp"), 0) << "the entry follows its file";
    EXPECT_EQ(view->Grid().EntryCount(), 2);

    // Cancel renames nothing.
    ASSERT_TRUE(dialog_probe::RunAnswering("Rename", [&](PDialog* d) {
        dialog_probe::Type(d, kRenameNewName, "d.bmp");
        dialog_probe::Click(d, IDCANCEL);
    }, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetRename)); }));
    EXPECT_TRUE(std::filesystem::exists(files.path() + "/c.bmp"));
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/d.bmp"));
}

// The texts of a shown dialog's items, then OK; false when it never came up.
bool InfoDialogTexts(const char* caption, const std::vector<int>& ids, std::map<int, std::string>* texts,
                     const std::function<void()>& run)
{
    return dialog_probe::RunAnswering(caption, [&](PDialog* d) {
        for (int id : ids)
            (*texts)[id] = GetDlgItemText(d->hwnd(), id);
        dialog_probe::Click(d, IDOK);
    }, run);
}

TEST_F(ContactSheetProgramTest, InformationShowsTheOneSelectedFilesImageAndFormat)
{
    WriteBmp(files.path() + "/wide.bmp", 144, 36, {10, 20, 30});
    WriteBmp(files.path() + "/other.bmp", 8, 8, {1, 2, 3});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    QAction* item = ItemOf(MenuAt({"&File"}), "Infor&mation...");
    ASSERT_NE(item, nullptr);
    // Nothing selected on a folder's sheet, or two selected: nothing to show.
    Pump();
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(App()->router().Dispatch(kCmdSheetInfo));
    view->Grid().SelectAll();
    EXPECT_FALSE(App()->router().Dispatch(kCmdSheetInfo));

    view->Grid().SelectNone();
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "wide.bmp"))));
    Pump();
    struct RestoreUnits {
        UnitCode units = HVAppServices::GetDefaultUnits();
        ~RestoreUnits() { HVAppServices::SetDefaultUnits(units); }
    } restoreUnits;
    HVAppServices::SetDefaultUnits(kUnitCentimetres);
    item = ItemOf(MenuAt({"&File"}), "Infor&mation...");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    std::map<int, std::string> t;
    ASSERT_TRUE(InfoDialogTexts("Image Information", {403, 404, 405, 410, 411, 412, 413, 414, 417, 419}, &t,
                                [&] {
                                    item->trigger();
                                    Pump();
                                }));
    EXPECT_NE(t[404].find("wide.bmp"), std::string::npos) << t[404];
    EXPECT_EQ(t[403], LoadResString(rid::str::kFormatBmp));
    EXPECT_EQ(t[410], LoadResString(rid::str::kDepthNameColour24));
    EXPECT_EQ(t[411], "144");
    EXPECT_EQ(t[412], "36");
    // 2835 dots per metre are 72 per inch: two inches by half an inch. The
    // resolution is shown in the unit its label names (centimetres here).
    EXPECT_EQ(t[419], UnitsLoadName(kUnitPixelsPerCentimetre));
    EXPECT_EQ(t[417], "28.35");
    EXPECT_EQ(t[413], "2.00");
    EXPECT_EQ(t[414], "0.50");
    const std::int64_t bytes = static_cast<std::int64_t>(std::filesystem::file_size(files.path() + "/wide.bmp"));
    EXPECT_EQ(t[405], FileInfoSizeText(bytes));
    EXPECT_TRUE(messages.shown.empty());

    // Esc closes it, as its OK does.
    // (A dialog Esc leaves open is closed with its OK a moment later.)
    bool leftOpen = false;
    ASSERT_TRUE(dialog_probe::RunAnswering("Image Information", [&](PDialog* d) {
        QTest::keyClick(d, Qt::Key_Escape);
        QTimer::singleShot(2000, TestScope(), [&leftOpen, dialog = QPointer<PDialog>(d)] {
            if (dialog && dialog->isVisible()) {
                leftOpen = true;
                dialog_probe::Click(dialog, IDOK);
            }
        });
    }, [&] {
        item->trigger();
        Pump();
    }));
    EXPECT_FALSE(leftOpen);

    // A file gone since the sheet was made is asked about; No shows nothing.
    std::filesystem::remove(files.path() + "/wide.bmp");
    messages.queueAnswer(kAnswerNo);
    EXPECT_FALSE(dialog_probe::RunAnswering("Image Information", [](PDialog* d) { dialog_probe::Click(d, IDOK); },
                                            [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetInfo)); }));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
}

// A picture as wide as the program takes (32767 pixels at 72 per inch)
// is 455.097 inches and 1155.947 centimetres wide: Information writes
// each length in full, with one decimal once it has three figures before
// the point, never a blank (the centimetres showed " x 0.28" with no width,
// the inches 455 without a decimal). Lengths under 100 keep their three
// figures in all.
TEST_F(ContactSheetProgramTest, InformationWritesALengthOfAThousandOrMoreInFull)
{
    WriteBmp(files.path() + "/long.bmp", 32767, 8, {10, 20, 30});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "long.bmp"))));
    Pump();
    std::map<int, std::string> t;
    ASSERT_TRUE(InfoDialogTexts("Image Information",
                                {kFileInfoWidthInches, kFileInfoHeightInches, kFileInfoWidthCentimetres,
                                 kFileInfoHeightCentimetres},
                                &t, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetInfo)); }));
    EXPECT_EQ(t[kFileInfoWidthInches], "455.1");
    EXPECT_EQ(t[kFileInfoWidthCentimetres], "1155.9");
    EXPECT_EQ(t[kFileInfoHeightInches], "0.11");
    EXPECT_EQ(t[kFileInfoHeightCentimetres], "0.28");
}

TEST_F(ContactSheetProgramTest, InformationOnAPhotoCdSheetShowsTheDiscOrTheImageWithItsRights)
{
    const std::string root = files.path() + "/disc";
    fake_disc::MakeDisc(root, "SERIAL000042", 3, true);
    HVContactSheetMFCView* view = OpenFolderFromMenu(root, false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Grid().Collection()->IsPhotoCd());
    ASSERT_EQ(view->Grid().EntryCount(), 3);
    // The status line counts the packs' bytes and names an image's size and
    // format, as for a folder's files.
    const std::uintmax_t pack = std::filesystem::file_size(root + "/PHOTO_CD/IMAGES/IMG0001.PCD");
    ASSERT_GT(pack, 0u);
    EXPECT_EQ(view->Grid().SelectionStatusText(), GridSizeText(3 * pack) + " in all, files: 3");
    view->Grid().SelectOnly(0);
    const std::string one = view->Grid().SelectionStatusText();
    EXPECT_TRUE(one.ends_with("IMG0001.PCD  768 x 512  Photo CD")) << one;
    view->Grid().SelectNone();

    // Nothing selected: the disc.
    std::map<int, std::string> t;
    ASSERT_TRUE(InfoDialogTexts("Photo CD Image Information", {420, 421, 422, 423}, &t,
                                [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetInfo)); }));
    EXPECT_EQ(t[420], "SERIAL000042");
    EXPECT_EQ(t[421], "3");
    EXPECT_EQ(t[422], "1.2");
    EXPECT_EQ(t[423], std::to_string(0x25));

    // One image: its number, orientation and size, and the rights file's text.
    const std::string rights = root + "/PHOTO_CD/RIGHTS/RIGHTS.USE";
    std::filesystem::create_directories(std::filesystem::path(rights).parent_path());
    std::ofstream(rights) << "Use with permission only.";
    view->Grid().SelectOnly(1);
    t.clear();
    ASSERT_TRUE(InfoDialogTexts("Photo CD File Information", {417, 419, 420, 421, 424, 425, 426}, &t,
                                [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetInfo)); }));
    EXPECT_EQ(t[420], "SERIAL000042");
    ASSERT_EQ(view->Grid().Collection()->GetEntryFileName(1), "IMG0002.PCD");
    EXPECT_EQ(t[421], "2");
    EXPECT_EQ(t[424], "Landscape");
    EXPECT_EQ(t[417], "Base") << "a pack of Base allows no more";
    EXPECT_EQ(t[419], "") << "the largest size is no resolution: no unit follows it";
    EXPECT_EQ(t[426], "1.2");
    EXPECT_EQ(t[425], "Use with permission only.");
    EXPECT_TRUE(messages.shown.empty());
}

// Spoils a listed file's header, keeping its size and time, so that the
// sheet's check of its files does not notice.
void SpoilKeepingSizeAndTime(const std::string& path)
{
    const auto written = std::filesystem::last_write_time(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.write("XX", 2);
    }
    std::filesystem::last_write_time(path, written);
}

TEST_F(ContactSheetProgramTest, SaveAsWritesTheSelectedFileInTheChosenFormatAndStopsOnAnUnreadableOne)
{
    WriteBmp(files.path() + "/shot.bmp", 12, 10, {200, 100, 50});
    const std::string broken = files.path() + "/broken.bmp";
    WriteBmp(broken, 12, 10, {0, 0, 0});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 2);
    SpoilKeepingSizeAndTime(broken);
    scripted_save_dialog::DialogScript script;
    script.code = kFormatPcx;
    scripted_save_dialog::ScriptScope scripted(script);

    EXPECT_FALSE(App()->router().Dispatch(ID_FILE_SAVE_AS)) << "nothing selected";
    view->Grid().SelectAll();
    EXPECT_FALSE(App()->router().Dispatch(ID_FILE_SAVE_AS)) << "one file at a time";
    EXPECT_EQ(script.runs, 0);

    const std::string out = files.path() + "/out/shot.pcx";
    std::filesystem::create_directories(files.path() + "/out");
    script.path = files.path() + "/out/shot";
    view->Grid().SelectNone();
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "shot.bmp"))));
    Pump();
    QAction* item = ItemOf(MenuAt({"&File"}), "Save &As...");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    Pump();
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(script.seen.title, LoadResString(kStringSaveAsTitle));
    EXPECT_EQ(script.seen.fileName, "shot.tif") << "the file's name, with the extension of the type proposed";
    ASSERT_LT(script.seen.typeRow, script.seen.types.size());
    EXPECT_EQ(script.seen.types[script.seen.typeRow].code, kFormatTiff);
    EXPECT_TRUE(messages.shown.empty());
    // The written file read by an independent reader: the picture whole.
    const std::string ppm = files.path() + "/out.ppm";
    ASSERT_EQ(std::system(("pcxtoppm '" + out + "' > '" + ppm + "' 2>/dev/null").c_str()), 0);
    const Pnm read = ReadPnm(ppm);
    ASSERT_EQ(read.kind, '6');
    ASSERT_EQ(read.w, 12);
    ASSERT_EQ(read.h, 10);
    ASSERT_EQ(read.data.size(), 12u * 10u * 3u);
    for (std::size_t i = 0; i < read.data.size(); i += 3)
        ASSERT_EQ((Rgb8{read.data[i], read.data[i + 1], read.data[i + 2]}), (Rgb8{200, 100, 50})) << i;
    EXPECT_TRUE(std::filesystem::exists(files.path() + "/shot.bmp")) << "the source stays";
    EXPECT_EQ(ImageTemplate()->documents().size(), 0u) << "no document is left open";

    // A file that cannot be read is told and nothing is written.
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "broken.bmp"))));
    script.path = files.path() + "/out/broken";
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_SAVE));
    EXPECT_EQ(script.runs, 2);
    EXPECT_FALSE(messages.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(files.path() + "/out/broken.pcx"));

    // Cancel in the Save dialog writes nothing either.
    messages.shown.clear();
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "shot.bmp"))));
    script.accept = false;
    std::filesystem::remove(out);
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_SAVE_AS));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(messages.shown.empty());
}

// Save As in the toolkit's own dialog, another type chosen for the file
// proposed: the question before a file is replaced is about the file that
// will be written, with its type's extension, and only that file is written.
TEST_F(ContactSheetProgramTest, SaveAsAsksAboutTheFileItWillWrite)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string sheet = files.path() + "/sheet";
    std::filesystem::create_directories(sheet);
    const std::string pcx = sheet + "/plasma.pcx", tif = sheet + "/plasma.tif";
    ASSERT_EQ(std::system(("convert-im6.q16 -size 12x10 -seed 5 plasma: '" + pcx + "' 2>/dev/null").c_str()), 0);
    HVContactSheetMFCView* view = OpenFolderFromMenu(sheet);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    std::ofstream(tif) << "an older picture";
    const std::string before = ReadAll(pcx);
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "plasma.pcx"))));
    Pump();

    // The dialog: the TIFF type and the name with its extension proposed;
    // any box of the toolkit's own is noted and answered.
    std::string proposed, proposedType, toolkitAsked;
    bool answered = false;
    QTimer driver;
    driver.setInterval(5);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            toolkitAsked = box->text().toStdString();
            box->accept();
        } else if (auto* options = qobject_cast<PDialog*>(modal)) {
            // The TIFF options as they stand.
            if (const PDialog::Control* ok = options->FindControl(IDOK))
                if (auto* button = qobject_cast<QAbstractButton*>(ok->widget.data()))
                    button->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog && !answered) {
            answered = true;
            proposed = dialog->selectedFiles().value(0).toStdString();
            proposedType = dialog->selectedNameFilter().toStdString();
            for (const QString& filter : dialog->nameFilters())
                if (filter.contains(QStringLiteral("*.tif")))
                    dialog->selectNameFilter(filter);
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    driver.start();
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_SAVE_AS));
    Pump();
    driver.stop();
    EXPECT_TRUE(answered);
    EXPECT_EQ(proposed, tif) << "the name has the extension of the type proposed";
    EXPECT_NE(proposedType.find("*.tif"), std::string::npos) << proposedType;
    EXPECT_EQ(toolkitAsked, "") << "the toolkit asked about the name typed";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(tif), std::string::npos) << messages.shown[0].text;
    EXPECT_EQ(messages.shown[0].text.find(pcx), std::string::npos) << messages.shown[0].text;
    EXPECT_EQ(ReadAll(tif).substr(0, 4), std::string("II*\0", 4)) << "the TIFF replaced the older file";
    EXPECT_EQ(ReadAll(pcx), before) << "the file proposed is untouched";
}

TEST_F(ContactSheetProgramTest, SeveralFilesGoIntoTheChosenFolderUntilOneCannotBeRead)
{
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        WriteBmp(files.path() + "/" + name, 6, 4, {40, 80, 120});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 3);
    SpoilKeepingSizeAndTime(files.path() + "/b.bmp");
    scripted_save_dialog::DialogScript script;
    script.code = kFormatPcx;
    scripted_save_dialog::ScriptScope scripted(script);
    const std::string out = files.path() + "/out";
    std::filesystem::create_directories(out);
    // The name typed is dropped: each file keeps its own.
    script.path = out + "/whatever.pcx";
    CCatalogCollection* c = view->Grid().Collection();
    std::vector<CImageFileBase*> chosen;
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        chosen.push_back(c->Entry(EntryNamed(*view, name)));
    EXPECT_EQ(RunSaveManyDialog(chosen), 1);
    EXPECT_EQ(script.seen.title, LoadResString(kStringSaveSeveralTitle));
    EXPECT_EQ(script.seen.fileName, "IMAGES.TIF");
    EXPECT_TRUE(std::filesystem::exists(out + "/a.pcx"));
    EXPECT_FALSE(std::filesystem::exists(out + "/b.pcx"));
    EXPECT_FALSE(std::filesystem::exists(out + "/c.pcx")) << "nothing after the file that failed";
    EXPECT_FALSE(std::filesystem::exists(out + "/whatever.pcx"));
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(ContactSheetProgramTest, InformationOfAnImageDocumentShowsItsFileWithTheImageAsItIsNow)
{
    const std::string path = files.path() + "/pic.bmp";
    WriteBmp(path, 30, 20, {9, 9, 9});
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    QAction* item = ItemOf(MenuAt({"&File"}), "Infor&mation...");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    std::map<int, std::string> t;
    ASSERT_TRUE(InfoDialogTexts("Image Information", {403, 404, 410, 411, 412}, &t, [&] {
        item->trigger();
        Pump();
    }));
    EXPECT_NE(t[404].find("pic.bmp"), std::string::npos) << t[404];
    EXPECT_EQ(t[403], LoadResString(rid::str::kFormatBmp));
    EXPECT_EQ(t[410], LoadResString(rid::str::kDepthNameColour24));
    EXPECT_EQ(t[411], "30");
    EXPECT_EQ(t[412], "20");
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ContactSheetProgramTest, CopyAndMoveAskBeforeReplacingAndKeepTheSourceWhenTheyFail)
{
    const std::string sheet = files.path() + "/sheet", dest = files.path() + "/dest";
    std::filesystem::create_directories(sheet);
    std::filesystem::create_directories(dest);
    WriteBmp(sheet + "/one.bmp", 16, 16, {255, 0, 0});
    WriteBmp(sheet + "/two.bmp", 20, 20, {0, 255, 0});
    WriteBmp(sheet + "/three.bmp", 12, 12, {0, 0, 255});
    std::ofstream(dest + "/one.bmp") << "older one";
    // A folder of the same name: no file can take its place.
    std::filesystem::create_directories(dest + "/three.bmp");
    const std::string one = ReadAll(sheet + "/one.bmp"), two = ReadAll(sheet + "/two.bmp");
    HVContactSheetMFCView* view = OpenFolderFromMenu(sheet);
    ASSERT_NE(view, nullptr);
    view->Grid().SelectAll();
    Pump();

    // Copy, in display order one, three, two: No keeps the older one.bmp and
    // the folder three.bmp; two.bmp is copied.
    messages.queueAnswer(kAnswerNo);
    messages.queueAnswer(kAnswerNo);
    ASSERT_TRUE(ChooseFolderDuring(dest, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetCopy)); }));
    EXPECT_EQ(ReadAll(dest + "/one.bmp"), "older one");
    EXPECT_EQ(ReadAll(dest + "/two.bmp"), two);
    EXPECT_TRUE(std::filesystem::is_directory(dest + "/three.bmp"));
    int asked = 0;
    for (const MessageRequest& m : messages.shown) {
        if (m.text == FormatMessageText(kMsgTargetExists, dest + "/one.bmp")) {
            ++asked;
            EXPECT_EQ(m.buttons, MessageButtons::kYesNo);
            EXPECT_EQ(m.defaultButton, 1) << "No is the default";
        }
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ReadAll(sheet + "/one.bmp"), one) << "a copy leaves its source";

    // Move: Yes replaces the older one.bmp; three.bmp cannot go over the
    // folder, and No to "stop?" goes on; Yes replaces the copy of two.bmp.
    messages.shown.clear();
    for (MessageAnswer a : {kAnswerYes, kAnswerYes, kAnswerNo, kAnswerYes})
        messages.queueAnswer(a);
    view->Grid().SelectAll();
    ASSERT_TRUE(ChooseFolderDuring(dest, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetMove)); }));
    EXPECT_EQ(ReadAll(dest + "/one.bmp"), one);
    EXPECT_EQ(ReadAll(dest + "/two.bmp"), two);
    EXPECT_FALSE(std::filesystem::exists(sheet + "/one.bmp"));
    EXPECT_FALSE(std::filesystem::exists(sheet + "/two.bmp"));
    EXPECT_TRUE(std::filesystem::exists(sheet + "/three.bmp")) << "a failed move leaves the source";
    EXPECT_TRUE(std::filesystem::is_directory(dest + "/three.bmp"));
    bool failureTold = false;
    for (const MessageRequest& m : messages.shown)
        failureTold = failureTold || m.text == FormatMessageText(kMsgMoveFailed, dest + "/three.bmp");
    EXPECT_TRUE(failureTold);
    // Nothing half-written is left in the destination.
    for (const auto& e : std::filesystem::directory_iterator(dest))
        EXPECT_EQ(e.path().filename().string().rfind(".vistrl", 0), std::string::npos) << e.path();
    // Moved files leave the sheet at its next count.
    SheetRescan(*view);
    EXPECT_EQ(EntryNamed(*view, "one.bmp"), -1);
    EXPECT_GE(EntryNamed(*view, "three.bmp"), 0);
}

TEST_F(ContactSheetProgramTest, TheCaptionOptionsDialogChangesEverySheetsCellsAndIsKept)
{
    WriteBmp(files.path() + "/a.bmp", 16, 16, {255, 0, 0});
    CaptionOptions start;
    start.smallCells = false;
    start.showNumber = false;
    start.showFileName = true;
    start.highlight = {0, 0, 255};
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    CaptionOptionsSet(start);
    ContactSheetCaptionSave(ProfileCurrent());
    RelayoutContactSheets();
    ASSERT_EQ(view->Grid().CellWidth(), kLargeCellSide);
    auto item = [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdCaptionOptions)); };

    // Cancel keeps everything.
    ASSERT_TRUE(dialog_probe::RunAnswering("Caption Options", [](PDialog* d) {
        dialog_probe::Click(d, kCaptionSmallCells);
        dialog_probe::Click(d, IDCANCEL);
    }, item));
    EXPECT_EQ(CaptionOptionsGet(), start);

    bool largeShown = false;
    ASSERT_TRUE(dialog_probe::RunAnswering("Caption Options", [&](PDialog* d) {
        largeShown = dialog_probe::Checked(d, kCaptionLargeCells) && !dialog_probe::Checked(d, kCaptionSmallCells);
        dialog_probe::Click(d, kCaptionSmallCells);
        dialog_probe::Click(d, kCaptionShowNumbers);
        dialog_probe::Click(d, kCaptionShowFileNames);
        dialog_probe::Click(d, IDOK);
    }, item));
    Pump();
    EXPECT_TRUE(largeShown);
    const CaptionOptions now = CaptionOptionsGet();
    EXPECT_TRUE(now.smallCells);
    EXPECT_TRUE(now.showNumber);
    EXPECT_FALSE(now.showFileName);
    EXPECT_EQ(now.highlight, start.highlight) << "the colour the user had is kept";
    EXPECT_EQ(view->Grid().CellWidth(), kSmallCellSide) << "the open sheet follows";
    EXPECT_EQ(ProfileCurrent().getInt(kProfileContactSheet, "Size", -1), 0);
    EXPECT_EQ(ProfileCurrent().getInt(kProfileContactSheet, "Number", -1), 1);
    EXPECT_EQ(ProfileCurrent().getInt(kProfileContactSheet, "Filename", -1), 0);
}

// Caption Options' OK changes the cells of every open sheet and keeps each
// sheet's own selection (it was cleared on every sheet): the entries stay
// selected, the anchor too, and the marks are drawn in the highlight colour
// at the cells' new places.
TEST_F(ContactSheetProgramTest, CaptionOptionsKeepEachSheetsSelection)
{
    const std::string first = files.path() + "/first", second = files.path() + "/second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        WriteBmp(first + "/" + name, 16, 16, {255, 0, 0});
        WriteBmp(second + "/" + name, 16, 16, {0, 0, 255});
    }
    CaptionOptions start;
    start.smallCells = false;
    start.showNumber = true;
    start.showFileName = true;
    start.highlight = {0, 255, 0};
    CaptionOptionsSet(start);
    HVContactSheetMFCView* one = OpenFolderFromMenu(first);
    ASSERT_NE(one, nullptr);
    HVContactSheetMFCView* two = OpenAnotherFolder(second);
    ASSERT_NE(two, nullptr);
    OneAboveTheOther(*one, *two);
    // The first sheet: a and c, clicked with Shift; the second: b alone.
    const int a = EntryNamed(*one, "a.bmp"), c = EntryNamed(*one, "c.bmp"), b = EntryNamed(*two, "b.bmp");
    ASSERT_GE(a, 0);
    ASSERT_GE(c, 0);
    ASSERT_GE(b, 0);
    Click(*one, CentreOf(CellOf(*one, a)));
    Click(*one, CentreOf(CellOf(*one, c)), MK_SHIFT);
    Click(*two, CentreOf(CellOf(*two, b)));
    const std::vector<std::int16_t> firstSelection = one->Grid().Selection();
    const std::vector<std::int16_t> secondSelection = two->Grid().Selection();
    ASSERT_EQ(firstSelection.size(), 2u);
    ASSERT_EQ(secondSelection.size(), 1u);
    const int firstAnchor = one->Grid().Anchor();

    ASSERT_TRUE(dialog_probe::RunAnswering(
        "Caption Options",
        [](PDialog* d) {
            dialog_probe::Click(d, kCaptionSmallCells);
            dialog_probe::Click(d, IDOK);
        },
        [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdCaptionOptions)); }));
    Pump();
    ASSERT_EQ(one->Grid().CellWidth(), kSmallCellSide);
    ASSERT_EQ(two->Grid().CellWidth(), kSmallCellSide);
    EXPECT_EQ(one->Grid().Selection(), firstSelection);
    EXPECT_EQ(two->Grid().Selection(), secondSelection);
    EXPECT_EQ(one->Grid().Anchor(), firstAnchor);
    DrawAll(*one);
    DrawAll(*two);
    // Each cell's mark, on its left edge inside the frame.
    const auto mark = [](HVContactSheetMFCView& view, int entry) {
        const Rect16 cell = CellOf(view, entry);
        return Shown(view.hwnd(), cell.left + 3, (cell.top + cell.bottom) / 2);
    };
    const CaptionOptions now = CaptionOptionsGet();
    const Rgb8 highlight{now.highlight[0], now.highlight[1], now.highlight[2]};
    for (const auto& [view, entry, selected] : std::vector<std::tuple<HVContactSheetMFCView*, int, bool>>{
             {one, a, true}, {one, c, true}, {one, EntryNamed(*one, "b.bmp"), false},
             {two, b, true}, {two, EntryNamed(*two, "a.bmp"), false}}) {
        SCOPED_TRACE(std::string(view == one ? "first" : "second") + " sheet, entry " + std::to_string(entry));
        const Rgb8 shown = mark(*view, entry);
        EXPECT_EQ(shown == highlight, selected) << int(shown.r) << "," << int(shown.g) << "," << int(shown.b);
    }
}

// The Colour dialog opened by a click on the Caption Options' swatch takes
// the mouse: a click in its Blue box puts the typing there, a click on its
// OK takes the colour, and the Caption Options' own OK then takes the next
// click. Every step is the mouse's.
TEST_F(ContactSheetProgramTest, TheCaptionOptionsColourDialogTakesClicks)
{
    WriteBmp(files.path() + "/a.bmp", 16, 16, {255, 0, 0});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    CaptionOptions start = CaptionOptionsGet();
    start.highlight = {255, 0, 0};
    CaptionOptionsSet(start);
    // A click at a point of a dialog's client area, on whatever is there.
    auto clickAt = [](PDialog* d, QPoint at) {
        QWidget* target = d->childAt(at);
        if (!target)
            target = d;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(d, at));
    };
    // A dialog the clicks miss is closed with Esc once its script is done,
    // which keeps the colour it started with: only clicks that reach both
    // OK buttons store the new one.
    bool pickerShown = false, blueFocused = false, pickerClosed = false;
    const bool shown = dialog_probe::RunAnswering(
        "Caption Options",
        [&](PDialog* caption) {
            const Rect16 swatch = GetDlgItemRect(caption->hwnd(), kCaptionHighlightSwatch);
            ASSERT_LT(swatch.left, swatch.right);
            pickerShown = dialog_probe::RunAnswering(
                "Colour",
                [&](PDialog* picker) {
                    // The window system makes a new dialog the active window;
                    // the offscreen platform leaves that to the program.
                    if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
                        picker->activateWindow();
                    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == picker->window(); }, kPatienceMs));
                    auto* blue = dialog_probe::Control<QLineEdit>(picker, kColorPickerBlue);
                    ASSERT_NE(blue, nullptr);
                    QTest::mouseClick(blue, Qt::LeftButton, {}, blue->rect().center());
                    blueFocused = QApplication::focusWidget() == blue;
                    blue->selectAll();
                    QTest::keyClicks(QApplication::focusWidget(), "200");
                    dialog_probe::Click(picker, static_cast<int>(IDOK));
                },
                [&] {
                    clickAt(caption, QPoint((swatch.left + swatch.right) / 2, (swatch.top + swatch.bottom) / 2));
                });
            pickerClosed = dialog_probe::ShownDialog("Colour") == nullptr;
            dialog_probe::Click(caption, static_cast<int>(IDOK));
        },
        [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdCaptionOptions)); });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(pickerShown) << "a click on the swatch opens the Colour dialog";
    EXPECT_TRUE(blueFocused) << "a click in Blue puts the typing there";
    EXPECT_TRUE(pickerClosed);
    EXPECT_EQ(dialog_probe::ShownDialog("Caption Options"), nullptr);
    EXPECT_EQ(CaptionOptionsGet().highlight, (std::array<std::uint8_t, 3>{255, 0, 200}))
        << "both OK buttons took their clicks";
}

// A fake mail helper, first in PATH while the test runs, that records its
// arguments one per NUL-ended record.
class FakeMailHelper {
public:
    // exitCode: how the helper ends once released (3: it found no mail
    // program).
    explicit FakeMailHelper(const std::string& folder, int exitCode = 0) : folder_(folder)
    {
        const char* path = std::getenv("PATH");
        hadPath_ = path != nullptr;
        savedPath_ = path ? path : "";
        // The arguments appear whole or not at all; then, like a mail program
        // that keeps its helper until the compose window closes, the helper
        // waits to be released (a minute at most), and says whether it was.
        const std::string script = folder_ + "/" + kMailProgram;
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << folder_
                              << "/args.part'\nmv '" << folder_ << "/args.part' '" << folder_ << "/args'\n"
                              << "i=0\nwhile [ ! -e '" << folder_ << "/release' ] && [ $i -lt 6000 ]; do sleep 0.01; "
                              << "i=$((i+1)); done\n[ -e '" << folder_ << "/release' ] && touch '" << folder_
                              << "/released'\nexit " << exitCode << "\n";
        EXPECT_EQ(::chmod(script.c_str(), 0755), 0);
        std::ofstream(folder_ + "/release") << "";
        ::setenv("PATH", (folder_ + ":" + savedPath_).c_str(), 1);
    }
    ~FakeMailHelper()
    {
        if (hadPath_)
            ::setenv("PATH", savedPath_.c_str(), 1);
        else
            ::unsetenv("PATH");
    }
    std::vector<std::string> Arguments() const
    {
        std::ifstream in(folder_ + "/args", std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0'))
            args.push_back(arg);
        return args;
    }
    bool Ran() const { return std::filesystem::exists(folder_ + "/args"); }
    // Holds the next helpers until Release.
    void Hold() { std::filesystem::remove(folder_ + "/release"); }
    void Release() { std::ofstream(folder_ + "/release") << ""; }
    bool Released() const { return std::filesystem::exists(folder_ + "/released"); }

private:
    std::string folder_;
    std::string savedPath_;
    bool hadPath_ = false;
};

TEST_F(ContactSheetProgramTest, SendMailsTheSelectedFilesWithTheirNamesIntact)
{
    const std::string sheet = files.path() + "/sheet", bin = files.path() + "/bin";
    std::filesystem::create_directories(sheet);
    std::filesystem::create_directories(bin);
    const std::vector<std::string> names = {"-dash.bmp", "quo'te\"s.bmp", "with space.bmp", "zz.bmp"};
    for (const std::string& n : names)
        WriteBmp(sheet + "/" + n, 8, 8, {0, 255, 0});
    FakeMailHelper helper(bin);
    HVContactSheetMFCView* view = OpenFolderFromMenu(sheet);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 4);
    EXPECT_FALSE(App()->router().Dispatch(kCmdSheetSend)) << "nothing selected";
    for (int i = 0; i < 3; ++i)
        view->Grid().AddToSelection(EntryNamed(*view, names[static_cast<std::size_t>(i)]));
    Pump();
    EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSend));
    ASSERT_TRUE(PumpUntil([&] { return helper.Ran(); }));
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back("--attach");
        expected.push_back(sheet + "/" + names[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(helper.Arguments(), expected);
    EXPECT_TRUE(messages.shown.empty());
}

// Send where no mail program starts: the desktop's helper looks for one for
// seconds before it says there is none. Meanwhile the pointer is the wait
// cursor over the program; it is the ordinary pointer again when the helper
// has ended, before the message that tells why nothing was sent.
TEST_F(ContactSheetProgramTest, SendShowsTheWaitCursorUntilTheHelperSaysThereIsNoMailProgram)
{
    constexpr int kExitNoMailProgram = 3;
    const std::string bin = files.path() + "/bin", path = files.path() + "/mailed.bmp";
    std::filesystem::create_directories(bin);
    WriteBmp(path, 8, 8, {0, 0, 255});
    FakeMailHelper helper(bin, kExitNoMailProgram);
    CVstlApp& app = Start({path});
    ASSERT_NE(OpenStarted(app), nullptr);
    QAction* send = ItemOf(MenuAt({"&File"}), "Sen&d...");
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    helper.Hold();
    send->trigger();
    ASSERT_TRUE(PumpUntil([&] { return helper.Ran(); }));
    Pump();
    const QCursor* busy = QGuiApplication::overrideCursor();
    ASSERT_NE(busy, nullptr) << "the helper is still looking: the program shows it waits";
    EXPECT_EQ(busy->shape(), Qt::WaitCursor);
    EXPECT_TRUE(messages.shown.empty());
    helper.Release();
    ASSERT_TRUE(PumpUntil([&] { return MailCollectFinished() == 0 && !messages.shown.empty(); }));
    EXPECT_EQ(messages.shown[0].text, LoadResString(kMsgMailUnavailable));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait is over";
    EXPECT_EQ(MailCollectFinished(), 0);
}

TEST_F(ContactSheetProgramTest, SendFromAnImageMailsItsFileAndAsksToSaveAChangedOne)
{
    const std::string bin = files.path() + "/bin", path = files.path() + "/my picture.bmp";
    std::filesystem::create_directories(bin);
    WriteBmp(path, 8, 8, {0, 0, 255});
    FakeMailHelper helper(bin);
    CVstlApp& app = Start({path});
    VistrlImageMFCView* view = OpenStarted(app);
    ASSERT_NE(view, nullptr);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    QAction* send = ItemOf(MenuAt({"&File"}), "Sen&d...");
    ASSERT_NE(send, nullptr);
    ASSERT_TRUE(send->isEnabled());
    // The mail program keeps its helper: Send returns all the same, and the
    // windows go on while the compose window would be open.
    helper.Hold();
    send->trigger();
    ASSERT_TRUE(PumpUntil([&] { return helper.Ran(); }));
    EXPECT_EQ(helper.Arguments(), (std::vector<std::string>{"--attach", path}));
    EXPECT_FALSE(helper.Released());
    // Released only now: had Send waited for the helper, it would have
    // given up waiting before this.
    helper.Release();
    ASSERT_TRUE(PumpUntil([&] { return helper.Released() && MailCollectFinished() == 0; }));
    EXPECT_TRUE(messages.shown.empty());

    // Changed: Cancel at the question sends nothing.
    std::filesystem::remove(bin + "/args");
    doc->Image()->modified = 1;
    messages.queueAnswer(kAnswerCancel);
    ItemOf(MenuAt({"&File"}), "Sen&d...")->trigger();
    Pump();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(kMsgMailSaveFirst));
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kQuestion);
    EXPECT_FALSE(helper.Ran());

    // A new picture, never saved: it has no file to send, and the question
    // says so, not that it changed since it was saved. Cancel sends nothing.
    messages.shown.clear();
    ASSERT_TRUE(dialog_probe::RunAnswering("New Image", [](PDialog* d) { dialog_probe::Click(d, IDOK); },
                                           [&] { EXPECT_TRUE(app.router().Dispatch(ID_FILE_NEW)); }));
    Pump();
    ASSERT_EQ(Documents().size(), 2u);
    auto* fresh = dynamic_cast<HVImageMFCDoc*>(Documents()[1]);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh->Image()->documentNumber, 0) << "the picture is untitled";
    messages.queueAnswer(kAnswerCancel);
    ItemOf(MenuAt({"&File"}), "Sen&d...")->trigger();
    Pump();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(kMsgMailSaveUntitled));
    EXPECT_EQ(messages.shown[0].text.find("since it was saved"), std::string::npos);
    EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOkCancel);
    EXPECT_EQ(messages.shown[0].icon, MessageIcon::kQuestion);
    EXPECT_FALSE(helper.Ran());
}

// ---- the sheet as its list changes ----

// A 1-bit BMP (bottom-up rows, black and white palette) whose pixel (x, y)
// is white where `white` says.
void WriteMonoBmp(const std::string& path, int width, int height, const std::function<bool(int, int)>& white)
{
    const int rowBytes = ((width + 31) / 32) * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(rowBytes * height);
    const std::uint32_t offset = 54 + 8;
    std::vector<std::uint8_t> file(offset + pixelBytes, 0);
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        file[at] = static_cast<std::uint8_t>(v);
        file[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, offset + pixelBytes);
    put32(10, offset);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 1);
    put32(34, pixelBytes);
    put32(38, 2835);
    put32(42, 2835);
    put32(46, 2);
    // Palette: entry 0 black, entry 1 white.
    file[58] = file[59] = file[60] = 255;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (white(x, y))
                file[offset + static_cast<std::size_t>(height - 1 - y) * rowBytes + static_cast<std::size_t>(x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

// The 1-bit picture of the mixed folder: blocks of 8 x 8, white where the
// block's column and row add up to an odd number, 64 x 48.
constexpr int kMonoWidth = 64;
constexpr int kMonoHeight = 48;
bool MonoWhite(int x, int y) { return (x / 8 + y / 8) % 2 == 1; }

// A file of the mixed folder and what its cell's middle shows once drawn.
struct MixedFile {
    std::string name;
    std::function<Rgb8()> middle;
};

// The pixel (x, y) of the program's "no preview" picture.
Rgb8 NoPreviewPixel(int x, int y)
{
    int width = 0, height = 0;
    const BlockHandle picture = LoadBitmapResourcePixels(kBitmapNoPreview, width, height);
    Rgb8 c{};
    if (picture) {
        BlockLockGuard lock(picture);
        const auto* p = static_cast<const std::uint8_t*>(lock.get()) + 4 * (static_cast<std::size_t>(y) * width + x);
        c = Rgb8{p[1], p[2], p[3]};
    }
    BlockFree(picture);
    return c;
}

// A folder of pictures of every kind a sheet reads, each of one pure colour,
// the 1-bit picture above and a JPEG cut short; false without ImageMagick.
bool WriteMixedFolder(const std::string& folder, std::vector<MixedFile>* files)
{
    std::filesystem::create_directories(folder);
    struct Made {
        const char* name;
        const char* format;
        Rgb8 colour;
    };
    const Made made[] = {
        {"blue.tif", "TIFF", {0, 0, 255}},
        {"yellow.gif", "GIF", {255, 255, 0}},
        {"tga_img.tga", "TGA", {255, 0, 255}},
        {"white.jpg", "JPEG", {255, 255, 255}},
    };
    for (const Made& m : made) {
        const Rgb8 c = m.colour;
        if (!WritePicture(folder + "/" + m.name, m.format, 30 + static_cast<int>(&m - made), 24,
                          [c](int, int) { return c; }))
            return false;
        files->push_back({m.name, [c] { return c; }});
    }
    // PCX files are run-length coded.
    const std::string pcx = "convert-im6.q16 -size 35x24 xc:cyan PCX:'" + folder + "/cyan.pcx' 2>/dev/null";
    if (std::system(pcx.c_str()) != 0)
        return false;
    files->push_back({"cyan.pcx", [] { return Rgb8{0, 255, 255}; }});
    WriteBmp(folder + "/red.bmp", 40, 30, {255, 0, 0});
    files->push_back({"red.bmp", [] { return Rgb8{255, 0, 0}; }});
    WriteMonoBmp(folder + "/mono.bmp", kMonoWidth, kMonoHeight, &MonoWhite);
    // Drawn 96 x 72, centred in the cell's 96 x 96 area: the cell's middle
    // (61, 61) is thumbnail pixel (48, 36), picture pixel (32, 24).
    files->push_back({"mono.bmp", [] { return MonoWhite(32, 24) ? Rgb8{255, 255, 255} : Rgb8{0, 0, 0}; }});
    // A JPEG whose header reads but whose picture is cut off.
    const std::string damaged = folder + "/damaged.jpg";
    if (!WritePicture(damaged, "JPEG", 64, 64))
        return false;
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 3);
    files->push_back({"damaged.jpg", [] { return NoPreviewPixel(kNoPreviewSide / 2, kNoPreviewSide / 2); }});
    return true;
}

// Runs an event loop as the program's own (it waits for events, and so
// gives the idle turns their chance) until `done` holds or the patience of
// the tests runs out; true when it held.
bool RunLoopUntil(const std::function<bool()>& done)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(kPatienceMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// Records the status texts shown while it lives, passing them on.
class StatusRecorder final : public StatusSink {
public:
    StatusRecorder() : previous_(StatusSinkSetCurrent(this)) {}
    ~StatusRecorder() override { StatusSinkSetCurrent(previous_); }
    StatusRecorder(const StatusRecorder&) = delete;
    StatusRecorder& operator=(const StatusRecorder&) = delete;
    void show(std::uint32_t id, std::string_view text) override
    {
        shown.emplace_back(text);
        if (previous_)
            previous_->show(id, text);
    }
    int Count(const std::string& text) const { return static_cast<int>(std::count(shown.begin(), shown.end(), text)); }
    std::vector<std::string> shown;

private:
    StatusSink* previous_;
};

class SheetListTest : public ContactSheetProgramTest {
protected:
    // The sheet's frame over the whole main window, so that every cell of
    // the mixed folder shows.
    void Enlarge(HVContactSheetMFCView& view)
    {
        // Room for three rows of four cells at least.
        EXPECT_TRUE(MoveWindow(App()->mainFrame()->hwnd(), Rect16{0, 0, 900, 760}));
        Pump();
        const Rect16 mdi = view.frame()->mainFrame()->MdiClientRect();
        EXPECT_TRUE(view.frame()->MoveFrame(Rect16{0, 0, mdi.right, mdi.bottom}));
        Pump();
        DrawAll(view);
    }

    // True when every file's cell shows what it should in its middle.
    bool AllDrawn(HVContactSheetMFCView& view, const std::vector<MixedFile>& list, std::string* wrong = nullptr)
    {
        if (view.Grid().EntryCount() != static_cast<int>(list.size())) {
            if (wrong) {
                *wrong = "entries:";
                for (int e = 0; e < view.Grid().EntryCount(); ++e)
                    *wrong += " " + view.Grid().Collection()->GetEntryFileName(e);
            }
            return false;
        }
        for (const MixedFile& f : list) {
            const int e = EntryNamed(view, f.name);
            Rect16 cell{};
            if (e < 0 || !view.Grid().ItemRect(view.Grid().EntryToDisplay(e), &cell)) {
                if (wrong)
                    *wrong = f.name + " has no cell in " + std::to_string(view.Grid().Columns()) + " x " +
                             std::to_string(view.Grid().VisibleRows());
                return false;
            }
            const Point16 middle = CentreOf(cell);
            const Rgb8 got = Shown(view.hwnd(), middle.x, middle.y), want = f.middle();
            if (!(got == want)) {
                if (wrong)
                    *wrong = f.name + " shows " + std::to_string(got.r) + "," + std::to_string(got.g) + "," +
                             std::to_string(got.b);
                return false;
            }
        }
        return true;
    }
    // Runs the loop until every cell is drawn; reports the cell that is not.
    void ExpectAllDrawn(HVContactSheetMFCView& view, const std::vector<MixedFile>& list, const std::string& after)
    {
        std::string wrong;
        EXPECT_TRUE(RunLoopUntil([&] { return AllDrawn(view, list, &wrong); })) << "after " << after << ": " << wrong;
    }

    // The catalog file `name` of `folder` opened as its sheet, as the user
    // does: a double-click on it in the folder's sheet, which is closed then.
    HVContactSheetMFCView* OpenCatalogSheet(const std::string& folder, const std::string& name)
    {
        HVContactSheetMFCView* holder = OpenAnotherFolder(folder);
        const int entry = holder ? EntryNamed(*holder, name) : -1;
        if (entry < 0)
            return nullptr;
        const Point16 at = CentreOf(CellOf(*holder, entry));
        Mouse(holder->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
        Mouse(holder->hwnd(), MsgKind::LButtonUp, at, 0);
        Mouse(holder->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
        Pump();
        DocTemplate* sheets = ContactSheetTemplate();
        auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents().back()->views()[0]);
        if (!view || view == holder || !view->SheetDocument()->IsCatalog())
            return nullptr;
        holder->document()->OnCloseDocument();
        Pump();
        DrawAll(*view);
        return view;
    }
};

// Each sort, a caption change and a new file in the folder leave every
// cell drawn by the program's own idle turns: the sheet is never left empty
// waiting for the mouse.
TEST_F(SheetListTest, EveryCellIsDrawnAgainAfterEachSortAndEachRebuild)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/mixed";
    std::vector<MixedFile> list;
    ASSERT_TRUE(WriteMixedFolder(folder, &list));
    HVContactSheetMFCView* view = OpenFolderFromMenu(folder);
    ASSERT_NE(view, nullptr);
    Enlarge(*view);
    ExpectAllDrawn(*view, list, "opening");
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "red.bmp"))));
    for (std::uint32_t sort : {kCommandSortBySize, kCommandSortByTime, kCommandSortByExtension, kCommandSortByName}) {
        SCOPED_TRACE(sort);
        ASSERT_TRUE(App()->router().Dispatch(sort));
        ExpectAllDrawn(*view, list, "a sort");
        EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"red.bmp"})) << "a sort keeps the selection";
    }
    EXPECT_EQ(view->Grid().Collection()->GetEntryFileName(view->Grid().DisplayToEntry(0)), "blue.tif");

    // A new file in the folder: the sheet is loaded again at its next count.
    WriteBmp(folder + "/green.bmp", 20, 20, {0, 255, 0});
    list.push_back({"green.bmp", [] { return Rgb8{0, 255, 0}; }});
    SheetRescan(*view);
    ExpectAllDrawn(*view, list, "a new file");
}

// The 1-bit picture's thumbnail is the picture scaled, pixel for pixel: no
// column of the thumbnail is left out.
TEST_F(SheetListTest, TheThumbnailOfAOneBitBmpIsThePictureScaled)
{
    const std::string folder = files.path() + "/mono";
    std::filesystem::create_directories(folder);
    WriteMonoBmp(folder + "/mono.bmp", kMonoWidth, kMonoHeight, &MonoWhite);
    HVContactSheetMFCView* view = OpenFolderFromMenu(folder);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    const Rect16 cell = CellOf(*view, 0);
    const Rect16 thumbnail = view->Grid().ThumbnailRect(0);
    ASSERT_EQ(thumbnail.right - thumbnail.left, 96);
    ASSERT_EQ(thumbnail.bottom - thumbnail.top, 72);
    int wrong = 0;
    for (int y = 0; y < 72; ++y)
        for (int x = 0; x < 96; ++x) {
            const bool white = MonoWhite(x * kMonoWidth / 96, y * kMonoHeight / 72);
            const Rgb8 got = Shown(view->hwnd(), cell.left + thumbnail.left + x, cell.top + thumbnail.top + y);
            if (!(got == (white ? Rgb8{255, 255, 255} : Rgb8{0, 0, 0})) && wrong++ == 0)
                ADD_FAILURE() << "thumbnail pixel (" << x << "," << y << ") shows " << int(got.r);
        }
    EXPECT_EQ(wrong, 0);
}

// A picture that cannot be read is named once in the status bar, never in a
// box, however often the sheet is sorted, laid out or loaded again.
TEST_F(SheetListTest, ADamagedPictureIsReportedOnceAndNeverInABox)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/mixed";
    std::vector<MixedFile> list;
    ASSERT_TRUE(WriteMixedFolder(folder, &list));
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    StatusRecorder status;
    HVContactSheetMFCView* view = OpenAnotherFolder(folder);
    ASSERT_NE(view, nullptr);
    Enlarge(*view);
    ExpectAllDrawn(*view, list, "opening");
    ASSERT_TRUE(App()->router().Dispatch(kCommandSortBySize));
    ExpectAllDrawn(*view, list, "a sort");
    CaptionOptions captions = CaptionOptionsGet();
    captions.showNumber = !captions.showNumber;
    CaptionOptionsSet(captions);
    RelayoutContactSheets();
    ExpectAllDrawn(*view, list, "new captions");
    WriteBmp(folder + "/green.bmp", 20, 20, {0, 255, 0});
    list.push_back({"green.bmp", [] { return Rgb8{0, 255, 0}; }});
    SheetRescan(*view);
    ExpectAllDrawn(*view, list, "a new file");

    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "a box told: " << m.text;
    EXPECT_EQ(status.Count(FormatMessageText(kMsgSheetUnreadable, "damaged.jpg")), 1);
}

// Thumbnails dropped on a sheet of search results join it, and every cell
// of it is drawn, the old and the new.
TEST_F(SheetListTest, ADropOnASearchResultsSheetLeavesEveryCellDrawn)
{
    const std::string from = files.path() + "/from", found = files.path() + "/found";
    std::filesystem::create_directories(from);
    std::filesystem::create_directories(found);
    WriteBmp(from + "/a.bmp", 20, 10, {255, 0, 0});
    WriteBmp(from + "/b.bmp", 20, 10, {0, 255, 0});
    WriteBmp(found + "/x1.bmp", 16, 16, {0, 0, 255});
    WriteBmp(found + "/x2.bmp", 16, 16, {255, 255, 0});
    HVContactSheetMFCView* left = OpenFolderFromMenu(from);
    ASSERT_NE(left, nullptr);
    HVContactSheetMFCView* results = FindFiles(found, "X*.BMP");
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(results->SheetDocument()->IsSearchResult());
    OneAboveTheOther(*left, *results);
    std::vector<MixedFile> list = {{"x1.bmp", [] { return Rgb8{0, 0, 255}; }},
                                   {"x2.bmp", [] { return Rgb8{255, 255, 0}; }}};
    ExpectAllDrawn(*results, list, "the search");

    const Hwnd source = left->hwnd();
    const Point16 over = Across(source, results->hwnd(), Point16{30, 30});
    ASSERT_EQ(WindowFromPoint(ClientToScreen(source, over)), results->hwnd());
    Click(*left, CentreOf(CellOf(*left, EntryNamed(*left, "a.bmp"))));
    Click(*left, CentreOf(CellOf(*left, EntryNamed(*left, "b.bmp"))), MK_CONTROL);
    Mouse(source, MsgKind::LButtonDown, CentreOf(CellOf(*left, EntryNamed(*left, "a.bmp"))), MK_LBUTTON);
    Mouse(source, MsgKind::MouseMove, over, MK_LBUTTON);
    Mouse(source, MsgKind::LButtonUp, over, 0);
    list.push_back({"a.bmp", [] { return Rgb8{255, 0, 0}; }});
    list.push_back({"b.bmp", [] { return Rgb8{0, 255, 0}; }});
    ExpectAllDrawn(*results, list, "the drop");
    EXPECT_EQ(SelectedNames(*results), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_FALSE(results->Grid().Collection()->IsChanged()) << "the change was taken";
}

// The sheet's own scroll bar and the wheel move its rows, on a folder's
// sheet and on a search's: a wheel notch over the cells, a click on the
// bar's lower arrow, a drag of its thumb and a click in its trough each
// change the first entry in sight, and the cells of the new rows are drawn.
TEST_F(SheetListTest, TheWheelAndTheScrollBarsArrowsThumbAndTroughScrollTheSheet)
{
    const std::string folder = files.path() + "/many";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 60; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/s%02d.bmp", i);
        WriteBmp(folder + name, 8, 8, {static_cast<std::uint8_t>(4 * i), 0, 255});
    }
    HVContactSheetMFCView* sheet = OpenFolderFromMenu(folder);
    ASSERT_NE(sheet, nullptr);
    HVContactSheetMFCView* results = FindFiles(folder, "S*.BMP");
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(results->SheetDocument()->IsSearchResult());
    for (HVContactSheetMFCView* view : {sheet, results}) {
        SCOPED_TRACE(view == sheet ? "the folder's sheet" : "the search's sheet");
        CThumbnailGrid& grid = view->Grid();
        ASSERT_EQ(grid.EntryCount(), 60);
        ASSERT_TRUE(view->frame()->MoveFrame(Rect16{0, 0, 560, 420}));
        Pump();
        ASSERT_GT(grid.TotalRows(), grid.VisibleRows() + 3) << "the case needs rows out of sight";
        QWidget* window = PWindow::FromHwnd(view->hwnd());
        ASSERT_NE(window, nullptr);
        auto* bar = window->findChild<QScrollBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(bar->isVisible());
        SendMsg(view->hwnd(), MakeMsg(MsgKind::KeyDown, VK_HOME));
        DrawAll(*view);
        auto firstEntry = [&] { return grid.DisplayToEntry(grid.FirstRow() * grid.Columns()); };
        // A sample as the screen shows it, through the display's gamma.
        auto OnScreen = [](int v) {
            const int gamma = DisplayGamma();
            if (gamma <= 0 || v == 0)
                return static_cast<std::uint8_t>(v);
            return static_cast<std::uint8_t>(std::floor(255.0 * std::pow((v + 1) / 256.0, 100.0 / gamma)));
        };
        auto part = [&](QStyle::SubControl control) {
            QStyleOptionSlider option;
            option.initFrom(bar);
            option.orientation = Qt::Vertical;
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.sliderPosition = bar->sliderPosition();
            option.sliderValue = bar->value();
            option.singleStep = bar->singleStep();
            option.pageStep = bar->pageStep();
            option.upsideDown = bar->invertedAppearance();
            return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar);
        };
        struct Step {
            const char* name;
            std::function<void()> act;
            int rows;  // how far down the first row in sight moves
        };
        const Step steps[] = {
            // The toolkit's bar scrolls at most a page a notch.
            {"a wheel notch over the cells",
             [&] {
                 const QPoint at(30, 30);
                 QWheelEvent wheel(QPointF(at), QPointF(window->mapToGlobal(at)), QPoint(), QPoint(0, -120),
                                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                 QApplication::sendEvent(window, &wheel);
             },
             std::min(QApplication::wheelScrollLines(), grid.VisibleRows())},
            {"the lower arrow",
             [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddLine).center()); }, 1},
            {"the thumb dragged down by two rows",
             [&] {
                 const QRect thumb = part(QStyle::SC_ScrollBarSlider);
                 const QRect groove = part(QStyle::SC_ScrollBarGroove);
                 const int span = groove.height() - thumb.height();
                 const int range = bar->maximum() - bar->minimum();
                 ASSERT_GT(span, 0);
                 // Two rows and a half of the thumb's travel: the bar rounds
                 // to the nearest row.
                 const int dy = (5 * span + range) / (2 * range);
                 const QPoint from = thumb.center(), to = from + QPoint(0, dy);
                 QTest::mousePress(bar, Qt::LeftButton, {}, from);
                 QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(bar->mapToGlobal(to)), Qt::NoButton,
                                  Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(bar, &move);
                 QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
             },
             2},
            {"the trough below the thumb",
             [&] {
                 const QRect thumb = part(QStyle::SC_ScrollBarSlider);
                 QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(thumb.center().x(), thumb.bottom() + 3));
             },
             grid.VisibleRows()},
        };
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            const int row = grid.FirstRow();
            const int entry = firstEntry();
            s.act();
            Pump();
            const int want = std::min(row + s.rows, grid.TotalRows() - grid.VisibleRows());
            EXPECT_EQ(grid.FirstRow(), want);
            EXPECT_NE(firstEntry(), entry) << "another entry stands first";
            EXPECT_EQ(bar->value(), grid.FirstRow()) << "the thumb stands at the row shown";
            // The first cell in sight is drawn with its own picture.
            DrawAll(*view);
            Rect16 cell{};
            ASSERT_TRUE(grid.ItemRect(grid.FirstRow() * grid.Columns(), &cell));
            const Point16 middle = CentreOf(cell);
            const int number = std::stoi(grid.Collection()->GetEntryFileName(firstEntry()).substr(1, 2));
            EXPECT_EQ(Shown(view->hwnd(), middle.x, middle.y), (Rgb8{OnScreen(4 * number), 0, 255}));
        }
    }
}

// Find Files takes the typing in the name at first; a size shows its unit
// after it; its lists show their texts whole; and no name at all finds
// every picture, with no complaint about the form of names.
TEST_F(SheetListTest, FindFilesTypingGoesToItsCriterionASizeShowsItsUnitAndNoNameFindsEveryPicture)
{
    const std::string folder = files.path() + "/few";
    std::filesystem::create_directories(folder);
    WriteBmp(folder + "/a.bmp", 16, 16, {255, 0, 0});
    WriteBmp(folder + "/b.bmp", 16, 16, {0, 255, 0});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    bool typedInName = false, unitShown = false, unitAfterText = false;
    std::vector<std::string> cut;
    const bool shown = dialog_probe::RunAnswering(
        "Find Files",
        [&](PDialog* d) {
            if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
                d->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d->window(); }, kPatienceMs));
            auto* text = dialog_probe::Control<QLineEdit>(d, kSearchTextItem);
            auto* kinds = dialog_probe::Control<QComboBox>(d, kSearchKindList);
            auto* comparisons = dialog_probe::Control<QComboBox>(d, kSearchComparisonList);
            auto* unit = dialog_probe::Control<QLabel>(d, kSearchSizeUnit);
            ASSERT_NE(text, nullptr);
            ASSERT_NE(kinds, nullptr);
            ASSERT_NE(comparisons, nullptr);
            ASSERT_NE(unit, nullptr);
            typedInName = QApplication::focusWidget() == text;
            EXPECT_FALSE(unit->isVisible()) << "a name has no unit";
            // Every kind: its comparisons and its own name whole in their lists.
            for (int k = 0; k < kinds->count(); ++k) {
                kinds->setCurrentIndex(k);
                emit kinds->activated(k);
                for (QComboBox* box : {kinds, comparisons})
                    for (int i = 0; i < box->count(); ++i)
                        if (box->fontMetrics().horizontalAdvance(box->itemText(i)) + 24 > box->width())
                            cut.push_back(box->itemText(i).toStdString());
            }
            kinds->setCurrentIndex(4);
            emit kinds->activated(4);
            ASSERT_EQ(kinds->currentText().toStdString(), LoadResString(kSearchKindText[4]));
            unitShown = unit->isVisible();
            unitAfterText = text->geometry().right() < unit->geometry().left();
            // Back to names, with nothing typed.
            kinds->setCurrentIndex(0);
            emit kinds->activated(0);
            auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
            ASSERT_NE(places, nullptr);
            places->lineEdit()->selectAll();
            QTest::keyClicks(places->lineEdit(), QString::fromStdString(folder));
            dialog_probe::Click(d, static_cast<int>(IDOK));
        },
        [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); });
    ASSERT_TRUE(shown);
    EXPECT_TRUE(typedInName) << "the typing starts in the name";
    EXPECT_TRUE(unitShown);
    EXPECT_TRUE(unitAfterText);
    EXPECT_TRUE(cut.empty()) << "cut: " << (cut.empty() ? "" : cut.front());
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_EQ(sheets->documents().size(), 1u);
    auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->SheetDocument()->IsSearchResult());
    std::vector<std::string> names;
    for (int e = 0; e < view->Grid().EntryCount(); ++e)
        names.push_back(view->Grid().Collection()->GetEntryFileName(e));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

// Files copied into the sheet's folder, written over, removed or renamed
// there by another program show on the sheet by themselves: the loop runs
// with no input at all, and each change is drawn with its picture while the
// file the user selected stays selected.
TEST_F(SheetListTest, FilesThatComeChangeOrGoOnDiskShowWithoutAClick)
{
    const std::string folder = files.path() + "/watched", elsewhere = files.path() + "/elsewhere";
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(elsewhere);
    WriteBmp(folder + "/a.bmp", 16, 16, {255, 0, 0});
    WriteBmp(folder + "/b.bmp", 16, 16, {0, 255, 0});
    WriteBmp(folder + "/gone.bmp", 16, 16, {255, 255, 0});
    WriteBmp(elsewhere + "/copied.bmp", 20, 20, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(folder);
    ASSERT_NE(view, nullptr);
    Enlarge(*view);
    std::vector<MixedFile> list = {{"a.bmp", [] { return Rgb8{255, 0, 0}; }},
                                   {"b.bmp", [] { return Rgb8{0, 255, 0}; }},
                                   {"gone.bmp", [] { return Rgb8{255, 255, 0}; }}};
    ExpectAllDrawn(*view, list, "opening");
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "a.bmp"))));
    ASSERT_EQ(SelectedNames(*view), (std::vector<std::string>{"a.bmp"}));

    auto drop = [&list](const std::string& name) {
        std::erase_if(list, [&name](const MixedFile& f) { return f.name == name; });
    };
    struct Change {
        const char* name;
        std::function<void()> onDisk;
    };
    const Change changes[] = {
        {"a file copied in",
         [&] {
             std::filesystem::copy_file(elsewhere + "/copied.bmp", folder + "/copied.bmp");
             list.push_back({"copied.bmp", [] { return Rgb8{0, 0, 255}; }});
         }},
        {"a file written over in place",
         [&] {
             WriteBmp(folder + "/b.bmp", 24, 24, {255, 0, 255});
             drop("b.bmp");
             list.push_back({"b.bmp", [] { return Rgb8{255, 0, 255}; }});
         }},
        {"a file removed",
         [&] {
             std::filesystem::remove(folder + "/gone.bmp");
             drop("gone.bmp");
         }},
        {"a file renamed in from elsewhere",
         [&] {
             WriteBmp(elsewhere + "/moved.bmp", 18, 18, {0, 255, 255});
             std::filesystem::rename(elsewhere + "/moved.bmp", folder + "/moved.bmp");
             list.push_back({"moved.bmp", [] { return Rgb8{0, 255, 255}; }});
         }},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.onDisk();
        ExpectAllDrawn(*view, list, c.name);
        EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"a.bmp"})) << "the user's choice stays";
    }
}

// The status bar says what the sheet holds once its thumbnails are made
// (their progress shows there), and names the file a click selects, also
// when the program's idle turns ran while the button was down, after a drag
// over its cells, and while a sheet loaded again draws its cells anew.
TEST_F(SheetListTest, TheStatusBarNamesTheFileAClickSelects)
{
    for (const char* name : {"a.bmp", "b.bmp"})
        WriteBmp(files.path() + "/" + name, 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    const std::string summary = view->Grid().SelectionStatusText();
    IdleScheduler::Instance().Wake();
    EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == summary; })) << "[" << StatusShown() << "]";
    for (const char* name : {"a.bmp", "b.bmp"}) {
        SCOPED_TRACE(name);
        const Point16 at = CentreOf(CellOf(*view, EntryNamed(*view, name)));
        Mouse(view->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
        const std::string one = view->Grid().SelectionStatusText();
        ASSERT_NE(one.find(std::string("/") + name), std::string::npos) << one;
        // The press is input: the idle turns follow it.
        IdleScheduler::Instance().Wake();
        EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == one; })) << "shown while the button is down";
        Mouse(view->hwnd(), MsgKind::LButtonUp, at, 0);
        EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == one; })) << "and after: " << StatusShown();
    }
    // A drag over its own cells, let go: the selection's text again.
    const Point16 a = CentreOf(CellOf(*view, EntryNamed(*view, "a.bmp")));
    const Point16 b = CentreOf(CellOf(*view, EntryNamed(*view, "b.bmp")));
    Mouse(view->hwnd(), MsgKind::LButtonDown, b, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::MouseMove, a, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, a, 0);
    const std::string b1 = view->Grid().SelectionStatusText();
    EXPECT_NE(b1.find("/b.bmp"), std::string::npos);
    EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == b1; })) << StatusShown();

    // A new file in the folder: the sheet is loaded again and its cells
    // drawn anew, each thumbnail made again; b.bmp stays selected and named.
    WriteBmp(files.path() + "/c.bmp", 16, 16, {0, 255, 0});
    view->Grid().FolderChanged();
    EXPECT_TRUE(RunLoopUntil([&] {
        return view->Grid().EntryCount() == 3 && !view->Grid().AnyPending() && StatusShown() == b1;
    })) << "[" << StatusShown() << "]";
}

// What the status bar says of the active sheet is said again after whatever
// emptied the bar over it: a menu whose item's prompt showed, closed without
// a choice; the end of a progress run with nothing left to show (as the
// folder chooser ends, even when cancelled); a file deleted from a catalog's
// sheet from its menu.
TEST_F(SheetListTest, TheSheetsStatusTextComesBackAfterMenusDialogsAndBoxes)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(cats);
    for (const char* name : {"red.bmp", "green.bmp", "blue.bmp"})
        WriteBmp(pics + "/" + name, 20, 16, {200, 10, 10});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    {
        CCatalogFile catalog;
        ASSERT_TRUE(catalog.CreateCatalog(cats + "/made.tmp"));
        for (const char* name : {"red.bmp", "green.bmp", "blue.bmp"}) {
            const std::unique_ptr<CImageFileBase> file = OpenImagePath(pics + "/" + name);
            ASSERT_NE(file, nullptr) << name;
            ASSERT_GE(catalog.AddEntryWithPreview(*file, name, true), 0) << name;
        }
        ASSERT_EQ(catalog.CompactCatalog(cats + "/compact.tmp", cats + "/album.cat"), 1);
        catalog.CloseCatalog(false);
    }
    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    const std::string summary = view->Grid().SelectionStatusText();
    IdleScheduler::Instance().Wake();
    ASSERT_TRUE(RunLoopUntil([&] { return StatusShown() == summary; })) << "[" << StatusShown() << "]";

    QMenu* sheetMenu = MenuAt({"Contact &Sheet"});
    ASSERT_NE(sheetMenu, nullptr);
    QAction* remove = ItemOf(sheetMenu, "&Delete Files...");
    ASSERT_NE(remove, nullptr);
    const auto promptThenClose = [&] {
        sheetMenu->popup(QPoint(10, 10));
        Pump();
        remove->hover();
        EXPECT_NE(StatusShown(), summary) << "the item's prompt shows";
        sheetMenu->hide();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> disturbers = {
        {"a menu closed after its prompt", promptThenClose},
        {"a progress run's end", [] { (void)ProgressUpdate(kProgressEnd, 0); }},
    };
    for (const auto& [what, disturb] : disturbers) {
        SCOPED_TRACE(what);
        disturb();
        EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == summary; })) << "[" << StatusShown() << "]";
    }

    // Contact Sheet, Delete Files..., Yes: the count of what is left.
    view->Grid().AddToSelection(EntryNamed(*view, "green.bmp"));
    promptThenClose();
    messages.queueAnswer(kAnswerYes);
    remove->trigger();
    ASSERT_TRUE(RunLoopUntil([&] { return view->Grid().EntryCount() == 2; }));
    EXPECT_FALSE(std::filesystem::exists(pics + "/green.bmp"));
    const std::string left = view->Grid().SelectionStatusText();
    EXPECT_NE(left.find("files: 2"), std::string::npos) << left;
    EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == left; })) << "[" << StatusShown() << "]";
}

// The place of the pointer read over a picture says nothing of a sheet: it
// goes when a click brings the sheet to the front.
TEST_F(ContactSheetProgramTest, ASheetBroughtToTheFrontClearsThePointersPlace)
{
    const SheetAndImage opened = OpenSheetAndImage();
    ASSERT_NE(opened.sheet, nullptr);
    ASSERT_NE(opened.image, nullptr);
    MainFrame* frame = App()->mainFrame()->frame();
    const auto blank = [&] { return FrameStatusText(frame, 1).find_first_not_of(' ') == std::string::npos; };
    Mouse(opened.image->hwnd(), MsgKind::MouseMove, Point16{5, 4}, 0);
    Pump();
    ASSERT_FALSE(blank()) << "the pointer's place shows";
    frame->MdiActivate(opened.sheet->frame());
    Pump();
    EXPECT_TRUE(blank()) << FrameStatusText(frame, 1);
}

// Ctrl+click adds a cell to the selection, or takes a selected one out.
TEST_F(SheetListTest, CtrlClickAddsToTheSelection)
{
    for (int i = 0; i < 3; ++i)
        WriteBmp(files.path() + "/c" + std::to_string(i) + ".bmp", 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "c0.bmp"))));
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "c2.bmp"))), MK_CONTROL);
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"c0.bmp", "c2.bmp"}));
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "c0.bmp"))), MK_CONTROL);
    EXPECT_EQ(SelectedNames(*view), (std::vector<std::string>{"c2.bmp"}));
}

// Moved files leave the sheet at once; the others stay drawn.
TEST_F(SheetListTest, MoveFilesTakesTheMovedEntriesOffTheSheet)
{
    const std::string sheet = files.path() + "/sheet", dest = files.path() + "/dest";
    std::filesystem::create_directories(sheet);
    std::filesystem::create_directories(dest);
    WriteBmp(sheet + "/one.bmp", 16, 16, {255, 0, 0});
    WriteBmp(sheet + "/two.bmp", 20, 20, {0, 255, 0});
    WriteBmp(sheet + "/three.bmp", 12, 12, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(sheet);
    ASSERT_NE(view, nullptr);
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "one.bmp"))));
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "three.bmp"))), MK_SHIFT);
    ASSERT_TRUE(ChooseFolderDuring(dest, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetMove)); }));
    EXPECT_TRUE(std::filesystem::exists(dest + "/one.bmp"));
    EXPECT_TRUE(std::filesystem::exists(dest + "/three.bmp"));
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    EXPECT_EQ(view->Grid().Collection()->GetEntryFileName(0), "two.bmp");
    ExpectAllDrawn(*view, {{"two.bmp", [] { return Rgb8{0, 255, 0}; }}}, "the move");
    // The next count of the folder agrees: nothing is loaded again.
    SheetRescan(*view);
    EXPECT_EQ(view->Grid().EntryCount(), 1);
    EXPECT_TRUE(messages.shown.empty());
}

// A picture's thumbnail file goes where the picture goes: renamed with it,
// moved with it, copied with it, deleted with it; and one that a replaced
// picture left in the destination goes, as it shows another picture.
TEST_F(SheetListTest, AThumbnailFileGoesWithItsPicture)
{
    const std::string sheet = files.path() + "/sheet", dest = files.path() + "/dest";
    std::filesystem::create_directories(sheet);
    std::filesystem::create_directories(dest);
    std::map<std::string, std::string> thumbnail;
    std::uint8_t shade = 10;
    for (const char* name : {"one.bmp", "two.bmp", "three.bmp", "four.bmp"}) {
        WriteBmp(sheet + "/" + name, 16, 16, {shade, 0, 0});
        ASSERT_EQ(WriteThumbnailFile(sheet + "/" + name, std::vector<std::uint8_t>(4 * 4 * 3, shade), 4, 12, 4, 24), 1);
        thumbnail[name] = ReadAll(ThumbnailFilePath(sheet + "/" + name));
        shade = static_cast<std::uint8_t>(shade + 60);
    }
    // four.bmp has none; the older two.bmp and four.bmp in the destination do.
    ASSERT_TRUE(std::filesystem::remove(ThumbnailFilePath(sheet + "/four.bmp")));
    for (const char* name : {"two.bmp", "four.bmp"}) {
        WriteBmp(dest + "/" + name, 8, 8, {1, 1, 1});
        ASSERT_EQ(WriteThumbnailFile(dest + "/" + name, std::vector<std::uint8_t>(4 * 4 * 3, 1), 4, 12, 4, 24), 1);
    }
    HVContactSheetMFCView* view = OpenFolderFromMenu(sheet);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 4) << "thumbnail files are no entries";
    auto select = [&](std::initializer_list<const char*> names) {
        view->Grid().SelectNone();
        for (const char* name : names)
            view->Grid().AddToSelection(EntryNamed(*view, name));
    };

    select({"one.bmp"});
    ASSERT_TRUE(dialog_probe::RunAnswering("Rename", [&](PDialog* d) {
        dialog_probe::Type(d, kRenameNewName, "uno.bmp");
        dialog_probe::Click(d, IDOK);
    }, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetRename)); }));
    EXPECT_TRUE(std::filesystem::exists(sheet + "/uno.bmp"));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailFilePath(sheet + "/one.bmp"))) << "renamed";
    EXPECT_TRUE(ReadAll(ThumbnailFilePath(sheet + "/uno.bmp")) == thumbnail["one.bmp"]);

    select({"three.bmp"});
    ASSERT_TRUE(ChooseFolderDuring(dest, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetMove)); }));
    EXPECT_TRUE(std::filesystem::exists(dest + "/three.bmp"));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailFilePath(sheet + "/three.bmp"))) << "moved";
    EXPECT_TRUE(ReadAll(ThumbnailFilePath(dest + "/three.bmp")) == thumbnail["three.bmp"]);

    select({"two.bmp", "four.bmp"});
    messages.queueAnswer(kAnswerYes);
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(ChooseFolderDuring(dest, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetCopy)); }));
    EXPECT_TRUE(ReadAll(dest + "/two.bmp") == ReadAll(sheet + "/two.bmp"));
    EXPECT_TRUE(ReadAll(ThumbnailFilePath(dest + "/two.bmp")) == thumbnail["two.bmp"]) << "copied with it";
    EXPECT_TRUE(ReadAll(ThumbnailFilePath(sheet + "/two.bmp")) == thumbnail["two.bmp"]) << "and kept";
    EXPECT_TRUE(ReadAll(dest + "/four.bmp") == ReadAll(sheet + "/four.bmp"));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailFilePath(dest + "/four.bmp")))
        << "the replaced picture's thumbnail goes";

    select({"uno.bmp"});
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
    EXPECT_FALSE(std::filesystem::exists(sheet + "/uno.bmp"));
    EXPECT_FALSE(std::filesystem::exists(ThumbnailFilePath(sheet + "/uno.bmp"))) << "deleted";

    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(sheet))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"four.bmp", "two.!bp", "two.bmp"}));
    for (const MessageRequest& m : messages.shown)
        if (m.buttons == MessageButtons::kOk)
            ADD_FAILURE() << "told: " << m.text;
}

// Below small cells with numbers, a file name keeps its underscore (and the
// other marks that reach below the line): its box reaches to the next row.
TEST_F(SheetListTest, ASmallCellsFileNameKeepsItsUnderscore)
{
    WriteBmp(files.path() + "/tga_img.bmp", 16, 16, {0, 0, 255});
    HVContactSheetMFCView* view = OpenFolderFromMenu(files.path());
    ASSERT_NE(view, nullptr);
    CaptionOptions options = CaptionOptionsGet();
    options.smallCells = true;
    options.showNumber = true;
    options.showFileName = true;
    CaptionOptionsSet(options);
    RelayoutContactSheets();
    DrawAll(*view);
    const Rect16 cell = CellOf(*view, 0);
    ASSERT_EQ(cell.right - cell.left, kSmallCellSide);
    // The caption font's underscore lies below the 26th row of the band,
    // under the letters' descenders.
    auto darkIn = [&](int y) {
        int dark = 0;
        for (int x = cell.left; x < cell.right; ++x)
            dark += Shown(view->hwnd(), x, y).r < 100 ? 1 : 0;
        return dark;
    };
    int underscore = 0;
    for (int y = cell.bottom + 26; y < cell.bottom + view->Grid().RowGap(); ++y)
        underscore = std::max(underscore, darkIn(y));
    EXPECT_GE(underscore, 4) << "the underscore is drawn";
    EXPECT_GT(darkIn(cell.bottom + 8), 0) << "the number above it";
}


// Find Files looks in the folder typed in "Look in", with or without its
// subfolders as the box says, and a long search shows the progress box,
// whose "Stop" ends it with what was found so far.
TEST_F(SheetListTest, FindFilesSearchesAChosenFolderAndStopsOnTheButton)
{
    const std::string chosen = files.path() + "/chosen";
    std::filesystem::create_directories(chosen + "/below");
    WriteBmp(chosen + "/top.bmp", 16, 16, {255, 0, 0});
    WriteBmp(chosen + "/below/deep.bmp", 16, 16, {0, 255, 0});
    WriteBmp(files.path() + "/outside.bmp", 16, 16, {0, 0, 255});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    auto search = [&](const std::string& folder, bool subfolders) {
        DocTemplate* sheets = ContactSheetTemplate();
        const std::size_t before = sheets->documents().size();
        EXPECT_TRUE(dialog_probe::RunAnswering(
            "Find Files",
            [&](PDialog* d) {
                dialog_probe::Type(d, kSearchTextItem, "*.BMP");
                auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
                ASSERT_NE(places, nullptr);
                ASSERT_NE(places->lineEdit(), nullptr) << "a folder is typed";
                places->lineEdit()->selectAll();
                QTest::keyClicks(places->lineEdit(), QString::fromStdString(folder));
                if ((IsDlgButtonChecked(d->hwnd(), kSearchSubfolders) == BST_CHECKED) != subfolders)
                    dialog_probe::Click(d, kSearchSubfolders);
                dialog_probe::Click(d, static_cast<int>(IDOK));
            },
            [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); }));
        std::vector<std::string> names;
        if (sheets->documents().size() == before + 1)
            if (auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents().back()->views()[0]))
                for (int e = 0; e < view->Grid().EntryCount(); ++e)
                    names.push_back(view->Grid().Collection()->GetEntryFileName(e));
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(search(chosen, false), (std::vector<std::string>{"top.bmp"}));
    EXPECT_EQ(search(chosen, true), (std::vector<std::string>{"deep.bmp", "top.bmp"}));
    EXPECT_EQ(SearchDialogRemembered().folder, chosen);
    EXPECT_TRUE(messages.shown.empty());

    // Browse puts the folder chosen into "Look in".
    std::string looked;
    EXPECT_TRUE(dialog_probe::RunAnswering(
        "Find Files",
        [&](PDialog* d) {
            ASSERT_TRUE(ChooseFolderDuring(chosen + "/below", [&] { dialog_probe::Click(d, kSearchBrowse); }));
            looked = dialog_probe::Control<QComboBox>(d, kSearchFolderList)->currentText().toStdString();
        },
        [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); }));
    EXPECT_EQ(looked, chosen + "/below");

    // Many folders of a file each, and time that runs fast: the box opens
    // (each folder searched is no new start of the wait), and its button,
    // captioned "Stop", ends the search.
    const std::string many = files.path() + "/many";
    for (int i = 0; i < 80; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/d%02d", i);
        std::filesystem::create_directories(many + name);
        WriteBmp(many + name + "/f.bmp", 4, 4, {0, 0, 255});
    }
    std::uint32_t now = 0;
    SetClockSource([&now] { return now += 100; });
    struct RestoreClock {
        ~RestoreClock() { SetClockSource({}); }
    } restoreClock;
    std::string caption;
    QTimer stopper;
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        PDialog* box = dialog_probe::ShownDialog("Working");
        auto* stop = box ? dialog_probe::Control<QPushButton>(box, static_cast<int>(IDCANCEL)) : nullptr;
        if (!stop || !caption.empty())
            return;
        caption = stop->text().toStdString();
        QTest::mouseClick(stop, Qt::LeftButton);
    });
    stopper.start();
    const std::vector<std::string> found = search(many, true);
    stopper.stop();
    EXPECT_EQ(caption, "Stop");
    EXPECT_GT(found.size(), 0u) << "what was found so far makes the sheet";
    EXPECT_LT(found.size(), 80u) << "the search ended at the button";
    EXPECT_TRUE(messages.shown.empty());
}

// A folder typed in "Look in" is the one searched, also when the list
// offers one of its subfolders (the last search's): the typing is not
// completed to it, and Return searches what was typed.
TEST_F(SheetListTest, FindFilesSearchesTheFolderTypedNotASubfolderTheListOffers)
{
    const std::string top = files.path() + "/top";
    std::filesystem::create_directories(top + "/sub");
    WriteBmp(top + "/upper.bmp", 16, 16, {255, 0, 0});
    WriteBmp(top + "/sub/lower.bmp", 16, 16, {0, 255, 0});
    SearchDialogRemembered().folder = top + "/sub";
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    std::string typed;
    EXPECT_TRUE(dialog_probe::RunAnswering(
        "Find Files",
        [&](PDialog* d) {
            if (QGuiApplication::platformName() == QStringLiteral("offscreen"))
                d->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == d->window(); }, kPatienceMs));
            dialog_probe::Type(d, kSearchTextItem, "*.BMP");
            auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
            ASSERT_NE(places, nullptr);
            ASSERT_EQ(places->itemText(0).toStdString(), top + "/sub") << "the list offers the subfolder";
            ASSERT_NE(places->lineEdit(), nullptr);
            if (IsDlgButtonChecked(d->hwnd(), kSearchSubfolders) == BST_CHECKED)
                dialog_probe::Click(d, kSearchSubfolders);
            places->lineEdit()->setFocus();
            places->lineEdit()->selectAll();
            QTest::keyClick(places->lineEdit(), Qt::Key_Delete);
            QTest::keyClicks(places->lineEdit(), QString::fromStdString(top));
            typed = places->currentText().toStdString();
            QTest::keyClick(places->lineEdit(), Qt::Key_Return);
        },
        [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); }));
    EXPECT_EQ(typed, top) << "the typing is not completed";
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_EQ(sheets->documents().size(), 1u) << "Return searched";
    auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 1);
    EXPECT_EQ(view->Grid().Collection()->GetEntryPath(0), top + "/upper.bmp");
    EXPECT_EQ(SearchDialogRemembered().folder, top);
}

// Find Files finds every picture the folder's sheet shows, whatever its name
// ("holiday.jpeg", "scan.tiff", a picture without an extension), and no
// thumbnail kept beside a picture.
TEST_F(SheetListTest, FindFilesFindsEveryPictureTheFoldersSheetShowsWhateverItsName)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/names";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WritePicture(folder + "/holiday.jpeg", "JPEG", 30, 20));
    ASSERT_TRUE(WritePlainRgbTiff(folder + "/scan.tiff", 30, 20, Rgb8{0, 0, 255}));
    WriteBmp(folder + "/picture", 20, 10, {255, 0, 0});
    WriteBmp(folder + "/red.bmp", 20, 10, {255, 0, 0});
    ASSERT_EQ(WriteThumbnailFile(folder + "/red.bmp", std::vector<std::uint8_t>(4 * 4 * 3, 9), 4, 12, 4, 24), 1);
    std::ofstream(folder + "/notes.txt") << "no picture";
    const std::vector<std::string> pictures{"holiday.jpeg", "picture", "red.bmp", "scan.tiff"};
    const auto names = [](HVContactSheetMFCView& view) {
        std::vector<std::string> all;
        for (int e = 0; e < view.Grid().EntryCount(); ++e)
            all.push_back(view.Grid().Collection()->GetEntryFileName(e));
        std::sort(all.begin(), all.end());
        return all;
    };
    HVContactSheetMFCView* sheet = OpenFolderFromMenu(folder);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(names(*sheet), pictures);
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // (The name typed is one of eight characters, a dot and three more.)
    const Case cases[] = {
        {"*", pictures},
        {"holiday", {"holiday.jpeg"}},
        {"SCAN", {"scan.tiff"}},
        {"pict", {"picture"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        HVContactSheetMFCView* found = FindFiles(folder, c.text);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(names(*found), c.found);
    }
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// A sheet closed from the File menu while its window still waits to be
// painted closes whole: the paint that was due never reaches the grid of
// the sheet that went, and the next sheet opens and paints as usual.
TEST_F(SheetListTest, ASheetClosedWithARepaintDueClosesWhole)
{
    const std::string folder = files.path() + "/due";
    std::filesystem::create_directories(folder);
    WriteBmp(folder + "/a.bmp", 16, 16, {255, 0, 0});
    WriteBmp(folder + "/b.bmp", 16, 16, {0, 255, 0});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("sheet " + std::to_string(round + 1));
        HVContactSheetMFCView* view = FindFiles(folder, "*");
        ASSERT_NE(view, nullptr);
        Pump();
        const Hwnd window = view->hwnd();
        ASSERT_TRUE(InvalidateRect(window, nullptr, true));
        ASSERT_TRUE(HasPendingPaints());
        QAction* close = ItemOf(MenuAt({"&File"}), "&Close");
        ASSERT_TRUE(close && close->isEnabled());
        close->trigger();
        Pump();
        EXPECT_TRUE(ContactSheetTemplate()->documents().empty());
        EXPECT_FALSE(IsWindow(window)) << "the sheet's window went with it";
    }
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// Find Files by each type of the type list finds exactly the files of that
// type in a folder holding one file of every type the program opens (made
// by ImageMagick, the EPS by the program's own writer, the project by the
// program and a metafile by hand), whatever their names; "All image files" finds every picture
// and no project; a file of a type the list does not offer (a PNG) is
// found by none of them.
TEST_F(SheetListTest, FindFilesByEachTypeFindsTheFilesOfThatType)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/types";
    std::filesystem::create_directories(folder);
    const struct Made {
        const char* name;
        const char* command;  // ImageMagick's, after the picture's source; empty: made below
        std::int16_t type;
    } made[] = {
        {"bitmap.bmp", "BMP3", kFormatBmp},
        {"drawing.gif", "GIF", kFormatGif},
        {"photo.jpg", "JPEG", kFormatJpeg},
        {"mac.pct", "PICT", kFormatPict},
        {"paint.pcx", "PCX", kFormatPcx},
        {"disc.pcd", "PCD", kFormatPhotoCd},
        {"targa.tga", "TGA", kFormatTarga},
        {"scan.tif", "TIFF", kFormatTiff},
        {"tga-named.bin", "TGA", kFormatTarga},
        {"other.png", "PNG", -1},
        {"print.eps", "", kFormatEps},
        {"edit.jnl", "", kFormatJournal},
        {"plan.wmf", "", kFormatImport},
    };
    for (const Made& m : made) {
        if (!*m.command)
            continue;
        const std::string source = std::string(m.type == kFormatPhotoCd ? "-size 768x512" : "-size 40x30") +
                                   " gradient:red-blue";
        ASSERT_EQ(std::system(("convert-im6.q16 " + source + " " + m.command + ":'" + folder + "/" + m.name +
                               "' 2>/dev/null")
                                  .c_str()),
                  0)
            << m.name;
    }
    {
        WmfBuilder w;
        w.Record(kWmfSetMapMode, {kWmfMapText});
        w.Record(kWmfRectangle, {30, 30, 0, 0});
        const std::vector<std::uint8_t> bytes = w.Build();
        std::ofstream out(folder + "/plan.wmf", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    // The EPS through the program's own writer, the project saved from a
    // picture the program opened; the metafile was made above.
    Document* opened = OpenNamedFile(folder + "/bitmap.bmp");
    ASSERT_NE(opened, nullptr);
    Pump();
    auto* picture = dynamic_cast<HVImageMFCDoc*>(opened);
    ASSERT_NE(picture, nullptr);
    {
        ImageRecord* image = picture->Image();
        CMfcFileStream eps;
        eps.SetPathText((folder + "/print.eps").c_str());
        ASSERT_TRUE(eps.Open(kFileModeWrite | kFileModeCreate));
        const std::int16_t format = image->formatCode;
        image->formatCode = kFormatEps;
        RecordSetFile(image, &eps);
        EXPECT_EQ(ImageWriterDispatch(image, 0, nullptr), kStatusOk);
        RecordSetFile(image, nullptr);
        image->formatCode = format;
        eps.Close();
        CJournalFile project;
        project.SetPathText((folder + "/edit.jnl").c_str());
        ASSERT_EQ(picture->SaveJournal(&project), 1);
    }
    picture->OnCloseDocument();
    Pump();
    ASSERT_TRUE(Documents().empty());

    const auto names = [](HVContactSheetMFCView& view) {
        std::vector<std::string> all;
        for (int e = 0; e < view.Grid().EntryCount(); ++e)
            all.push_back(view.Grid().Collection()->GetEntryFileName(e));
        std::sort(all.begin(), all.end());
        return all;
    };
    const std::span<const SearchTypeChoice> types = SearchTypeChoices();
    std::set<std::int16_t> offered;
    for (std::size_t place = 0; place < types.size(); ++place) {
        const SearchTypeChoice& type = types[place];
        offered.insert(type.code);
        SCOPED_TRACE(LoadResString(type.textId));
        std::vector<std::string> want;
        for (const Made& m : made)
            if (m.type == type.code ||
                (type.code == kTypeAnyImage && m.type >= 0 && m.type != kFormatJournal))
                want.emplace_back(m.name);
        std::sort(want.begin(), want.end());
        ASSERT_FALSE(want.empty()) << "the folder holds a file of every type offered";
        DocTemplate* sheets = ContactSheetTemplate();
        const std::size_t before = sheets->documents().size();
        std::string listed;
        const bool shown = dialog_probe::RunAnswering(
            "Find Files",
            [&](PDialog* d) {
                auto* kinds = dialog_probe::Control<QComboBox>(d, kSearchKindList);
                auto* typeList = dialog_probe::Control<QComboBox>(d, kSearchTypeList);
                auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
                ASSERT_NE(kinds, nullptr);
                ASSERT_NE(typeList, nullptr);
                ASSERT_NE(places, nullptr);
                kinds->setCurrentIndex(1);
                emit kinds->activated(1);
                ASSERT_TRUE(typeList->isVisible()) << "the type list shows for the file type";
                ASSERT_EQ(typeList->count(), static_cast<int>(types.size()));
                typeList->setCurrentIndex(static_cast<int>(place));
                emit typeList->activated(static_cast<int>(place));
                listed = typeList->currentText().toStdString();
                places->lineEdit()->selectAll();
                QTest::keyClick(places->lineEdit(), Qt::Key_Delete);
                QTest::keyClicks(places->lineEdit(), QString::fromStdString(folder));
                dialog_probe::Click(d, static_cast<int>(IDOK));
            },
            [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); });
        ASSERT_TRUE(shown);
        EXPECT_EQ(listed, LoadResString(type.textId));
        ASSERT_EQ(sheets->documents().size(), before + 1) << (messages.shown.empty() ? "" : messages.shown.back().text);
        auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents().back()->views()[0]);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(names(*view), want);
        sheets->documents().back()->OnCloseDocument();
        Pump();
    }
    EXPECT_TRUE(offered.count(kFormatTarga) && offered.count(kFormatPhotoCd) && offered.count(kFormatImport));
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// "Text in a catalog" lists the files whose entries in the catalogs of the
// folder carry the text.
TEST_F(SheetListTest, FindFilesByATextInACatalogListsTheFilesItsEntriesName)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(cats);
    WriteBmp(pics + "/beach.bmp", 20, 16, {255, 0, 0});
    WriteBmp(pics + "/office.bmp", 20, 16, {0, 255, 0});
    WriteBmp(pics + "/snow.bmp", 20, 16, {0, 0, 255});
    {
        CCatalogFile catalog;
        ASSERT_TRUE(catalog.CreateCatalog(cats + "/made.tmp"));
        for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
                 {"beach.bmp", "Holiday by the sea"}, {"office.bmp", "Work"}, {"snow.bmp", "Winter holiday"}}) {
            CImageFormatFile file;
            file.SetPath((pics + "/" + name).c_str());
            file.kind = kImageFileKindImage;
            file.formatCode = kFormatBmp;
            ASSERT_GE(catalog.AddEntryFromObject(file, text, {}, 0, 0, 0, 0), 0);
        }
        ASSERT_EQ(catalog.CompactCatalog(cats + "/compact.tmp", cats + "/album.cat"), 1);
        catalog.CloseCatalog(false);
    }
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const bool shown = dialog_probe::RunAnswering(
        "Find Files",
        [&](PDialog* d) {
            auto* kinds = dialog_probe::Control<QComboBox>(d, kSearchKindList);
            ASSERT_NE(kinds, nullptr);
            ASSERT_EQ(kinds->itemText(5).toStdString(), LoadResString(rid::str::kSearchCatalogText));
            kinds->setCurrentIndex(5);
            emit kinds->activated(5);
            dialog_probe::Type(d, kSearchTextItem, "holiday");
            auto* places = dialog_probe::Control<QComboBox>(d, kSearchFolderList);
            ASSERT_NE(places, nullptr);
            places->lineEdit()->selectAll();
            QTest::keyClicks(places->lineEdit(), QString::fromStdString(cats));
            dialog_probe::Click(d, static_cast<int>(IDOK));
        },
        [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetSearch)); });
    ASSERT_TRUE(shown);
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_EQ(sheets->documents().size(), 1u);
    auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->SheetDocument()->IsSearchResult());
    ExpectAllDrawn(*view,
                   {{"beach.bmp", [] { return Rgb8{255, 0, 0}; }}, {"snow.bmp", [] { return Rgb8{0, 0, 255}; }}},
                   "the search");
    EXPECT_EQ(view->Grid().Collection()->GetEntryPath(EntryNamed(*view, "snow.bmp")), pics + "/snow.bmp");
    EXPECT_TRUE(messages.shown.empty());
}

// A catalog file on a sheet opens, by a double-click, as the sheet of its
// entries: each with the thumbnail the catalog keeps (an entry whose file is
// no longer there shows it too), under the catalog's name; an entry whose
// file is there opens as an image.
TEST_F(SheetListTest, ACatalogOpensAsTheSheetOfItsEntriesWithTheirStoredThumbnails)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(cats);
    WriteBmp(pics + "/red.bmp", 20, 16, {255, 0, 0});
    WriteBmp(pics + "/green.bmp", 24, 18, {0, 255, 0});
    WriteBmp(pics + "/away.bmp", 20, 16, {0, 0, 255});
    WriteBmp(cats + "/beside.bmp", 16, 16, {255, 255, 0});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    {
        CCatalogFile catalog;
        ASSERT_TRUE(catalog.CreateCatalog(cats + "/made.tmp"));
        catalog.SetCatalogName("Summer");
        for (const char* name : {"red.bmp", "green.bmp", "away.bmp"}) {
            const std::unique_ptr<CImageFileBase> file = OpenImagePath(pics + "/" + name);
            ASSERT_NE(file, nullptr) << name;
            ASSERT_GE(catalog.AddEntryWithPreview(*file, name, true), 0) << name;
        }
        ASSERT_EQ(catalog.CompactCatalog(cats + "/compact.tmp", cats + "/album.cat"), 1);
        catalog.CloseCatalog(false);
    }
    // The picture went; its entry and thumbnail stay in the catalog.
    std::filesystem::remove(pics + "/away.bmp");
    std::filesystem::remove(pics + "/away.!mp");

    HVContactSheetMFCView* folder = OpenAnotherFolder(cats);
    ASSERT_NE(folder, nullptr);
    const int entry = EntryNamed(*folder, "album.cat");
    ASSERT_GE(entry, 0);
    const Point16 at = CentreOf(CellOf(*folder, entry));
    Mouse(folder->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
    Mouse(folder->hwnd(), MsgKind::LButtonUp, at, 0);
    Mouse(folder->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
    Pump();
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_EQ(sheets->documents().size(), 2u);
    auto* view = dynamic_cast<HVContactSheetMFCView*>(sheets->documents().back()->views()[0]);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->SheetDocument()->IsCatalog());
    EXPECT_EQ(view->SheetDocument()->title(), "Summer");
    Enlarge(*view);
    ExpectAllDrawn(*view,
                   {{"red.bmp", [] { return Rgb8{255, 0, 0}; }},
                    {"green.bmp", [] { return Rgb8{0, 255, 0}; }},
                    {"away.bmp", [] { return Rgb8{0, 0, 255}; }}},
                   "opening the catalog");
    EXPECT_EQ(view->Grid().Collection()->GetEntryPath(EntryNamed(*view, "away.bmp")), pics + "/away.bmp");
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;

    const Point16 green = CentreOf(CellOf(*view, EntryNamed(*view, "green.bmp")));
    Mouse(view->hwnd(), MsgKind::LButtonDown, green, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, green, 0);
    Mouse(view->hwnd(), MsgKind::LButtonDblClk, green, MK_LBUTTON);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    const ImageRecord* image = ViewOf(Documents()[0])->Context()->image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->buffers[0].width, 24);
    EXPECT_EQ(ImagePixels(image)[0], (Pixel{0, 255, 0}));
}

// A catalog whose entry for a picture keeps an older thumbnail (the picture
// was painted over since), opened while the user keeps thumbnails: the sheet
// shows the catalog's picture, and the thumbnail file beside the picture is
// left as it was, byte for byte, so that the picture's own folder shows the
// picture as it is.
TEST_F(SheetListTest, OpeningACatalogLeavesThePicturesOwnThumbnailFileAsItWas)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(cats);
    const std::string picture = pics + "/lake.bmp", companion = ThumbnailFilePath(picture);
    WriteBmp(picture, 24, 16, {0, 0, 255});
    WriteBmp(cats + "/other.bmp", 16, 16, {255, 255, 0});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    ASSERT_FALSE(AppServices()->GetSaveThumbnails());
    {
        CCatalogFile catalog;
        ASSERT_TRUE(catalog.CreateCatalog(cats + "/made.tmp"));
        const std::unique_ptr<CImageFileBase> file = OpenImagePath(picture);
        ASSERT_NE(file, nullptr);
        ASSERT_GE(catalog.AddEntryWithPreview(*file, "lake", true), 0);
        ASSERT_EQ(catalog.CompactCatalog(cats + "/compact.tmp", cats + "/album.cat"), 1);
        catalog.CloseCatalog(false);
    }
    ASSERT_FALSE(std::filesystem::exists(companion));
    // The picture painted red since, its thumbnail file written from it.
    std::filesystem::last_write_time(picture,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    WriteBmp(picture, 24, 16, {255, 0, 0});
    ASSERT_TRUE(App()->router().Dispatch(kCmdSaveThumbnails));
    ASSERT_TRUE(AppServices()->GetSaveThumbnails());
    HVContactSheetMFCView* folder = OpenAnotherFolder(pics);
    ASSERT_NE(folder, nullptr);
    ExpectAllDrawn(*folder, {{"lake.bmp", [] { return Rgb8{255, 0, 0}; }}}, "the picture's folder");
    ASSERT_TRUE(std::filesystem::exists(companion)) << "the thumbnail file is written from the picture";
    const std::string kept = ReadAll(companion);
    const auto keptTime = std::filesystem::last_write_time(companion);
    folder->document()->OnCloseDocument();
    Pump();

    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    ExpectAllDrawn(*view, {{"lake.bmp", [] { return Rgb8{0, 0, 255}; }}}, "the catalog");
    EXPECT_TRUE(ReadAll(companion) == kept) << "the picture's thumbnail file is not written from the catalog";
    EXPECT_EQ(std::filesystem::last_write_time(companion), keptTime);

    // The picture's folder, opened again, shows the picture as it is.
    HVContactSheetMFCView* again = OpenAnotherFolder(pics);
    ASSERT_NE(again, nullptr);
    ExpectAllDrawn(*again, {{"lake.bmp", [] { return Rgb8{255, 0, 0}; }}}, "the picture's folder again");
    EXPECT_TRUE(ReadAll(companion) == kept);
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// A catalog's sheet and a disc's take no file: thumbnails dragged over
// them from a folder's sheet show the pointer of a place that takes nothing
// and a prompt that says the sheet takes none (not one that asks for a
// drop on a sheet), the release adds nothing, and the catalog file stays
// as it was. An image window's drop and the system's drag are refused too.
TEST_F(SheetListTest, ACatalogsADiscsAndAFoldersSheetRefuseDrops)
{
    const std::string from = files.path() + "/from", cats = files.path() + "/cats", to = files.path() + "/to";
    std::filesystem::create_directories(from);
    std::filesystem::create_directories(cats);
    std::filesystem::create_directories(to);
    WriteBmp(from + "/a.bmp", 20, 10, {255, 0, 0});
    WriteBmp(from + "/b.bmp", 20, 10, {0, 255, 0});
    WriteBmp(to + "/x.bmp", 16, 16, {9, 9, 9});
    const std::string root = files.path() + "/disc";
    fake_disc::MakeDisc(root, "SERIAL000031", 2, true);
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    {
        CCatalogFile catalog;
        ASSERT_TRUE(catalog.CreateCatalog(cats + "/made.tmp"));
        const std::unique_ptr<CImageFileBase> file = OpenImagePath(from + "/b.bmp");
        ASSERT_NE(file, nullptr);
        ASSERT_GE(catalog.AddEntryWithPreview(*file, "b", true), 0);
        ASSERT_EQ(catalog.CompactCatalog(cats + "/compact.tmp", cats + "/album.cat"), 1);
        catalog.CloseCatalog(false);
    }
    const std::string catalogBytes = ReadAll(cats + "/album.cat");
    HVContactSheetMFCView* catalog = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(catalog, nullptr);
    HVContactSheetMFCView* disc = OpenAnotherFolder(root);
    ASSERT_NE(disc, nullptr);
    ASSERT_TRUE(disc->SheetDocument()->IsPhotoCd());
    HVContactSheetMFCView* toFolder = OpenAnotherFolder(to);
    ASSERT_NE(toFolder, nullptr);
    HVContactSheetMFCView* folder = OpenAnotherFolder(from);
    ASSERT_NE(folder, nullptr);
    const Hwnd source = folder->hwnd();
    const Point16 onA = CentreOf(CellOf(*folder, EntryNamed(*folder, "a.bmp")));
    Click(*folder, onA);
    Click(*folder, CentreOf(CellOf(*folder, EntryNamed(*folder, "b.bmp"))), MK_SHIFT);
    ASSERT_EQ(folder->Grid().Selection().size(), 2u);
    // A drop neither copies nor moves a file: a folder's sheet, which lists
    // what its folder holds, would list a file that is not there.
    for (HVContactSheetMFCView* target : {catalog, disc, toFolder}) {
        SCOPED_TRACE(target == catalog ? "the catalog" : target == disc ? "the disc" : "another folder");
        OneAboveTheOther(*folder, *target);
        const int entries = target->Grid().EntryCount();
        const Point16 over = Across(source, target->hwnd(), Point16{30, 30});
        ASSERT_EQ(WindowFromPoint(ClientToScreen(source, over)), target->hwnd());
        Mouse(source, MsgKind::LButtonDown, onA, MK_LBUTTON);
        Mouse(source, MsgKind::MouseMove, over, MK_LBUTTON);
        EXPECT_FALSE(folder->Grid().DropActive());
        const int pointer = SetToolCursor(kDropCursorNone);
        EXPECT_EQ(pointer, kDropCursorNone) << "the pointer says the place takes nothing";
        EXPECT_EQ(StatusShown(), LoadResString(rid::str::kDropRefused)) << "the prompt agrees with the pointer";
        Mouse(source, MsgKind::LButtonUp, over, 0);
        Pump();
        DrawAll(*target);
        EXPECT_EQ(target->Grid().EntryCount(), entries);
        EXPECT_EQ(folder->Grid().EntryCount(), 2);

        // Nor does a drop from an image window or the program's own
        // system drag reach it.
        EXPECT_EQ(AppSubsystems().contactSheetViewOf(target->hwnd()), nullptr);
        EXPECT_EQ(target->TakeDroppedFile(from + "/a.bmp"), 0);
        DropRecord record;
        record.source = &folder->Grid();
        App()->SetDragRecord(record);
        EXPECT_EQ(target->DragAnswer(), DropAnswer::kRefuse);
        App()->ClearDragRecord();
        EXPECT_EQ(target->Grid().EntryCount(), entries);
    }
    EXPECT_TRUE(ReadAll(cats + "/album.cat") == catalogBytes) << "the catalog file is as it was";
    EXPECT_EQ(NamesIn(from), (std::vector<std::string>{"a.bmp", "b.bmp"}));
    EXPECT_EQ(NamesIn(to), (std::vector<std::string>{"x.bmp"}));
    // The folder's sheet lists what its folder holds, now and after a recount.
    SheetRescan(*toFolder);
    ASSERT_EQ(toFolder->Grid().EntryCount(), 1);
    EXPECT_EQ(toFolder->Grid().Collection()->GetEntryPath(0), to + "/x.bmp");
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
    // A search's sheet, a list of files wherever they are, takes them.
    HVContactSheetMFCView* search = OpenSearchSheet(to);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(AppSubsystems().contactSheetViewOf(search->hwnd()), static_cast<ContactSheetDropTarget*>(search));
}

// A file of several pages is not opened from a sheet: the message says so
// and that File > Open opens its first page, which it does.
TEST_F(SheetListTest, AFileOfSeveralPagesIsRefusedAndFileOpenOpensItsFirstPage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/pages";
    std::filesystem::create_directories(folder);
    std::string pages;
    for (const char* colour : {"red", "lime", "blue"})
        pages += std::string(" xc:") + colour;
    ASSERT_EQ(std::system(("convert-im6.q16 -size 30x20" + pages + " -depth 8 -type TrueColor -compress none TIFF:'" + folder +
                           "/three.tif' 2>/dev/null")
                              .c_str()),
              0);
    HVContactSheetMFCView* view = OpenFolderFromMenu(folder);
    ASSERT_NE(view, nullptr);
    const Point16 at = CentreOf(CellOf(*view, 0));
    messages.shown.clear();
    Mouse(view->hwnd(), MsgKind::LButtonDown, at, MK_LBUTTON);
    Mouse(view->hwnd(), MsgKind::LButtonUp, at, 0);
    Mouse(view->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
    Pump();
    EXPECT_TRUE(Documents().empty()) << "nothing opens";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(kMsgSeveralPages));

    messages.shown.clear();
    ASSERT_NE(OpenNamedFile(folder + "/three.tif"), nullptr);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    const ImageRecord* image = ViewOf(Documents()[0])->Context()->image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ImagePixels(image)[0], (Pixel{255, 0, 0})) << "the first page";
    EXPECT_TRUE(messages.shown.empty());
}

// A Photo CD disc's sheet shows each image's thumbnail from the disc's
// overview pack, which here differs from the image packs themselves.
TEST_F(SheetListTest, APhotoCdSheetDrawsTheThumbnailsOfTheDiscsOverview)
{
    const std::string root = files.path() + "/disc";
    fake_disc::MakeDisc(root, "SERIAL000077", 3, true);
    constexpr int kShift = 100;
    fake_disc::WriteBytes(root + "/PHOTO_CD/OVERVIEW.PCD", fake_disc::OverviewPack(3, kShift));
    HVContactSheetMFCView* view = OpenFolderFromMenu(root);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Grid().Collection()->IsPhotoCd());
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const int e = n - 1;
        ASSERT_EQ(view->Grid().Collection()->GetEntryFileName(e), "IMG000" + std::to_string(n) + ".PCD");
        // 96 x 64, centred: the cell's middle is thumbnail pixel (48, 32),
        // the overview picture's (96, 64), whose blue is its luma.
        const std::uint8_t luma = static_cast<std::uint8_t>((96 + 2 * 64 + n + kShift) & 0xFF);
        const Point16 middle = CentreOf(CellOf(*view, e));
        EXPECT_EQ(Shown(view->hwnd(), middle.x, middle.y).b, ScreenGamma(luma));
    }
    for (int e = 0; e < 3; ++e) {
        const Rect16 thumbnail = view->Grid().ThumbnailRect(e);
        EXPECT_EQ(thumbnail.right - thumbnail.left, 96) << e;
        EXPECT_EQ(thumbnail.bottom - thumbnail.top, 64) << e;
    }
    EXPECT_TRUE(messages.shown.empty());
}

// Find Files over a Photo CD disc lists its image packs: the disc's
// information file, named like a pack but of no picture format, is no
// match (nor shown as a damaged picture).
TEST_F(SheetListTest, FindFilesOnAPhotoCdListsItsImagesNotItsInformationFile)
{
    const std::string root = files.path() + "/disc";
    fake_disc::MakeDisc(root, "SERIAL000051", 2, true);
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    HVContactSheetMFCView* view = FindFiles(root, "*.PCD", true);
    ASSERT_NE(view, nullptr);
    std::vector<std::string> names;
    for (int e = 0; e < view->Grid().EntryCount(); ++e)
        names.push_back(view->Grid().Collection()->GetEntryFileName(e));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IMG0001.PCD", "IMG0002.PCD"}));
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// The three files of the "found" folder, red, green and blue, found with
// Find Files as a search's sheet over the main window.
class SearchSheetTest : public SheetListTest {
protected:
    HVContactSheetMFCView* FindThree()
    {
        found_ = files.path() + "/found";
        std::filesystem::create_directories(found_);
        WriteBmp(found_ + "/x1.bmp", 16, 16, {255, 0, 0});
        WriteBmp(found_ + "/x2.bmp", 16, 16, {0, 255, 0});
        WriteBmp(found_ + "/x3.bmp", 16, 16, {0, 0, 255});
        // Written an hour before the search: a save (of the same size) then
        // gives a file a time of its own.
        for (const char* name : {"x1.bmp", "x2.bmp", "x3.bmp"})
            std::filesystem::last_write_time(found_ + "/" + name,
                                             std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        CVstlApp& app = Start({});
        EXPECT_TRUE(app.InitInstance());
        Pump();
        HVContactSheetMFCView* view = FindFiles(found_, "X*.BMP");
        if (!view)
            return nullptr;
        EXPECT_TRUE(view->SheetDocument()->IsSearchResult());
        Enlarge(*view);
        ExpectAllDrawn(*view, three_, "the search");
        return view;
    }
    std::string found_;
    std::vector<MixedFile> three_ = {{"x1.bmp", [] { return Rgb8{255, 0, 0}; }},
                                     {"x2.bmp", [] { return Rgb8{0, 255, 0}; }},
                                     {"x3.bmp", [] { return Rgb8{0, 0, 255}; }}};
};

// A file of a search's sheet deleted on disk, then double-clicked: Yes to
// the reload lists the search's other files again, in cells drawn anew,
// under the search's own title; the search is not lost to "no files".
TEST_F(SearchSheetTest, ReloadingAfterAFileWentKeepsTheOtherFilesOfTheSearch)
{
    HVContactSheetMFCView* view = FindThree();
    ASSERT_NE(view, nullptr);
    const std::string title = view->SheetDocument()->Name();
    const Rect16 lastCell = CellOf(*view, EntryNamed(*view, "x3.bmp"));
    const Point16 gone = CentreOf(CellOf(*view, EntryNamed(*view, "x2.bmp")));
    ASSERT_TRUE(std::filesystem::remove(found_ + "/x2.bmp"));
    messages.shown.clear();
    messages.queueAnswer(kAnswerYes);
    Click(*view, gone);
    Mouse(view->hwnd(), MsgKind::LButtonDblClk, gone, MK_LBUTTON);
    Pump();

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, FormatMessageText(kMsgSheetFileMissing, found_ + "/x2.bmp"));
    std::erase_if(three_, [](const MixedFile& f) { return f.name == "x2.bmp"; });
    ExpectAllDrawn(*view, three_, "the reload");
    EXPECT_EQ(messages.shown.size(), 1u) << "nothing more is told";
    EXPECT_EQ(view->SheetDocument()->Name(), title);
    EXPECT_TRUE(view->SheetDocument()->IsSearchResult());
    // The third cell is no more: its place shows no picture.
    const Point16 was = CentreOf(lastCell);
    EXPECT_FALSE(Shown(view->hwnd(), was.x, was.y) == (Rgb8{0, 0, 255})) << "the old cell is not left drawn";
    EXPECT_TRUE(view->Grid().Selection().empty()) << "the file that went is not replaced by another";
    // What the status bar says of the sheet.
    const std::string bytes = GridSizeText(2 * std::filesystem::file_size(found_ + "/x1.bmp"));
    std::string summary = FormatMessageText(kStatusNoneSelected, bytes);
    summary.replace(summary.find("%d"), 2, "2");
    EXPECT_EQ(view->Grid().SelectionStatusText(), summary);
}

// A file shown on a search's sheet, opened, changed and saved by the
// program: its cell shows the picture as saved, without a click.
TEST_F(SearchSheetTest, AFileSavedByTheProgramShowsAnewOnTheSearchSheet)
{
    HVContactSheetMFCView* view = FindThree();
    ASSERT_NE(view, nullptr);
    const Point16 at = CentreOf(CellOf(*view, EntryNamed(*view, "x1.bmp")));
    Click(*view, at);
    Mouse(view->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    ASSERT_TRUE(App()->router().Dispatch(kCmdNegative));
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_SAVE));
    Pump();
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;

    std::vector<MixedFile> saved = three_;
    saved[0].middle = [] { return Rgb8{0, 255, 255}; };
    ExpectAllDrawn(*view, saved, "the save");
}

// A BMP cut short keeps its place on a folder's sheet and on a search's,
// where it shows the "no preview" picture as a JPEG cut short does; opening
// it tells what is wrong.
TEST_F(SheetListTest, ABmpCutShortShowsAsADamagedPicture)
{
    const std::string folder = files.path() + "/cut";
    std::filesystem::create_directories(folder);
    WriteBmp(folder + "/red.bmp", 20, 20, {255, 0, 0});
    WriteBmp(folder + "/cut.bmp", 40, 30, {0, 255, 0}, true);
    const std::vector<MixedFile> list = {
        {"red.bmp", [] { return Rgb8{255, 0, 0}; }},
        {"cut.bmp", [] { return NoPreviewPixel(kNoPreviewSide / 2, kNoPreviewSide / 2); }}};
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    StatusRecorder status;
    HVContactSheetMFCView* sheet = OpenAnotherFolder(folder);
    ASSERT_NE(sheet, nullptr);
    Enlarge(*sheet);
    ExpectAllDrawn(*sheet, list, "the folder");
    HVContactSheetMFCView* results = FindFiles(folder, "*.BMP");
    ASSERT_NE(results, nullptr);
    Enlarge(*results);
    ExpectAllDrawn(*results, list, "the search");
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "a box told: " << m.text;
    EXPECT_GE(status.Count(FormatMessageText(kMsgSheetUnreadable, "cut.bmp")), 1);

    const Point16 at = CentreOf(CellOf(*results, EntryNamed(*results, "cut.bmp")));
    Click(*results, at);
    Mouse(results->hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
    Pump();
    EXPECT_EQ(Documents().size(), 0u);
    EXPECT_EQ(messages.shown.size(), 1u) << "the open says why it failed";
}

// The image tools need an image: with a contact sheet the active window,
// Image > Crop Tool is grey and unchecked (as Resize Tool and Straighten
// are), and choosing it does nothing; with a picture's window active it is
// offered again.
TEST_F(ContactSheetProgramTest, TheImageToolsAreGreyOnASheet)
{
    const auto [dragged, sheet, image] = OpenSheetAndImage();
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(image, nullptr);
    const auto item = [](const std::vector<QString>& menu, const QString& text) {
        QAction* a = ItemOf(MenuAt(menu), text);
        EXPECT_NE(a, nullptr) << text.toStdString();
        return a;
    };
    Pump();
    ASSERT_NE(item({"&Image"}, "Crop &Tool"), nullptr);
    EXPECT_TRUE(item({"&Image"}, "Crop &Tool")->isEnabled()) << "a picture is active";

    MainFrame* main = sheet->frame()->mainFrame();
    main->MdiActivate(sheet->frame());
    Pump();
    ASSERT_EQ(main->MdiGetActive(), sheet->frame());
    for (const auto& [menu, text] : std::vector<std::pair<std::vector<QString>, QString>>{
             {{"&Image"}, "Crop &Tool"}, {{"&Image"}, "Resi&ze Tool"}, {{"&Image", "&Rotate"}, "&Straighten"}}) {
        SCOPED_TRACE(text.toStdString());
        QAction* a = item(menu, text);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->isEnabled());
        EXPECT_FALSE(a->isChecked());
    }
    EXPECT_FALSE(App()->router().Dispatch(kCmdCropTool)) << "nothing takes the command on a sheet";
    EXPECT_EQ(HandleToolGetKind(), 0);
}

// The status bar says that a damaged picture is damaged (it has no size to
// give), on a folder's sheet and on a search's, and gives a whole one's
// size and format.
TEST_F(SheetListTest, TheStatusBarSaysADamagedPictureIsDamaged)
{
    const std::string folder = files.path() + "/cut";
    std::filesystem::create_directories(folder);
    WriteBmp(folder + "/red_one.bmp", 20, 10, {255, 0, 0});
    WriteBmp(folder + "/cut.bmp", 40, 30, {0, 255, 0}, true);
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    auto damaged = [](const std::string& path) {
        std::string text = LoadResString(rid::str::kSheetStatusDamaged);
        text.replace(text.find("%s"), 2, path);
        return text.replace(text.find("%s"), 2, LoadResString(rid::str::kFormatBmp));
    };
    HVContactSheetMFCView* sheet = OpenAnotherFolder(folder);
    ASSERT_NE(sheet, nullptr);
    HVContactSheetMFCView* results = FindFiles(folder, "*.BMP");
    ASSERT_NE(results, nullptr);
    for (HVContactSheetMFCView* view : {sheet, results}) {
        SCOPED_TRACE(view == sheet ? "the folder" : "the search");
        App()->mainFrame()->frame()->MdiActivate(view->frame());
        DrawAll(*view);
        // (A long path is shortened at its start.)
        view->Grid().SelectOnly(EntryNamed(*view, "cut.bmp"));
        const std::string cut = view->Grid().SelectionStatusText();
        EXPECT_TRUE(cut.ends_with(damaged("/cut.bmp"))) << cut;
        EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == cut; })) << StatusShown();
        view->Grid().SelectOnly(EntryNamed(*view, "red_one.bmp"));
        const std::string red = view->Grid().SelectionStatusText();
        EXPECT_TRUE(red.ends_with("/red_one.bmp  20 x 10  " + LoadResString(rid::str::kFormatBmp))) << red;
    }
}
// A sound picture in a form of its format that no reader here takes (a
// TIFF of 16 bits a sample) is not called damaged on a sheet: the status
// bar says its form is not supported, as opening it does. A JPEG cut short
// still is damaged. Neither has a thumbnail to show.
TEST_F(SheetListTest, APictureInAFormNotSupportedIsNotCalledDamaged)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/forms";
    std::filesystem::create_directories(folder);
    const std::string deep = "convert-im6.q16 -size 60x40 gradient:red-blue -depth 16 '" + folder +
                             "/deep.tif' 2>/dev/null";
    ASSERT_EQ(std::system(deep.c_str()), 0);
    const std::string cut = folder + "/cut.jpg";
    ASSERT_TRUE(WritePicture(cut, "JPEG", 64, 64));
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 3);
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    HVContactSheetMFCView* sheet = OpenAnotherFolder(folder);
    ASSERT_NE(sheet, nullptr);
    Enlarge(*sheet);
    const auto noPreview = [] { return NoPreviewPixel(kNoPreviewSide / 2, kNoPreviewSide / 2); };
    ExpectAllDrawn(*sheet, {{"deep.tif", noPreview}, {"cut.jpg", noPreview}}, "the folder");
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "a box told: " << m.text;
    const auto said = [](std::uint32_t text, const std::string& path, std::uint32_t format) {
        std::string s = LoadResString(text);
        s.replace(s.find("%s"), 2, path);
        return s.replace(s.find("%s"), 2, LoadResString(format));
    };
    const struct {
        const char* name;
        bool damaged;
        bool unsupported;
        std::string status;
    } cases[] = {
        {"deep.tif", false, true, said(rid::str::kSheetStatusUnsupported, "/deep.tif", rid::str::kFormatTiff)},
        {"cut.jpg", true, false, said(rid::str::kSheetStatusDamaged, "/cut.jpg", rid::str::kFormatJpeg)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int e = EntryNamed(*sheet, c.name);
        ASSERT_GE(e, 0);
        EXPECT_EQ(sheet->Grid().Collection()->EntryDamaged(e), c.damaged);
        EXPECT_EQ(sheet->Grid().Collection()->EntryUnsupported(e), c.unsupported);
        // Picked with the mouse, as the user does.
        Click(*sheet, CentreOf(CellOf(*sheet, e)));
        const std::string text = sheet->Grid().SelectionStatusText();
        EXPECT_TRUE(text.ends_with(c.status)) << text;
        EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == text; })) << StatusShown();
    }
}

// Pictures of a camera's size show their own thumbnails on a folder's sheet
// (not the no-preview picture), with their formats and sizes in the status
// bar and in Information. Their thumbnails are read reduced, so the sheet
// draws them in moments.
TEST_F(SheetListTest, CameraSizePicturesShowTheirThumbnailsFormatsAndSizes)
{
    const std::string folder = files.path() + "/camera";
    std::filesystem::create_directories(folder);
    const Rgb8 red{255, 0, 0}, blue{0, 0, 255};
    struct Picture {
        const char* name;
        Rgb8 left, right;
        std::uint32_t format;
    };
    const Picture pictures[] = {
        {"photo.jpg", red, blue, rid::str::kFormatJpeg},
        {"scan.tif", blue, red, rid::str::kFormatTiff},
    };
    ASSERT_TRUE(WriteHalvesPicture(folder + "/photo.jpg", true, 6000, 4000, red, blue));
    ASSERT_TRUE(WriteHalvesPicture(folder + "/scan.tif", false, 6000, 4000, blue, red));
    const auto near = [](Rgb8 a, Rgb8 b) {
        return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
    };
    // The thumbnail's colours a quarter of its width in from each side.
    const auto halvesShown = [&](HVContactSheetMFCView& view, const Picture& p) {
        const int e = EntryNamed(view, p.name);
        Rect16 cell{};
        if (e < 0 || !view.Grid().ItemRect(view.Grid().EntryToDisplay(e), &cell))
            return false;
        const Rect16 t = view.Grid().ThumbnailRect(e);
        const int y = cell.top + (t.top + t.bottom) / 2, quarter = (t.right - t.left) / 4;
        return t.right - t.left == 96 && t.bottom - t.top == 64 &&
               near(Shown(view.hwnd(), cell.left + t.left + quarter, y), p.left) &&
               near(Shown(view.hwnd(), cell.left + t.right - 1 - quarter, y), p.right);
    };

    const auto started = std::chrono::steady_clock::now();
    HVContactSheetMFCView* view = OpenFolderFromMenu(folder);
    ASSERT_NE(view, nullptr);
    Enlarge(*view);
    ASSERT_EQ(view->Grid().EntryCount(), 2);
    for (const Picture& p : pictures)
        EXPECT_TRUE(RunLoopUntil([&] { return halvesShown(*view, p); })) << p.name;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RecordProperty("sheetSeconds", std::to_string(seconds));
    EXPECT_LT(seconds, 60.0) << "two camera pictures on a sheet";

    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.name);
        Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, p.name))));
        const std::string status = view->Grid().SelectionStatusText();
        EXPECT_TRUE(status.ends_with(std::string("/") + p.name + "  6000 x 4000  " + LoadResString(p.format))) << status;
        std::map<int, std::string> t;
        ASSERT_TRUE(InfoDialogTexts("Image Information", {403, 410, 411, 412}, &t, [&] {
            EXPECT_TRUE(App()->router().Dispatch(kCmdSheetInfo));
            Pump();
        }));
        EXPECT_EQ(t[403], LoadResString(p.format));
        EXPECT_EQ(t[410], LoadResString(rid::str::kDepthNameColour24));
        EXPECT_EQ(t[411], "6000");
        EXPECT_EQ(t[412], "4000");
    }
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// ---- projects opened from a sheet ----------------------------------------------

constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdFlipVertically = 32838;
constexpr int kProjectW = 20;
constexpr int kProjectH = 10;

// The source of the projects: red over green on the left, blue over white on
// the right, so that each flip shows.
Rgb8 QuarterPixel(int x, int y)
{
    if (x < kProjectW / 2)
        return y < kProjectH / 2 ? Rgb8{255, 0, 0} : Rgb8{0, 255, 0};
    return y < kProjectH / 2 ? Rgb8{0, 0, 255} : Rgb8{255, 255, 255};
}

// The source's pixels as a picture of the program, mirrored as asked.
std::vector<Pixel> QuarterPixels(bool mirrored, bool flipped)
{
    std::vector<Pixel> out;
    for (int y = 0; y < kProjectH; ++y)
        for (int x = 0; x < kProjectW; ++x) {
            const Rgb8 c = QuarterPixel(mirrored ? kProjectW - 1 - x : x, flipped ? kProjectH - 1 - y : y);
            out.push_back({c.r, c.g, c.b});
        }
    return out;
}

class ProjectSheetTest : public SheetListTest {
protected:
    // The folder with the source picture src.tif, opened as a sheet in the
    // started program; null without ImageMagick (which writes the source).
    HVContactSheetMFCView* OpenProjectFolder()
    {
        folder_ = files.path() + "/projects";
        std::filesystem::create_directories(folder_);
        if (!WritePicture(folder_ + "/src.tif", "TIFF", kProjectW, kProjectH, QuarterPixel))
            return nullptr;
        return OpenFolderFromMenu(folder_);
    }

    // A project made as the program makes one: the source opened, its
    // journal recording, the steps run on it, saved as `name` beside it, the
    // picture closed, and the sheet shown again with the new file.
    bool MakeProject(HVContactSheetMFCView& sheet, const std::string& name,
                     const std::function<bool(HVImageMFCDoc*)>& steps)
    {
        if (!OpenNamedFile(folder_ + "/src.tif"))
            return false;
        Pump();
        auto* doc = Documents().size() == 1 ? dynamic_cast<HVImageMFCDoc*>(Documents()[0]) : nullptr;
        if (!doc || !RecordJournal(doc->Image()) || !steps(doc))
            return false;
        CJournalFile project;
        project.SetPathText((folder_ + "/" + name).c_str());
        const bool saved = doc->SaveJournal(&project) == 1;
        doc->OnCloseDocument();
        Pump();
        SheetRescan(sheet);
        DrawAll(sheet);
        return saved && Documents().empty();
    }

    bool Mirror(HVImageMFCDoc*)
    {
        const bool done = App()->router().Dispatch(kCmdFlipHorizontally);
        Pump();
        return done;
    }

    // A double-click on the entry's cell, as the user opens it.
    void OpenEntry(HVContactSheetMFCView& sheet, const std::string& name)
    {
        const int e = EntryNamed(sheet, name);
        ASSERT_GE(e, 0) << name << " is not on the sheet";
        const Point16 at = CentreOf(CellOf(sheet, e));
        Click(sheet, at);
        Mouse(sheet.hwnd(), MsgKind::LButtonDblClk, at, MK_LBUTTON);
        Pump();
    }

    HVImageMFCDoc* OnlyImage()
    {
        return Documents().size() == 1 ? dynamic_cast<HVImageMFCDoc*>(Documents()[0]) : nullptr;
    }

    std::string folder_;
};

// A project opened from its sheet and changed afterwards (its journal stops
// recording once the picture is loaded): Save says that the project keeps
// only its steps and writes nothing until the user agrees; then Save As
// writes the changed picture as an image file, and the project file stays
// byte for byte what it was.
TEST_F(ProjectSheetTest, SaveOfAChangedProjectAsksFirstAndSavesThePictureAsAnImageFile)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVContactSheetMFCView* sheet = OpenProjectFolder();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(MakeProject(*sheet, "edit.jnl", [this](HVImageMFCDoc* doc) { return Mirror(doc); }));
    const std::string project = folder_ + "/edit.jnl";
    const std::string saved = ReadAll(project);
    ASSERT_FALSE(saved.empty());

    OpenEntry(*sheet, "edit.jnl");
    HVImageMFCDoc* doc = OnlyImage();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ImagePixels(doc->Image()), QuarterPixels(true, false)) << "the project's step replayed";
    ASSERT_TRUE(App()->router().Dispatch(kCmdFlipVertically));
    Pump();
    ASSERT_EQ(ImagePixels(doc->Image()), QuarterPixels(true, true));
    ASSERT_TRUE(doc->ImageModified());

    std::filesystem::create_directories(folder_ + "/out");
    scripted_save_dialog::DialogScript script;
    script.code = kFormatPcx;
    script.path = folder_ + "/out/edited";
    scripted_save_dialog::ScriptScope scripted(script);
    const std::string question = LoadResString(rid::str::kProjectKeepsItsSteps);

    // Cancel: nothing is written, and the change is still there to save.
    messages.shown.clear();
    messages.queueAnswer(kAnswerCancel);
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_SAVE));
    Pump();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, question);
    EXPECT_EQ(script.runs, 0);
    EXPECT_EQ(ReadAll(project), saved) << "the project file was written";
    EXPECT_TRUE(doc->ImageModified());
    EXPECT_EQ(doc->pathName(), project);

    // OK: the Save As dialog, and the picture in the chosen file.
    messages.shown.clear();
    messages.queueAnswer(kAnswerOk);
    ASSERT_TRUE(App()->router().Dispatch(ID_FILE_SAVE));
    Pump();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, question);
    EXPECT_EQ(script.runs, 1);
    EXPECT_EQ(script.seen.title, LoadResString(kStringSaveAsTitle));
    EXPECT_EQ(script.seen.fileName, "edit.tif") << "offered beside the project, as an image file";
    EXPECT_EQ(ReadAll(project), saved) << "the project file was written";
    const std::string out = folder_ + "/out/edited.pcx";
    const std::string ppm = files.path() + "/edited.ppm";
    ASSERT_EQ(std::system(("pcxtoppm '" + out + "' > '" + ppm + "' 2>/dev/null").c_str()), 0);
    const Pnm read = ReadPnm(ppm);
    ASSERT_EQ(read.w, kProjectW);
    ASSERT_EQ(read.h, kProjectH);
    std::vector<Pixel> written;
    for (std::size_t i = 0; i + 2 < read.data.size(); i += 3)
        written.push_back({read.data[i], read.data[i + 1], read.data[i + 2]});
    EXPECT_EQ(written, QuarterPixels(true, true));
    EXPECT_EQ(doc->pathName(), out) << "the picture is that file's now";
    EXPECT_FALSE(doc->ImageModified());

    // The project opens again as it was saved: its step alone.
    doc->OnCloseDocument();
    Pump();
    messages.shown.clear();
    OpenEntry(*sheet, "edit.jnl");
    doc = OnlyImage();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(ImagePixels(doc->Image()), QuarterPixels(true, false));
    EXPECT_TRUE(messages.shown.empty());
}

// A project once opened from its sheet is on the recent-file list, and the
// list opens it as the sheet does: the source read and the steps replayed.
TEST_F(ProjectSheetTest, AProjectOpenedFromTheRecentFileListReplaysAsFromTheSheet)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVContactSheetMFCView* sheet = OpenProjectFolder();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(MakeProject(*sheet, "edit.jnl", [this](HVImageMFCDoc* doc) { return Mirror(doc); }));
    OpenEntry(*sheet, "edit.jnl");
    HVImageMFCDoc* doc = OnlyImage();
    ASSERT_NE(doc, nullptr);
    doc->OnCloseDocument();
    Pump();
    ASSERT_TRUE(Documents().empty());
    messages.shown.clear();

    QAction* recent = nullptr;
    for (QAction* a : MenuAt({"&File"})->actions())
        if (a->text().contains("edit.jnl"))
            recent = a;
    ASSERT_NE(recent, nullptr) << "the project is not on the recent-file list";
    ASSERT_TRUE(recent->isEnabled());
    recent->trigger();
    Pump();
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
    doc = OnlyImage();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->pathName(), folder_ + "/edit.jnl");
    EXPECT_EQ(ImagePixels(doc->Image()), QuarterPixels(true, false));
    EXPECT_FALSE(doc->ImageModified());
}

// A project holding a step that this program cannot replay (a dust
// clean-up) names the project and the step; its intact source is not
// blamed, and nothing opens.
TEST_F(ProjectSheetTest, AProjectWithAStepThatCannotReplayNamesTheProjectAndTheStep)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVContactSheetMFCView* sheet = OpenProjectFolder();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(MakeProject(*sheet, "dust.jnl", [this](HVImageMFCDoc* doc) {
        if (!Mirror(doc))
            return false;
        // Two values of the clean-up, then its rectangle in journal units.
        const std::array<std::byte, 12> dust{};
        return doc->Image()->journal->Record(0, kJournalCleanup, 2, dust) == kStatusOk;
    }));
    messages.shown.clear();
    OpenEntry(*sheet, "dust.jnl");
    EXPECT_TRUE(Documents().empty());
    std::string want = LoadResString(rid::str::kProjectStepNotReplayed);
    want.replace(want.find("%s"), 2, folder_ + "/dust.jnl");
    want.replace(want.find("%d"), 2, "2");
    want.replace(want.find("%s"), 2, "Cleanup::Dust");
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, want);
    EXPECT_EQ(messages.shown[0].text.find("src.tif"), std::string::npos);
}

// Revert leaves a picture as opening it does: a project's replayed steps are
// the picture the user opened, not changes of it, so neither its opening nor
// its revert can be undone back to the bare source, and the document is
// unmodified, its title without the mark of a change (also for a project
// whose step is a filter, which marks the picture changed as it replays);
// an image file alike. A Ctrl+Z after Revert changes nothing.
TEST_F(ProjectSheetTest, RevertLeavesAProjectAsOpeningItDoesWithNothingToUndo)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVContactSheetMFCView* sheet = OpenProjectFolder();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(MakeProject(*sheet, "edit.jnl", [this](HVImageMFCDoc* doc) { return Mirror(doc); }));
    // A crop marks the picture changed as its step replays.
    constexpr std::uint32_t kCmdCropToSelection = 32786;
    constexpr int kCropLeft = 3, kCropTop = 2, kCropW = 9, kCropH = 5;
    ASSERT_TRUE(MakeProject(*sheet, "crop.jnl", [&](HVImageMFCDoc* doc) {
        SelectRectangleWithTool(doc, QPoint(kCropLeft, kCropTop),
                                QPoint(kCropLeft + kCropW - 1, kCropTop + kCropH - 1));
        const bool done = App()->router().Dispatch(kCmdCropToSelection);
        Pump();
        return done && doc->Image()->width == kCropW && doc->Image()->height == kCropH;
    }));
    const auto cropped = [&](bool flipped) {
        const std::vector<Pixel> whole = QuarterPixels(false, false);
        std::vector<Pixel> out;
        for (int y = 0; y < kCropH; ++y)
            for (int x = 0; x < kCropW; ++x)
                out.push_back(whole[static_cast<std::size_t>(kCropTop + (flipped ? kCropH - 1 - y : y)) * kProjectW +
                                    kCropLeft + x]);
        return out;
    };
    constexpr std::uint32_t kCmdUndo = 57643;
    const auto enabled = [](const QString& menu, const QString& text) {
        QAction* a = ItemOf(MenuAt({menu}), text);
        EXPECT_NE(a, nullptr) << text.toStdString();
        return a && a->isEnabled();
    };
    const struct {
        const char* name;
        std::function<std::vector<Pixel>(bool flipped)> picture;  // as opened, then flipped
        std::int16_t steps;
    } cases[] = {{"edit.jnl", [](bool flipped) { return QuarterPixels(true, flipped); }, 1},
                 {"crop.jnl", cropped, 2},
                 {"src.tif", [](bool flipped) { return QuarterPixels(false, flipped); }, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.shown.clear();
        OpenEntry(*sheet, c.name);
        HVImageMFCDoc* doc = OnlyImage();
        ASSERT_NE(doc, nullptr);
        const std::vector<Pixel> opened = c.picture(false);
        ASSERT_EQ(ImagePixels(doc->Image()), opened);
        EXPECT_FALSE(doc->ImageModified());
        EXPECT_FALSE(enabled("&Edit", "&Undo\tCtrl+Z")) << "the opening can be undone";
        EXPECT_FALSE(enabled("&File", "Re&vert"));

        ASSERT_TRUE(App()->router().Dispatch(kCmdFlipVertically));
        Pump();
        ASSERT_EQ(ImagePixels(doc->Image()), c.picture(true));
        ASSERT_TRUE(enabled("&Edit", "&Undo\tCtrl+Z"));
        const auto titled = [doc] { return doc->title(); };
        EXPECT_TRUE(PumpUntil([&] { return titled().starts_with(std::string(c.name) + "*"); })) << titled();
        QAction* revert = ItemOf(MenuAt({"&File"}), "Re&vert");
        ASSERT_NE(revert, nullptr);
        ASSERT_TRUE(revert->isEnabled());
        // OK in the question once it is up; it is a dialog of the program's
        // own records, found by its template.
        struct Answer {
            bool asked = false;
            int turns = kPatienceTurns;
        };
        auto a = std::make_shared<Answer>();
        struct Turn {
            static void Run(const std::shared_ptr<Answer>& a)
            {
                for (int slot = 0; slot < kDlgMaxDialogs; ++slot)
                    if (const DialogRecord* r = DlgGetRecord(static_cast<DialogHandle>(slot));
                        r && r->templateId == kRevertTemplate) {
                        a->asked = true;
                        SendMsg(DlgGetHwnd(0x10000u + static_cast<DialogHandle>(slot)),
                                MakeCommand(static_cast<std::uint32_t>(IDOK), BN_CLICKED));
                        return;
                    }
                if (--a->turns > 0)
                    QTimer::singleShot(10, TestScope(), [a] { Run(a); });
            }
        };
        QTimer::singleShot(0, TestScope(), [a] { Turn::Run(a); });
        revert->trigger();
        while (!a->asked && a->turns > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        Pump();
        ASSERT_TRUE(a->asked) << "Revert did not ask";
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
        ImageRecord* image = doc->Image();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(ImagePixels(image), opened);
        EXPECT_FALSE(doc->ImageModified());
        EXPECT_TRUE(PumpUntil([&] { return titled().starts_with(std::string(c.name) + "  "); }))
            << "the title still says the picture is changed: " << titled();
        EXPECT_FALSE(enabled("&File", "Re&vert"));
        EXPECT_FALSE(enabled("&Edit", "&Undo\tCtrl+Z")) << "the revert can be undone";
        EXPECT_FALSE(enabled("&Edit", "&Redo\tCtrl+Y"));
        ASSERT_NE(image->journal, nullptr);
        EXPECT_EQ(image->journal->Count(), c.steps) << "the project's own steps stay its steps";
        EXPECT_EQ(doc->pathName(), folder_ + "/" + c.name);

        // Undo sent all the same (as Ctrl+Z is): it finds nothing to undo.
        (void)App()->router().Dispatch(kCmdUndo);
        Pump();
        EXPECT_EQ(ImagePixels(doc->Image()), opened) << "Undo went below what was opened";
        EXPECT_FALSE(doc->ImageModified());
        EXPECT_FALSE(enabled("&Edit", "&Redo\tCtrl+Y"));
        doc->OnCloseDocument();
        Pump();
        ASSERT_TRUE(Documents().empty());
    }
}

// A project file cut short keeps its place on the sheet as a damaged entry,
// as a damaged picture does: the "no preview" picture in its cell, the
// status bar says it is damaged, it is told once, and opening it says what
// is wrong with it. A .jnl that is no project at all, or still empty, is
// left off.
TEST_F(ProjectSheetTest, ATruncatedProjectShowsAsADamagedEntry)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVContactSheetMFCView* sheet = OpenProjectFolder();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(MakeProject(*sheet, "whole.jnl", [this](HVImageMFCDoc* doc) { return Mirror(doc); }));
    const std::string whole = ReadAll(folder_ + "/whole.jnl");
    ASSERT_GT(whole.size(), 1787u + 4u);
    std::filesystem::remove(folder_ + "/whole.jnl");
    const struct {
        const char* what;
        std::size_t bytes;
    } cases[] = {
        {"cut in its header", 100},
        {"cut in its thumbnail", 1787 + 10},
        {"cut in its last step", whole.size() - 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = files.path() + "/cut" + std::to_string(c.bytes);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/cut.jnl", std::ios::binary).write(whole.data(), static_cast<std::streamsize>(c.bytes));
        std::ofstream(folder + "/text.jnl") << "not a project";
        std::ofstream(folder + "/empty.jnl");
        WriteBmp(folder + "/red.bmp", 20, 20, {255, 0, 0});
        StatusRecorder status;
        messages.shown.clear();
        HVContactSheetMFCView* view = OpenAnotherFolder(folder);
        ASSERT_NE(view, nullptr);
        Enlarge(*view);
        ExpectAllDrawn(*view, {{"cut.jnl", [] { return NoPreviewPixel(kNoPreviewSide / 2, kNoPreviewSide / 2); }},
                               {"red.bmp", [] { return Rgb8{255, 0, 0}; }}},
                       "the folder");
        const int e = EntryNamed(*view, "cut.jnl");
        ASSERT_GE(e, 0);
        EXPECT_EQ(view->Grid().Collection()->GetEntryKind(e), kImageFileKindProject);
        EXPECT_TRUE(view->Grid().Collection()->EntryDamaged(e));
        EXPECT_EQ(status.Count(FormatMessageText(kMsgSheetUnreadable, "cut.jnl")), 1);
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "a box told: " << m.text;

        view->Grid().SelectOnly(e);
        std::string damaged = LoadResString(rid::str::kSheetStatusDamaged);
        damaged.replace(damaged.find("%s"), 2, "/cut.jnl");
        damaged.replace(damaged.find("%s"), 2, LoadResString(rid::str::kSheetKindJournal));
        const std::string said = view->Grid().SelectionStatusText();
        EXPECT_TRUE(said.ends_with(damaged)) << said;

        OpenEntry(*view, "cut.jnl");
        EXPECT_TRUE(Documents().empty());
        ASSERT_EQ(messages.shown.size(), 1u) << "the open says why it failed";
        EXPECT_NE(messages.shown[0].text.find(folder + "/cut.jnl"), std::string::npos) << messages.shown[0].text;
        EXPECT_NE(messages.shown[0].text.find(LoadResString(rid::str::kFileEndsEarly)), std::string::npos)
            << messages.shown[0].text;
    }
}



// A catalog at the path of the pictures, each with the thumbnail read from
// it, made as the program makes one: under a temporary name, then compacted
// into place.
void MakeCatalog(const std::string& target, const std::vector<std::string>& pictures)
{
    const std::string folder = std::filesystem::path(target).parent_path().string();
    CCatalogFile catalog;
    ASSERT_TRUE(catalog.CreateCatalog(folder + "/made.tmp"));
    for (const std::string& picture : pictures) {
        const std::unique_ptr<CImageFileBase> file = OpenImagePath(picture);
        ASSERT_NE(file, nullptr) << picture;
        ASSERT_GE(catalog.AddEntryWithPreview(*file, picture, true), 0) << picture;
    }
    ASSERT_EQ(catalog.CompactCatalog(folder + "/compact.tmp", target), 1);
    catalog.CloseCatalog(false);
}

// What a catalog file holds, read afresh from the disk: each entry's path
// with the middle pixel of its thumbnail.
std::map<std::string, Rgb8> CatalogOnDisk(const std::string& path)
{
    std::map<std::string, Rgb8> entries;
    CCatalogFile catalog;
    if (!catalog.ReadCatalog(path, false))
        return {{"(unreadable)", Rgb8{}}};
    for (int i = 0; i < kCatMaxEntries; ++i) {
        const std::string named = catalog.GetEntryPath(i);
        if (named.empty())
            continue;
        Rgb8 middle{1, 2, 3};
        std::uint16_t width = 0, row = 0, height = 0, bits = 0;
        if (const BlockHandle block = catalog.GetThumbnail(i, &width, &row, &height, &bits)) {
            if (BlockLockGuard lock(block); lock && bits == 24) {
                const auto* p = static_cast<const std::uint8_t*>(lock.get()) + (height / 2) * row + (width / 2) * 3;
                middle = Rgb8{p[0], p[1], p[2]};
            }
            BlockFree(block);
        }
        entries[named] = middle;
    }
    catalog.CloseCatalog(false);
    return entries;
}

// Rename, Move and Delete on a catalog's own sheet are written into the
// catalog file (a copy renamed over it, nothing left beside it): opened
// again, the catalog names the renamed and the moved pictures where they are
// now, with the thumbnails they had, and no longer the deleted one; opening
// them asks nothing.
TEST_F(SheetListTest, RenameMoveAndDeleteOnACatalogsSheetAreKeptInTheCatalog)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats", dest = files.path() + "/dest";
    for (const std::string& folder : {pics, cats, dest})
        std::filesystem::create_directories(folder);
    WriteBmp(pics + "/red.bmp", 20, 16, {255, 0, 0});
    WriteBmp(pics + "/green.bmp", 20, 16, {0, 255, 0});
    WriteBmp(pics + "/blue.bmp", 20, 16, {0, 0, 255});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const std::string album = cats + "/album.cat";
    MakeCatalog(album, {pics + "/red.bmp", pics + "/green.bmp", pics + "/blue.bmp"});
    const std::map<std::string, Rgb8> made = CatalogOnDisk(album);
    ASSERT_EQ(made.size(), 3u);

    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    view->Grid().SelectOnly(EntryNamed(*view, "red.bmp"));
    ASSERT_TRUE(dialog_probe::RunAnswering("Rename", [&](PDialog* d) {
        dialog_probe::Type(d, kRenameNewName, "scarlet.bmp");
        dialog_probe::Click(d, IDOK);
    }, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetRename)); }));
    ASSERT_TRUE(std::filesystem::exists(pics + "/scarlet.bmp"));
    EXPECT_EQ(CatalogOnDisk(album),
              (std::map<std::string, Rgb8>{{pics + "/scarlet.bmp", made.at(pics + "/red.bmp")},
                                           {pics + "/green.bmp", made.at(pics + "/green.bmp")},
                                           {pics + "/blue.bmp", made.at(pics + "/blue.bmp")}}))
        << "renamed";

    view->Grid().SelectOnly(EntryNamed(*view, "green.bmp"));
    ASSERT_TRUE(ChooseFolderDuring(dest, [this] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetMove)); }));
    ASSERT_TRUE(std::filesystem::exists(dest + "/green.bmp"));
    EXPECT_EQ(view->Grid().EntryCount(), 3) << "a catalog's entry stays with its moved file";
    EXPECT_EQ(view->Grid().Collection()->GetEntryPath(EntryNamed(*view, "green.bmp")), dest + "/green.bmp");

    view->Grid().SelectOnly(EntryNamed(*view, "blue.bmp"));
    messages.queueAnswer(kAnswerYes);
    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
    ASSERT_FALSE(std::filesystem::exists(pics + "/blue.bmp"));
    EXPECT_EQ(view->Grid().EntryCount(), 2);

    const std::map<std::string, Rgb8> kept{{pics + "/scarlet.bmp", made.at(pics + "/red.bmp")},
                                           {dest + "/green.bmp", made.at(pics + "/green.bmp")}};
    EXPECT_EQ(CatalogOnDisk(album), kept);
    EXPECT_EQ(NamesIn(cats), (std::vector<std::string>{"album.cat"})) << "no copy is left beside the catalog";

    view->document()->OnCloseDocument();
    Pump();
    HVContactSheetMFCView* again = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(again, nullptr);
    Enlarge(*again);
    ExpectAllDrawn(*again,
                   {{"scarlet.bmp", [] { return Rgb8{255, 0, 0}; }}, {"green.bmp", [] { return Rgb8{0, 255, 0}; }}},
                   "opening the catalog again");
    EXPECT_EQ(again->Grid().Collection()->GetEntryPath(EntryNamed(*again, "scarlet.bmp")), pics + "/scarlet.bmp");
    EXPECT_EQ(again->Grid().Collection()->GetEntryPath(EntryNamed(*again, "green.bmp")), dest + "/green.bmp");
    const Point16 green = CentreOf(CellOf(*again, EntryNamed(*again, "green.bmp")));
    Mouse(again->hwnd(), MsgKind::LButtonDown, green, MK_LBUTTON);
    Mouse(again->hwnd(), MsgKind::LButtonUp, green, 0);
    Mouse(again->hwnd(), MsgKind::LButtonDblClk, green, MK_LBUTTON);
    Pump();
    EXPECT_EQ(Documents().size(), 1u) << "the moved picture opens where it is";
    for (const MessageRequest& m : messages.shown)
        if (m.buttons != MessageButtons::kYesNo || m.text != FormatMessageText(kMsgDeleteOne, pics + "/blue.bmp"))
            ADD_FAILURE() << "told: " << m.text;
}

// Refresh Thumbnails on a catalog's sheet shows the picture as it is now,
// and the catalog keeps that thumbnail: opened again it shows it too.
TEST_F(SheetListTest, RefreshThumbnailsOnACatalogsSheetIsKeptInTheCatalog)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(cats);
    const std::string lake = pics + "/lake.bmp", hill = pics + "/hill.bmp";
    WriteBmp(lake, 24, 16, {0, 0, 255});
    WriteBmp(hill, 24, 16, {0, 255, 0});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const std::string album = cats + "/album.cat";
    MakeCatalog(album, {lake, hill});
    const std::map<std::string, Rgb8> before = CatalogOnDisk(album);
    // The lake painted red since; the catalog still keeps it blue.
    WriteBmp(lake, 24, 16, {255, 0, 0});
    const std::string hillBytes = ReadAll(hill);

    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    Enlarge(*view);
    ExpectAllDrawn(*view, {{"lake.bmp", [] { return Rgb8{0, 0, 255}; }}, {"hill.bmp", [] { return Rgb8{0, 255, 0}; }}},
                   "opening the catalog");
    view->Grid().SelectOnly(EntryNamed(*view, "lake.bmp"));
    ASSERT_TRUE(App()->router().Dispatch(kCmdSheetRefresh));
    ExpectAllDrawn(*view, {{"lake.bmp", [] { return Rgb8{255, 0, 0}; }}, {"hill.bmp", [] { return Rgb8{0, 255, 0}; }}},
                   "the refresh");
    const std::map<std::string, Rgb8> after = CatalogOnDisk(album);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_NE(after.at(lake), before.at(lake)) << "the catalog keeps the new thumbnail";
    EXPECT_EQ(after.at(hill), before.at(hill)) << "an entry not refreshed keeps its own";
    EXPECT_TRUE(ReadAll(hill) == hillBytes);
    EXPECT_EQ(NamesIn(cats), (std::vector<std::string>{"album.cat"}));

    view->document()->OnCloseDocument();
    Pump();
    HVContactSheetMFCView* again = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(again, nullptr);
    Enlarge(*again);
    ExpectAllDrawn(*again, {{"lake.bmp", [] { return Rgb8{255, 0, 0}; }}, {"hill.bmp", [] { return Rgb8{0, 255, 0}; }}},
                   "opening the catalog again");
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// A catalog's entry whose file was taken away: the status bar says the file
// is missing (not a size and format it cannot know), and the totals count
// only the files that are there.
TEST_F(SheetListTest, TheStatusBarSaysACatalogsFileIsMissingAndCountsOnlyFilesThatAreThere)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(cats);
    WriteBmp(pics + "/here.bmp", 20, 10, {255, 0, 0});
    WriteBmp(pics + "/gone.bmp", 40, 30, {0, 255, 0});
    WriteBmp(pics + "/away.bmp", 30, 30, {0, 0, 255});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    MakeCatalog(cats + "/album.cat", {pics + "/here.bmp", pics + "/gone.bmp", pics + "/away.bmp"});
    const std::uint64_t here = std::filesystem::file_size(pics + "/here.bmp");
    std::filesystem::remove(pics + "/gone.bmp");
    std::filesystem::remove(pics + "/away.bmp");
    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    auto missing = [](const std::string& path) { return FormatMessageText(rid::str::kSheetStatusMissing, path); };
    struct Case {
        std::vector<std::string> chosen;
        std::string status;
    };
    const Case cases[] = {
        {{}, GridSizeText(here) + " in all, files: 3"},
        {{"gone.bmp"}, missing("/gone.bmp")},
        {{"here.bmp"}, "/here.bmp  20 x 10  " + LoadResString(rid::str::kFormatBmp)},
        {{"gone.bmp", "away.bmp"}, GridSizeText(0) + " in 2 selected files"},
        {{"here.bmp", "gone.bmp"}, GridSizeText(here) + " in 2 selected files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Chosen as the user does: a click in the gap between cells chooses
        // none, a click one, a Shift+click one more.
        Click(*view, Point16{2, 2});
        for (std::size_t i = 0; i < c.chosen.size(); ++i)
            Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, c.chosen[i]))), i == 0 ? 0 : MK_SHIFT);
        ASSERT_EQ(view->Grid().Selection().size(), c.chosen.size());
        // (A long path is shortened at its start.)
        const std::string status = view->Grid().SelectionStatusText();
        EXPECT_TRUE(status.ends_with(c.status)) << status;
        EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == status; })) << StatusShown();
    }
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// The paths a catalog file names, read afresh from the disk.
std::vector<std::string> CatalogPaths(const std::string& path)
{
    std::vector<std::string> paths;
    for (const auto& [named, middle] : CatalogOnDisk(path))
        paths.push_back(named);
    return paths;
}

// Delete on a catalog's sheet. An entry whose file was taken away outside
// the program has nothing left on disk to lose: the question says that only
// its entry goes, not that a file will be deleted, and on Yes it leaves the
// sheet and the catalog file with nothing more said. A file that is there
// and cannot be deleted (a folder has taken its name) stays on the sheet and
// in the catalog, the user is told, and the deleting stops there with what
// was deleted before it written into the catalog.
TEST_F(SheetListTest, DeleteTakesAwayACatalogsEntryWhoseFileIsGoneAndTellsOfAFileThatStays)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats";
    std::filesystem::create_directories(pics);
    std::filesystem::create_directories(cats);
    const std::vector<std::string> names{"here.bmp", "gone.bmp", "away.bmp", "lost.bmp",
                                         "miss.bmp", "kept.bmp", "stuck.bmp"};
    std::vector<std::string> pictures;
    for (const std::string& name : names) {
        pictures.push_back(pics + "/" + name);
        WriteBmp(pictures.back(), 20, 10, {200, 100, 0});
    }
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const std::string album = cats + "/album.cat";
    MakeCatalog(album, pictures);
    for (const char* name : {"gone.bmp", "away.bmp", "lost.bmp", "miss.bmp", "stuck.bmp"})
        std::filesystem::remove(pics + "/" + name);
    std::filesystem::create_directories(pics + "/stuck.bmp");
    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Grid().EntryCount(), 7);

    struct Case {
        std::vector<std::string> chosen;  // in the order chosen
        std::string question;
        std::vector<std::string> left;  // the entries after the deletion
        std::string stays;  // the file the user is told of
    };
    const Case cases[] = {
        {{"gone.bmp"},
         FormatMessageText(kMsgUnlistOne, pics + "/gone.bmp"),
         {"away.bmp", "here.bmp", "kept.bmp", "lost.bmp", "miss.bmp", "stuck.bmp"},
         ""},
        {{"away.bmp", "lost.bmp"},
         FormatMessageText(kMsgUnlistSeveral, "2"),
         {"here.bmp", "kept.bmp", "miss.bmp", "stuck.bmp"},
         ""},
        {{"miss.bmp", "here.bmp"}, FormatMessageText(kMsgDeleteSomeGone, "2"), {"kept.bmp", "stuck.bmp"}, ""},
        {{"kept.bmp", "stuck.bmp"}, FormatMessageText(kMsgDeleteSeveral, "2"), {"stuck.bmp"}, pics + "/stuck.bmp"},
        {{"stuck.bmp"}, FormatMessageText(kMsgDeleteOne, pics + "/stuck.bmp"), {"stuck.bmp"}, pics + "/stuck.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen.front() + (c.chosen.size() > 1 ? " and more" : ""));
        Click(*view, Point16{2, 2});
        for (std::size_t i = 0; i < c.chosen.size(); ++i)
            Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, c.chosen[i]))), i == 0 ? 0 : MK_SHIFT);
        ASSERT_EQ(view->Grid().Selection().size(), c.chosen.size());
        messages.shown.clear();
        messages.queueAnswer(kAnswerYes);
        ASSERT_TRUE(App()->router().Dispatch(kCmdSheetDelete));
        DrawAll(*view);

        std::vector<std::string> shown, named;
        for (int e = 0; e < view->Grid().EntryCount(); ++e)
            shown.push_back(view->Grid().Collection()->GetEntryFileName(e));
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.left) << "on the sheet";
        for (const std::string& name : c.left)
            named.push_back(pics + "/" + name);
        EXPECT_EQ(CatalogPaths(album), named) << "in the catalog file";
        EXPECT_EQ(NamesIn(cats), (std::vector<std::string>{"album.cat"}));
        // The pictures that were there and were not chosen are still there.
        for (const std::string name : {"here.bmp", "kept.bmp"})
            EXPECT_EQ(std::filesystem::exists(pics + "/" + name),
                      std::find(c.left.begin(), c.left.end(), name) != c.left.end())
                << name;
        EXPECT_TRUE(std::filesystem::is_directory(pics + "/stuck.bmp"));

        // The question, and only a file that stays is told of.
        ASSERT_FALSE(messages.shown.empty());
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kYesNo);
        EXPECT_EQ(messages.shown[0].text, c.question);
        std::vector<std::string> told;
        for (std::size_t i = 1; i < messages.shown.size(); ++i)
            told.push_back(messages.shown[i].text);
        EXPECT_EQ(told, c.stays.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{FormatMessageText(kMsgDeleteFailed, c.stays)});
    }
}

// Move and Copy of a catalog's entry whose file was taken away say that the
// file is no longer there and touch nothing: a file of its name already in
// the chosen folder is neither asked about nor replaced, the catalog keeps
// the entry as it was, and the other files chosen with it go on.
TEST_F(SheetListTest, MoveAndCopyOfACatalogsEntryWhoseFileIsGoneSayItIsMissingAndTouchNothing)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats", dest = files.path() + "/dest";
    for (const std::string& folder : {pics, cats, dest})
        std::filesystem::create_directories(folder);
    WriteBmp(pics + "/gone.bmp", 20, 10, {200, 100, 0});
    WriteBmp(pics + "/here.bmp", 20, 10, {0, 100, 200});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const std::string album = cats + "/album.cat";
    MakeCatalog(album, {pics + "/gone.bmp", pics + "/here.bmp"});
    std::filesystem::remove(pics + "/gone.bmp");
    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> catalogued{pics + "/gone.bmp", pics + "/here.bmp"};
    ASSERT_EQ(CatalogPaths(album), catalogued);

    struct Case {
        const char* name;
        std::uint32_t command;
        const char* otherLands;  // where the file that is there ends up
    };
    const Case cases[] = {
        {"copy", kCmdSheetCopy, "both"},
        {"move", kCmdSheetMove, "dest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another picture of the missing one's name waits in the chosen folder.
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        WriteBmp(dest + "/gone.bmp", 8, 8, {1, 2, 3});
        const std::string waiting = ReadAll(dest + "/gone.bmp");
        Click(*view, Point16{2, 2});
        Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "gone.bmp"))));
        Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "here.bmp"))), MK_SHIFT);
        ASSERT_EQ(view->Grid().Selection().size(), 2u);
        messages.shown.clear();
        ASSERT_TRUE(ChooseFolderDuring(dest, [&] { EXPECT_TRUE(App()->router().Dispatch(c.command)); }));
        DrawAll(*view);

        ASSERT_EQ(messages.shown.size(), 1u) << "no question about replacing";
        EXPECT_EQ(messages.shown[0].text, FormatMessageText(kMsgTransferMissing, pics + "/gone.bmp"));
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOk);
        EXPECT_TRUE(ReadAll(dest + "/gone.bmp") == waiting) << "the file at the target is untouched";
        EXPECT_FALSE(std::filesystem::exists(pics + "/gone.bmp"));
        EXPECT_TRUE(std::filesystem::exists(dest + "/here.bmp")) << "the other file went on";
        EXPECT_EQ(std::filesystem::exists(pics + "/here.bmp"), std::string(c.otherLands) == "both");
        EXPECT_EQ(view->Grid().EntryCount(), 2);
        EXPECT_EQ(view->Grid().Collection()->GetEntryPath(EntryNamed(*view, "gone.bmp")), pics + "/gone.bmp");
        std::vector<std::string> expected{pics + "/gone.bmp", (c.command == kCmdSheetMove ? dest : pics) + "/here.bmp"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(CatalogPaths(album), expected);
    }
}

// Rename, Move and Copy of a catalog's entry whose file was taken away say
// first that the file is no longer there, and then ask nothing: no new name
// is asked for (nor is the file taken for a name in use), no folder chooser
// opens, and nothing on disk or in the catalog changes. With a file that is
// there chosen too, the missing one is told of before the chooser opens
// where that file lies.
TEST_F(SheetListTest, RenameMoveAndCopyOfAMissingFileSayItIsMissingBeforeAskingAnything)
{
    const std::string pics = files.path() + "/pics", cats = files.path() + "/cats", dest = files.path() + "/dest";
    for (const std::string& folder : {pics, cats, dest})
        std::filesystem::create_directories(folder);
    WriteBmp(pics + "/gone.bmp", 20, 10, {200, 100, 0});
    WriteBmp(pics + "/here.bmp", 20, 10, {0, 100, 200});
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    const std::string album = cats + "/album.cat";
    MakeCatalog(album, {pics + "/gone.bmp", pics + "/here.bmp"});
    std::filesystem::remove(pics + "/gone.bmp");
    HVContactSheetMFCView* view = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> catalogued{pics + "/gone.bmp", pics + "/here.bmp"};
    const std::string missing = FormatMessageText(kMsgTransferMissing, pics + "/gone.bmp");

    struct Case {
        const char* name;
        std::uint32_t command;
    };
    for (const Case& c : {Case{"rename", kCmdSheetRename}, Case{"copy", kCmdSheetCopy}, Case{"move", kCmdSheetMove}}) {
        SCOPED_TRACE(c.name);
        Click(*view, Point16{2, 2});
        Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "gone.bmp"))));
        ASSERT_EQ(view->Grid().Selection().size(), 1u);
        messages.shown.clear();
        bool renameShown = false, chooserShown = false;
        renameShown = dialog_probe::RunAnswering("Rename", [](PDialog*) {}, [&] {
            chooserShown = ChooseFolderDuring(dest, [&] { App()->router().Dispatch(c.command); });
        });
        DrawAll(*view);
        EXPECT_FALSE(renameShown) << "no new name is asked for";
        EXPECT_FALSE(chooserShown) << "no folder is asked for";
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, missing);
        EXPECT_EQ(messages.shown[0].buttons, MessageButtons::kOk);
        EXPECT_TRUE(std::filesystem::is_empty(dest));
        EXPECT_EQ(CatalogPaths(album), catalogued);
        EXPECT_EQ(view->Grid().EntryCount(), 2);
    }

    // With the file that is there: the missing one is told of first, and the
    // chooser then opens at the folder of the file that is there.
    Click(*view, Point16{2, 2});
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "gone.bmp"))));
    Click(*view, CentreOf(CellOf(*view, EntryNamed(*view, "here.bmp"))), MK_SHIFT);
    ASSERT_EQ(view->Grid().Selection().size(), 2u);
    messages.shown.clear();
    std::size_t toldBeforeChooser = 0;
    std::string chooserAt;
    ASSERT_TRUE(ChooseFolderDuring(
        dest, [&] { EXPECT_TRUE(App()->router().Dispatch(kCmdSheetCopy)); },
        [&](FolderChooser& chooser) {
            toldBeforeChooser = messages.shown.size();
            chooserAt = chooser.folder();
        }));
    EXPECT_EQ(toldBeforeChooser, 1u) << "the missing file is told of before the folder is asked for";
    EXPECT_EQ(chooserAt, pics);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, missing);
    EXPECT_TRUE(std::filesystem::exists(dest + "/here.bmp"));
    EXPECT_FALSE(std::filesystem::exists(dest + "/gone.bmp"));
}

// A drag's prompt lasts while the drag is over the window it speaks of.
// Released over a catalog's, a disc's or a folder's sheet, which refuses it, the drag
// of an image's strip leaves the status bar blank, as an image window has
// it, and the drag of thumbnails gives back the sheet's own text; brought
// back over the sheet it came from, the drag of thumbnails no longer says
// "Release to add...".
TEST_F(SheetListTest, ADragsPromptGoesWhenARefusingSheetTurnsItDownOrTheDragComesBack)
{
    const std::string from = files.path() + "/from", other = files.path() + "/other",
                      cats = files.path() + "/cats";
    for (const std::string& folder : {from, other, cats})
        std::filesystem::create_directories(folder);
    WriteBmp(from + "/a.bmp", 20, 10, {255, 0, 0});
    WriteBmp(from + "/b.bmp", 20, 10, {0, 255, 0});
    WriteBmp(other + "/x.bmp", 16, 16, {9, 9, 9});
    const std::string picture = files.path() + "/picture.bmp";
    WriteBmp(picture, 40, 30, {0, 0, 255});
    const std::string root = files.path() + "/disc";
    fake_disc::MakeDisc(root, "SERIAL000032", 2, true);
    CVstlApp& app = Start({});
    ASSERT_TRUE(app.InitInstance());
    Pump();
    MakeCatalog(cats + "/album.cat", {from + "/b.bmp"});
    HVContactSheetMFCView* catalog = OpenCatalogSheet(cats, "album.cat");
    ASSERT_NE(catalog, nullptr);
    HVContactSheetMFCView* disc = OpenAnotherFolder(root);
    ASSERT_NE(disc, nullptr);
    ASSERT_TRUE(disc->SheetDocument()->IsPhotoCd());
    HVContactSheetMFCView* otherFolder = OpenAnotherFolder(other);
    ASSERT_NE(otherFolder, nullptr);
    HVContactSheetMFCView* taker = OpenSearchSheet(other);
    ASSERT_NE(taker, nullptr);
    HVContactSheetMFCView* folder = OpenAnotherFolder(from);
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(OpenNamedFile(picture), nullptr);
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    VistrlImageMFCView* image = ViewOf(Documents()[0]);
    ASSERT_NE(image, nullptr);
    const std::vector<std::string> prompts{LoadResString(kStringDropNoTarget), LoadResString(kStringDropTarget),
                                           LoadResString(kStringDropRefused)};
    auto blank = [](std::string text) { return text.find_first_not_of(' ') == std::string::npos; };
    // Idle turns enough for anything that would still write the status bar.
    auto idle = [] {
        int turns = 0;
        (void)RunLoopUntil([&] { return ++turns > 20; });
    };

    for (HVContactSheetMFCView* target : {catalog, disc, otherFolder}) {
        SCOPED_TRACE(target == catalog ? "the catalog" : target == disc ? "the disc" : "another folder");
        const int entries = target->Grid().EntryCount();

        // The image window above the sheet, dragged by its strip.
        const Rect16 mdi = image->frame()->mainFrame()->MdiClientRect();
        const std::int16_t middle = static_cast<std::int16_t>((mdi.top + mdi.bottom) / 2);
        ASSERT_TRUE(image->frame()->MoveFrame(Rect16{0, 0, mdi.right, static_cast<std::int16_t>(middle - 3)}));
        ASSERT_TRUE(target->frame()->MoveFrame(Rect16{0, static_cast<std::int16_t>(middle + 3), mdi.right, mdi.bottom}));
        // In front of the other sheets, which a window manager may stack over it.
        image->frame()->mainFrame()->MdiActivate(target->frame());
        Pump();
        DrawAll(*target);
        // The press on the strip brings the image window to the front, as
        // a real press does (a sheet in front would show its own text).
        image->frame()->mainFrame()->MdiActivate(image->frame());
        Pump();
        const Hwnd client = image->frame()->clientHwnd();
        const Rect16 strip = ImageFrameStripRect(image->frame());
        const Point16 onStrip{static_cast<std::int16_t>((strip.left + strip.right) / 2),
                              static_cast<std::int16_t>((strip.top + strip.bottom) / 2)};
        const Point16 overTarget = Across(client, target->hwnd(), Point16{30, 30});
        ASSERT_EQ(WindowFromPoint(ClientToScreen(client, overTarget)), target->hwnd());
        Mouse(client, MsgKind::LButtonDown, onStrip, MK_LBUTTON);
        Mouse(client, MsgKind::MouseMove, overTarget, MK_LBUTTON);
        EXPECT_EQ(StatusShown(), LoadResString(kStringDropRefused));
        Mouse(client, MsgKind::LButtonUp, overTarget, 0);
        idle();
        EXPECT_TRUE(blank(StatusShown())) << "after the image's drop: " << StatusShown();
        EXPECT_EQ(target->Grid().EntryCount(), entries);

        // Thumbnails of the folder's sheet, above the sheet, both in front.
        OneAboveTheOther(*folder, *target);
        FrontToBack({folder, target});
        const Hwnd source = folder->hwnd();
        Click(*folder, CentreOf(CellOf(*folder, EntryNamed(*folder, "a.bmp"))));
        Click(*folder, CentreOf(CellOf(*folder, EntryNamed(*folder, "b.bmp"))), MK_SHIFT);
        ASSERT_EQ(folder->Grid().Selection().size(), 2u);
        idle();
        const std::string selection = folder->Grid().SelectionStatusText();
        ASSERT_EQ(StatusShown(), selection);
        const Point16 onA = CentreOf(CellOf(*folder, EntryNamed(*folder, "a.bmp")));
        const Point16 over = Across(source, target->hwnd(), Point16{30, 30});
        ASSERT_EQ(WindowFromPoint(ClientToScreen(source, over)), target->hwnd());
        Mouse(source, MsgKind::LButtonDown, onA, MK_LBUTTON);
        Mouse(source, MsgKind::MouseMove, over, MK_LBUTTON);
        EXPECT_EQ(StatusShown(), LoadResString(kStringDropRefused));
        Mouse(source, MsgKind::LButtonUp, over, 0);
        EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == selection; }))
            << "after the thumbnails' drop: " << StatusShown();
        idle();
        EXPECT_EQ(StatusShown(), selection);
        EXPECT_EQ(target->Grid().EntryCount(), entries);
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << "told: " << m.text;
    }

    // Over a sheet that takes them, then back over their own sheet, where a
    // release adds nothing.
    OneAboveTheOther(*folder, *taker);
    FrontToBack({folder, taker});
    const Hwnd source = folder->hwnd();
    const std::string selection = folder->Grid().SelectionStatusText();
    const Point16 onA = CentreOf(CellOf(*folder, EntryNamed(*folder, "a.bmp")));
    const Point16 overTaker = Across(source, taker->hwnd(), Point16{30, 30});
    ASSERT_EQ(WindowFromPoint(ClientToScreen(source, overTaker)), taker->hwnd());
    const Rect16 own = GetClientRect(source);
    const Point16 backHome{static_cast<std::int16_t>(own.right - 30), static_cast<std::int16_t>(own.bottom - 10)};
    ASSERT_EQ(WindowFromPoint(ClientToScreen(source, backHome)), source);
    ASSERT_LT(folder->Grid().PositionAt(backHome), 0) << "no cell there";
    Mouse(source, MsgKind::LButtonDown, onA, MK_LBUTTON);
    Mouse(source, MsgKind::MouseMove, overTaker, MK_LBUTTON);
    EXPECT_EQ(StatusShown(), LoadResString(kStringDropTarget));
    Mouse(source, MsgKind::MouseMove, backHome, MK_LBUTTON);
    EXPECT_TRUE(RunLoopUntil([&] { return StatusShown() == selection; }))
        << "back over its own sheet: " << StatusShown();
    EXPECT_TRUE(std::find(prompts.begin(), prompts.end(), StatusShown()) == prompts.end());
    Mouse(source, MsgKind::LButtonUp, backHome, 0);
    idle();
    EXPECT_EQ(StatusShown(), selection);
    EXPECT_EQ(taker->Grid().EntryCount(), 1);
    EXPECT_EQ(folder->Grid().EntryCount(), 2);
}

}  // namespace
}  // namespace image_view_program

}  // namespace contact_sheet_test
