// Printing in the running program: File > Print with its dialog sends the
// image to the PDF file printer at the chosen size (Ghostscript renders the
// file back to pixels), Cancel prints nothing, Print Setup's choices are kept
// in the settings, and the print options' dialogs store their values on OK
// only.

#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/application.h"
#include "shell/thumbnail_grid.h"
#include "platform/dib.h"
#include "dialogs/dialog_drawing.h"
#include "platform/strings.h"
#include "core/option_record.h"
#include "core/print_options.h"
#include "devices/halftone_screens.h"
#include "devices/print_size.h"
#include "platform/commands.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "devices/ports.h"
#include "devices/print_job.h"
#include "devices/transfer_curves.h"
#include "formats/save_dialog.h"
#include "operations/ui/size_dialogs.h"
#include "services/preferences.h"
#include "store/separation.h"
#include "shell/contact_sheet_window.h"
#include "shell/print_dialog.h"
#include "shell/print_options_dialog.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/pnm_file.h"
#include "tests/support/test_scope.h"
#include "tools/text_object.h"
#include "tools/text_object_list.h"
#include "tests/support/oracle.h"

namespace print_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

using namespace dialog_probe;

bool HaveGhostscript() { return std::system("command -v gs >/dev/null 2>&1") == 0; }

// A picture read back from a binary PPM.
struct Raster {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    Rgb8 at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
        return Rgb8{px[i], px[i + 1], px[i + 2]};
    }
};

// A page of the PDF (from 1) rendered by Ghostscript at the dots per inch.
Raster RenderPage(const std::string& pdf, int number, int dotsPerInch = 300)
{
    const std::string ppm = pdf + ".ppm";
    const std::string page = std::to_string(number);
    const std::string command = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r" + std::to_string(dotsPerInch) +
                                " -dFirstPage=" + page +
                                " -dLastPage=" + page + " -sOutputFile='" + ppm + "' '" + pdf + "' >/dev/null 2>&1";
    Raster r;
    if (std::system(command.c_str()) != 0)
        return r;
    const Pnm picture = ReadPnm(ppm);
    if (picture.kind != '6' || picture.w <= 0 || picture.h <= 0)
        return Raster{};
    r.w = picture.w;
    r.h = picture.h;
    r.px = picture.data;
    return r;
}

// The first page of the PDF rendered by Ghostscript at 300 dots per inch.
Raster Render(const std::string& pdf) { return RenderPage(pdf, 1); }

bool Near(Rgb8 a, Rgb8 b)
{
    auto d = [](int x, int y) { return std::abs(x - y) <= 3; };
    return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b);
}

int PdfPages(const std::string& pdf)
{
    std::ifstream in(pdf, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int pages = 0;
    for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
        if (text.compare(at, 12, "/Type /Pages") != 0)
            ++pages;
    return pages;
}

// What the Save dialog answers for the PDF file's name.
struct SaveScript {
    bool accept = true;
    std::string path;
    int runs = 0;
    SaveDialogRequest seen;
};
SaveScript* g_save = nullptr;

void ScriptedSave(const SaveDialogRequest& request, SaveDialogAnswer* answer)
{
    ++g_save->runs;
    g_save->seen = request;
    answer->accepted = g_save->accept;
    answer->path = g_save->path;
}

class PrintProgramTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        PrintDialogReset();
        PrintJobReset();
        ProgramFixture::SetUp();
        g_save = &save_;
        save_.path = files.path() + "/printed.pdf";
    }
    void TearDown() override
    {
        AppCommands().openChooser = {};
        ProgramFixture::TearDown();
        DevicesLayer() = {};
        g_save = nullptr;
        PrintDialogReset();
        PrintJobReset();
        PrintOptionsReset();
    }

    // Starts the program on a w x h picture at 100 pixels per inch.
    ImageRecord* OpenOne(int w, int h, const std::function<Rgb8(int x, int y)>& pixel = PatternPixel)
    {
        const std::string path = files.path() + "/picture.tif";
        if (!WritePicture(path, "TIFF", w, h, pixel))
            return nullptr;
        app_ = &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        // The printer of every test is the one that writes a PDF file.
        (void)ProfileCurrent().writeString(kProfilePrintSetup, kProfilePrinter, std::string(kPdfPrinterName));
        if (Documents().size() != 1)
            return nullptr;
        auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
        ImageRecord* image = doc ? doc->Image() : nullptr;
        if (image) {
            EXPECT_EQ(ImageSetResolution(image, 100, 100), kStatusOk);
        }
        // The Save dialog's answer replaces the toolkit's (after the wiring).
        Formats().runSaveDialog = &ScriptedSave;
        return image;
    }

    // A sheet of two pictures at 100 pixels per inch, both selected:
    // small.tif 0.3 x 0.2 inches (red), wide.tif 10 x 1 inches (blue).
    bool OpenSmallAndWideSheet()
    {
        const std::string folder = files.path() + "/sheet";
        std::filesystem::create_directory(folder);
        const auto write = [&](const std::string& name, int w, int h, Rgb8 colour) {
            const std::string path = folder + "/" + name;
            return WritePicture(path, "TIFF", w, h, [colour](int, int) { return colour; }) &&
                   std::system(("convert-im6.q16 '" + path + "' -units PixelsPerInch -density 100 'TIFF:" + path +
                                "' 2>/dev/null")
                                   .c_str()) == 0;
        };
        if (!write("small.tif", 30, 20, Rgb8{255, 0, 0}) || !write("wide.tif", 1000, 100, Rgb8{0, 0, 255}) ||
            !OpenSheet(folder) || !app_->router().Dispatch(kCmdSheetSelectAll))
            return false;
        Pump();
        return true;
    }

    // File > Print of the sheet's selected files, the dialog answered by script.
    bool PrintSheetFiles(std::function<void(PDialog*)> script)
    {
        return RunAnswering("Print", std::move(script), [this] {
            EXPECT_TRUE(app_->router().Dispatch(ID_FILE_PRINT));
            Pump();
        });
    }

    // Starts the program without a file, the PDF printer chosen, and opens a
    // contact sheet of the folder; false when no sheet opened.
    bool OpenSheet(const std::string& folder)
    {
        app_ = &Start({});
        if (!app_->InitInstance())
            return false;
        Pump();
        (void)ProfileCurrent().writeString(kProfilePrintSetup, kProfilePrinter, std::string(kPdfPrinterName));
        Formats().runSaveDialog = &ScriptedSave;
        AppCommands().openChooser = [folder](CFileSpec& spec) {
            spec = CFileSpec((folder + "/*.*").c_str());
            return 1;
        };
        QAction* open = ItemOf(MenuAt({"&File"}), "Open &Folder or Photo CD...");
        if (!open)
            return false;
        open->trigger();
        Pump();
        return ContactSheetTemplate() && ContactSheetTemplate()->documents().size() == 1;
    }

    // Runs the menu item while the script answers the dialog of the caption.
    bool Answer(const std::vector<QString>& menu, const QString& item, const std::string& caption,
                std::function<void(PDialog*)> script)
    {
        QAction* action = ItemOf(MenuAt(menu), item);
        EXPECT_NE(action, nullptr) << item.toStdString();
        if (!action)
            return false;
        EXPECT_TRUE(action->isEnabled()) << item.toStdString();
        const bool shown = RunAnswering(caption, std::move(script), [action, this] {
            action->trigger();
            Pump();
        });
        Pump();
        return shown;
    }

    static void Choose(PDialog* d, int id, int index)
    {
        auto* combo = Control<QComboBox>(d, id);
        ASSERT_NE(combo, nullptr) << id;
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    CVstlApp* app_ = nullptr;
    SaveScript save_;
};

