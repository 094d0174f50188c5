// The variation picker in the running program: opened from Image >
// Variations... on a TIFF file, its cells against the tone model and the
// grid engine (in the picker's record and in the window), a cell chosen with
// the mouse and applied by OK or a double click as one undoable step that
// the journal replays, Cancel leaving everything as it was, the frame dragged
// (and the nine variations built again only then), both print buttons on a
// printer of the tests, and the menu item's rule.
#include "tests/shell/app/image_view_fixture.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/print_options.h"
#include "devices/ports.h"
#include "devices/print_job.h"
#include "dialogs/dialog.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "document/image_buffer_storage.h"
#include "document/undo_chain.h"
#include "operations/variation_picker.h"
#include "operations/variations.h"
#include "operations/ui/variations_dialog.h"
#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/qt/pdialog.h"
#include "platform/raster_print_device.h"
#include "platform/window.h"
#include "platform/window_dc.h"
#include "shell/document_commands.h"
#include "store/plane_access.h"
#include "store/tone_curves.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "tests/support/oracle.h"

namespace variations_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
// At 40 dots per inch the frame covers 39 x 39 pixels of a 120 x 80 image:
// the cells are drawn at their own size.
constexpr int kResolution = 40;

// The printer of the tests: 100 dots per inch, 4 x 5 inches. The job owns
// the device it is given; this one hands every call to the shared recorder.
class ForwardingDevice final : public PrintDevice {
public:
    explicit ForwardingDevice(std::shared_ptr<RasterPrintDevice> to) : to_(std::move(to)) {}
    PrintDeviceCaps Caps() const override { return to_->Caps(); }
    bool SetAbortProc(PrintAbortProc proc) override { return to_->SetAbortProc(std::move(proc)); }
    int StartDoc(std::string_view name) override { return to_->StartDoc(name); }
    int StartPage() override { return to_->StartPage(); }
    int EndPage() override { return to_->EndPage(); }
    int EndDoc() override { return to_->EndDoc(); }
    int AbortDoc() override { return to_->AbortDoc(); }
    int StretchDib(const PrintRect& dest, const DibView& picture) override { return to_->StretchDib(dest, picture); }
    void Rectangle(const PrintRect& r, std::optional<PrintRgb> f, std::optional<PrintRgb> o) override
    {
        to_->Rectangle(r, f, o);
    }
    void SelectFont(std::string_view face, int h, int w) override { to_->SelectFont(face, h, w); }
    int TextWidth(std::string_view text) override { return to_->TextWidth(text); }
    void TextOut(int x, int y, std::string_view text) override { to_->TextOut(x, y, text); }
    void FillMask(const PrintRect& dest, std::span<const std::uint8_t> coverage, PrintRgb colour) override
    {
        to_->FillMask(dest, coverage, colour);
    }

private:
    std::shared_ptr<RasterPrintDevice> to_;
};

class VariationsProgramTest : public ProgramFixture {
protected:
    void TearDown() override
    {
        // The printer of a test gives way to the program's print dialog again.
        if (savedChooser_)
            DevicesLayer().print.chooseDevice = *savedChooser_;
        savedChooser_.reset();
        PrintJobReset();
        PrintOptionsReset();
        ToneCurvesReset();
        ProgramFixture::TearDown();
    }

    bool Open(const std::string& name, const std::string& format, int width, int height)
    {
        const std::string path = files.path() + "/" + name;
        if (!WritePicture(path, format, width, height))
            return false;
        doc_ = StartOnFile(path);
        app_ = App();
        image_ = doc_ ? doc_->Image() : nullptr;
        if (!RecordJournal(image_))
            return false;
        image_->buffers[0].resolutionX = image_->buffers[0].resolutionY = kResolution;
        return true;
    }

    std::vector<Pixel> Pixels() const { return ImagePixels(image_); }

    // Opens the picker from the Image menu and runs the script on it; a
    // picker the script leaves open is cancelled. False when the menu item is
    // missing or disabled or no picker showed.
    bool RunPicker(const std::function<void(PDialog*)>& script)
    {
        return RunMenuDialog({"&Image"}, "&Variations...", VariationsHandle, [&script](PDialog* d) {
            while (DispatchPaints() > 0) {
            }
            script(d);
        });
    }

