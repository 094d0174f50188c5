/*
 * Prints images, contact sheets, captions and previews to a raster device in memory and compares
 * the resulting dots, the recorded device calls and the job's state. A test sets choice_ and, if
 * needed, a new device_, calls Begin, prints, and calls PrintJobEnd before it reads pages. Begin
 * reaches the fixture's chooseDevice hook, which plays the print dialog: it writes the size state
 * and returns a ForwardingDevice over device_. The job and size state are global, so set-up and
 * tear-down reset them. PrintJobEnd(0) finishes a job that went well, and PrintJobEnd(1) aborts
 * it.
 */
#include "devices/print_job.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_sinks.h"
#include "devices/ports.h"
#include "platform/raster_print_device.h"
#include "core/print_options.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/color_space.h"
#include "store/plane_access.h"
#include "tests/document/storage_fixture.h"

namespace print_job_test {

namespace {

using Call = RasterPrintDevice::Call;

// The job owns the device it is given and drops it at the end; the test keeps
// the real one to read its pages afterwards.
class ForwardingDevice final : public PrintDevice {
public:
    // Keeps a plain reference, so the raster device must outlive the job. Tests therefore replace
    // device_ only while no job is running.
    explicit ForwardingDevice(RasterPrintDevice& to) : to_(to) {}
    PrintDeviceCaps Caps() const override { return to_.Caps(); }
    bool SetAbortProc(PrintAbortProc proc) override { return to_.SetAbortProc(std::move(proc)); }
    int StartDoc(std::string_view name) override { return to_.StartDoc(name); }
    int StartPage() override { return to_.StartPage(); }
    int EndPage() override { return to_.EndPage(); }
    int EndDoc() override { return to_.EndDoc(); }
    int AbortDoc() override { return to_.AbortDoc(); }
    int StretchDib(const PrintRect& dest, const DibView& picture) override { return to_.StretchDib(dest, picture); }
    void Rectangle(const PrintRect& r, std::optional<PrintRgb> f, std::optional<PrintRgb> o) override
    {
        to_.Rectangle(r, f, o);
    }
    void SelectFont(std::string_view face, int h, int w) override { to_.SelectFont(face, h, w); }
    int TextWidth(std::string_view text) override { return to_.TextWidth(text); }
    void TextOut(int x, int y, std::string_view text) override { to_.TextOut(x, y, text); }
    void FillMask(const PrintRect& dest, std::span<const std::uint8_t> coverage, PrintRgb colour) override
    {
        to_.FillMask(dest, coverage, colour);
    }

private:
    RasterPrintDevice& to_;
};

constexpr std::uint32_t kWhite = 0xFFFFFF;

std::uint32_t Rgb(int r, int g, int b)
{
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}

// The weights add up to 256, so the shift by 8 keeps white at 255 and black at 0. Pure red gives
// 77 * 255 >> 8 = 76.
std::uint8_t Grey(int r, int g, int b) { return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b) >> 8); }

// A printer of 100 dots per inch with a 4 x 5 inch printable area.
PrintDeviceCaps SmallPrinter()
{
    PrintDeviceCaps c;
    c.dpiX = c.dpiY = 100;
    c.pageWidth = 400;
    c.pageHeight = 500;
    c.sizeMmX = 102;
    c.sizeMmY = 127;
    return c;
}

// What the print dialog leaves behind.
struct DialogChoice {
    std::int16_t mode = kPrintSizeActual;
    double scale = 1.0;
    bool severalPages = false;
    bool resample = false;
};

// Gives each test a fresh printer, a scripted dialog and a list of the images to release. The hook
// reads choice_ and cancelDialog_ when Begin runs, so they may be changed up to that call.
class PrintJobTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        ImgBufInstallStorageHooks();
        PrintJobReset();
        ProgressReset();
        UiReset();
        UiInit(0, "Retouch", "/tmp");
        device_ = std::make_unique<RasterPrintDevice>(SmallPrinter());
        // The hook holds this fixture's address, which is why TearDown clears DevicesLayer before
        // the object goes away.
        DevicesLayer().print.chooseDevice = [this](const ImageRecord* image) -> std::unique_ptr<PrintDevice> {
            // Counted before the cancel test, so a cancelled dialog counts as a run too.
            ++dialogRuns_;
            dialogImage_ = image;
            if (cancelDialog_)
                return nullptr;
            // The size state is global and the dialog only fills it in. What is printed later is
            // worked out from these values, so they must be set before the size is computed.
            PrintSizeState& size = PrintSizeGet();
            size.mode = choice_.mode;
            size.scale = choice_.scale;
            size.severalPages = choice_.severalPages;
            size.resample = choice_.resample;
            auto chosen = std::make_unique<ForwardingDevice>(*device_);
            // The dialog shows the printed size of the image, or of the page.
            PrintQueryCaps(*chosen);
            // The caps are queried just before this, because the size depends on the page. The
            // image may be null here; the size state then records that it was computed without
            // one.
            PrintComputeSize(image);
            return chosen;
        };
    }
    // Images are released while the storage below them still works, so the base class is torn down
    // last.
    void TearDown() override
    {
        for (ImageRecord* r : images_)
            Release(r);
        PrintJobReset();
        DevicesLayer() = {};
        ProgressReset();
        UiReset();
        PrintOptionsReset();
        StorageTest::TearDown();
    }

    ImageRecord* Image(std::int16_t depth, std::int16_t type, std::uint16_t w, std::uint16_t h, std::int16_t dpi)
    {
        ImageRecord* r = MakeImage(depth, type, w, h);
        EXPECT_NE(r, nullptr);
        if (!r)
            return nullptr;
        // Both axes get the same resolution. It sets the printed size, so 50 pixels at 50 dpi come
        // out one inch wide.
        r->resolutionX = r->resolutionY = dpi;
        // Listing the image here is what gets it released in TearDown; tests do not release their
        // images themselves.
        images_.push_back(r);
        return r;
    }

    // Writes every pixel from a function of (x, y) giving the channel bytes.
    static void Paint(ImageRecord* r, const std::function<std::vector<std::uint8_t>(int, int)>& pixel)
    {
        const ImageBuffer& b = r->buffers[0];
        const std::uint8_t channels = ColourBits(b);
        std::vector<std::uint8_t> data;
        for (int y = 0; y < b.height; ++y)
            for (int x = 0; x < b.width; ++x)
                for (std::uint8_t v : pixel(x, y))
                    data.push_back(v);
        // The plane has to be selected before the write, which names no handle of its own.
        ASSERT_GE(TmmSelectPlane(b.storeHandle), 0);
        ASSERT_EQ(TmmWriteMasked(data.data(), 0, 0, b.height, b.width, channels), kStatusOk);
    }

    // Checks every dot of a page: expected(x, y) gives the colour.
    static void ExpectPage(const RasterPrintDevice::Page& page, const std::function<std::uint32_t(int, int)>& expected)
    {
        int wrong = 0;
        for (int y = 0; y < page.height; ++y)
            for (int x = 0; x < page.width; ++x)
                if (page.At(x, y) != expected(x, y) && ++wrong <= 5)
                    ADD_FAILURE() << "dot (" << x << ", " << y << ") is " << std::hex << page.At(x, y) << " not "
                                  << expected(x, y);
        EXPECT_EQ(wrong, 0);
    }

    bool Begin(PrintJobRecord& job, int layout, const ImageRecord* image)
    {
        return PrintJobBegin(job, layout, image);
    }

    std::unique_ptr<RasterPrintDevice> device_;
    DialogChoice choice_;
    bool cancelDialog_ = false;
    int dialogRuns_ = 0;
    const ImageRecord* dialogImage_ = nullptr;
    std::vector<ImageRecord*> images_;
    FakeProgressSink progress_;
};