// 60 x 40 pixels at 100 pixels per inch, scaled to 200 %: 1.2 x 0.8 inches,
// 360 x 240 dots of the 300-dot letter page, centred, each pixel 6 x 6 dots.
TEST_F(PrintProgramTest, FilePrintWritesTheImageAtTheChosenSizeToThePdfFile)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    ImageRecord* image = OpenOne(60, 40);
    ASSERT_NE(image, nullptr);
    std::string shownWidth, shownHeight;
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        EXPECT_TRUE(Checked(d, kPrintModeActual));
        Click(d, kPrintModeScaled);
        Type(d, kPrintScaleEdit, "200");
        Choose(d, kPrintUnitCombo, kPrintUnitDots);
        if (auto* w = Control<QLabel>(d, kPrintWidthText))
            shownWidth = w->text().toStdString();
        if (auto* h = Control<QLabel>(d, kPrintHeightText))
            shownHeight = h->text().toStdString();
        Click(d, IDOK);
    }));
    EXPECT_EQ(shownWidth, "360    ");
    EXPECT_EQ(shownHeight, "240    ");
    EXPECT_EQ(save_.runs, 1);
    EXPECT_EQ(save_.seen.fileName, "picture.pdf");
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    EXPECT_EQ(PdfPages(save_.path), 1);

    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    ASSERT_EQ(page.h, 3300);
    const int left = (2550 - 360) / 2, top = (3300 - 240) / 2;
    const std::vector<Pixel> pixels = ImagePixels(image);
    int bad = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const Pixel& p = pixels[static_cast<std::size_t>(y) * 60 + x];
            const Rgb8 want{p[0], p[1], p[2]};
            const Rgb8 got = page.at(left + 6 * x + 3, top + 6 * y + 3);
            if (!Near(want, got) && bad++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": printed " << int(got.r) << "," << int(got.g) << ","
                              << int(got.b) << " for " << int(want.r) << "," << int(want.g) << "," << int(want.b);
        }
    EXPECT_EQ(bad, 0);
    // Paper all around the print.
    const Rgb8 white{255, 255, 255};
    EXPECT_TRUE(Near(page.at(left - 2, top + 100), white));
    EXPECT_TRUE(Near(page.at(left + 362, top + 100), white));
    EXPECT_TRUE(Near(page.at(left + 100, top - 2), white));
    EXPECT_TRUE(Near(page.at(left + 100, top + 242), white));
    EXPECT_TRUE(messages.shown.empty());
}

// A selection flipped floats over the hole it was lifted from: the page
// shows the flipped piece where the screen does, and the piece floats on
// in the document. 60 x 40 pixels at 100 per inch at 200 %.
TEST_F(PrintProgramTest, AFloatingPieceIsPrintedWhereItFloats)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    ImageRecord* image = OpenOne(60, 40);
    ASSERT_NE(image, nullptr);
    const std::vector<Pixel> original = ImagePixels(image);
    SelectRectangleWithTool(Documents()[0], QPoint(10, 5), QPoint(30, 25));
    const Rect16 box = image->buffers[0].bounds;
    ASSERT_GT(box.right - box.left, 10);
    constexpr std::uint32_t kCmdFlipHorizontally = 32837;
    ASSERT_TRUE(app_->router().Dispatch(kCmdFlipHorizontally));
    Pump();
    ASSERT_TRUE(ImageHasFloating(image));
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeScaled);
        Type(d, kPrintScaleEdit, "200");
        Click(d, IDOK);
    }));
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    const int left = (2550 - 360) / 2, top = (3300 - 240) / 2;
    int bad = 0;
    for (int y = box.top + 1; y < box.bottom - 1; ++y)
        for (int x = box.left + 1; x < box.right - 1; ++x) {
            const Pixel& p = original[static_cast<std::size_t>(y) * 60 + (box.left + box.right - 1 - x)];
            const Rgb8 want{p[0], p[1], p[2]};
            const Rgb8 got = page.at(left + 6 * x + 3, top + 6 * y + 3);
            if (!Near(want, got) && bad++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << ": printed " << int(got.r) << "," << int(got.g) << ","
                              << int(got.b) << " for " << int(want.r) << "," << int(want.g) << "," << int(want.b);
        }
    EXPECT_EQ(bad, 0) << "the flipped piece is on the page, not the hole under it";
    EXPECT_TRUE(ImageHasFloating(image)) << "printing leaves the piece floating";
}

// A text object floating over the image prints on the page over its part of
// the picture, at the page's scale and in its colour, and stays floating.
// 60 x 40 pixels at 100 per inch, actual size: 180 x 120 dots, three dots a
// pixel, centred on the 2550 x 3300 page.
TEST_F(PrintProgramTest, TextObjectsPrintOnThePageOverTheirBoxAndStayFloating)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    const auto light = [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(220 + x % 4), 230, static_cast<std::uint8_t>(240 - y % 4)};
    };
    ImageRecord* image = OpenOne(60, 40, light);
    ASSERT_NE(image, nullptr);
    VistrlImageMFCView* view = ViewOf(Documents()[0]);
    ASSERT_NE(view, nullptr);
    // Ink in the left half of the picture only, 20 pixels high.
    const Rect16 box{4, 6, 30, 36};
    const Rgb8 ink{200, 20, 30};
    CTextObject text;
    (void)text.ChooseFont(0);
    (void)text.SetFont("Times New Roman", 20);
    text.bold = 1;
    text.SetText("HI");
    text.box = box;
    text.imageHeightAtCreation = 40;
    text.colour[0] = ink.r;
    text.colour[1] = ink.g;
    text.colour[2] = ink.b;
    ASSERT_EQ(TextObjectAdd(view->GetContext(), text), kStatusOk);
    ASSERT_TRUE(TextObjectsExist(image));
    const std::vector<Pixel> before = ImagePixels(image);

    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [](PDialog* d) { Click(d, IDOK); }));
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    ASSERT_EQ(page.h, 3300);
    const int left = (2550 - 180) / 2, top = (3300 - 120) / 2;
    int inked = 0, strayInk = 0, pictureWrong = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 180; ++x) {
            const Rgb8 got = page.at(left + x, top + y);
            const bool inBox = box.Contains(x / 3, y / 3);
            if (Near(got, ink)) {
                inBox ? ++inked : ++strayInk;
                continue;
            }
            // Outside the box the picture shows as it is.
            if (!inBox && !Near(got, light(x / 3, y / 3)))
                ++pictureWrong;
        }
    EXPECT_GT(inked, 400) << "the letters are drawn at the page's scale, not the screen's";
    EXPECT_EQ(strayInk, 0);
    EXPECT_EQ(pictureWrong, 0);
    // Ink spans most of the box's height: 20 image pixels are 60 dots.
    int firstRow = -1, lastRow = -1;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 180; ++x)
            if (Near(page.at(left + x, top + y), ink)) {
                firstRow = firstRow < 0 ? y : firstRow;
                lastRow = y;
            }
    EXPECT_GE(lastRow - firstRow, 35);
    EXPECT_LE(lastRow - firstRow, 66);

    // Printing changed nothing of the document.
    EXPECT_TRUE(TextObjectsExist(image));
    EXPECT_EQ(ImagePixels(image), before);
    EXPECT_TRUE(messages.shown.empty());
}

// Cancel in the print dialog, or in the file's name, prints nothing.
TEST_F(PrintProgramTest, CancelPrintsNothing)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(20, 10), nullptr);
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [](PDialog* d) { Click(d, IDCANCEL); }));
    EXPECT_EQ(save_.runs, 0);
    EXPECT_FALSE(std::filesystem::exists(save_.path));

    save_.accept = false;
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [](PDialog* d) { Click(d, IDOK); }));
    EXPECT_EQ(save_.runs, 1);
    EXPECT_FALSE(std::filesystem::exists(save_.path));
    EXPECT_FALSE(PrintJobIsRunning());
    EXPECT_TRUE(messages.shown.empty());
}