    static Hwnd PickerWindow() { return DlgGetHwnd(VariationsHandle()); }

    static void Repaint()
    {
        (void)InvalidateRect(PickerWindow(), nullptr, false);
        while (DispatchPaints() > 0) {
        }
    }

    static Point16 InCell(int cell)
    {
        const Point16 o = VariationsCellOrigin(cell);
        return Point16{static_cast<std::int16_t>(o.x + 10), static_cast<std::int16_t>(o.y + 10)};
    }

    static void Click(Point16 p)
    {
        Mouse(PickerWindow(), MsgKind::LButtonDown, p, MK_LBUTTON);
        Mouse(PickerWindow(), MsgKind::LButtonUp, p, 0);
    }

    // The image's pixels under the rectangle, and the same through the
    // store's tone table of a level (printing's table, built and dropped here).
    std::vector<Pixel> Part(const Rect16& r, int toneLevel) const
    {
        const std::vector<Pixel> all = Pixels();
        ByteTable table{};
        for (int i = 0; i < 256; ++i)
            table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        if (toneLevel >= 0) {
            EXPECT_EQ(ToneLutBuild(toneLevel, 8, false, false), kStatusOk);
            table = *ToneLutTable();
            ToneLutFree();
        }
        std::vector<Pixel> out;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                Pixel p = all[static_cast<std::size_t>(y) * image_->width + x];
                for (std::uint8_t& v : p)
                    v = table[v];
                out.push_back(p);
            }
        return out;
    }

    // How many pixels of the cell's picture, as the picker last drew it,
    // differ from the expected ones (width x height, rows top-down).
    static int CellMismatches(int cell, const std::vector<Pixel>& want, int width, int height)
    {
        int bad = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Pixel p = want[static_cast<std::size_t>(y) * width + x];
                bad += VariationsCellPixel(cell, x, y) != (p[0] << 16 | p[1] << 8 | p[2]);
            }
        return bad + (VariationsCellPixel(cell, width, 0) != -1) + (VariationsCellPixel(cell, 0, height) != -1);
    }

    CVstlApp* app_ = nullptr;
    HVImageMFCDoc* doc_ = nullptr;
    ImageRecord* image_ = nullptr;
    std::optional<std::function<std::unique_ptr<PrintDevice>(const ImageRecord*)>> savedChooser_;
};

TEST_F(VariationsProgramTest, TheCellsShowTheToneModelAndTheGridOfTheFramedPart)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open("cells.tif", "TIFF", 120, 80));
    Rect16 source;
    int startCell = 0, bad6 = -1, bad0 = -1, bad3 = -1, screenBad = -1;
    std::array<int, kVariationCells> gridBad{};
    std::string label;
    ASSERT_TRUE(RunPicker([&](PDialog*) {
        startCell = VariationsCurrentCell();
        label = GetDlgItemText(PickerWindow(), kVariationsLabel);
        source = VariationsSource();
        const int w = source.Width(), h = source.Height();
        // Column 0: the tone alone, by the store's tone table; row 2 keeps it.
        bad6 = CellMismatches(7, Part(source, -1), w, h);
        bad0 = CellMismatches(1, Part(source, 3), w, h);
        bad3 = CellMismatches(4, Part(source, 1), w, h);
        // Every cell is the grid engine's cell of the framed part.
        RectListImage grid;
        ASSERT_EQ(VariationGrid(grid, *image_, source), kStatusOk);
        for (int i = 0; i < kVariationCells; ++i) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
            ASSERT_EQ(VariationGridCellPixels(grid, i, bytes), kStatusOk);
            std::vector<Pixel> want;
            for (std::size_t k = 0; k < bytes.size(); k += 3)
                want.push_back({bytes[k], bytes[k + 1], bytes[k + 2]});
            gridBad[static_cast<std::size_t>(i)] = CellMismatches(i + 1, want, w, h);
        }
        // The cells as they are on the screen: through the display's gamma,
        // as the image window shows a picture.
        Repaint();
        Dc* dc = GetDC(PickerWindow());
        ASSERT_NE(dc, nullptr);
        screenBad = 0;
        for (int i = 1; i <= kVariationCells; ++i) {
            const Point16 o = VariationsCellOrigin(i);
            for (int y = 1; y < h - 1; y += 6)
                for (int x = 1; x < w - 1; x += 6) {
                    const std::int32_t c = VariationsCellPixel(i, x, y);
                    screenBad += dc->GetPixel(o.x + x, o.y + y) != Rgb(ScreenGamma((c >> 16) & 255),
                                                                       ScreenGamma((c >> 8) & 255),
                                                                       ScreenGamma(c & 255));
                }
        }
        ReleaseDC(PickerWindow(), dc);
        VariationGridFree(grid);
    }));
    // One inch at 40 dots per inch, centred.
    EXPECT_EQ(source, (Rect16{40, 19, 79, 58}));
    // A print record never touched names row 2, column 0.
    EXPECT_EQ(startCell, 7);
    EXPECT_EQ(label, "Sharpness as it is  Tone as it is");
    EXPECT_EQ(bad6, 0);
    EXPECT_EQ(bad0, 0);
    EXPECT_EQ(bad3, 0);
    for (int i = 0; i < kVariationCells; ++i)
        EXPECT_EQ(gridBad[static_cast<std::size_t>(i)], 0) << "cell " << i + 1;
    EXPECT_EQ(screenBad, 0);
}

