// A photographer's pictures through the program as the user drives it: a
// camera-sized picture resampled to two thirds (and to other sizes) keeps its
// own pixels at every edge, in the window and in the TIFF saved with File >
// Save As; that file's preview page shows the picture in every column, a
// small picture's page is no larger than the picture, and a folder sheet
// shows both; a two-colour BMP of red and white shows red in its window and
// keeps it through File > Save. Every file is read back by ImageMagick and
// libtiff's tools. The tests pass on Qt's offscreen platform and under a
// window manager (scripts/with-wm).

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operations/ui/size_dialogs.h"
#include "platform/qt/pdialog.h"
#include "shell/app_commands.h"
#include "catalog/catalog_collection.h"
#include "platform/commands.h"
#include "shell/contact_sheet_window.h"
#include "shell/thumbnail_grid.h"
#include "tests/shell/app/desktop_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/oracle.h"
#include "tests/support/test_scope.h"

namespace photo_pixels_test {
using namespace ::desktop_windows;

namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdActualSize = 32901;
constexpr int kPhotoW = 1200, kPhotoH = 900;
// Each side of the photo is a band of its own colour, the top and bottom
// bands reaching the corners: a pixel from beyond the picture, or the fill
// behind it, shows at an edge as another colour.
constexpr int kBand = 24;
constexpr Rgb8 kTop{200, 40, 40}, kBottom{40, 200, 40}, kLeft{40, 40, 200}, kRight{200, 200, 40},
    kInside{128, 120, 110};

Rgb8 Framed(int x, int y, int w, int h)
{
    if (y < kBand)
        return kTop;
    if (y >= h - kBand)
        return kBottom;
    if (x < kBand)
        return kLeft;
    return x >= w - kBand ? kRight : kInside;
}

// An image's pixels as red, green, blue, top row first.
struct Rgb {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    Rgb8 at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
        return Rgb8{px[i], px[i + 1], px[i + 2]};
    }
};

std::string ToolOutput(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// The page of a file as ImageMagick decodes it; empty when it cannot.
Rgb Decoded(const std::string& path, int page)
{
    const std::string ppm =
        ToolOutput("convert-im6.q16 '" + path + "[" + std::to_string(page) + "]' -depth 8 ppm:- 2>/dev/null");
    Rgb out;
    int maxval = 0, used = 0;
    if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &out.w, &out.h, &maxval, &used) != 3 || maxval != 255)
        return {};
    const std::size_t bytes = static_cast<std::size_t>(out.w) * out.h * 3;
    if (ppm.size() < static_cast<std::size_t>(used) + 1 + bytes)
        return {};
    out.px.assign(ppm.begin() + used + 1, ppm.begin() + used + 1 + static_cast<std::ptrdiff_t>(bytes));
    return out;
}

// Counts the edge pixels of a w x h picture of the framed photo (scaled
// down its height by sy) that are not their side's colour, and reports the
// first: the top and bottom rows whole, the left and right columns between
// the bands.
int EdgeMismatches(int w, int h, double sy, const std::function<Rgb8(int, int)>& at,
                   const std::function<Rgb8(Rgb8)>& shown, const std::string& what)
{
    int wrong = 0;
    const auto expect = [&](int x, int y, Rgb8 colour) {
        const Rgb8 got = at(x, y), want = shown(colour);
        if (!(got == want) && wrong++ == 0)
            ADD_FAILURE() << what << ": (" << x << "," << y << ") shows " << int(got.r) << "," << int(got.g) << ","
                          << int(got.b) << ", not " << int(want.r) << "," << int(want.g) << "," << int(want.b);
    };
    for (int x = 0; x < w; ++x) {
        expect(x, 0, kTop);
        expect(x, h - 1, kBottom);
    }
    const int margin = static_cast<int>(std::ceil(kBand * sy)) + 1;
    for (int y = margin; y < h - margin; ++y) {
        expect(0, y, kLeft);
        expect(w - 1, y, kRight);
    }
    return wrong;
}

class PhotoPixelsTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        SizeDialogsResetForTests();
        DesktopFixture::SetUp();
    }
    void TearDown() override
    {
        AppCommands().openChooser = {};
        DesktopFixture::TearDown();
        SizeDialogsResetForTests();
    }

    // Image > Resample with the width typed (the height follows it).
    bool Resample(int width)
    {
        QAction* item = ItemOf(MenuAt({"&Image"}), "Re&sample...");
        EXPECT_NE(item, nullptr);
        if (!item || !item->isEnabled())
            return false;
        bool answered = false;
        const bool shown = dialog_probe::RunAnswering(
            "Resample",
            [width, &answered](PDialog* d) {
                // Sizes in pixels: the unit list's first item.
                auto* units = dialog_probe::Control<QComboBox>(d, kResampleUnits);
                ASSERT_NE(units, nullptr);
                units->setFocus();
                while (units->currentIndex() > 0)
                    QTest::keyClick(units, Qt::Key_Up);
                dialog_probe::Type(d, kResampleWidth, std::to_string(width));
                dialog_probe::Click(d, IDOK);
                answered = true;
            },
            [&] {
                // The menu's command runs from the event loop: the answer
                // waits for its dialog to come and go.
                item->trigger();
                EXPECT_TRUE(WaitUntil([&] { return answered && !dialog_probe::ShownDialog("Resample"); }, 30000));
            });
        EXPECT_TRUE(shown);
        return shown && WaitSettled();
    }

    // Scrolls the view to a place of the picture (its top-left corner in the
    // window), as the scroll bars do.
    static void ScrollTo(VistrlImageMFCView* view, int x, int y)
    {
        for (const auto& [kind, to] : {std::pair{MsgKind::HScroll, x}, std::pair{MsgKind::VScroll, y}}) {
            Msg m = MakeMsg(kind, 0, SB_THUMBTRACK);
            m.value = static_cast<std::uint32_t>(to);
            SendMsg(view->hwnd(), m);
        }
    }

    // The window shows the picture (whatever part is in view), and its edges
    // where they are in view: at the top-left and scrolled to the end.
    void ExpectWindowShowsTheEdges(VistrlImageMFCView* view, double sy, const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        ASSERT_EQ(c->zoomNumerator, c->zoomDenominator) << "the view is at actual size";
        const int w = c->image->width, h = c->image->height;
        const auto screen = [&](int x, int y) { return Shown(view->hwnd(), x - c->visible.left, y - c->visible.top); };
        const auto displayed = [](Rgb8 colour) { return Displayed(colour); };
        for (const bool end : {false, true}) {
            ScrollTo(view, end ? w : 0, end ? h : 0);
            ASSERT_TRUE(WaitSettled());
            const Rect16 client = GetClientRect(view->hwnd());
            const int left = c->visible.left, top = c->visible.top;
            const int right = std::min(w, left + client.right), bottom = std::min(h, top + client.bottom);
            // Every pixel of the picture in view is shown as it is (a smaller
            // picture leaves the rest of the window to the background).
            const std::vector<Pixel> pixels = ImagePixels(c->image);
            int differ = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x) {
                    const Pixel& p = pixels[static_cast<std::size_t>(y) * w + x];
                    if (!(screen(x, y) == Displayed(p)) && differ++ == 0)
                        ADD_FAILURE() << what << ": the window shows (" << x << "," << y << ") otherwise";
                }
            EXPECT_EQ(differ, 0);
            // The sides of the picture in view, judged as EdgeMismatches
            // judges them.
            const int margin = static_cast<int>(std::ceil(kBand * sy)) + 1;
            int wrong = 0;
            const auto expect = [&](int x, int y, Rgb8 colour) {
                if (!(screen(x, y) == displayed(colour)) && wrong++ == 0)
                    ADD_FAILURE() << what << ": the window shows (" << x << "," << y << ") wrong";
            };
            for (int x = left; x < right; ++x) {
                if (top == 0)
                    expect(x, 0, kTop);
                if (bottom == h)
                    expect(x, h - 1, kBottom);
            }
            for (int y = std::max(top, margin); y < std::min(bottom, h - margin); ++y) {
                if (left == 0)
                    expect(0, y, kLeft);
                if (right == w)
                    expect(w - 1, y, kRight);
            }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(end ? (right == w && bottom == h) : (left == 0 && top == 0), true)
                << what << ": the window did not reach the " << (end ? "end" : "start");
        }
    }

    // File > Save As through the toolkit's Save dialog, as the user does: the
    // type whose text starts with `type` (empty: the type shown), the name
    // typed, Save; an options dialog that follows is answered with OK.
    bool SaveAs(const QString& type, const std::string& path)
    {
        struct Answer {
            bool shown = false, done = false;
            int turns = 3000;  // of 10 ms: a loaded machine may take seconds
        };
        auto answer = std::make_shared<Answer>();
        auto turn = std::make_shared<std::function<void()>>();
        *turn = [answer, type, path, weak = std::weak_ptr<std::function<void()>>(turn)] {
            if (answer->done)
                return;
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                answer->shown = true;
                if (auto* types = dialog->findChild<QComboBox*>("fileTypeCombo"); types && !type.isEmpty())
                    for (int i = 0; i < types->count(); ++i)
                        if (types->itemText(i).startsWith(type)) {
                            types->setCurrentIndex(i);
                            emit types->activated(i);
                            emit types->textActivated(types->itemText(i));
                        }
                dialog->selectFile(QString::fromStdString(path));
                static_cast<QDialog*>(dialog)->accept();
            } else {
                // An options dialog's title names the file after its own.
                const std::string file = std::filesystem::path(path).filename().string();
                for (const char* caption : {"TIFF Options", "Wallpaper Options"})
                    if (PDialog* d = dialog_probe::ShownDialog(std::string(caption) + " - " + file))
                        dialog_probe::Click(d, IDOK);
            }
            if (auto again = weak.lock(); again && --answer->turns > 0)
                QTimer::singleShot(10, TestScope(), [again] { (*again)(); });
            else if (QWidget* left = QApplication::activeModalWidget())
                QTest::keyClick(left, Qt::Key_Escape);  // unanswered: fail, never hang
        };
        QTimer::singleShot(0, TestScope(), [turn] { (*turn)(); });
        const bool dispatched = App()->router().Dispatch(ID_FILE_SAVE_AS);
        const bool settled = WaitSettled();
        answer->done = true;
        return dispatched && settled && answer->shown && std::filesystem::exists(path);
    }
};