// The pictures the PDF holds, as their dictionaries give them: width and
// height in pixels, in the order written.
std::vector<std::pair<int, int>> PdfPictures(const std::string& pdf)
{
    std::ifstream in(pdf, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::pair<int, int>> pictures;
    for (std::size_t at = text.find("/Subtype /Image"); at != std::string::npos;
         at = text.find("/Subtype /Image", at + 1)) {
        const std::size_t begin = text.rfind("<<", at), end = text.find(">>", at);
        if (begin == std::string::npos || end == std::string::npos)
            continue;
        const std::string dictionary = text.substr(begin, end - begin);
        const auto number = [&](const char* key) {
            const std::size_t k = dictionary.find(key);
            return k == std::string::npos ? -1 : std::atoi(dictionary.c_str() + k + std::strlen(key));
        };
        pictures.emplace_back(number("/Width"), number("/Height"));
    }
    return pictures;
}

// One image pixel per printer dot prints the picture's own pixels, one to a
// dot, even when Resample was ticked for a print before it: the box is greyed
// in that mode and a greyed box has no effect. 400 x 300 pixels at 100 per
// inch on the 300-dot PDF printer: 400 x 300 dots, not a resampled copy.
TEST_F(PrintProgramTest, OnePixelPerDotAfterAResampledPrintSendsThePicturesOwnPixels)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    ASSERT_NE(OpenOne(400, 300), nullptr);
    const auto ticked = [](PDialog* d, int id) {
        auto* box = Control<QAbstractButton>(d, id);
        return box && box->isChecked();
    };
    const auto widths = [](const std::vector<std::pair<int, int>>& pictures) {
        std::vector<int> out;
        for (const auto& [w, h] : pictures)
            out.push_back(w);
        return out;
    };
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeFit);
        Click(d, kPrintResampleBox);
        EXPECT_TRUE(ticked(d, kPrintResampleBox));
        Click(d, IDOK);
    }));
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    const std::vector<std::pair<int, int>> resampled = PdfPictures(save_.path);
    ASSERT_FALSE(resampled.empty());
    EXPECT_NE(widths(resampled).front(), 400) << "fitted to the page with Resample, a resampled copy is sent";

    save_.path = files.path() + "/dots.pdf";
    bool greyed = false, leftTicked = false;
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeDots);
        greyed = !Control<QWidget>(d, kPrintResampleBox)->isEnabled();
        leftTicked = ticked(d, kPrintResampleBox);
        Click(d, IDOK);
    }));
    EXPECT_TRUE(greyed);
    EXPECT_TRUE(leftTicked) << "the case needs the box left ticked from the print before";
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    const std::vector<std::pair<int, int>> pictures = PdfPictures(save_.path);
    ASSERT_FALSE(pictures.empty());
    int rows = 0;
    for (const auto& [w, h] : pictures) {
        EXPECT_EQ(w, 400) << "the strips carry the picture's own columns";
        rows += h;
    }
    EXPECT_EQ(rows, 300);
    // Each pixel on its own dot, centred on the 2550 x 3300 page.
    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    const int left = (2550 - 400) / 2, top = (3300 - 300) / 2;
    int bad = 0;
    for (int y = 0; y < 300; y += 7)
        for (int x = 0; x < 400; x += 7)
            if (!Near(page.at(left + x, top + y), PatternPixel(x, y)) && bad++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(bad, 0);
    EXPECT_TRUE(messages.shown.empty());
}

// A size larger than the page is refused, and the dialog stays open until
// several pages is chosen; the image then prints on ceil(P / page) sheets.
TEST_F(PrintProgramTest, ASizeLargerThanThePageNeedsSeveralPages)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(500, 100), nullptr);  // 5 x 1 inches
    bool openAfterRefusal = false;
    bool severalOffered = false;
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeScaled);
        Type(d, kPrintScaleEdit, "300");  // 15 x 3 inches on 8.5 x 11
        severalOffered = Control<QWidget>(d, kPrintSeveralPagesBox)->isEnabled();
        Click(d, IDOK);
        openAfterRefusal = d->isVisible();
        Click(d, kPrintSeveralPagesBox);
        Click(d, IDOK);
    }));
    EXPECT_TRUE(severalOffered);
    EXPECT_TRUE(openAfterRefusal);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kPrintSizeTooLarge));
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    EXPECT_EQ(PdfPages(save_.path), 2);
}

// The scale field takes 1 to 800 %, as its arrows do: a scale typed beyond
// leaves the size shown at the last scale taken (never at one the dialog
// would not print), and OK names the range with the field as typed,
// selected, and the dialog open; back in range, the size follows again. 10 x 10 pixels at 100 per inch: 0.1 inch at 100 %.
TEST_F(PrintProgramTest, AScaleOutOfRangeIsNamedAndTheSizeShownFollowsTheScaleTaken)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    std::string atMaximum, atTyped, backInRange, fieldAfterOk;
    bool openAfterOk = false, selected = false, focused = false;
    const auto width = [](PDialog* d) { return Control<QLabel>(d, kPrintWidthText)->text().toStdString(); };
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeScaled);
        Choose(d, kPrintUnitCombo, kPrintUnitInches);
        Type(d, kPrintScaleEdit, "800");
        atMaximum = width(d);
        Type(d, kPrintScaleEdit, "99999");
        atTyped = width(d);
        Click(d, IDOK);
        openAfterOk = d->isVisible();
        auto* edit = Control<QLineEdit>(d, kPrintScaleEdit);
        fieldAfterOk = edit->text().toStdString();
        selected = edit->selectedText() == edit->text();
        focused = d->focusWidget() == edit;
        Type(d, kPrintScaleEdit, "250");
        backInRange = width(d);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(atMaximum, "0.8000 ");
    // Typed a key at a time, the field was last in range at 99 %.
    EXPECT_EQ(atTyped, "0.0990 ") << "the size of the last scale taken";
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(fieldAfterOk, "99999");
    EXPECT_TRUE(selected);
    EXPECT_TRUE(focused);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "99999 is out of range: enter a value from 1 to 800.");
    EXPECT_EQ(backInRange, "0.2500 ");
    EXPECT_FALSE(std::filesystem::exists(save_.path));
}

// At its actual size the image has no several pages to choose: the refusal
// says where they are instead of naming the box that cannot be ticked.
TEST_F(PrintProgramTest, ATooLargeActualSizePointsToTheScaledSize)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(1500, 100), nullptr);  // 15 x 1 inches at its own resolution
    bool severalOffered = true;
    QString scaleLabel;
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeActual);
        severalOffered = Control<QWidget>(d, kPrintSeveralPagesBox)->isEnabled();
        scaleLabel = Control<QAbstractButton>(d, kPrintModeScaled)->text();
        Click(d, IDOK);
        Click(d, IDCANCEL);
    }));
    EXPECT_FALSE(severalOffered);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kPrintSizeTooLargeOnePage));
    // The option is named as the dialog labels it.
    scaleLabel.remove('&').remove(':');
    ASSERT_FALSE(scaleLabel.isEmpty());
    EXPECT_NE(messages.shown[0].text.find("choose " + scaleLabel.toStdString() + " "), std::string::npos)
        << messages.shown[0].text;
    EXPECT_FALSE(std::filesystem::exists(save_.path));
}