// OK after a click, or a double click, applies the chosen cell: one step that
// Undo and Redo take back and give again exactly, and that the journal replays.
class VariationsApplyTest : public VariationsProgramTest {
protected:
    void CheckApply(int cell, bool doubleClick, const char* expectedLabel)
    {
        ASSERT_TRUE(Open("apply.tif", "TIFF", 120, 80));
        const std::vector<Pixel> original = Pixels();
        // Column 0, row 1: every pixel through the tone table of level 1.
        const std::vector<Pixel> toneOnly = Part(Rect16{0, 0, 120, 80}, 1);
        int chosen = 0;
        std::string label;
        ASSERT_TRUE(RunPicker([&](PDialog* d) {
            Click(InCell(cell));
            chosen = VariationsCurrentCell();
            label = GetDlgItemText(PickerWindow(), kVariationsLabel);
            if (doubleClick)
                Mouse(PickerWindow(), MsgKind::LButtonDblClk, InCell(cell), MK_LBUTTON);
            else
                dialog_probe::Click(d, IDOK);
        }));
        EXPECT_EQ(chosen, cell);
        EXPECT_EQ(label, expectedLabel);
        const std::vector<Pixel> applied = Pixels();
        ASSERT_NE(applied, original);
        if (cell == 4)
            EXPECT_EQ(applied, toneOnly);
        else
            EXPECT_NE(applied, toneOnly);
        ASSERT_EQ(image_->journal->Count(), 1);
        const JournalEntry* e = image_->journal->Last();
        EXPECT_EQ(e->category, kJournalFilter);
        EXPECT_EQ(e->subOperation, 12);
        const std::vector<std::byte> payload(e->Payload(), e->Payload() + e->length);
        const int index = cell - 1;
        EXPECT_EQ(payload,
                  (std::vector<std::byte>{std::byte(index % 3), std::byte{0}, std::byte(index / 3), std::byte{0}}));
        const std::int16_t parameter = e->parameter;
        const std::uint16_t category = e->category, sub = e->subOperation;

        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        EXPECT_EQ(Pixels(), original);
        EXPECT_EQ(UndoCanUndo(image_), 0);
        EXPECT_TRUE(app_->router().Dispatch(kCmdRedo));
        Pump();
        EXPECT_EQ(Pixels(), applied);
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
        ASSERT_EQ(Pixels(), original);
        ASSERT_EQ(ReplayOperation(image_, parameter, category, sub, payload), kStatusOk);
        EXPECT_EQ(Pixels(), applied);
        // Applying touches no print option.
        EXPECT_EQ(PrintOptionsGet()->tone_correction, 0);
    }
};