// ---- The record ----

TEST_F(PrintJobTest, MiniRecordFreeReleasesTheCaptionAndMayBeCalledAgain)
{
    PrintJobRecord job;
    job.caption.Assign(CTextString("A caption far longer than the inline buffer of sixteen bytes"));
    ASSERT_FALSE(job.caption.UsesInlineBuffer());
    MiniRecordFree(job);
    EXPECT_TRUE(job.caption.IsEmpty());
    EXPECT_TRUE(job.caption.UsesInlineBuffer());
    MiniRecordFree(job);
    EXPECT_TRUE(job.caption.IsEmpty());
}

TEST_F(PrintJobTest, ScopeFreesTheCaptionWhenTheDialogIsCancelled)
{
    cancelDialog_ = true;
    // The record lives outside the lambda so that it can be looked at after the scope inside has
    // ended.
    PrintJobRecord job;
    auto print = [&]() -> bool {
        MiniRecordScope scope(job);
        job.caption.Assign(CTextString("Holiday pictures, second film, the good ones"));
        if (!Begin(job, kPrintLayoutImages, nullptr))
            return false;  // the early way out
        PrintJobEnd(0);
        return true;
    };
    EXPECT_FALSE(print());
    EXPECT_TRUE(job.caption.IsEmpty());
    EXPECT_TRUE(job.caption.UsesInlineBuffer());
}

// ---- Beginning and ending ----

TEST_F(PrintJobTest, CancelledOrMissingDialogStartsNothingSilently)
{
    for (bool withHook : {true, false}) {
        SCOPED_TRACE(withHook);
        cancelDialog_ = true;
        if (!withHook)
            DevicesLayer().print.chooseDevice = nullptr;
        PrintJobRecord job;
        EXPECT_FALSE(Begin(job, kPrintLayoutImages, nullptr));
        EXPECT_FALSE(PrintJobIsRunning());
        EXPECT_TRUE(device_->events.empty());
        EXPECT_TRUE(messages_.shown.empty());
        EXPECT_EQ(UiIsModalActive(), 0);
    }
}

// Begin already opens the first sheet, so one StartPage is counted before anything is printed. The
// image resolution in the record is the printer's 100, not the image's 72.
TEST_F(PrintJobTest, BeginFillsTheRecordStartsTheDocumentAndTheFirstSheet)
{
    ImageRecord* image = Image(24, kImageTypeRgb, 10, 10, 72);
    PrintJobRecord job;
    job.caption.Assign(CTextString("beach.jpg"));
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(dialogImage_, image);
    EXPECT_EQ(job.resolutionX, 100);
    EXPECT_EQ(job.resolutionY, 100);
    EXPECT_EQ(job.pageWidth, 400);
    EXPECT_EQ(job.pageHeight, 500);
    EXPECT_EQ(job.printerDepth, 24);
    EXPECT_EQ(job.imageDepth, 24);
    EXPECT_EQ(job.imageResolutionX, 100);
    EXPECT_EQ(job.noImage, 0);
    EXPECT_EQ(job.printableArea, (Rect16{0, 0, 400, 500}));
    EXPECT_STREQ(job.caption.Text(), "beach.jpg");
    EXPECT_EQ(device_->documentName, "beach.jpg");
    EXPECT_EQ(device_->Count(Call::kStartPage), 1);
    EXPECT_EQ(UiIsModalActive(), 1);
    EXPECT_EQ(progress_.count(FakeProgressSink::Kind::kBegin), 1);
    PrintJobEnd(0);
    EXPECT_TRUE(device_->docEnded);
    EXPECT_FALSE(device_->docAborted);
    EXPECT_EQ(UiIsModalActive(), 0);
    EXPECT_FALSE(PrintJobIsRunning());
}

// An empty caption makes the document take the title given to UiInit. That name is used for the
// device only, and the record's caption stays empty.
TEST_F(PrintJobTest, EachJobNamesItsOwnDocumentWithoutImageTheTitle)
{
    const char* captions[] = {"first.tif", "", "third.tif"};
    const char* expected[] = {"first.tif", "Retouch", "third.tif"};
    for (int i = 0; i < 3; ++i) {
        device_ = std::make_unique<RasterPrintDevice>(SmallPrinter());
        PrintJobRecord job;
        job.caption.Assign(CTextString(captions[i]));
        ASSERT_TRUE(Begin(job, kPrintLayoutImages, nullptr));
        EXPECT_EQ(job.noImage, 1);
        EXPECT_STREQ(job.caption.Text(), captions[i]) << "the caller's caption stays its own";
        EXPECT_EQ(device_->documentName, expected[i]);
        PrintJobEnd(1);
        EXPECT_TRUE(device_->docAborted);
    }
}

// Each refusal comes at a different step of the start. Once StartDoc has been accepted the
// document must be aborted; if StartDoc itself is refused there is none to abort, so docAborted
// stays false.
TEST_F(PrintJobTest, SpoolerRefusalsShowThePrintFailureAndLeaveNothingModal)
{
    enum Refusal { kStartDoc, kAbortProc, kFirstPage };
    for (Refusal refusal : {kStartDoc, kAbortProc, kFirstPage}) {
        SCOPED_TRACE(refusal);
        device_ = std::make_unique<RasterPrintDevice>(SmallPrinter());
        messages_.shown.clear();
        if (refusal == kStartDoc)
            device_->startDocAnswer = 0;
        if (refusal == kAbortProc)
            device_->acceptAbortProc = false;
        // The list of answers is used up by StartPage calls, so one entry makes the first sheet
        // fail.
        if (refusal == kFirstPage)
            device_->startPageAnswers.push_back(kSpoolerError);
        PrintJobRecord job;
        EXPECT_FALSE(Begin(job, kPrintLayoutImages, nullptr));
        EXPECT_TRUE(ShownCode(kStatusPrintFailed));
        EXPECT_EQ(device_->docAborted, refusal != kStartDoc);
        EXPECT_FALSE(device_->docEnded);
        EXPECT_FALSE(PrintJobIsRunning());
        EXPECT_EQ(UiIsModalActive(), 0);
        EXPECT_FALSE(ProgressBoxIsOpen());
    }
}