// "Print on several pages" ticked at a scale, then greyed by another mode,
// keeps its tick but has no effect: the print is refused as if it were not
// ticked. Back at the scale, the tick holds again. 3000 x 100 pixels at 100
// per inch: 30 inches wide at its actual size and at 100 %, 10 inches at one
// pixel per dot of the 300-dot printer, all wider than the 8.5-inch page.
TEST_F(PrintProgramTest, AGreyedSeveralPagesBoxHasNoEffect)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(3000, 100), nullptr);
    const auto greyedTicked = [](PDialog* d) {
        auto* box = Control<QAbstractButton>(d, kPrintSeveralPagesBox);
        return box && !box->isEnabled() && box->isChecked();
    };
    for (const int mode : {kPrintModeActual, kPrintModeDots}) {
        SCOPED_TRACE(mode);
        messages.shown.clear();
        bool greyed = false, openAfterRefusal = false;
        ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
            Click(d, kPrintModeScaled);
            Click(d, kPrintSeveralPagesBox);
            Click(d, mode);
            greyed = greyedTicked(d);
            Click(d, IDOK);
            openAfterRefusal = d->isVisible();
            Click(d, IDCANCEL);
        }));
        EXPECT_TRUE(greyed) << "the case needs the box greyed and still ticked";
        EXPECT_TRUE(openAfterRefusal);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, LoadResString(rid::str::kPrintSizeTooLargeOnePage));
        EXPECT_FALSE(std::filesystem::exists(save_.path)) << "no page was written";
    }

    messages.shown.clear();
    bool tickedAgain = false;
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeScaled);
        Click(d, kPrintSeveralPagesBox);
        Click(d, kPrintModeActual);
        Click(d, kPrintModeScaled);
        auto* box = Control<QAbstractButton>(d, kPrintSeveralPagesBox);
        tickedAgain = box->isEnabled() && box->isChecked();
        Click(d, IDOK);
    }));
    EXPECT_TRUE(tickedAgain);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    EXPECT_EQ(PdfPages(save_.path), 4) << "30 inches over 8.5-inch pages";
}

// The Resample tick is the user's, kept from print to print: a mode that
// greys the box prints without resampling but leaves the box ticked, and the
// next fitted print resamples again. 400 x 300 pixels at 100 per inch.
TEST_F(PrintProgramTest, TheResampleTickOutlastsAPrintThatGreysIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(400, 300), nullptr);
    const auto firstWidth = [](const std::string& pdf) {
        const std::vector<std::pair<int, int>> pictures = PdfPictures(pdf);
        return pictures.empty() ? -1 : pictures.front().first;
    };
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, kPrintModeFit);
        Click(d, kPrintResampleBox);
        Click(d, IDOK);
    }));
    const int resampled = firstWidth(save_.path);
    ASSERT_GT(resampled, 400) << "fitted to the page with Resample, a resampled copy is sent";

    for (const int mode : {kPrintModeActual, kPrintModeDots, kPrintModeFit}) {
        SCOPED_TRACE(mode);
        save_.path = files.path() + "/print" + std::to_string(mode) + ".pdf";
        bool ticked = false;
        ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
            Click(d, mode);
            ticked = Control<QAbstractButton>(d, kPrintResampleBox)->isChecked();
            Click(d, IDOK);
        }));
        EXPECT_TRUE(ticked) << "the box shows the tick given two prints before";
        ASSERT_TRUE(std::filesystem::exists(save_.path));
        EXPECT_EQ(firstWidth(save_.path), mode == kPrintModeFit ? resampled : 400);
    }
    EXPECT_TRUE(messages.shown.empty());
}

// The print dialog's Help button answers as the Help menu does when no help
// pages are installed.
TEST_F(PrintProgramTest, HelpInThePrintDialogSaysThereIsNoHelp)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(20, 10), nullptr);
    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [&](PDialog* d) {
        Click(d, IDHELP);
        Click(d, IDCANCEL);
    }));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, LoadResString(kStringHelpNotAvailable));
}

// Print Setup's printer, paper and orientation are kept in the settings and
// rule the next job's page.
TEST_F(PrintProgramTest, PrintSetupChoicesAreKeptInTheSettings)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    ASSERT_NE(OpenOne(30, 20), nullptr);
    ASSERT_TRUE(Answer({"&File"}, "Print Set&up...", "Print Setup", [](PDialog* d) {
        Choose(d, kSetupPaperCombo, 2);  // A4
        Click(d, kSetupLandscape);
        Click(d, IDOK);
    }));
    EXPECT_EQ(ProfileCurrent().getString(kProfilePrintSetup, kProfilePrinter, ""), kPdfPrinterName);
    EXPECT_EQ(ProfileCurrent().getInt(kProfilePrintSetup, kProfilePaper, -1), 2);
    EXPECT_EQ(ProfileCurrent().getInt(kProfilePrintSetup, kProfileLandscape, -1), 1);

    ASSERT_TRUE(Answer({"&File"}, "&Print...\tCtrl+P", "Print", [](PDialog* d) { Click(d, IDOK); }));
    const Raster page = Render(save_.path);
    // 297 x 210 mm at 300 dots per inch, give or take Ghostscript's rounding
    // of the page's size in points.
    EXPECT_NEAR(page.w, 3507, 1);
    EXPECT_NEAR(page.h, 2480, 1);

    // A program started again reads them back.
    PrintDialogReset();
    EXPECT_EQ(PrintCurrentSetup().paper, 2);
    EXPECT_TRUE(PrintCurrentSetup().landscape);
    // Cancel changes nothing.
    ASSERT_TRUE(Answer({"&File"}, "Print Set&up...", "Print Setup", [](PDialog* d) {
        Click(d, kSetupPortrait);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(ProfileCurrent().getInt(kProfilePrintSetup, kProfileLandscape, -1), 1);
    EXPECT_TRUE(PrintCurrentSetup().landscape);
}

// The table screens of 2540 dpi: 133.87, 127.00 and 119.74 lines.
TEST_F(PrintProgramTest, HalftoneScreensStoreTheTableScreensOnOkOnly)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    PrintOptionsGet()->output_resolution = 720;  // not in the list: the first
    const QString item = "&Halftone Screens...";
    int shownIndex = -1;
    std::string cyan, ruling;
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Halftone Screens", [&](PDialog* d) {
        shownIndex = Control<QComboBox>(d, kScreenResolutionCombo)->currentIndex();
        Click(d, kScreenFromTable);
        Choose(d, kScreenResolutionCombo, 12);
        cyan = Text(d, kScreenFrequencyFirst);
        ruling = Text(d, kScreenRulingEdit);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(shownIndex, 0);
    EXPECT_EQ(cyan, "133.87");
    EXPECT_EQ(ruling, "127");
    EXPECT_EQ(ScreenChoiceStored(), ScreenChoice::kCustom);
    EXPECT_EQ(PrintOptionsGet()->screen_frequencies[0], OptionsGet()->screenFrequencies[0]);

    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Halftone Screens", [&](PDialog* d) {
        Click(d, kScreenFromTable);
        Choose(d, kScreenResolutionCombo, 12);
        Click(d, IDOK);
    }));
    const HalftoneScreens want{{13387, 13387, 12700, 11974}, {1844, 7157, 0, 4500}};
    EXPECT_EQ(HalftoneScreensStored(), want);
    EXPECT_EQ(OptionsGet()->screenFrequencies, want.frequencies);
    EXPECT_EQ(ScreenChoiceStored(), ScreenChoice::kFromTable);
}

// The screens chosen in a run go into the settings with the preferences, and
// a start reads them back before it seeds the print options from them.
TEST_F(PrintProgramTest, HalftoneScreensChosenAreKeptInTheSettingsForTheNextRun)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, "&Halftone Screens...", "Halftone Screens", [&](PDialog* d) {
        Click(d, kScreenFromTable);
        Choose(d, kScreenResolutionCombo, 12);
        Click(d, IDOK);
    }));
    const HalftoneScreens want{{13387, 13387, 12700, 11974}, {1844, 7157, 0, 4500}};
    ASSERT_EQ(HalftoneScreensStored(), want);
    app_->SavePreferences();
    const Profile& profile = ProfileCurrent();
    EXPECT_EQ(profile.getString(kProfilePrint, kProfileScreenAngles, ""), "1844 7157 0 4500");
    EXPECT_EQ(profile.getString(kProfilePrint, kProfileScreenFrequencies, ""), "13387 13387 12700 11974");
    EXPECT_EQ(profile.getInt(kProfilePrint, kProfilePrintFlags, -1), 1);

    // What the next start does before the print options are first used.
    PrintOptionsReset();
    OptionsInitDefaults();
    ASSERT_NE(OptionsGet()->screenAngles, want.angles);
    LoadPrintSettings(profile);
    ASSERT_TRUE(OptionsInitPrintDefaults());
    EXPECT_EQ(HalftoneScreensStored(), want);
    EXPECT_EQ(ScreenChoiceStored(), ScreenChoice::kFromTable);
}