TEST_F(VariationsApplyTest, OkAppliesTheClickedCell)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CheckApply(4, false, "Sharpness as it is  Lighter");
}

TEST_F(VariationsApplyTest, ADoubleClickAppliesItsCell)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    CheckApply(3, true, "Sharpest  Much lighter");
}

TEST_F(VariationsProgramTest, CancelChangesNothing)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open("cancel.tif", "TIFF", 60, 50));
    const std::vector<Pixel> original = Pixels();
    const TmmHandle handle = image_->buffers[0].storeHandle;
    const int undo = UndoCanUndo(image_);
    const PrintOptionRecord options = *PrintOptionsGet();
    ASSERT_TRUE(RunPicker([&](PDialog* d) {
        Click(InCell(9));
        dialog_probe::Click(d, IDCANCEL);
    }));
    EXPECT_EQ(Pixels(), original);
    EXPECT_EQ(image_->buffers[0].storeHandle, handle);
    EXPECT_EQ(UndoCanUndo(image_), undo);
    EXPECT_EQ(image_->journal->Count(), 0);
    EXPECT_EQ(PrintOptionsGet()->variation_column, options.variation_column);
    EXPECT_EQ(PrintOptionsGet()->variation_row_code, options.variation_row_code);
    EXPECT_EQ(PrintOptionsGet()->tone_correction, options.tone_correction);
}