// Two colours give an 8-bit image and more colours, or -1, give 24 bits, whatever the bits per
// pixel. The resolution is held down on finer printers: 300 dpi becomes 150, or 75 on a 1-bit
// printer with two colours, and 600 becomes 180, while 100 and 150 stay.
TEST_F(PrintJobTest, PrinterDefaultsFollowDepthAndColours)
{
    struct Case {
        int bits, colours, dpi;
        int depth, resolution;
    } cases[] = {
        {1, 2, 300, 8, 75},    {1, 16, 300, 24, 150}, {8, 2, 300, 8, 150},  {8, 8, 300, 24, 150},
        {24, -1, 150, 24, 150}, {24, -1, 600, 24, 180}, {8, 256, 100, 24, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits * 1000 + c.colours);
        PrintDeviceCaps caps = SmallPrinter();
        caps.bitsPerPixel = c.bits;
        caps.numColors = c.colours;
        caps.dpiX = caps.dpiY = c.dpi;
        RasterPrintDevice d(caps);
        PrintQueryCaps(d);
        PrintJobDefaults();
        EXPECT_EQ(PrintJobGet().imageDepth, c.depth);
        EXPECT_EQ(PrintJobGet().imageResolutionX, c.resolution);
        EXPECT_EQ(PrintJobGet().imageResolutionY, c.resolution);
    }
}

// ---- Printing images ----