// Black strength and the third separation value set in File > Print
// Options > Separation are written to the settings at Exit and are what the
// next start's print options, separation tables and dialog begin with.
TEST_F(PrintProgramTest, SeparationValuesSetInTheDialogComeBackAfterARestart)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    const PrintOptionRecord& record = *PrintOptionsGet();
    ASSERT_EQ(record.black_strength, 100);
    ASSERT_EQ(record.third_separation_value, 300);
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, "&Separation...", "Separation", [&](PDialog* d) {
        Type(d, kSeparationBlackStrength, "80");
        Type(d, kSeparationThirdValue, "280");
        Click(d, IDOK);
    }));
    ASSERT_EQ(record.black_strength, 80);
    ASSERT_EQ(record.third_separation_value, 280);

    app_ = &Restart();
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    EXPECT_EQ(StoredSettings().getString(kProfilePrint, kProfileSeparationValues, ""), "2 80 280")
        << "written at Exit";
    EXPECT_EQ(record.black_generation, kBlackUcr35);
    EXPECT_EQ(record.black_strength, 80);
    EXPECT_EQ(record.third_separation_value, 280);
    // Under-colour removal puts at most the black strength's share of full
    // black into the darkest grey.
    EXPECT_EQ(SeparationTablesGet().black[255], (255 * 80 + 50) / 100) << "the tables are built from them";
    std::string strength, third;
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, "&Separation...", "Separation", [&](PDialog* d) {
        if (auto* edit = Control<QLineEdit>(d, kSeparationBlackStrength))
            strength = edit->text().toStdString();
        if (auto* edit = Control<QLineEdit>(d, kSeparationThirdValue))
            third = edit->text().toStdString();
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(strength, "80");
    EXPECT_EQ(third, "280");
    EXPECT_TRUE(messages.shown.empty());
}

// The lists of the separation dialogs show every entry whole in their face:
// "Medium under-colour rem…" does not say which removal is chosen.
TEST_F(PrintProgramTest, TheSeparationListsShowTheirEntriesWhole)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    const struct {
        QString item;
        const char* caption;
        int combo;
    } cases[] = {
        {"&Separation...", "Separation", kSeparationBlackGeneration},
        {"&Ink Set...", "Ink Set", kInkSetCombo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        std::vector<std::string> cut;
        int entries = 0;
        ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, c.item, c.caption, [&](PDialog* d) {
            auto* combo = Control<QComboBox>(d, c.combo);
            ASSERT_NE(combo, nullptr);
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.frame = combo->hasFrame();
            option.editable = combo->isEditable();
            const QRect face =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            const QFontMetrics metrics(combo->font());
            entries = combo->count();
            for (int i = 0; i < combo->count(); ++i)
                if (const int wide = metrics.horizontalAdvance(combo->itemText(i)); wide > face.width())
                    cut.push_back(combo->itemText(i).toStdString() + " (" + std::to_string(wide) + " in " +
                                  std::to_string(face.width()) + ")");
            Click(d, IDCANCEL);
        }));
        EXPECT_EQ(entries, 5);
        for (const std::string& text : cut)
            ADD_FAILURE() << "cut: " << text;
    }
}

// What was confirmed comes back: a ruling typed and taken with Enter makes
// the screens stored, the output resolution chosen is kept with them, and
// the next opening shows both as they were, without working the screens out
// again; custom screens typed and taken with Enter come back the same.
TEST_F(PrintProgramTest, HalftoneScreensGiveBackWhatWasConfirmedWithEnter)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    const QString item = "&Halftone Screens...";
    const auto typeAndEnter = [](PDialog* d, int id, const std::string& text) {
        Type(d, id, text);
        QTest::keyClick(Control<QLineEdit>(d, id), Qt::Key_Return);
    };
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Halftone Screens", [&](PDialog* d) {
        Click(d, kScreenFromTable);
        Choose(d, kScreenResolutionCombo, 6);  // 1270 dpi
        typeAndEnter(d, kScreenRulingEdit, "112");
    }));
    const HalftoneScreens table1270at112 = ScreensFromTable(6, 112);
    EXPECT_EQ(HalftoneScreensStored(), table1270at112);
    EXPECT_EQ(PrintOptionsGet()->output_resolution, 1270);
    EXPECT_EQ(OptionsGet()->printMeasures[0], 1270);

    int index = -1;
    std::string ruling, cyan, cyanAngle;
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Halftone Screens", [&](PDialog* d) {
        index = Control<QComboBox>(d, kScreenResolutionCombo)->currentIndex();
        ruling = Text(d, kScreenRulingEdit);
        cyan = Text(d, kScreenFrequencyFirst);
        cyanAngle = Text(d, kScreenAngleFirst);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(index, 6);
    EXPECT_EQ(ruling, std::to_string(ScreenRulingOf(table1270at112)));
    EXPECT_EQ(cyan, "108.50");
    EXPECT_EQ(cyanAngle, "19.98");
    EXPECT_EQ(HalftoneScreensStored(), table1270at112);

    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Halftone Screens", [&](PDialog* d) {
        Click(d, kScreenCustom);
        typeAndEnter(d, kScreenFrequencyFirst, "150");
    }));
    EXPECT_EQ(ScreenChoiceStored(), ScreenChoice::kCustom);
    EXPECT_EQ(HalftoneScreensStored().frequencies[0], 15000);
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Halftone Screens", [&](PDialog* d) {
        cyan = Text(d, kScreenFrequencyFirst);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(cyan, "150.00");
}

// Frequencies and angles show two decimals whichever screens fill them:
// 47.43 from the table as 133.87 does, 0.00 as 45.00.
TEST_F(PrintProgramTest, HalftoneScreensShowTwoDecimalsWhicheverScreensFillThem)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    const auto plates = [](PDialog* d) {
        std::vector<std::string> texts;
        for (int p = 0; p < kPlateCount; ++p) {
            texts.push_back(Text(d, kScreenFrequencyFirst + p));
            texts.push_back(Text(d, kScreenAngleFirst + p));
        }
        return texts;
    };
    std::vector<std::string> table300, table2540, conventional;
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, "&Halftone Screens...", "Halftone Screens", [&](PDialog* d) {
        Click(d, kScreenFromTable);
        Choose(d, kScreenResolutionCombo, 0);  // 300 dpi
        table300 = plates(d);
        Choose(d, kScreenResolutionCombo, 12);  // 2540 dpi
        table2540 = plates(d);
        // The conventional screens at the ruling shown, 127.
        Click(d, kScreenConventional);
        conventional = plates(d);
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(table300, (std::vector<std::string>{"47.43", "18.44", "47.43", "71.57", "50.00", "0.00", "53.03",
                                                  "45.00"}));
    EXPECT_EQ(table2540, (std::vector<std::string>{"133.87", "18.44", "133.87", "71.57", "127.00", "0.00",
                                                   "119.74", "45.00"}));
    EXPECT_EQ(conventional, (std::vector<std::string>{"127.00", "15.00", "127.00", "75.00", "127.00", "0.00",
                                                      "127.00", "45.00"}));
}