// Image > Resample of a 1200 x 900 photo to 800 x 600 (two thirds), and to
// other sizes down and up, odd ones among them: every edge pixel is the
// picture's own, in the image, in the window and in the TIFF saved; the
// saved file's preview page shows the picture to its edges too.
TEST_F(PhotoPixelsTest, AResampleKeepsThePicturesEdgesInTheWindowAndInTheSavedFile)
{
    if (!HaveImageMagick() || std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick and libtiff-tools");
    const std::string path = files.path() + "/photo.bmp";
    ASSERT_TRUE(WriteBmp(path, kPhotoW, kPhotoH, [](int x, int y) { return Framed(x, y, kPhotoW, kPhotoH); }));
    VistrlImageMFCView* view = StartMaximised(path);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->width, kPhotoW);

    struct Size {
        int width, height;
    };
    // Two thirds, three quarters, 0.9, odd sizes down and up, each undone.
    for (const Size& s : {Size{800, 600}, Size{900, 675}, Size{1080, 810}, Size{517, 388}, Size{1333, 1000}}) {
        const std::string what = std::to_string(s.width) + " x " + std::to_string(s.height);
        SCOPED_TRACE(what);
        ASSERT_TRUE(Resample(s.width));
        ASSERT_EQ(image->width, s.width);
        ASSERT_EQ(image->height, s.height);
        const double sy = double(s.height) / kPhotoH;
        const std::vector<Pixel> pixels = ImagePixels(image);
        const auto pixel = [&](int x, int y) {
            const Pixel& p = pixels[static_cast<std::size_t>(y) * s.width + x];
            return Rgb8{p[0], p[1], p[2]};
        };
        EXPECT_EQ(EdgeMismatches(s.width, s.height, sy, pixel, [](Rgb8 c) { return c; }, what + ", the image"), 0);
        ExpectWindowShowsTheEdges(view, sy, what);

        ASSERT_TRUE(App()->router().Dispatch(kCmdUndo));
        ASSERT_TRUE(WaitSettled());
        ASSERT_EQ(image->width, kPhotoW);
    }

    // Two thirds again, saved as TIFF: the file, and its preview page.
    ASSERT_TRUE(Resample(800));
    const double sy = 600.0 / kPhotoH;
    const std::string saved = files.path() + "/two-thirds.tif";
    ASSERT_TRUE(SaveAs("TIFF", saved));
    const Rgb file = Decoded(saved, 0);
    ASSERT_EQ(file.w, 800);
    ASSERT_EQ(file.h, 600);
    EXPECT_EQ(EdgeMismatches(file.w, file.h, sy, [&](int x, int y) { return file.at(x, y); }, [](Rgb8 c) { return c; },
                             "the saved file"),
              0);
    // The preview page: 96 x 72, the picture to its edges.
    const std::string info = ToolOutput("tiffinfo '" + saved + "' 2>&1");
    EXPECT_NE(info.find("Image Width: 96 Image Length: 72"), std::string::npos) << info;
    const Rgb preview = Decoded(saved, 1);
    ASSERT_EQ(preview.w, 96);
    ASSERT_EQ(preview.h, 72);
    EXPECT_EQ(EdgeMismatches(preview.w, preview.h, 72.0 / kPhotoH, [&](int x, int y) { return preview.at(x, y); },
                             [](Rgb8 c) { return c; }, "the preview page"),
              0);
}