// The picker leaves the steps made before it as they were: after a flip,
// Cancel keeps the flip for Undo, and OK puts one step on top of it, so that
// Undo twice gives back the picture as opened.
TEST_F(VariationsProgramTest, TheUndoStepsBeforeThePickerStay)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open("history.tif", "TIFF", 60, 50));
    const std::vector<Pixel> original = Pixels();
    const auto undo = [this] {
        EXPECT_TRUE(app_->router().Dispatch(kCmdUndo));
        Pump();
    };
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Cancel");
        QAction* flip = ItemOf(MenuAt({"&Image"}), "Flip &Horizontally");
        ASSERT_TRUE(flip && flip->isEnabled());
        flip->trigger();
        Pump();
        const std::vector<Pixel> flipped = Pixels();
        ASSERT_NE(flipped, original);
        ASSERT_TRUE(RunPicker([&](PDialog* d) {
            Click(InCell(9));
            dialog_probe::Click(d, ok ? IDOK : IDCANCEL);
        }));
        if (ok) {
            EXPECT_NE(Pixels(), flipped);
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

// The frame follows a drag and stays in the picture; the nine variations are
// built again for the new part, and not for a repaint without a move.
TEST_F(VariationsProgramTest, DraggingTheFrameRebuildsTheVariationsOfTheNewPart)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open("drag.tif", "TIFF", 120, 80));
    int buildsOpen = -1, buildsRepaint = -1, buildsMoved = -1, buildsClicked = -1, buildsMissed = -1;
    Rect16 frame0, frame1, frame2, frame3, frame4, frame5, area, source1;
    ASSERT_TRUE(RunPicker([&](PDialog*) {
        buildsOpen = VariationsGridBuilds();
        Repaint();
        buildsRepaint = VariationsGridBuilds();
        frame0 = VariationsFrame();
        area = VariationsPreviewArea();
        const Hwnd w = PickerWindow();
        const Point16 grab{static_cast<std::int16_t>(frame0.left + 3), static_cast<std::int16_t>(frame0.top + 3)};
        Mouse(w, MsgKind::LButtonDown, grab, MK_LBUTTON);
        Mouse(w, MsgKind::MouseMove, Point16{static_cast<std::int16_t>(grab.x + 10), static_cast<std::int16_t>(grab.y + 4)},
              MK_LBUTTON);
        Mouse(w, MsgKind::LButtonUp, Point16{static_cast<std::int16_t>(grab.x + 10), static_cast<std::int16_t>(grab.y + 4)},
              0);
        frame1 = VariationsFrame();
        source1 = VariationsSource();
        Repaint();
        buildsMoved = VariationsGridBuilds();
        // Pushed far past the left edge, the frame stops there.
        const Point16 grab2{static_cast<std::int16_t>(frame1.left + 2), static_cast<std::int16_t>(frame1.top + 2)};
        Mouse(w, MsgKind::LButtonDown, grab2, MK_LBUTTON);
        Mouse(w, MsgKind::MouseMove, Point16{static_cast<std::int16_t>(grab2.x - 200), grab2.y}, MK_LBUTTON);
        Mouse(w, MsgKind::LButtonUp, Point16{static_cast<std::int16_t>(grab2.x - 200), grab2.y}, 0);
        frame2 = VariationsFrame();
        // A click on the picture beside the frame brings the frame there
        // (against the right edge here), and the drag goes on from it.
        const auto middleY = static_cast<std::int16_t>((frame2.top + frame2.bottom) / 2);
        Mouse(w, MsgKind::LButtonDown, Point16{static_cast<std::int16_t>(area.right - 1), middleY}, MK_LBUTTON);
        frame3 = VariationsFrame();
        Mouse(w, MsgKind::MouseMove, Point16{static_cast<std::int16_t>(area.right - 20), middleY}, MK_LBUTTON);
        Mouse(w, MsgKind::LButtonUp, Point16{static_cast<std::int16_t>(area.right - 20), middleY}, 0);
        frame4 = VariationsFrame();
        Repaint();
        buildsClicked = VariationsGridBuilds();
        // A press beside the picture moves nothing.
        const Point16 outside{static_cast<std::int16_t>(area.left + 2), static_cast<std::int16_t>(area.bottom + 3)};
        Mouse(w, MsgKind::LButtonDown, outside, MK_LBUTTON);
        Mouse(w, MsgKind::LButtonUp, outside, 0);
        frame5 = VariationsFrame();
        Repaint();
        buildsMissed = VariationsGridBuilds();
        // The drawn cell 7 is the new part itself.
        const Rect16 s = VariationsSource();
        const std::vector<Pixel> want = Part(s, -1);
        EXPECT_EQ(CellMismatches(7, want, s.Width(), s.Height()), 0);
    }));
    EXPECT_EQ(buildsOpen, 1);
    EXPECT_EQ(buildsRepaint, 1) << "a repaint keeps the variations";
    EXPECT_EQ(frame1.left, frame0.left + 10);
    EXPECT_EQ(frame1.top, frame0.top + 4);
    EXPECT_EQ(frame1.Width(), frame0.Width());
    EXPECT_NE(source1, (Rect16{40, 19, 79, 58}));
    EXPECT_EQ(buildsMoved, 2);
    EXPECT_EQ(frame2.left, area.left);
    EXPECT_EQ(frame2.Width(), frame0.Width());
    EXPECT_EQ(frame3.right, area.right) << "the click took the frame to the picture's edge";
    EXPECT_EQ((frame3.top + frame3.bottom) / 2, (frame2.top + frame2.bottom) / 2);
    EXPECT_EQ(frame4.right, area.right - 19) << "and the drag went on from there";
    EXPECT_EQ(frame4.Width(), frame0.Width());
    EXPECT_EQ(buildsClicked, 3) << "the drag to the edge and the click each built once";
    EXPECT_EQ(frame5, frame4);
    EXPECT_EQ(buildsMissed, 3) << "the press beside the picture built nothing";
}