TEST_F(PrintJobTest, ImageSmallerThanThePagePrintsCentredAtActualSize)
{
    // 50 x 40 pixels at 50 dpi: 1 x 0.8 inch, 100 x 80 dots, two dots a pixel.
    ImageRecord* image = Image(24, kImageTypeRgb, 50, 40, 50);
    Paint(image, [](int x, int y) { return std::vector<std::uint8_t>{std::uint8_t(x * 5), std::uint8_t(y * 6), 200}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    ASSERT_EQ(device_->pages.size(), 1u);
    // Centring gives (400 - 100) / 2 = 150 on the left and (500 - 80) / 2 = 210 at the top. Dot
    // 153 then shows pixel (153 - 150) / 2 = 1, whose red is 5.
    ExpectPage(device_->pages[0], [](int x, int y) {
        if (x < 150 || x >= 250 || y < 210 || y >= 290)
            return kWhite;
        return Rgb((x - 150) / 2 * 5, (y - 210) / 2 * 6, 200);
    });
    EXPECT_EQ(image->resolutionX, 50) << "the image's resolution is put back";
    EXPECT_EQ(device_->Count(Call::kEndPage), 1);
    EXPECT_TRUE(device_->docEnded);
    EXPECT_EQ(progress_.lastPercent(), 100);
}

TEST_F(PrintJobTest, FitToPageFillsThePageWidth)
{
    choice_.mode = kPrintSizeFit;
    // 40 x 20 pixels: twice as wide as tall, so the 4-inch width rules: 400 x 200 dots.
    ImageRecord* image = Image(8, kImageTypeGrey, 40, 20, 72);
    // The low bit of y makes neighbouring rows differ by one, so a row printed twice or left out
    // would be noticed. The largest value is 39 * 6 + 1 = 235, which still fits a byte.
    Paint(image, [](int x, int y) { return std::vector<std::uint8_t>{std::uint8_t(x * 6 + (y & 1))}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(job.fitToPage, 1);
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    ASSERT_EQ(device_->pages.size(), 1u);
    ExpectPage(device_->pages[0], [](int x, int y) {
        if (y < 150 || y >= 350)
            return kWhite;
        // Each pixel covers ten dots both ways, and the 200 dots of height leave 150 white ones
        // above and below.
        const int v = x / 10 * 6 + ((y - 150) / 10 & 1);
        return Rgb(v, v, v);
    });
}

TEST_F(PrintJobTest, LargePrintTilesOverSheetsRowByRow)
{
    // 60 x 40 pixels at 100 dpi scaled by 10: 6 x 4 inches, 600 x 400 dots,
    // ten dots a pixel, on 4 x 3 inch pages: 2 columns and 2 rows of sheets.
    PrintDeviceCaps caps = SmallPrinter();
    caps.pageHeight = 300;
    device_ = std::make_unique<RasterPrintDevice>(caps);
    choice_.mode = kPrintSizeScaled;
    choice_.scale = 10.0;
    choice_.severalPages = true;
    ImageRecord* image = Image(24, kImageTypeRgb, 60, 40, 100);
    Paint(image, [](int x, int y) { return std::vector<std::uint8_t>{std::uint8_t(x * 4), std::uint8_t(y * 5), 9}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    ASSERT_EQ(device_->pages.size(), 4u);
    EXPECT_EQ(device_->Count(Call::kStartPage), 4);
    EXPECT_EQ(device_->Count(Call::kEndPage), 4);
    // Sheet (column, row) shows dots from (400 column, 300 row) of the print.
    const int origins[4][2] = {{0, 0}, {400, 0}, {0, 300}, {400, 300}};
    for (int p = 0; p < 4; ++p) {
        SCOPED_TRACE(p);
        const int ox = origins[p][0], oy = origins[p][1];
        ExpectPage(device_->pages[p], [&](int x, int y) {
            const int px = ox + x, py = oy + y;
            if (px >= 600 || py >= 400)
                return kWhite;
            return Rgb(px / 10 * 4, py / 10 * 5, 9);
        });
    }
    EXPECT_TRUE(device_->docEnded);
}

// Dividing inches by the sheet width would ask for a second sheet that has nothing to show. Both
// the page count and the EndPage count must stay at one.
TEST_F(PrintJobTest, ShareWithoutDotsPrintsNoBlankSheet)
{
    // 44 pixels at 100 dpi scaled by 9.1: 4.004 inches make two columns of
    // 4-inch sheets, but only 400 dots, all on the first.
    choice_.mode = kPrintSizeScaled;
    choice_.scale = 9.1;
    choice_.severalPages = true;
    ImageRecord* image = Image(8, kImageTypeGrey, 44, 10, 100);
    Paint(image, [](int, int) { return std::vector<std::uint8_t>{5}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    EXPECT_EQ(device_->pages.size(), 1u);
    EXPECT_EQ(device_->Count(Call::kEndPage), 1);
    EXPECT_EQ(device_->pages[0].At(399, 250), Rgb(5, 5, 5)) << "the last dot shows the last pixel";
}

// Begin opens the sheet for the first image, and the second PrintImagePage has to open the next
// one itself. The middle dot lies inside both centred 20 x 20 prints.
TEST_F(PrintJobTest, SecondImageStartsItsOwnSheet)
{
    ImageRecord* a = Image(8, kImageTypeGrey, 20, 20, 100);
    ImageRecord* b = Image(8, kImageTypeGrey, 20, 20, 100);
    Paint(a, [](int, int) { return std::vector<std::uint8_t>{10}; });
    Paint(b, [](int, int) { return std::vector<std::uint8_t>{20}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, a));
    EXPECT_EQ(PrintImagePage(a, 1), 1);
    EXPECT_EQ(PrintImagePage(b, 2), 1);
    PrintJobEnd(0);
    ASSERT_EQ(device_->pages.size(), 2u);
    EXPECT_EQ(device_->pages[0].At(200, 250), Rgb(10, 10, 10));
    EXPECT_EQ(device_->pages[1].At(200, 250), Rgb(20, 20, 20));
}

TEST_F(PrintJobTest, SizeChosenWithoutAnImageIsComputedForEachImage)
{
    // Scaled by 2 in a dialog that had no image: each image gets twice its own size.
    choice_.mode = kPrintSizeScaled;
    choice_.scale = 2.0;
    ImageRecord* a = Image(8, kImageTypeGrey, 50, 25, 100);  // 1 x 0.5 inch printed: 100 x 50 dots
    ImageRecord* b = Image(8, kImageTypeGrey, 30, 60, 50);   // 1.2 x 2.4 inches printed: 120 x 240 dots
    Paint(a, [](int, int) { return std::vector<std::uint8_t>{0}; });
    Paint(b, [](int, int) { return std::vector<std::uint8_t>{0}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, nullptr));
    EXPECT_TRUE(PrintSizeGet().computedWithoutImage);
    EXPECT_EQ(job.sizeFromDialog, 1);
    EXPECT_EQ(PrintImagePage(a, 1), 1);
    EXPECT_EQ(PrintImagePage(b, 2), 1);
    PrintJobEnd(0);
    ASSERT_EQ(device_->pages.size(), 2u);
    // The boxes follow from centring each print on 400 x 500 dots. For the second, (400 - 120) / 2
    // = 140 and (500 - 240) / 2 = 130.
    struct Box {
        int left, top, right, bottom;
    } boxes[] = {{150, 225, 250, 275}, {140, 130, 260, 370}};
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const Box& box = boxes[p];
        ExpectPage(device_->pages[p], [&](int x, int y) {
            return (x < box.left || x >= box.right || y < box.top || y >= box.bottom) ? kWhite : Rgb(0, 0, 0);
        });
    }
}

// Checks both the bit depth sent to the device and the dots it draws. Indexed images go out in 8
// bits with their palette colours, CMYK is converted to 24 bits, and a printer with two colours
// gets 8-bit grey.
TEST_F(PrintJobTest, ColourAndGreyPrintersGetTheirOwnDepth)
{
    struct Case {
        const char* name;
        int printerBits, printerColours;
        std::int16_t depth, type;
        int sentBits;
    } cases[] = {
        {"rgb on colour", 24, -1, 24, kImageTypeRgb, 24},
        {"rgb on two colours", 8, 2, 24, kImageTypeRgb, 8},
        {"indexed on colour", 24, -1, 8, kImageTypeIndexed, 8},
        {"indexed on two colours", 8, 2, 8, kImageTypeIndexed, 8},
        {"cmyk on colour", 24, -1, 32, kImageTypeCmyk, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintDeviceCaps caps = SmallPrinter();
        caps.bitsPerPixel = c.printerBits;
        caps.numColors = c.printerColours;
        device_ = std::make_unique<RasterPrintDevice>(caps);
        ImageRecord* image = Image(c.depth, c.type, 4, 2, 100);
        // The palette is far from a grey ramp, so printing the index itself instead of the colour
        // behind it would give wrong dots.
        for (int i = 0; i < 256; ++i) {
            image->palette[i][0] = std::uint8_t(255 - i);
            image->palette[i][1] = std::uint8_t(i / 2);
            image->palette[i][2] = std::uint8_t(i);
        }
        auto pixel = [&](int x, int y) {
            // The largest value is 40 + 150 + 7 = 197, so none of the channel formulas leaves the
            // range of a byte.
            const int v = 40 + x * 50 + y * 7;
            if (c.depth == 8)
                return std::vector<std::uint8_t>{std::uint8_t(v)};
            if (c.depth == 32)
                return std::vector<std::uint8_t>{std::uint8_t(v), 30, std::uint8_t(200 - v / 2), 10};
            return std::vector<std::uint8_t>{std::uint8_t(v), std::uint8_t(255 - v), 77};
        };
        Paint(image, pixel);
        PrintJobRecord job;
        ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
        EXPECT_EQ(PrintImagePage(image, 1), 1);
        PrintJobEnd(0);
        ASSERT_EQ(device_->Count(Call::kStretchDib), 1);
        for (const auto& e : device_->events) {
            if (e.call == Call::kStretchDib) {
                EXPECT_EQ(e.bitCount, c.sentBits);
            }
        }
        ASSERT_EQ(device_->pages.size(), 1u);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                std::vector<std::uint8_t> p = pixel(x, y);
                int r, g, b;
                if (c.depth == 8 && c.type == kImageTypeIndexed) {
                    r = image->palette[p[0]][0];
                    g = image->palette[p[0]][1];
                    b = image->palette[p[0]][2];
                } else if (c.depth == 32) {
                    std::uint8_t rgb[3];
                    // The expected colour comes from the store's own converter, so this checks
                    // that the printer path uses the same conversion, not that the conversion is
                    // right.
                    TmmRunCmykToRgb(1, 4, p.data(), 3, rgb, false);
                    r = rgb[0];
                    g = rgb[1];
                    b = rgb[2];
                } else {
                    r = p[0];
                    g = p[1];
                    b = p[2];
                }
                // For pixel (0, 0) of the indexed image the value 40 gives the colour (215, 20,
                // 40), and a two-colour printer shows it as grey 20715 >> 8 = 80.
                if (c.sentBits == 8 && c.printerColours == 2)
                    r = g = b = Grey(r, g, b);
                // The 4 x 2 image prints one dot a pixel, so centring puts its corner at (198,
                // 249).
                EXPECT_EQ(device_->pages[0].At(198 + x, 249 + y), Rgb(r, g, b)) << x << "," << y;
            }
    }
}

TEST_F(PrintJobTest, StripsCoverTheImageInBufferSizedBands)
{
    // 1000 RGB pixels a row make 3000-byte rows: 21 rows fit the buffer, so
    // 50 rows at one dot a pixel go as strips of 21, 21 and 8.
    PrintDeviceCaps caps = SmallPrinter();
    caps.pageWidth = 1000;
    caps.pageHeight = 100;
    device_ = std::make_unique<RasterPrintDevice>(caps);
    ImageRecord* image = Image(24, kImageTypeRgb, 1000, 50, 100);
    Paint(image, [](int x, int y) { return std::vector<std::uint8_t>{std::uint8_t(x), std::uint8_t(y), 1}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    std::vector<PrintRect> strips;
    for (const auto& e : device_->events)
        if (e.call == Call::kStretchDib) {
            strips.push_back(e.rect);
            EXPECT_EQ(e.sourceWidth, 1000);
        }
    // Each strip starts on the row where the one before ended, with no gap or overlap. The image
    // is as wide as the page, and 50 rows on 100 start at row 25.
    const std::vector<PrintRect> expected = {{0, 25, 1000, 46}, {0, 46, 1000, 67}, {0, 67, 1000, 75}};
    EXPECT_EQ(strips, expected);
    // The sheet's share of progress grows with the strips to 90; the image's end says 100.
    std::vector<int> steps;
    for (const auto& e : progress_.events)
        if (e.kind == FakeProgressSink::Kind::kStep)
            steps.push_back(e.percent);
    // Only the last five steps are compared, whatever was reported earlier. The check on the size
    // keeps end() - 5 inside the vector.
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(std::vector<int>(steps.end() - 5, steps.end()), (std::vector<int>{0, 55, 80, 90, 100}));
    ExpectPage(device_->pages[0], [](int x, int y) {
        return (y < 25 || y >= 75) ? kWhite : Rgb(x & 255, y - 25, 1);
    });
}

// Five source rows shrink to half a printer row. Rounded down the strip would advance by nothing
// and the loop would never end, so a step of at least one printer row is needed.
TEST_F(PrintJobTest, WideImageOnCoarsePrinterStillAdvancesEveryStrip)
{
    // 4000 RGB pixels a row: 5 rows fit the buffer, which make no whole row at
    // 10 dpi from 100 dpi; each strip still moves on by one printer row.
    PrintDeviceCaps caps = SmallPrinter();
    caps.dpiX = caps.dpiY = 10;
    caps.pageWidth = 420;
    caps.pageHeight = 10;
    device_ = std::make_unique<RasterPrintDevice>(caps);
    ImageRecord* image = Image(24, kImageTypeRgb, 4000, 30, 100);
    Paint(image, [](int, int y) { return std::vector<std::uint8_t>{std::uint8_t(y * 8), 0, 0}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    // 40 x 0.3 inches: 400 x 3 dots from (10, 3).
    EXPECT_EQ(device_->Count(Call::kStretchDib), 3);
    // Each printer row shows the source row it starts on: page row 4 is print row 1, source row
    // 10, with red 10 * 8 = 80.
    ExpectPage(device_->pages[0], [](int x, int y) {
        return (x < 10 || x >= 410 || y < 3 || y >= 6) ? kWhite : Rgb((y - 3) * 10 * 8, 0, 0);
    });
}

TEST_F(PrintJobTest, CancelDuringTheFirstStripAbortsTheDocument)
{
    PrintDeviceCaps caps = SmallPrinter();
    caps.pageWidth = 1000;
    device_ = std::make_unique<RasterPrintDevice>(caps);
    ImageRecord* image = Image(24, kImageTypeRgb, 1000, 100, 100);
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    // Set only after Begin, so the job starts normally and the cancel is first seen while the
    // image is being printed.
    progress_.cancelAfterTests(0);
    EXPECT_EQ(PrintImagePage(image, 1), 0);
    EXPECT_TRUE(PrintJobAborted());
    EXPECT_EQ(device_->Count(Call::kStretchDib), 1) << "stops at the next strip";
    PrintJobEnd(0);
    EXPECT_TRUE(device_->docAborted);
    EXPECT_FALSE(device_->docEnded);
    EXPECT_TRUE(messages_.shown.empty()) << "a cancel shows nothing";
}

// A full disk is the one spooler error the job carries on through. The 100 rows go in strips of
// 21, which makes five calls; any other error must stop after the first and abort the document.
TEST_F(PrintJobTest, SpoolerErrorsStopTheJobExceptAFullDisk)
{
    for (int error : {kSpoolerError, kSpoolerOutOfMemory, kSpoolerOutOfDisk}) {
        SCOPED_TRACE(error);
        PrintDeviceCaps caps = SmallPrinter();
        caps.pageWidth = 1000;
        device_ = std::make_unique<RasterPrintDevice>(caps);
        device_->spoolerErrorAtStretch = 1;
        device_->spoolerError = error;
        ImageRecord* image = Image(24, kImageTypeRgb, 1000, 100, 100);
        PrintJobRecord job;
        ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
        const bool goesOn = error == kSpoolerOutOfDisk;
        EXPECT_EQ(PrintImagePage(image, 1), goesOn ? 1 : 0);
        EXPECT_EQ(device_->Count(Call::kStretchDib), goesOn ? 5 : 1);
        PrintJobEnd(0);
        EXPECT_EQ(device_->docEnded, goesOn);
        EXPECT_EQ(device_->docAborted, !goesOn);
    }
}

TEST_F(PrintJobTest, NoMemoryForTheStripBufferFailsTheImageAndTheJob)
{
    ImageRecord* image = Image(24, kImageTypeRgb, 40, 40, 100);
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    // Only 1024 more bytes can be had from here on. The image and the job are already set up, so
    // the strip buffer is what cannot be allocated.
    BlockSetLimit(BlockBytesInUse() + 1024);
    EXPECT_EQ(PrintImagePage(image, 1), 0);
    // The limit belongs to the whole program, so it is lifted at once. Ending the job and the
    // tests that follow need memory again.
    BlockSetLimit(std::numeric_limits<std::size_t>::max());
    EXPECT_TRUE(ShownCode(kStatusNoMemory));
    EXPECT_TRUE(PrintJobFailed());
    PrintJobEnd(0);
    EXPECT_TRUE(device_->docAborted);
    EXPECT_EQ(device_->Count(Call::kStretchDib), 0);
}

TEST_F(PrintJobTest, ResampledCopyIsPrintedAndTheImageLeftAlone)
{
    choice_.mode = kPrintSizeFit;
    choice_.resample = true;
    // The copy is made at the page width: 400 pixels for 40.
    ImageRecord* image = Image(8, kImageTypeGrey, 40, 20, 100);
    Paint(image, [](int x, int) { return std::vector<std::uint8_t>{std::uint8_t(x < 20 ? 0 : 250)}; });
    // Counted after the test's own image was made, so an equal count at the end means that the
    // temporary copy is gone.
    const int before = ImageRecordCount();
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    EXPECT_EQ(ImageRecordCount(), before) << "the copy is freed";
    int sourceWidth = 0;
    for (const auto& e : device_->events)
        if (e.call == Call::kStretchDib)
            sourceWidth = e.sourceWidth;
    EXPECT_EQ(sourceWidth, 400);
    // The two dots lie 100 away from the step at dot 200, where a resampled copy may blend the
    // black and the light half.
    EXPECT_EQ(device_->pages[0].At(100, 250), Rgb(0, 0, 0));
    EXPECT_EQ(device_->pages[0].At(300, 250), Rgb(250, 250, 250));
}

TEST_F(PrintJobTest, ResampledCopyIsAtMost2048PixelsOnItsLongerSide)
{
    // The page width of 1000 dots would make a 100 x 400 image 1000 x 4000:
    // the longer side is held to 2048, so the copy is 512 x 2048.
    PrintDeviceCaps caps = SmallPrinter();
    caps.pageWidth = 1000;
    caps.pageHeight = 1200;
    device_ = std::make_unique<RasterPrintDevice>(caps);
    choice_.mode = kPrintSizeFit;
    choice_.resample = true;
    ImageRecord* image = Image(8, kImageTypeGrey, 100, 400, 100);
    Paint(image, [](int, int y) { return std::vector<std::uint8_t>{std::uint8_t(y < 200 ? 30 : 220)}; });
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    // The copy is sent in several strips. Their heights are added up to see that all 2048 rows
    // were sent, while the width must be 512 in each strip.
    int rows = 0;
    for (const auto& e : device_->events) {
        if (e.call == Call::kStretchDib) {
            EXPECT_EQ(e.sourceWidth, 512);
            rows += e.sourceHeight;
        }
    }
    EXPECT_EQ(rows, 2048);
    // Fitted: 3 x 12 inches, 300 x 1200 dots from (350, 0).
    const auto& page = device_->pages[0];
    EXPECT_EQ(page.At(360, 10), Rgb(30, 30, 30));
    EXPECT_EQ(page.At(640, 1190), Rgb(220, 220, 220));
    EXPECT_EQ(page.At(349, 10), kWhite);
    EXPECT_EQ(page.At(650, 10), kWhite);
}

// Runs three jobs on one image. Tiled sheets get the objects painted on each sheet; fit to page
// flattens them into a copy; and when flattening fails, the painting is used again without a
// message.
TEST_F(PrintJobTest, TextObjectsAreDrawnOnEverySheetOrFlattenedIntoACopy)
{
    std::vector<Rect16> painted;
    std::vector<const ImageRecord*> flattened;
    DevicesLayer().print.paintText = [&](const ImageRecord&, const ViewContext& view, PrintDevice&, const Rect16& place) {
        painted.push_back(place);
        EXPECT_EQ(view.displayMode, 135);
    };
    DevicesLayer().print.flattenText = [&](ImageRecord* r) -> Status {
        flattened.push_back(r);
        return kStatusOk;
    };
    PrintDeviceCaps caps = SmallPrinter();
    device_ = std::make_unique<RasterPrintDevice>(caps);
    choice_.mode = kPrintSizeScaled;
    choice_.scale = 5.0;
    choice_.severalPages = true;
    // 1.6 x 0.8 inches times 5: 8 x 4 inches, two sheets across.
    ImageRecord* image = Image(8, kImageTypeGrey, 160, 80, 100);
    // An image counts as having text objects when its side block is set. The contents do not
    // matter here, because both hooks are replaced and do not read them.
    image->sideBlock = BlockAlloc(36);
    image->sideBlockSize = 36;
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    EXPECT_EQ(painted.size(), 2u) << "each sheet shows its part of the objects";
    EXPECT_TRUE(flattened.empty());
    PrintJobEnd(0);

    painted.clear();
    device_ = std::make_unique<RasterPrintDevice>(caps);
    // Only the mode is given, so scale, severalPages and resample go back to their defaults and
    // the print takes one sheet.
    choice_ = DialogChoice{kPrintSizeFit};
    const std::int32_t modified = image->modified;
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    ASSERT_EQ(flattened.size(), 1u);
    EXPECT_NE(flattened[0], image) << "fit to page flattens a copy, never the document's image";
    EXPECT_TRUE(painted.empty());
    // The flattening must not touch the document, so its modified counter has to stay as it was
    // before the job.
    EXPECT_EQ(image->modified, modified);

    // Objects that cannot be rendered into the copy are drawn on the page instead.
    DevicesLayer().print.flattenText = [&](ImageRecord*) -> Status { return kStatusNoMemory; };
    device_ = std::make_unique<RasterPrintDevice>(caps);
    ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
    EXPECT_EQ(PrintImagePage(image, 1), 1);
    PrintJobEnd(0);
    EXPECT_EQ(painted.size(), 1u);
    EXPECT_TRUE(messages_.shown.empty());
}

// The text objects are drawn through a view of the document's own image whose
// zoom and scroll put each image pixel on the dot where the printed image
// shows it: on every sheet of a tiled print, and over a resampled copy.
TEST_F(PrintJobTest, TextObjectsLandOnTheDotsThatShowTheirPartOfTheImage)
{
    struct Drawn {
        const ImageRecord* image;
        const ImageRecord* viewImage;
        int numerator, denominator, scrollX, scrollY;
        Rect16 placement;
    };
    struct Case {
        const char* name;
        bool severalPages;
        bool resample;
        std::uint16_t width, height;
        // Where image pixel (probeX, probeY) is printed, sheet by sheet.
        int probeX, probeY;
        std::vector<std::pair<int, int>> dots;
    };
    // 160 x 80 at 100 dpi times 5: 800 x 400 dots over two 400-dot sheets,
    // 50 dots down; pixel 100 is dot 500 of the print (past the first
    // sheet), dot 100 of the second.
    // 40 x 20 times 5, resampled: 200 x 100 dots centred at (100, 200), the
    // copy 400 x 200; pixel (20, 10) is dot (200, 250).
    const Case cases[] = {
        {"tiled", true, false, 160, 80, 100, 40, {{500, 250}, {100, 250}}},
        {"resampled copy", false, true, 40, 20, 20, 10, {{200, 250}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Drawn> drawn;
        // The view is passed by reference for the length of the call, so the values needed later
        // are copied out of it here.
        DevicesLayer().print.paintText = [&](const ImageRecord& image, const ViewContext& view, PrintDevice&,
                                             const Rect16& place) {
            drawn.push_back({&image, view.image, view.zoomNumerator, view.zoomDenominator, view.visible.left,
                             view.visible.top, place});
        };
        device_ = std::make_unique<RasterPrintDevice>(SmallPrinter());
        choice_ = DialogChoice{kPrintSizeScaled, 5.0, c.severalPages, c.resample};
        ImageRecord* image = Image(8, kImageTypeGrey, c.width, c.height, 100);
        image->sideBlock = BlockAlloc(36);
        image->sideBlockSize = 36;
        PrintJobRecord job;
        ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
        EXPECT_EQ(PrintImagePage(image, 1), 1);
        PrintJobEnd(0);
        ASSERT_EQ(drawn.size(), c.dots.size());
        for (std::size_t k = 0; k < drawn.size(); ++k) {
            SCOPED_TRACE(k);
            const Drawn& d = drawn[k];
            EXPECT_EQ(d.image, image);
            EXPECT_EQ(d.viewImage, image) << "the document's objects, not a copy's";
            ASSERT_GT(d.denominator, 0);
            // Multiplying before dividing keeps a zoom below one from becoming 0. In the tiled
            // case the zoom is 5, so pixel 100 is dot 500; the second sheet scrolls by 400 and
            // shows it at 100. Down the page 40 * 5 = 200 must land on 250, so the scroll there is
            // -50.
            EXPECT_EQ(c.probeX * d.numerator / d.denominator - d.scrollX, c.dots[k].first);
            EXPECT_EQ(c.probeY * d.numerator / d.denominator - d.scrollY, c.dots[k].second);
        }
        EXPECT_EQ(image->resolutionX, 100) << "the image's resolution is restored";
    }
}

// A printer with two colours gets a temporary 8-bit copy, not the image. Its width depends on how
// much detail the printer can show: 200 pixels stay 200 in the first case and shrink to 50 in the
// second.
TEST_F(PrintJobTest, OneBitPrinterGetsACopyAtItsOwnDetail)
{
    struct Case {
        const char* name;
        bool canPrintDib;
        std::int16_t imageDpi;
        int sentWidth;  // pixels across of the copy sent
    } cases[] = {
        // 200 pixels on 200 dots: full detail, made 1-bit for a printer without pictures.
        {"full detail, 1-bit copy", false, 100, 200},
        // 200 pixels on 100 dots: a copy at half the printer's resolution.
        {"reduced copy", true, 200, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintDeviceCaps caps = SmallPrinter();
        caps.bitsPerPixel = 1;
        caps.numColors = 2;
        caps.canPrintDib = c.canPrintDib;
        device_ = std::make_unique<RasterPrintDevice>(caps);
        ImageRecord* image = Image(8, kImageTypeGrey, 200, 100, c.imageDpi);
        Paint(image, [](int x, int) { return std::vector<std::uint8_t>{std::uint8_t(x < 100 ? 0 : 255)}; });
        const int before = ImageRecordCount();
        PrintJobRecord job;
        ASSERT_TRUE(Begin(job, kPrintLayoutImages, image));
        EXPECT_EQ(PrintImagePage(image, 1), 1);
        PrintJobEnd(0);
        EXPECT_EQ(ImageRecordCount(), before);
        int sentWidth = 0;
        for (const auto& e : device_->events) {
            if (e.call == Call::kStretchDib) {
                sentWidth = e.sourceWidth;
                EXPECT_EQ(e.bitCount, 8);
            }
        }
        EXPECT_EQ(sentWidth, c.sentWidth);
        // For the 200 dpi image this gives 100 dots, so the print is 100 x 50 with its corner at
        // (150, 225).
        const int dots = 200 * 100 / c.imageDpi;  // across
        const int left = (400 - dots) / 2;
        const int top = (500 - dots / 2) / 2;
        const auto& page = device_->pages[0];
        // The checked dots lie two inside the corners and one outside the left edge, so they find
        // a wrong size or position as well as wrong tones.
        EXPECT_EQ(page.At(left + 2, top + 2), Rgb(0, 0, 0));
        EXPECT_EQ(page.At(left + dots - 3, top + 2), kWhite);
        EXPECT_EQ(page.At(left - 1, top + 2), kWhite);
    }
}

// ---- Contact sheets ----

TEST_F(PrintJobTest, ContactSheetOnSmallPaperIsShrunkToSevenInches)
{
    struct Case {
        int dpi, width, height;  // dots
        int resolution;          // the job's resolution afterwards
    } cases[] = {
        {70, 280, 420, 60},   // 6 inches: 6/7
        {72, 180, 252, 36},   // 3.5 inches: half
        {72, 504, 360, 72},   // 7 inches: as it is
        {100, 800, 300, 100}, // the longer side across
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        PrintDeviceCaps caps = SmallPrinter();
        caps.dpiX = caps.dpiY = c.dpi;
        caps.pageWidth = c.width;
        caps.pageHeight = c.height;
        device_ = std::make_unique<RasterPrintDevice>(caps);
        PrintJobRecord job;
        ASSERT_TRUE(Begin(job, kPrintLayoutContactSheet, nullptr));
        EXPECT_EQ(job.resolutionX, c.resolution);
        EXPECT_EQ(job.resolutionY, c.resolution);
        // The first query on a sheet gives its area and the second says there is no more.
        // PrintEndPage comes after that, once the sheet has been filled.
        EXPECT_EQ(PrintQueryPageArea(job), 1);
        PrintDrawFrame(Rect16{72, 72, 144, 144});
        EXPECT_EQ(PrintQueryPageArea(job), 0);
        PrintEndPage();
        PrintJobEnd(0);
        if (c.dpi != 72)
            continue;
        // One inch of points is drawn as the job's resolution in dots.
        const int a = c.resolution, b = 2 * c.resolution;
        ExpectPage(device_->pages[0], [&](int x, int y) {
            if (x < a || x >= b || y < a || y >= b)
                return kWhite;
            if (x == a || x == b - 1 || y == a || y == b - 1)
                return Rgb(0, 0, 0);
            return Rgb(240, 240, 240);
        });
    }
}

// The query is what opens the later sheets: Begin starts the first, and each query after
// PrintEndPage starts another. On a sheet that has been handed out it returns 0 and empties the
// printable area, so a loop can run until 0.
TEST_F(PrintJobTest, PageAreasComeOnePerSheet)
{
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutContactSheet, nullptr));
    for (int sheet = 0; sheet < 3; ++sheet) {
        SCOPED_TRACE(sheet);
        EXPECT_EQ(PrintQueryPageArea(job), 1);
        EXPECT_EQ(job.printableArea, (Rect16{0, 0, 400, 500}));
        EXPECT_TRUE(PrintProgressStep(50));
        EXPECT_EQ(PrintQueryPageArea(job), 0);
        EXPECT_TRUE(job.printableArea.IsEmpty());
        PrintEndPage();
    }
    // The fourth StartPage is refused as a user's abort. It is counted as a call but adds no page,
    // hence four starts and three pages.
    device_->startPageAnswers = {kSpoolerUserAbort};
    EXPECT_EQ(PrintQueryPageArea(job), kStatusCancelled);
    PrintJobEnd(0);
    EXPECT_EQ(device_->Count(Call::kStartPage), 4);
    EXPECT_EQ(device_->pages.size(), 3u);
    EXPECT_TRUE(device_->docAborted);
}

// The same refusal with a general error gives -1 and marks the job as failed, where a user's abort
// gives kStatusCancelled.
TEST_F(PrintJobTest, OtherSpoolerErrorOnANewSheetFailsTheJob)
{
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutContactSheet, nullptr));
    EXPECT_EQ(PrintQueryPageArea(job), 1);
    EXPECT_EQ(PrintQueryPageArea(job), 0);
    PrintEndPage();
    device_->startPageAnswers = {kSpoolerError};
    EXPECT_EQ(PrintQueryPageArea(job), -1);
    EXPECT_TRUE(PrintJobFailed());
    PrintJobEnd(0);
    EXPECT_TRUE(device_->docAborted);
}

// A step that meets a cancel returns false and also marks the job as aborted. PrintJobEnd(0) then
// aborts the document although the caller reports no error.
TEST_F(PrintJobTest, ProgressStepCancelSticks)
{
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutContactSheet, nullptr));
    EXPECT_TRUE(PrintProgressStep(10));
    progress_.cancelAfterTests(0);
    EXPECT_FALSE(PrintProgressStep(20));
    EXPECT_TRUE(PrintJobAborted());
    PrintJobEnd(0);
    EXPECT_TRUE(device_->docAborted);
}

// At 10 dots a cell, 80 dots hold all eight letters exactly. In 55 dots four letters and the
// ellipsis take 50, while five would need 60. The ellipsis is drawn even where the box is too
// narrow for it.
TEST_F(PrintJobTest, CaptionLosesCharactersToAnEllipsisUntilItFits)
{
    PrintDeviceCaps caps = SmallPrinter();
    caps.dpiX = caps.dpiY = 72;  // one dot a point
    caps.pageWidth = 600;
    caps.pageHeight = 800;
    device_ = std::make_unique<RasterPrintDevice>(caps);
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutContactSheet, nullptr));
    // Cells 20 dots tall and 10 wide.
    struct Case {
        const char* text;
        int boxWidth;
        const char* shown;
    } cases[] = {
        {"ABCDEFGH", 80, "ABCDEFGH"},
        {"ABCDEFGH", 55, "ABCD\xE2\x80\xA6"},
        {"ABCDEFGH", 5, "\xE2\x80\xA6"},
        {"A", 5, "\xE2\x80\xA6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Earlier events are dropped, so the first one left is this caption's font selection and
        // the last is its text.
        device_->events.clear();
        PrintDrawCaption(c.text, Rect16{10, 30, static_cast<std::int16_t>(10 + c.boxWidth), 60}, 20);
        ASSERT_EQ(device_->Count(Call::kTextOut), 1);
        const auto& e = device_->events.back();
        EXPECT_EQ(e.text, c.shown);
        EXPECT_EQ(e.rect.left, 10);
        EXPECT_EQ(e.rect.top, 30);
        EXPECT_EQ(device_->events.front().text, "Arial");
        EXPECT_EQ(device_->events.front().value, 20);
    }
    // The shortened caption's pixels: four cells and the ellipsis, black.
    const auto& page = device_->pages[0];
    EXPECT_EQ(page.At(10, 30), Rgb(0, 0, 0));
    EXPECT_EQ(page.At(59, 49), Rgb(0, 0, 0));
    EXPECT_EQ(page.At(95, 40), kWhite) << "the cut characters are not drawn";
    PrintJobEnd(1);
}

// Draws the same 4 x 2 size in three formats with the page width option set to 3. The fourth
// column holds values that must not appear on the page.
TEST_F(PrintJobTest, PreviewsPrintWithTheirTrueColoursWithinThePageWidth)
{
    PrintDeviceCaps caps = SmallPrinter();
    caps.dpiX = caps.dpiY = 144;  // two dots a point
    caps.pageWidth = 1200;
    caps.pageHeight = 1100;
    device_ = std::make_unique<RasterPrintDevice>(caps);
    PrintOptionsGet()->page_width = 3;
    PrintJobRecord job;
    ASSERT_TRUE(Begin(job, kPrintLayoutContactSheet, nullptr));
    // Grey previews run from 0 to 127 and are stretched to the full range in print, so 64 becomes
    // 128 and 127 becomes 255.
    const std::uint8_t grey[2][4] = {{0, 64, 127, 9}, {127, 0, 0, 9}};
    // Four bytes make a pixel, and the first of them is not part of the colour: 0, 10, 20, 30
    // prints as (10, 20, 30).
    const std::uint8_t xrgb[2][16] = {{0, 10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 1, 1},
                                      {0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1}};
    // One byte is used for each pixel although the depth is given as 1; 0 prints black and 1
    // prints white.
    const std::uint8_t bits[2][4] = {{0, 1, 0, 1}, {1, 1, 0, 0}};
    PrintDrawPreview(PrintPreview{&grey[0][0], 4, 2, 4, 8}, 10, 10);
    PrintDrawPreview(PrintPreview{&xrgb[0][0], 4, 2, 16, 32}, 10, 20);
    PrintDrawPreview(PrintPreview{&bits[0][0], 4, 2, 4, 1}, 10, 30);
    PrintJobEnd(0);
    std::vector<PrintRect> sent;
    for (const auto& e : device_->events)
        if (e.call == Call::kStretchDib) {
            sent.push_back(e.rect);
            EXPECT_EQ(e.sourceWidth, 3) << "no wider than the page";
        }
    // Positions are in points and double to dots, so (10, 10) becomes (20, 20). Three columns and
    // two rows at two dots each make 6 x 4 dots.
    const std::vector<PrintRect> expected = {{20, 20, 26, 24}, {20, 40, 26, 44}, {20, 60, 26, 64}};
    EXPECT_EQ(sent, expected);
    const auto& page = device_->pages[0];
    // Pixel columns start at dots 20, 22 and 24. The outermost dots belong to the black frame, so
    // the samples for corner pixels are taken one dot further in.
    struct Dot {
        int x, y;
        std::uint32_t colour;
    } dots[] = {
        {20, 20, Rgb(0, 0, 0)},  // the frame
        {25, 23, Rgb(0, 0, 0)},
        {21, 21, Rgb(0, 0, 0)},       {22, 21, Rgb(128, 128, 128)}, {24, 21, Rgb(255, 255, 255)},
        {21, 22, Rgb(255, 255, 255)}, {22, 22, Rgb(0, 0, 0)},
        {21, 41, Rgb(10, 20, 30)},    {23, 41, Rgb(40, 50, 60)},    {22, 42, Rgb(4, 5, 6)},
        {21, 61, Rgb(0, 0, 0)},       {22, 61, kWhite},             {21, 62, kWhite},
        {24, 62, Rgb(0, 0, 0)},       {26, 41, kWhite},
    };
    for (const Dot& d : dots)
        EXPECT_EQ(page.At(d.x, d.y), d.colour) << d.x << "," << d.y;
}

}  // namespace

}  // namespace print_job_test