// A custom figure out of range is told with both limits in hundredths, as
// the fields show them, whatever figure stood in the field before.
TEST_F(PrintProgramTest, HalftoneScreensTellTheirLimitsWithTwoDecimals)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    const HalftoneScreens before = HalftoneScreensStored();
    struct Case {
        int item;
        const char* typed;
        const char* said;
    };
    const Case cases[] = {
        {kScreenFrequencyFirst, "abc", "abc is not a number: enter a value from 40.00 to 250.00."},
        {kScreenFrequencyFirst, "300", "300 is out of range: enter a value from 40.00 to 250.00."},
        {kScreenAngleFirst, "400", "400 is out of range: enter a value from 0.00 to 90.00."},
        {kScreenAngleFirst + 3, "-5", "-5 is out of range: enter a value from 0.00 to 90.00."},
    };
    std::vector<std::string> said;
    bool open = false;
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, "&Halftone Screens...", "Halftone Screens", [&](PDialog* d) {
        Click(d, kScreenCustom);
        // Screens of two and of three whole digits fill the fields first.
        Click(d, kScreenFromTable);
        Choose(d, kScreenResolutionCombo, 12);  // 2540 dpi: 133.87 and 18.44
        Click(d, kScreenCustom);
        for (const Case& c : cases) {
            const std::string kept = Text(d, c.item);
            messages.shown.clear();
            Type(d, c.item, c.typed);
            Click(d, IDOK);
            said.push_back(messages.shown.empty() ? std::string() : messages.shown.back().text);
            Type(d, c.item, kept);
        }
        open = d->isVisible();
        Click(d, IDCANCEL);
    }));
    ASSERT_EQ(said.size(), std::size(cases));
    for (std::size_t i = 0; i < said.size(); ++i)
        EXPECT_EQ(said[i], cases[i].said) << cases[i].typed;
    EXPECT_TRUE(open);
    EXPECT_EQ(HalftoneScreensStored(), before);
}

// Letters typed where a figure belongs are called no number, a number beyond
// the range out of range; the dialog stays open either way.
TEST_F(PrintProgramTest, TransferCurvesCallLettersNoNumberAndKeepTheDialogOpen)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    const TransferCurves before = TransferCurvesStored();
    std::vector<std::string> said;
    bool open = false;
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, "&Transfer Curves...", "Transfer Curves", [&](PDialog* d) {
        for (const char* typed : {"abc", "101"}) {
            messages.shown.clear();
            Type(d, kTransferPointFirst + 3, typed);
            Click(d, IDOK);
            said.push_back(messages.shown.empty() ? std::string() : messages.shown.back().text);
        }
        open = d->isVisible();
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(said, (std::vector<std::string>{"abc is not a number: enter a value from 0 to 100.",
                                              "101 is out of range: enter a value from 0 to 100."}));
    EXPECT_TRUE(open);
    EXPECT_EQ(TransferCurvesStored(), before);
}

TEST_F(PrintProgramTest, TransferCurvesLinkedEditChangesEveryPlate)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_NE(OpenOne(10, 10), nullptr);
    const TransferCurves before = TransferCurvesStored();
    const QString item = "&Transfer Curves...";
    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Transfer Curves", [](PDialog* d) {
        Click(d, kTransferPlateFirst + kPlateMagenta);
        Type(d, kTransferPointFirst + 5, "70");
        Click(d, IDCANCEL);
    }));
    EXPECT_EQ(TransferCurvesStored(), before);

    ASSERT_TRUE(Answer({"&File", "Print Op&tions"}, item, "Transfer Curves", [](PDialog* d) {
        Click(d, kTransferPlateFirst + kPlateMagenta);
        Click(d, kTransferLink);
        Type(d, kTransferPointFirst + 5, "70");
        Click(d, kTransferApply);
        Click(d, IDOK);
    }));
    const TransferCurves after = TransferCurvesStored();
    for (int p = 0; p < kPlateCount; ++p) {
        EXPECT_EQ(after[static_cast<std::size_t>(p)][5], 70) << p;
        EXPECT_EQ(after[static_cast<std::size_t>(p)][4], 40) << p;
    }
    EXPECT_TRUE(TransferApplyStored());
    EXPECT_EQ(OptionsGet()->transferTables, after);
    EXPECT_NE(OptionsGet()->printFlags & kPrintFlagApplyTransfer, 0u);
    EXPECT_TRUE(TransferLinkedFlag());
    TransferLinkedFlag() = false;
}

// The contact sheet prints its selected image files, one per page, once
// something is selected.
TEST_F(PrintProgramTest, TheContactSheetPrintsTheSelectedFilesOnePerPage)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    const std::string folder = files.path() + "/sheet";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(WritePicture(folder + "/a.tif", "TIFF", 30, 20, [](int, int) { return Rgb8{255, 0, 0}; }));
    ASSERT_TRUE(WritePicture(folder + "/b.tif", "TIFF", 20, 30, [](int, int) { return Rgb8{0, 0, 255}; }));
    ASSERT_TRUE(OpenSheet(folder));
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
    // The sheet's File > Print, as the frame's routing gives it to the sheet:
    // refused while nothing is selected.
    EXPECT_FALSE(app_->router().Dispatch(ID_FILE_PRINT));
    Pump();
    EXPECT_EQ(save_.runs, 0);
    auto printCommand = [this] {
        EXPECT_TRUE(app_->router().Dispatch(ID_FILE_PRINT));
        Pump();
    };
    const auto fit = [](PDialog* d) {
        Click(d, kPrintModeFit);
        Click(d, IDOK);
    };

    ASSERT_TRUE(app_->router().Dispatch(kCmdSheetSelectAll));
    Pump();
    ASSERT_TRUE(RunAnswering("Print", fit, printCommand));
    Pump();
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    EXPECT_EQ(PdfPages(save_.path), 2);
    // The first file, fitted to the page, covers its middle.
    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    EXPECT_TRUE(Near(page.at(1275, 1650), Rgb8{255, 0, 0}));
    EXPECT_TRUE(messages.shown.empty());
}


// The print dialog of a sheet's files sees none of them: a picture larger
// than the page at the size chosen is refused when its turn comes, by name,
// and the others print; it is never cut at the page's edge. Scaled with
// several pages, it prints on as many sheets as it takes. At 100 pixels per
// inch on the 8.5 x 11 inch page: small.tif 0.3 x 0.2 inches, wide.tif
// 10 x 1 inches.
TEST_F(PrintProgramTest, TheContactSheetRefusesToCutAPictureLargerThanThePage)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    ASSERT_TRUE(OpenSmallAndWideSheet());
    const auto print = [this](std::function<void(PDialog*)> script) { return PrintSheetFiles(std::move(script)); };

    // Actual size: the wide picture is named and left out; the small one prints.
    ASSERT_TRUE(print([](PDialog* d) { Click(d, IDOK); }));
    Pump();
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string told = messages.shown[0].text;
    EXPECT_NE(told.find("wide.tif"), std::string::npos) << told;
    EXPECT_EQ(told.find("small.tif"), std::string::npos) << told;
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    ASSERT_EQ(PdfPages(save_.path), 1) << "no page holds a cut picture";
    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    EXPECT_TRUE(Near(page.at(1275, 1650), Rgb8{255, 0, 0})) << "the small picture in the middle";
    int blue = 0;
    for (int x = 0; x < page.w; x += 10)
        blue += Near(page.at(x, 1650), Rgb8{0, 0, 255});
    EXPECT_EQ(blue, 0);

    // Only the wide one, at actual size: nothing to print, no empty document.
    messages.shown.clear();
    auto* sheet = dynamic_cast<HVContactSheetMFCView*>(ContactSheetTemplate()->documents()[0]->views()[0]);
    ASSERT_NE(sheet, nullptr);
    CCatalogCollection* entries = sheet->Grid().Collection();
    ASSERT_NE(entries, nullptr);
    int wide = -1;
    for (int e = 0; e < entries->GetEntryCount(); ++e)
        if (entries->GetEntryFileName(e) == "wide.tif")
            wide = e;
    ASSERT_GE(wide, 0);
    sheet->Grid().SelectOnly(wide);
    save_.path = files.path() + "/nothing.pdf";
    ASSERT_TRUE(print([](PDialog* d) { Click(d, IDOK); }));
    Pump();
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(save_.path));

    // Scaled to 200 % on several pages: 20 x 2 inches over three sheets.
    messages.shown.clear();
    ASSERT_TRUE(app_->router().Dispatch(kCmdSheetSelectAll));
    Pump();
    save_.path = files.path() + "/several.pdf";
    ASSERT_TRUE(print([](PDialog* d) {
        Click(d, kPrintModeScaled);
        Type(d, kPrintScaleEdit, "200");
        Click(d, kPrintSeveralPagesBox);
        Click(d, IDOK);
    }));
    Pump();
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    EXPECT_EQ(PdfPages(save_.path), 1 + 3);
}