// The TIFF files the program saves, a photo and a picture smaller than a
// preview, on a folder sheet: each thumbnail shows its picture to its edges
// (the photo's from its preview page), and the small picture's preview page
// is its own size.
TEST_F(PhotoPixelsTest, SavedTiffFilesShowTheirPicturesOnAFolderSheet)
{
    if (!HaveImageMagick() || std::system("command -v tiffinfo >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick and libtiff-tools");
    const std::string folder = files.path() + "/sheet";
    std::filesystem::create_directories(folder);
    const std::string photo = files.path() + "/photo.bmp", small = files.path() + "/small.bmp";
    ASSERT_TRUE(WriteBmp(photo, kPhotoW, kPhotoH, [](int x, int y) { return Framed(x, y, kPhotoW, kPhotoH); }));
    ASSERT_TRUE(WriteBmp(small, 40, 30, [](int, int) { return kInside; }));
    VistrlImageMFCView* view = StartMaximised(photo);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(SaveAs("TIFF", folder + "/photo.tif"));
    ASSERT_TRUE(App()->OpenDocumentFile(small));
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 2; }));
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(SaveAs("TIFF", folder + "/small.tif"));

    // The small picture's preview page is the picture at its own size.
    const std::string info = ToolOutput("tiffinfo '" + folder + "/small.tif' 2>&1");
    EXPECT_EQ(info.find("Image Width: 96"), std::string::npos) << info;
    const Rgb page = Decoded(folder + "/small.tif", 1);
    ASSERT_EQ(page.w, 40);
    ASSERT_EQ(page.h, 30);
    for (int y = 0; y < page.h; ++y)
        for (int x = 0; x < page.w; ++x)
            ASSERT_TRUE(page.at(x, y) == kInside) << x << "," << y;

    // File > Open Folder on the folder, the chooser answered with it.
    AppCommands().openChooser = [folder](CFileSpec& spec) {
        spec = CFileSpec((folder + "/*.*").c_str());
        return 1;
    };
    QAction* item = ItemOf(MenuAt({"&File"}), "Open &Folder or Photo CD...");
    ASSERT_NE(item, nullptr);
    item->trigger();
    DocTemplate* sheets = ContactSheetTemplate();
    ASSERT_TRUE(WaitUntil([&] { return sheets && !sheets->documents().empty() && !sheets->documents()[0]->views().empty(); }));
    auto* sheet = dynamic_cast<HVContactSheetMFCView*>(sheets->documents()[0]->views()[0]);
    ASSERT_NE(sheet, nullptr);
    CContactSheetGrid& grid = sheet->Grid();
    CCatalogCollection* entries = grid.Collection();
    ASSERT_NE(entries, nullptr);
    const auto entryNamed = [&](const std::string& name) {
        for (int e = 0; e < entries->GetEntryCount(); ++e)
            if (entries->GetEntryFileName(e) == name)
                return e;
        return -1;
    };
    const int photoEntry = entryNamed("photo.tif"), smallEntry = entryNamed("small.tif");
    ASSERT_GE(photoEntry, 0);
    ASSERT_GE(smallEntry, 0);
    // Each cell drawn: its thumbnail has a size.
    ASSERT_TRUE(WaitUntil([&] {
        grid.DrawPending();
        return !grid.ThumbnailRect(photoEntry).IsEmpty() && !grid.ThumbnailRect(smallEntry).IsEmpty() &&
               Settled();
    }));
    const auto onSheet = [&](int entry, int x, int y) {
        Rect16 cell{};
        EXPECT_TRUE(grid.ItemRect(grid.EntryToDisplay(entry), &cell));
        const Rect16 t = grid.ThumbnailRect(entry);
        return Shown(sheet->hwnd(), cell.left + t.left + x, cell.top + t.top + y);
    };
    const Rect16 photoThumb = grid.ThumbnailRect(photoEntry);
    const int tw = photoThumb.Width(), th = photoThumb.Height();
    ASSERT_GE(tw, 40);
    EXPECT_EQ(EdgeMismatches(tw, th, double(th) / kPhotoH,
                             [&](int x, int y) { return onSheet(photoEntry, x, y); },
                             [](Rgb8 c) { return Displayed(c); }, "the photo's thumbnail"),
              0);
    const Rect16 smallThumb = grid.ThumbnailRect(smallEntry);
    int wrong = 0;
    for (int y = 0; y < smallThumb.Height(); ++y)
        for (int x = 0; x < smallThumb.Width(); ++x)
            wrong += !(onSheet(smallEntry, x, y) == Displayed(kInside));
    EXPECT_EQ(wrong, 0) << "the small picture's thumbnail";
}