// Print Sheet prints the nine variations and leaves the picker open; Print
// keeps the choice in the print options, prints the image and closes; a
// cancelled print dialog keeps the picker open.
TEST_F(VariationsProgramTest, ThePrintButtonsPrintTheSheetAndTheImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open("print.tif", "TIFF", 120, 80));
    image_->resolutionX = image_->resolutionY = kResolution;
    const std::vector<Pixel> original = Pixels();
    PrintDeviceCaps caps;
    caps.dpiX = caps.dpiY = 100;
    caps.pageWidth = 400;
    caps.pageHeight = 500;
    caps.sizeMmX = 102;
    caps.sizeMmY = 127;
    auto device = std::make_shared<RasterPrintDevice>(caps);
    bool cancel = false;
    std::vector<std::pair<int, int>> printed;  // width, height of each image the dialog was shown for
    savedChooser_ = DevicesLayer().print.chooseDevice.Get();
    DevicesLayer().print.chooseDevice = [&](const ImageRecord* image) -> std::unique_ptr<PrintDevice> {
        printed.emplace_back(image ? image->width : 0, image ? image->height : 0);
        if (cancel)
            return nullptr;
        auto d = std::make_unique<ForwardingDevice>(device);
        PrintQueryCaps(*d);
        PrintComputeSize(image);
        return d;
    };
    PrintOptionsGet()->tone_correction = 1;
    bool openAfterSheet = false, openAfterCancel = false;
    int optionsAfterSheet = -1;
    ASSERT_TRUE(RunPicker([&](PDialog* d) {
        dialog_probe::Click(d, kVariationsPrintSheet);
        openAfterSheet = VariationsHandle() != 0;
        optionsAfterSheet = PrintOptionsGet()->tone_correction;
        cancel = true;
        Click(InCell(5));
        dialog_probe::Click(d, kVariationsPrint);
        openAfterCancel = VariationsHandle() != 0;
        cancel = false;
        if (VariationsHandle())
            dialog_probe::Click(d, kVariationsPrint);
    }));
    EXPECT_TRUE(openAfterSheet);
    EXPECT_EQ(optionsAfterSheet, 0) << "the sheet is printed without a choice";
    EXPECT_TRUE(openAfterCancel);
    // The sheet of a 39 x 39 part, then the image twice (cancelled, printed).
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0], std::make_pair(3 * 39 + 10, 3 * 39 + 10));
    EXPECT_EQ(printed[1], std::make_pair(120, 80));
    EXPECT_EQ(printed[2], std::make_pair(120, 80));
    ASSERT_EQ(device->pages.size(), 2u);
    // Cell 5 is column 1, row 1.
    EXPECT_EQ(PrintOptionsGet()->tone_correction, 1);
    EXPECT_EQ(PrintOptionsGet()->variation_column, 1);
    EXPECT_EQ(PrintOptionsGet()->variation_row_code, 1);
    // The image printed as it is: 120 x 80 pixels at 40 dpi, 2.5 dots a pixel, centred.
    const RasterPrintDevice::Page& page = device->pages[1];
    const Pixel p = original[static_cast<std::size_t>(40) * 120 + 60];
    EXPECT_EQ(page.At(200 + 1, 250 + 1), static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
    EXPECT_EQ(Pixels(), original);
    EXPECT_EQ(image_->journal->Count(), 0);
    // The next picker starts on the cell the print options keep.
    int start = 0;
    ASSERT_TRUE(RunPicker([&](PDialog*) { start = VariationsCurrentCell(); }));
    EXPECT_EQ(start, 5);
}

TEST_F(VariationsProgramTest, TheMenuItemIsThereForAnRgbImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(Open("rgb.tif", "TIFF", 20, 20));
    QAction* item = ItemOf(MenuAt({"&Image"}), "&Variations...");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(ImageDocumentCommandEnabled(*doc_, kCmdVariations));
}

// The variations change 8-bit samples: an indexed image has none to change.
TEST_F(VariationsProgramTest, TheMenuItemIsDisabledForAnIndexedImage)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files.path() + "/indexed.gif";
    ASSERT_TRUE(WritePicture(path, "GIF", 24, 16, [](int x, int y) {
        return Rgb8{static_cast<std::uint8_t>(x * 10), static_cast<std::uint8_t>(y * 15), 40};
    }));
    app_ = &Start({path});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    doc_ = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc_, nullptr);
    ASSERT_EQ(doc_->Image()->imageType, kImageTypeIndexed);
    QAction* item = ItemOf(MenuAt({"&Image"}), "&Variations...");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_FALSE(ImageDocumentCommandEnabled(*doc_, kCmdVariations));
    // The command itself opens nothing on it.
    (void)app_->router().Dispatch(kCmdVariations);
    Pump();
    EXPECT_EQ(VariationsHandle(), 0u);
    EXPECT_EQ(VariationsGridBuilds(), 0);
}

}  // namespace
}  // namespace image_view_program

}  // namespace variations_test