// The print dialog of a sheet's files sees none of them, so at any scale a
// picture may be larger than the page: "several pages" is offered at every
// scale, 100 % included, where the refusal of such a picture points. A box
// greyed by another mode has no effect. At 100 pixels per inch: small.tif
// 0.3 x 0.2 inches, wide.tif 10 x 1 inches.
TEST_F(PrintProgramTest, TheContactSheetOffersSeveralPagesAtEveryScale)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    ASSERT_TRUE(OpenSmallAndWideSheet());
    const auto print = [this](std::function<void(PDialog*)> script) { return PrintSheetFiles(std::move(script)); };
    const auto offered = [](PDialog* d) { return Control<QWidget>(d, kPrintSeveralPagesBox)->isEnabled(); };

    // At 100 %, ticked: the wide picture over two sheets after the small one.
    bool offeredAtActual = true, offeredAtFull = false, offeredAtHalf = false;
    ASSERT_TRUE(print([&](PDialog* d) {
        offeredAtActual = offered(d);
        Click(d, kPrintModeScaled);
        offeredAtFull = offered(d);
        Type(d, kPrintScaleEdit, "50");
        offeredAtHalf = offered(d);
        Type(d, kPrintScaleEdit, "100");
        Click(d, kPrintSeveralPagesBox);
        Click(d, IDOK);
    }));
    Pump();
    EXPECT_FALSE(offeredAtActual);
    EXPECT_TRUE(offeredAtFull);
    EXPECT_TRUE(offeredAtHalf);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    ASSERT_EQ(PdfPages(save_.path), 1 + 2);
    // The wide picture's first sheet: its left 8.5 inches, blue across the
    // middle of the page.
    const Raster second = RenderPage(save_.path, 2);
    ASSERT_EQ(second.w, 2550);
    int blue = 0;
    for (int x = 0; x < second.w; x += 10)
        blue += Near(second.at(x, 1650), Rgb8{0, 0, 255});
    EXPECT_GT(blue, 250);

    // Ticked, then greyed by Actual size: refused by name as if not ticked.
    messages.shown.clear();
    save_.path = files.path() + "/greyed.pdf";
    bool greyedTicked = false;
    ASSERT_TRUE(print([&](PDialog* d) {
        Click(d, kPrintModeScaled);
        Click(d, kPrintSeveralPagesBox);
        Click(d, kPrintModeActual);
        auto* box = Control<QAbstractButton>(d, kPrintSeveralPagesBox);
        greyedTicked = !box->isEnabled() && box->isChecked();
        Click(d, IDOK);
    }));
    Pump();
    EXPECT_TRUE(greyedTicked) << "the case needs the box greyed and still ticked";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find("wide.tif"), std::string::npos) << messages.shown[0].text;
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    EXPECT_EQ(PdfPages(save_.path), 1) << "only the small picture";
}

// A print of a sheet's files offers the PDF file a name of the sheet's
// folder, never the sheet's pattern: "*.*" would make a file named "*.pdf".
// One file alone gives its own name.
TEST_F(PrintProgramTest, APrintOfASheetOffersThePdfFileTheFoldersName)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string folder = files.path() + "/holiday";
    std::filesystem::create_directory(folder);
    ASSERT_TRUE(WritePicture(folder + "/a.tif", "TIFF", 30, 20, [](int, int) { return Rgb8{255, 0, 0}; }));
    ASSERT_TRUE(WritePicture(folder + "/b.tif", "TIFF", 20, 30, [](int, int) { return Rgb8{0, 0, 255}; }));
    ASSERT_TRUE(OpenSheet(folder));
    auto* sheet = dynamic_cast<HVContactSheetMFCView*>(ContactSheetTemplate()->documents()[0]->views()[0]);
    ASSERT_NE(sheet, nullptr);
    const struct {
        const char* what;
        int command;
        bool one;
        const char* offered;
    } cases[] = {
        {"the selected files", ID_FILE_PRINT, false, "holiday.pdf"},
        {"the sheet itself", kCmdSheetPrintSheet, false, "holiday.pdf"},
        {"one selected file", ID_FILE_PRINT, true, "a.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CCatalogCollection* entries = sheet->Grid().Collection();
        ASSERT_NE(entries, nullptr);
        if (c.one) {
            ASSERT_EQ(entries->GetEntryFileName(0), "a.tif");
            sheet->Grid().SelectOnly(0);
        } else if (c.command == ID_FILE_PRINT) {
            ASSERT_TRUE(app_->router().Dispatch(kCmdSheetSelectAll));
        }
        Pump();
        save_.path = files.path() + "/" + std::to_string(c.command) + c.offered;
        save_.seen = {};
        ASSERT_TRUE(RunAnswering("Print", [](PDialog* d) { Click(d, IDOK); }, [&] {
            EXPECT_TRUE(app_->router().Dispatch(c.command));
            Pump();
        }));
        Pump();
        EXPECT_EQ(save_.seen.fileName, c.offered);
        EXPECT_TRUE(std::filesystem::exists(save_.path));
    }
    for (const MessageRequest& m : messages.shown)
        ADD_FAILURE() << "told: " << m.text;
}

// A file of several pages prints every page, each on a sheet of its own,
// after the pages of the files before it.
TEST_F(PrintProgramTest, TheContactSheetPrintsEveryPageOfAFileOfSeveral)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    const std::string folder = files.path() + "/sheet";
    std::filesystem::create_directory(folder);
    const Rgb8 colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::string pages;
    for (int i = 0; i < 3; ++i) {
        const std::string page = files.path() + "/page" + std::to_string(i) + ".ppm";
        const Rgb8 c = colours[i];
        ASSERT_TRUE(WritePicture(page, "PPM", 30, 20, [c](int, int) { return c; }));
        pages += " '" + page + "'";
    }
    const std::string make = "convert-im6.q16" + pages + " -compress none TIFF:'" + folder + "/three.tif' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(WritePicture(folder + "/one.bmp", "BMP3", 20, 30, [](int, int) { return Rgb8{255, 255, 0}; }));
    ASSERT_TRUE(OpenSheet(folder));
    ASSERT_TRUE(app_->router().Dispatch(kCmdSheetSelectAll));
    Pump();
    const auto fit = [](PDialog* d) {
        Click(d, kPrintModeFit);
        Click(d, IDOK);
    };
    ASSERT_TRUE(RunAnswering("Print", fit, [this] {
        EXPECT_TRUE(app_->router().Dispatch(ID_FILE_PRINT));
        Pump();
    }));
    Pump();
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    ASSERT_EQ(PdfPages(save_.path), 4) << "one.bmp, then the three pages of three.tif";
    // Each page of the TIFF file, fitted to its sheet, covers the middle.
    const Rgb8 shown[] = {{255, 255, 0}, colours[0], colours[1], colours[2]};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        // At 20 dots per inch the letter page is 170 x 220 dots.
        const Raster page = RenderPage(save_.path, p + 1, 20);
        ASSERT_EQ(page.w, 170);
        EXPECT_TRUE(Near(page.at(85, 110), shown[p]));
    }
    EXPECT_TRUE(messages.shown.empty());
}