// A 1-bit BMP whose table is red and white, as another program writes it,
// opened: its red is red in the window (ImageMagick reads it so too), and
// File > Save keeps both colours in the file.
TEST_F(PhotoPixelsTest, ATwoColourBmpOfRedAndWhiteShowsItsRedAndSavesIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int w = 64, h = 48;
    const Rgb8 red{220, 20, 30}, white{255, 255, 255};
    // Red where x + y is a multiple of 3, else white; a set bit is entry 1.
    const auto colourAt = [&](int x, int y) { return (x + y) % 3 == 0 ? red : white; };
    const std::string path = files.path() + "/redwhite.bmp";
    {
        const int rowBytes = ((w + 31) / 32) * 4;
        std::ofstream out(path, std::ios::binary);
        auto u16 = [&out](std::uint32_t v) { out.put(char(v & 0xFF)).put(char((v >> 8) & 0xFF)); };
        auto u32 = [&u16](std::uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        out.put('B').put('M');
        u32(62 + rowBytes * h);  // file size
        u32(0);                  // reserved
        u32(62);                 // offset of the pixels
        u32(40);                 // header size
        u32(w);
        u32(h);
        u16(1);  // planes
        u16(1);  // bits per pixel
        u32(0);  // no compression
        u32(rowBytes * h);
        u32(2835);  // 72 dpi
        u32(2835);
        u32(2);  // colours used
        u32(0);  // colours important
        for (const Rgb8& c : {red, white}) {
            out.put(char(c.b)).put(char(c.g)).put(char(c.r)).put(0);
        }
        for (int y = h - 1; y >= 0; --y) {
            std::vector<char> row(static_cast<std::size_t>(rowBytes), 0);
            for (int x = 0; x < w; ++x)
                if (colourAt(x, y) == white)
                    row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
            out.write(row.data(), rowBytes);
        }
    }
    const Rgb magick = Decoded(path, 0);
    ASSERT_EQ(magick.w, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(magick.at(x, y) == colourAt(x, y)) << "ImageMagick reads " << x << "," << y;

    VistrlImageMFCView* view = StartMaximised(path);
    ASSERT_NE(view, nullptr);
    const ImageRecord* image = view->GetContext()->image;
    ASSERT_EQ(image->imageType, kImageTypeIndexed);
    ASSERT_EQ(image->colourCount, 2);
    std::vector<std::uint8_t> entries(static_cast<std::size_t>(w) * h);
    ASSERT_GE(TmmSelectPlane(image->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmReadRect(entries.data(), 0, 0, h, w), kStatusOk);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = image->palette[entries[static_cast<std::size_t>(y) * w + x]];
            ASSERT_TRUE((Rgb8{p[0], p[1], p[2]}) == colourAt(x, y)) << "the image at " << x << "," << y;
        }
    // The window at actual size shows every pixel in its colour.
    const ViewContext* c = view->GetContext();
    ASSERT_EQ(c->zoomNumerator, c->zoomDenominator);
    const Rect16 client = GetClientRect(view->hwnd());
    ASSERT_GE(client.right, w);
    ASSERT_GE(client.bottom, h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (!(Shown(view->hwnd(), x, y) == Displayed(colourAt(x, y))) && wrong++ == 0)
                ADD_FAILURE() << "the window shows (" << x << "," << y << ") wrong";
    EXPECT_EQ(wrong, 0);

    // File > Save As another BMP: ImageMagick reads the same colours.
    const std::string savedPath = files.path() + "/saved.bmp";
    ASSERT_TRUE(SaveAs("", savedPath));
    const Rgb saved = Decoded(savedPath, 0);
    ASSERT_EQ(saved.w, w);
    ASSERT_EQ(saved.h, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(saved.at(x, y) == colourAt(x, y)) << "the saved file at " << x << "," << y;
}

}  // namespace
}  // namespace photo_pixels_test