// Print Contact Sheet lays the cells out on the page in points: each
// thumbnail in the middle of its grey-framed cell with its file name below,
// four cells across and five down on a letter page, so 21 files take two
// pages.
TEST_F(PrintProgramTest, PrintContactSheetPrintsEveryThumbnailInItsFramedCell)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    const std::string folder = files.path() + "/sheet";
    std::filesystem::create_directory(folder);
    const Rgb8 colours[] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}};
    for (int i = 0; i < 21; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/p%02d.bmp", i);
        const Rgb8 c = i < 3 ? colours[i] : Rgb8{128, 128, 128};
        ASSERT_TRUE(WritePicture(folder + name, "BMP", 40, 30, [c](int, int) { return c; }));
    }
    ASSERT_TRUE(OpenSheet(folder));

    ASSERT_TRUE(RunAnswering("Print", [](PDialog* d) { Click(d, IDOK); }, [this] {
        EXPECT_TRUE(app_->router().Dispatch(kCmdSheetPrintSheet));
        Pump();
    }));
    Pump();
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    EXPECT_EQ(PdfPages(save_.path), 2);
    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    ASSERT_EQ(page.h, 3300);
    auto dot = [](double points) { return static_cast<int>(points * 300.0 / 72.0); };
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        // Large cells: 122 points and a gap of 8 across, 20 down.
        const int left = (p % 4) * 130 + 8, top = (p / 4) * 142 + 20;
        EXPECT_TRUE(Near(page.at(dot(left + 61), dot(top + 61)), colours[p])) << "the thumbnail in the middle";
        EXPECT_TRUE(Near(page.at(dot(left + 4), dot(top + 4)), Rgb8{240, 240, 240})) << "the cell's fill";
        bool outline = false;
        for (int x = dot(left) - 3; x <= dot(left) + 3; ++x)
            outline = outline || page.at(x, dot(top + 61)).r < 60;
        EXPECT_TRUE(outline) << "the cell's black outline";
        int dark = 0;
        for (int y = dot(top + 122 + 3); y < dot(top + 122 + 18); ++y)
            for (int x = dot(left + 3); x < dot(left + 119); ++x)
                if (page.at(x, y).r < 100)
                    ++dark;
        EXPECT_GT(dark, 50) << "the file name below the cell";
    }
    // Between the cells the paper stays white.
    EXPECT_TRUE(Near(page.at(dot(130 + 4), dot(20 + 61)), Rgb8{255, 255, 255}));
    EXPECT_TRUE(messages.shown.empty());
}

// A file whose picture cannot be read prints, as the screen shows it, the
// picture that says there is no thumbnail, in the middle of its cell.
TEST_F(PrintProgramTest, PrintContactSheetPrintsTheNoPreviewPictureOfADamagedFile)
{
    if (!HaveImageMagick() || !HaveGhostscript())
        VISTRL_ORACLE_MISSING("ImageMagick or Ghostscript");
    const std::string folder = files.path() + "/sheet";
    std::filesystem::create_directory(folder);
    // A JPEG file cut short: its header reads, its picture does not.
    ASSERT_TRUE(WritePicture(folder + "/damaged.jpg", "JPEG", 400, 300, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90};
    }));
    std::filesystem::resize_file(folder + "/damaged.jpg", std::filesystem::file_size(folder + "/damaged.jpg") / 3);
    ASSERT_TRUE(WritePicture(folder + "/fine.bmp", "BMP", 40, 30, [](int, int) { return Rgb8{255, 0, 0}; }));
    ASSERT_TRUE(OpenSheet(folder));
    ASSERT_TRUE(RunAnswering("Print", [](PDialog* d) { Click(d, IDOK); }, [this] {
        EXPECT_TRUE(app_->router().Dispatch(kCmdSheetPrintSheet));
        Pump();
    }));
    Pump();
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    const Raster page = Render(save_.path);
    auto dot = [](double points) { return static_cast<int>(points * 300.0 / 72.0); };
    DibView picture;
    ASSERT_EQ(ResourceFindBitmap(kBitmapNoPreview, picture), kStatusOk);
    // The first cell (sorted by name): its 96-point thumbnail area 13 points
    // in, the picture of kNoPreviewSide points centred in it.
    const int left = 8 + 13 + (96 - kNoPreviewSide) / 2, top = 20 + 13 + (96 - kNoPreviewSide) / 2;
    // Only the points that differ from the cell's fill tell the picture from
    // an empty frame.
    const Rgb8 fill{240, 240, 240};
    int compared = 0, same = 0;
    std::vector<std::uint32_t> row(static_cast<std::size_t>(kNoPreviewSide));
    for (int y = 0; y < kNoPreviewSide; ++y) {
        DibDecodeRow(picture, y, 0, kNoPreviewSide, row.data());
        for (int x = 0; x < kNoPreviewSide; ++x) {
            const std::uint32_t v = row[static_cast<std::size_t>(x)];
            const Rgb8 want{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                            static_cast<std::uint8_t>(v)};
            if (Near(want, fill))
                continue;
            ++compared;
            same += Near(page.at(dot(left + x + 0.5), dot(top + y + 0.5)), want);
        }
    }
    ASSERT_GT(compared, 20) << "the picture stands out from the fill";
    EXPECT_GE(same * 10, compared * 9) << same << " of " << compared << " points as the picture";
    // The readable file's thumbnail beside it.
    EXPECT_TRUE(Near(page.at(dot(138 + 61), dot(20 + 61)), Rgb8{255, 0, 0}));
}

// Pictures of a camera's size print their own thumbnails on the sheet, as
// the screen shows them, not the picture that says there is none.
TEST_F(PrintProgramTest, PrintContactSheetPrintsTheThumbnailsOfCameraSizePictures)
{
    if (!HaveGhostscript())
        VISTRL_ORACLE_MISSING("Ghostscript");
    const std::string folder = files.path() + "/camera";
    std::filesystem::create_directory(folder);
    const Rgb8 red{255, 0, 0}, blue{0, 0, 255};
    ASSERT_TRUE(WriteHalvesPicture(folder + "/a_photo.jpg", true, 6000, 4000, red, blue));
    ASSERT_TRUE(WriteHalvesPicture(folder + "/b_scan.tif", false, 6000, 4000, blue, red));
    ASSERT_TRUE(OpenSheet(folder));
    ASSERT_TRUE(RunAnswering("Print", [](PDialog* d) { Click(d, IDOK); }, [this] {
        EXPECT_TRUE(app_->router().Dispatch(kCmdSheetPrintSheet));
        Pump();
    }));
    Pump();
    ASSERT_TRUE(std::filesystem::exists(save_.path));
    const Raster page = Render(save_.path);
    ASSERT_EQ(page.w, 2550);
    auto dot = [](double points) { return static_cast<int>(points * 300.0 / 72.0); };
    const auto near = [](Rgb8 a, Rgb8 b) {
        return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
    };
    struct Cell {
        int left;
        Rgb8 leftHalf, rightHalf;
    };
    // Large cells 130 points apart, the 96-point thumbnail area 13 points in,
    // a 96 x 64 thumbnail in its middle.
    for (const Cell& c : {Cell{8, red, blue}, Cell{138, blue, red}}) {
        SCOPED_TRACE(c.left);
        const int middle = dot(20 + 13 + 48);
        EXPECT_TRUE(near(page.at(dot(c.left + 13 + 24), middle), c.leftHalf));
        EXPECT_TRUE(near(page.at(dot(c.left + 13 + 72), middle), c.rightHalf));
    }
    EXPECT_TRUE(messages.shown.empty());
}
}  // namespace
}  // namespace image_view_program

}  // namespace print_test
