// The resize and rotate tools in the running program: a selection made with
// the rectangle tool, Image > Resize Tool or Image > Rotate > Rotate Tool,
// a corner handle dragged on the view, the piece placed when the tool ends,
// and Undo that gives the picture back exactly.

#include <QTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "core/units.h"
#include "document/journal.h"
#include "document/operation_layer.h"
#include "formats/journal_file.h"
#include "operations/ui/size_dialogs.h"
#include "paint/tool_manager.h"
#include "platform/qt/pdialog.h"
#include "platform/qt/pwindow.h"
#include "shell/handle_tools.h"
#include "shell/main_frame.h"
#include "shell/product_frame.h"
#include "shell/tool_palette.h"
#include "tests/shell/app/image_view_fixture.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/test_scope.h"
#include "tools/text_object_list.h"
#include "tests/support/oracle.h"
#include "tests/support/pnm_file.h"
#include "platform/frame_host.h"
#include "platform/strings.h"

namespace resize_rotate_tool_test {
using namespace ::image_view_program;

namespace image_view_program {
namespace {

constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRectangleSelect = 32999;
constexpr std::uint32_t kCmdMagicWand = 33000;
constexpr std::uint32_t kCmdPaintbrush = 33014;
// View commands: the 1:2 and 1:8 zoom presets, scrolling to the corners.
constexpr std::uint32_t kCmdZoomHalf = 33131;
constexpr std::uint32_t kCmdZoomEighth = 33134;
constexpr std::uint32_t kCmdScrollTopLeft = 1107;
constexpr std::uint32_t kCmdScrollBottomRight = 1110;
// The status bar's hint while Straighten waits for its drag.
constexpr std::uint32_t kStraightenHint = 1900;
constexpr int kCtlResizeButton = 1127;
constexpr int kW = 40;
constexpr int kH = 30;

constexpr Rgb8 kBlock{200, 40, 90};

// A block of one colour, 10 x 8 at (10, 8), on the program's pattern.
Rgb8 BlockPicture(int x, int y)
{
    return x >= 10 && x < 20 && y >= 8 && y < 16 ? kBlock : PatternPixel(x, y);
}

// A drag of the pointer on the view, in window pixels.
struct Stroke {
    Point16 from, to;
};

class ResizeRotateToolTest : public ProgramFixture {
protected:
    void SetUp() override
    {
        HandleToolsResetForTests();
        ProgramFixture::SetUp();
    }
    void TearDown() override
    {
        ProgramFixture::TearDown();
        HandleToolsResetForTests();
    }

    HVImageMFCDoc* Open(const std::function<Rgb8(int, int)>& pixel)
    {
        const std::string path = files.path() + "/picture.tif";
        if (!WritePicture(path, "TIFF", kW, kH, pixel))
            return nullptr;
        app_ = &Start({path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        return Documents().size() == 1 ? dynamic_cast<HVImageMFCDoc*>(Documents()[0]) : nullptr;
    }

    // Opens the picture twice, the copy first: the document returned (the
    // active one) records its journal, the copy is what it replays on.
    HVImageMFCDoc* OpenWithCopy(const std::function<Rgb8(int, int)>& pixel)
    {
        const std::string path = files.path() + "/picture.tif", second = files.path() + "/copy.tif";
        if (!WritePicture(path, "TIFF", kW, kH, pixel) || !WritePicture(second, "TIFF", kW, kH, pixel))
            return nullptr;
        app_ = &Start({second, path});
        EXPECT_TRUE(app_->InitInstance());
        Pump();
        if (Documents().size() != 2)
            return nullptr;
        auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents().back());
        return doc && RecordJournal(doc->Image()) ? doc : nullptr;
    }

    // OpenWithCopy of the block picture, with the rectangle from one pixel
    // to another selected when asked; null when it did not open or select.
    HVImageMFCDoc* OpenBlocks(bool select, QPoint from, QPoint to)
    {
        HVImageMFCDoc* doc = OpenWithCopy(BlockPicture);
        if (doc && select)
            SelectRectangle(doc, from, to);
        return doc && (!select || HasSelection(doc->Image())) ? doc : nullptr;
    }

    CVstlFrame* Frame() { return dynamic_cast<CVstlFrame*>(App()->mainFrame()); }

    void SelectRectangle(HVImageMFCDoc* doc, QPoint from, QPoint to) { SelectRectangleWithTool(doc, from, to); }

    // A drag with the left button from one point through another to a third.
    void Drag(Hwnd h, Point16 from, Point16 via, Point16 to)
    {
        Mouse(h, MsgKind::LButtonDown, from, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, via, MK_LBUTTON);
        Mouse(h, MsgKind::MouseMove, to, MK_LBUTTON);
        Mouse(h, MsgKind::LButtonUp, to, 0);
        Pump();
    }
    void Drag(Hwnd h, Point16 from, Point16 to)
    {
        Drag(h, from,
             Point16{static_cast<std::int16_t>((from.x + to.x) / 2), static_cast<std::int16_t>((from.y + to.y) / 2)},
             to);
    }

    // Picks the enabled menu item: false when it is missing or disabled.
    bool Pick(const std::vector<QString>& menu, const QString& text)
    {
        QAction* item = ItemOf(MenuAt(menu), text);
        if (!item || !item->isEnabled())
            return false;
        item->trigger();
        Pump();
        return true;
    }

    // Starts the tool by its command, drags its handles and ends it by
    // choosing the rectangle selection tool, which places the piece: true
    // when the tool started and ended with nothing left floating. *floated
    // (may be null) tells whether a piece floated until the tool ended.
    bool UseTool(HVImageMFCDoc* doc, std::uint32_t command, const std::vector<Stroke>& drags,
                 bool* floated = nullptr)
    {
        if (!app_->router().Dispatch(command))
            return false;
        Pump();
        if (HandleToolGetKind() == 0)
            return false;
        for (const Stroke& d : drags)
            Drag(ViewOf(doc)->hwnd(), d.from, d.to);
        if (floated)
            *floated = ImageHasFloating(doc->Image());
        CVstlFrame* frame = Frame();
        if (!frame || frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRectangleSelect)) != 1)
            return false;
        Pump();
        return HandleToolGetKind() == 0 && !ImageHasFloating(doc->Image());
    }

    // Undo until the picture is the one given, at most `steps` times: the
    // number of steps it took, or -1.
    int UndoUntil(HVImageMFCDoc* doc, const std::vector<Pixel>& want, int steps)
    {
        for (int i = 1; i <= steps; ++i) {
            if (!app_->router().Dispatch(kCmdUndo))
                return -1;
            Pump();
            if (doc->Image()->width == kW && ImagePixels(doc->Image()) == want)
                return i;
        }
        return -1;
    }

    // Saves the document as a project, and opens a copy of that file as a
    // contact sheet opens a project: the program reads the source picture
    // again and replays the journal onto it. The new document's image, or null.
    ImageRecord* SaveAndReplay(HVImageMFCDoc* doc)
    {
        const std::string saved = files.path() + "/edited.jnl", copy = files.path() + "/replayed.jnl";
        CJournalFile file;
        file.SetPathText(saved.c_str());
        EXPECT_EQ(doc->SaveJournal(&file), 1);
        // The saved document is named after its project now: a copy opens
        // as a document of its own.
        std::error_code error;
        std::filesystem::remove(copy, error);
        EXPECT_TRUE(std::filesystem::copy_file(saved, copy, error)) << error.message();
        auto project = std::make_unique<CJournalFile>();
        project->SetPathText(copy.c_str());
        EXPECT_EQ(project->CanOpen(), 1);
        const std::size_t before = Documents().size();
        SetPendingFileObject(project.release());
        SetPendingReplayMode(0);
        (void)app_->OpenFileSpec(CFileSpec(copy.c_str()), kDocumentKindImage);
        Pump();
        for (const MessageRequest& m : messages.shown)
            ADD_FAILURE() << m.text;
        if (Documents().size() != before + 1)
            return nullptr;
        auto* replayed = dynamic_cast<HVImageMFCDoc*>(Documents().back());
        return replayed && replayed != doc ? replayed->Image() : nullptr;
    }

    CVstlApp* app_ = nullptr;
};


// The bottom-right handle of a selected block dragged 10 pixels right and 8
// down doubles the block about its top-left corner; choosing another tool
// places it, and Undo gives the picture back.
TEST_F(ResizeRotateToolTest, DraggingTheBottomRightHandleDoublesTheSelectionAndUndoGivesItBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(BlockPicture);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    SelectRectangle(doc, QPoint(10, 8), QPoint(19, 15));
    ASSERT_EQ(doc->Image()->buffers[0].bounds, (Rect16{10, 8, 20, 16}));

    ASSERT_TRUE(Pick({"&Image"}, "Resi&ze Tool"));
    ASSERT_EQ(HandleToolGetKind(), kHandleToolResize);
    EXPECT_EQ(CurrentToolKind(), 30);

    const Hwnd h = ViewOf(doc)->hwnd();
    Drag(h, Point16{20, 16}, Point16{30, 24});
    ImageRecord* image = doc->Image();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, 20);
    EXPECT_EQ(image->buffers[1].height, 16);
    EXPECT_EQ(image->buffers[1].x, 10);
    EXPECT_EQ(image->buffers[1].y, 8);

    // A second drag scales the piece as it was at the start once more, not
    // the preview: back to 15 x 12.
    Drag(h, Point16{30, 24}, Point16{25, 20});
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, 15);
    EXPECT_EQ(image->buffers[1].height, 12);
    Drag(h, Point16{25, 20}, Point16{30, 24});

    // Another tool ends the resize tool and places the piece.
    CVstlFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdRectangleSelect)), 1);
    Pump();
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(image->width, kW);
    // The selection tool leaves its outline a little less than wholly
    // selected, and the resampling filter reaches two source pixels beyond
    // the block: the piece's outer ring of four pixels is within a step or
    // two of the block's colour; everything within is the block's colour and
    // everything outside the new rectangle is as it was.
    const std::vector<Pixel> placed = ImagePixels(image);
    const Pixel block{kBlock.r, kBlock.g, kBlock.b};
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Pixel got = placed[std::size_t(y) * kW + x];
            const bool inside = x >= 10 && x < 30 && y >= 8 && y < 24;
            const bool rim = inside && (x < 14 || x >= 26 || y < 12 || y >= 20);
            if (!inside)
                wrong += got != whole[std::size_t(y) * kW + x];
            else if (!rim)
                wrong += got != block;
            else
                for (int k = 0; k < 3; ++k)
                    wrong += std::abs(got[k] - block[k]) > 3;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(doc->ImageModified());

    EXPECT_EQ(UndoUntil(doc, whole, 3), 1) << "the transform and its placing are one step";
}

// The selection panels show a Resize button, and a click on it starts the
// resize tool on the selection, as the menu item does.
TEST_F(ResizeRotateToolTest, TheSelectionPanelsResizeButtonStartsTheResizeTool)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(BlockPicture);
    ASSERT_NE(doc, nullptr);
    CVstlFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    const auto button = [frame] {
        PDialog* bar = PDialog::FromHwnd(FrameDialogBarPanel(frame->frame(), kToolOptionBarId));
        return bar ? dialog_probe::Control<QAbstractButton>(bar, kCtlResizeButton) : nullptr;
    };
    for (std::uint32_t tool : {kCmdMagicWand, kCmdRectangleSelect}) {
        EXPECT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(tool)), 1);
        Pump();
        ASSERT_NE(button(), nullptr) << tool;
    }

    SelectRectangle(doc, QPoint(10, 8), QPoint(19, 15));
    ASSERT_EQ(doc->Image()->buffers[0].bounds, (Rect16{10, 8, 20, 16}));
    Pump();
    ASSERT_NE(button(), nullptr);
    ASSERT_TRUE(button()->isEnabled());
    dialog_probe::Click(PDialog::FromHwnd(FrameDialogBarPanel(frame->frame(), kToolOptionBarId)), kCtlResizeButton);
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolResize);
    EXPECT_EQ(CurrentToolKind(), 30);

    Drag(ViewOf(doc)->hwnd(), Point16{20, 16}, Point16{30, 24});
    ImageRecord* image = doc->Image();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, 20);
    EXPECT_EQ(image->buffers[1].height, 16);
}

// The resize tool at work in one of two windows of the picture, that window
// closed: the tool ends there and places its piece, and the tool started
// again in the other window finds nothing left of the closed one.
TEST_F(ResizeRotateToolTest, ClosingTheWindowTheToolWorksInEndsTheTool)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(BlockPicture);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    ASSERT_TRUE(Pick({"&Window"}, "&New Window"));
    ASSERT_EQ(doc->views().size(), 2u);
    auto* first = dynamic_cast<VistrlImageMFCView*>(doc->views()[0]);
    ASSERT_NE(first, nullptr);
    SelectRectangle(doc, QPoint(10, 8), QPoint(19, 15));
    ASSERT_TRUE(Pick({"&Image"}, "Resi&ze Tool"));
    ASSERT_EQ(HandleToolGetKind(), kHandleToolResize);
    Drag(first->hwnd(), Point16{20, 16}, Point16{30, 24});
    ASSERT_TRUE(ImageHasFloating(doc->Image()));

    ChildFrame* window = first->frame();
    ASSERT_NE(window, nullptr);
    window->close();
    // The window goes at once; its view is deleted a turn of the loop later.
    for (int turn = 0; turn < 50 && (doc->views().size() > 1 || HandleToolGetKind() != 0); ++turn)
        Pump();
    ASSERT_EQ(doc->views().size(), 1u);
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_FALSE(ImageHasFloating(doc->Image())) << "the piece is placed";
    EXPECT_NE(ImagePixels(doc->Image()), whole);

    // The tool again in the other window, and Undo, which ends it: the
    // picture as it was before the resize.
    ASSERT_TRUE(Pick({"&Image"}, "Resi&ze Tool"));
    EXPECT_EQ(HandleToolGetKind(), kHandleToolResize);
    EXPECT_EQ(UndoUntil(doc, whole, 3), 1);
}

// The bottom-right handle of a selected square dragged round to the
// bottom-left corner turns the square a quarter clockwise in place; a click
// inside places it.
TEST_F(ResizeRotateToolTest, DraggingACornerAQuarterRoundTurnsTheSelectionInPlace)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(PatternPixel);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    SelectRectangle(doc, QPoint(10, 4), QPoint(29, 23));
    ASSERT_EQ(doc->Image()->buffers[0].bounds, (Rect16{10, 4, 30, 24}));

    ASSERT_TRUE(Pick({"&Image", "&Rotate"}, "Rotate &Tool"));
    ASSERT_EQ(HandleToolGetKind(), kHandleToolRotate);

    const Hwnd h = ViewOf(doc)->hwnd();
    // From 45 degrees below the centre (20, 14) on the right to 45 degrees
    // below it on the left: a quarter turn clockwise on the screen.
    Drag(h, Point16{30, 24}, Point16{20, 28}, Point16{10, 24});
    ImageRecord* image = doc->Image();
    ASSERT_TRUE(ImageHasFloating(image));
    EXPECT_EQ(image->buffers[1].width, 20);
    EXPECT_EQ(image->buffers[1].height, 20);

    Mouse(h, MsgKind::LButtonDown, Point16{20, 14}, MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, Point16{20, 14}, 0);
    Pump();
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_FALSE(ImageHasFloating(image));
    // Turned clockwise, (u, v) of the square comes from (v, 19 - u). The
    // selection tool leaves its outline a little less than wholly selected:
    // the ring there is within a step or two of the turned pixel.
    const std::vector<Pixel> placed = ImagePixels(image);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Pixel got = placed[std::size_t(y) * kW + x];
            if (x < 10 || x >= 30 || y < 4 || y >= 24) {
                wrong += got != whole[std::size_t(y) * kW + x];
                continue;
            }
            const int u = x - 10, v = y - 4;
            const Pixel want = whole[std::size_t(4 + 19 - u) * kW + (10 + v)];
            if (u > 0 && u < 19 && v > 0 && v < 19)
                wrong += got != want;
            else
                for (int k = 0; k < 3; ++k)
                    wrong += std::abs(got[k] - want[k]) > 3;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(UndoUntil(doc, whole, 3), 1) << "the transform and its placing are one step";
}

// Straighten as the user makes it on a painted picture, with nothing
// selected and with the whole picture selected: the status bar hints at the
// drag, a drag along the painted line turns the picture so that the line is
// level, nothing is left floating, File > Save writes the turned picture,
// and the painting tool paints again at once.
struct StraightenCase {
    const char* name;
    bool selectAll;
};

class StraightenProgramTest : public ResizeRotateToolTest, public ::testing::WithParamInterface<StraightenCase> {};

TEST_P(StraightenProgramTest, StraightenTurnsThePictureAndSaveWritesIt)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // A light colour picture (a plain white one would be stored grey), in a
    // file that saves without asking for options.
    const std::string path = files.path() + "/straighten.bmp";
    ASSERT_TRUE(WritePicture(path, "BMP3", kW, kH, [](int, int) { return Rgb8{255, 250, 240}; }));
    app_ = &Start({path});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->bitsPerPixel, 24);
    const Hwnd h = ViewOf(doc)->hwnd();
    CVstlFrame* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->paletteBar()->SetCurrentTool(frame->ToolByCommand(kCmdPaintbrush)), 1);
    // A line rising one pixel in eight.
    Drag(h, Point16{4, 20}, Point16{20, 18}, Point16{36, 16});
    const int paintKind = CurrentToolKind();
    if (GetParam().selectAll) {
        ASSERT_TRUE(Pick({"&Edit"}, "Select &All\tCtrl+A"));
        ASSERT_TRUE(HasSelection(image));
    }

    ASSERT_TRUE(Pick({"&Image", "&Rotate"}, "&Straighten"));
    ASSERT_EQ(HandleToolGetKind(), kHandleToolFreeRotate);
    Mouse(h, MsgKind::MouseMove, Point16{20, 25}, 0);
    EXPECT_EQ(FrameStatusText(frame->frame(), 0), LoadResString(kStraightenHint));
    Drag(h, Point16{4, 20}, Point16{36, 16});
    EXPECT_EQ(HandleToolGetKind(), 0);
    EXPECT_FALSE(ImageHasFloating(image)) << "the turned picture is put down";
    const std::vector<Pixel> turned = ImagePixels(image);
    // The line is level now: one row holds dark pixels across most of it.
    int longest = 0;
    for (int y = 0; y < kH; ++y) {
        int dark = 0;
        for (int x = 0; x < kW; ++x)
            dark += turned[std::size_t(y) * kW + x][0] < 100;
        longest = std::max(longest, dark);
    }
    EXPECT_GE(longest, 24) << "the line runs level";

    CmdRequest save;
    save.kind = CmdRequest::Kind::Command;
    save.id = ID_FILE_SAVE;
    ASSERT_TRUE(doc->OnCmdMsg(save));
    Pump();
    const std::string ppm = files.path() + "/back.ppm";
    ASSERT_EQ(std::system(("convert-im6.q16 '" + path + "' -depth 8 PPM:'" + ppm + "'").c_str()), 0);
    const Pnm back = ReadPnm(ppm);
    ASSERT_EQ(back.w, kW);
    ASSERT_EQ(back.h, kH);
    int differ = 0;
    for (std::size_t i = 0; i < turned.size(); ++i)
        for (int c = 0; c < 3; ++c)
            differ += back.data[3 * i + c] != turned[i][c];
    EXPECT_EQ(differ, 0) << "the file holds the turned picture";

    // The painting tool paints again without its button being pressed.
    EXPECT_EQ(CurrentToolKind(), paintKind);
    const std::vector<Pixel> before = ImagePixels(image);
    Drag(h, Point16{6, 26}, Point16{30, 26});
    EXPECT_TRUE(ImagePixels(image) != before) << "the stroke after Straighten paints";
}

INSTANTIATE_TEST_SUITE_P(Selections, StraightenProgramTest,
                         ::testing::Values(StraightenCase{"NothingSelected", false},
                                           StraightenCase{"AllSelected", true}),
                         [](const ::testing::TestParamInfo<StraightenCase>& info) { return std::string(info.param.name); });

// What the resize and rotate tools leave in the picture is in the journal:
// the previews taken back are marked undone, the last transform, the move
// to the handles and the placing stay, and one Undo marks all of them
// undone with the picture.
TEST_F(ResizeRotateToolTest, TheToolsTransformsAreRecordedAndOneUndoMarksThemAll)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const struct {
        const char* what;
        std::uint32_t command;
        QPoint selFrom, selTo;
        std::vector<Stroke> drags;
        int moves;  // of the handles, recorded after the transform
    } cases[] = {
        {"resize", kCmdResizeTool, QPoint(10, 8), QPoint(19, 15),
         {{{20, 16}, {30, 24}}, {{30, 24}, {25, 20}}, {{25, 20}, {32, 26}}}, 1},
        {"rotate", kCmdRotateTool, QPoint(10, 4), QPoint(29, 23),
         {{{30, 24}, {10, 24}}, {{10, 24}, {10, 4}}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HVImageMFCDoc* doc = OpenBlocks(true, c.selFrom, c.selTo);
        ASSERT_NE(doc, nullptr);
        ImageRecord* image = doc->Image();
        const std::vector<Pixel> whole = ImagePixels(image);
        bool floated = false;
        ASSERT_TRUE(UseTool(doc, c.command, c.drags, &floated));
        EXPECT_TRUE(floated);
        const std::vector<Pixel> placed = ImagePixels(image);
        ASSERT_NE(placed, whole);

        int transforms = 0, undoneTransforms = 0, moves = 0, places = 0;
        for (const JournalEntry* e = image->journal->First(); e; e = e->next) {
            const std::uint16_t category = e->category & ~kJournalUndoneBit;
            if (category == kJournalTransform && e->subOperation == 3)
                ++(e->IsUndone() ? undoneTransforms : transforms);
            if (category == kJournalFloatImage && !e->IsUndone()) {
                moves += e->subOperation == 4;
                places += e->subOperation == 7;
            }
        }
        EXPECT_EQ(transforms, 1);
        EXPECT_EQ(undoneTransforms, static_cast<int>(c.drags.size()) - 1) << "each drag takes the last one back";
        EXPECT_EQ(moves, c.moves);
        EXPECT_EQ(places, 1);

        EXPECT_EQ(UndoUntil(doc, whole, 1), 1);
        int done = 0;
        for (const JournalEntry* e = image->journal->First(); e; e = e->next) {
            const std::uint16_t category = e->category & ~kJournalUndoneBit;
            done += !e->IsUndone() && (category == kJournalTransform || category == kJournalFloatImage);
        }
        EXPECT_EQ(done, 0) << "the Undo of the placed piece takes its every entry";
        TearDown();
        SetUp();
    }
}

// A project saved after the handle tools replays onto its source picture
// to exactly the picture the tools left: a selection scaled by several
// drags, a piece moved by its body and then scaled, a selection turned by a
// quarter and by a free angle, the whole picture turned, a crop and a
// straightening.
TEST_F(ResizeRotateToolTest, AProjectOfTheToolsStepsReplaysToThePictureTheyLeft)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    // One tool started, its handles dragged, and the tool ended by choosing
    // another, which places the piece.
    struct Step {
        std::uint32_t command;
        std::vector<Stroke> drags;
    };
    const struct {
        const char* what;
        bool select;
        QPoint selFrom, selTo;
        std::vector<Step> steps;
    } cases[] = {
        {"resize", true, QPoint(10, 8), QPoint(19, 15),
         {{kCmdResizeTool, {{{20, 16}, {30, 24}}, {{30, 24}, {25, 20}}, {{25, 20}, {33, 27}}}}}},
        {"resize to the top left", true, QPoint(12, 9), QPoint(25, 20), {{kCmdResizeTool, {{{12, 9}, {5, 3}}}}}},
        {"move then resize", true, QPoint(10, 8), QPoint(19, 15),
         {{kCmdResizeTool, {{{14, 12}, {18, 15}}, {{24, 19}, {31, 23}}}}}},
        {"rotate a quarter", true, QPoint(10, 4), QPoint(29, 23), {{kCmdRotateTool, {{{30, 24}, {10, 24}}}}}},
        {"rotate a free angle twice", true, QPoint(10, 4), QPoint(29, 23),
         {{kCmdRotateTool, {{{30, 24}, {24, 27}}, {{30, 24}, {27, 27}}}}}},
        {"rotate, then resize what was turned", true, QPoint(10, 4), QPoint(29, 23),
         {{kCmdRotateTool, {{{30, 24}, {24, 27}}}}, {kCmdResizeTool, {{{33, 27}, {37, 29}}}}}},
        {"rotate the whole picture", false, QPoint(), QPoint(), {{kCmdRotateTool, {{{35, 30}, {28, 34}}}}}},
        {"crop", false, QPoint(), QPoint(), {{kCmdCropTool, {{{5, 4}, {25, 20}}, {{15, 10}, {15, 10}}}}}},
        {"straighten", false, QPoint(), QPoint(), {{kCmdStraighten, {{{5, 5}, {35, 9}}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HVImageMFCDoc* doc = OpenBlocks(c.select, c.selFrom, c.selTo);
        ASSERT_NE(doc, nullptr);
        ImageRecord* image = doc->Image();
        const std::vector<Pixel> whole = ImagePixels(image);
        for (const Step& step : c.steps)
            ASSERT_TRUE(UseTool(doc, step.command, step.drags));
        const std::vector<Pixel> edited = ImagePixels(image);
        ASSERT_NE(edited, whole);

        const ImageRecord* replayed = SaveAndReplay(doc);
        ASSERT_NE(replayed, nullptr);
        EXPECT_FALSE(ImageHasFloating(replayed));
        ASSERT_EQ(replayed->width, image->width);
        ASSERT_EQ(replayed->height, image->height);
        EXPECT_EQ(replayed->buffers[0].bounds, image->buffers[0].bounds);
        // (The mask blocks go while their views are not active: the flag
        // tells whether the picture has a selection.)
        EXPECT_EQ(replayed->selectionActive, image->selectionActive);
        const std::vector<Pixel> got = ImagePixels(replayed);
        int wrong = 0, first = -1;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != edited[i]) {
                ++wrong;
                if (first < 0)
                    first = static_cast<int>(i);
            }
        EXPECT_EQ(wrong, 0) << "first at (" << first % image->width << ", " << first / image->width << ")";
        TearDown();
        SetUp();
    }
}

// Without a selection the rotate tool turns the whole picture: a quarter
// turn of a 40 x 30 picture makes it 30 x 40.
TEST_F(ResizeRotateToolTest, WithoutASelectionTheRotateToolTurnsTheWholePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(PatternPixel);
    ASSERT_NE(doc, nullptr);
    const std::vector<Pixel> whole = ImagePixels(doc->Image());
    ASSERT_TRUE(app_->router().Dispatch(kCmdRotateTool));
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolRotate);
    // Centre (20, 15); (35, 30) lies 45 degrees below it on the right,
    // (5, 30) on the left.
    const Hwnd h = ViewOf(doc)->hwnd();
    Drag(h, Point16{35, 30}, Point16{20, 36}, Point16{5, 30});
    EXPECT_EQ(HandleToolGetKind(), 0);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->width, kH);
    ASSERT_EQ(image->height, kW);
    const std::vector<Pixel> turned = ImagePixels(image);
    int wrong = 0;
    for (int y = 0; y < kW; ++y)
        for (int x = 0; x < kH; ++x)
            wrong += turned[std::size_t(y) * kH + x] != whole[std::size_t(kH - 1 - x) * kW + y];
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(ViewOf(doc)->GetContext()->clientWidth, kH);
    ASSERT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    EXPECT_EQ(ImagePixels(doc->Image()), whole);
}

// The rotate tool on a picture larger than its window, with the view moved
// after the tool started (scrolled back to the top left, or zoomed from 1:8
// to 1:2): the handles follow the picture, and the top-left one dragged
// turns the picture.
struct RotateViewCase {
    const char* name;
    std::uint32_t before;  // the view command before the tool starts
    std::uint32_t after;   // and after it started
};

class RotateViewProgramTest : public ResizeRotateToolTest, public ::testing::WithParamInterface<RotateViewCase> {};

TEST_P(RotateViewProgramTest, TheHandlesFollowTheViewAndACornerDragTurnsThePicture)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const RotateViewCase& c = GetParam();
    const std::string path = files.path() + "/large.bmp";
    // Larger at 1:2 than any window it gets.
    ASSERT_TRUE(WritePicture(path, "BMP3", 3200, 2400, PatternPixel));
    app_ = &Start({path});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    const ViewContext* v = ViewOf(doc)->GetContext();
    const Hwnd h = ViewOf(doc)->hwnd();
    ASSERT_TRUE(app_->router().Dispatch(c.before));
    Pump();
    ASSERT_TRUE(app_->router().Dispatch(kCmdRotateTool));
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolRotate);
    ASSERT_TRUE(app_->router().Dispatch(c.after));
    Pump();
    ASSERT_TRUE(app_->router().Dispatch(kCmdScrollTopLeft));
    Pump();
    ASSERT_EQ(HandleToolGetKind(), kHandleToolRotate) << "the tool is still on";
    ASSERT_EQ(v->zoomNumerator * 2, v->zoomDenominator) << "the view is at 1:2";
    ASSERT_EQ(v->visible.left, 0);
    ASSERT_EQ(v->visible.top, 0);
    const Rect16 client = GetClientRect(h);
    ASSERT_LT(client.right, 1600) << "the case needs a picture larger than its window";

    // The frame runs along the picture's top and left edges: the inverted
    // outline there differs from the picture on most of its pixels. Its
    // other edges lie beyond the window: no other row or column of the
    // window holds an edge (one left where the view showed it before).
    ViewOf(doc)->Invalidate(nullptr);
    Pump();
    const auto inverted = [&](int x, int y) {
        const Rgb8 p = PatternPixel(2 * x, 2 * y);
        return !(Shown(h, x, y) == Rgb8{ScreenGamma(p.r), ScreenGamma(p.g), ScreenGamma(p.b)});
    };
    int framed = 0;
    for (int i = 20; i < 120; ++i)
        framed += inverted(i, 0) + inverted(0, i);
    EXPECT_GT(framed, 150) << "no frame along the picture's edges";
    int strayColumns = 0, strayRows = 0;
    for (int x = 8; x < client.right; ++x) {
        int n = 0;
        for (int y = 20; y < 120; ++y)
            n += inverted(x, y);
        strayColumns += n > 50;
    }
    for (int y = 8; y < client.bottom; ++y) {
        int n = 0;
        for (int x = 20; x < 120; ++x)
            n += inverted(x, y);
        strayRows += n > 50;
    }
    EXPECT_EQ(strayColumns, 0) << "an edge shows inside the window";
    EXPECT_EQ(strayRows, 0) << "an edge shows inside the window";
    const std::vector<Pixel> before = ImagePixels(doc->Image());
    // Dragged a little round the centre (400, 300 in the window).
    Drag(h, Point16{2, 2}, Point16{20, 0}, Point16{40, 0});
    EXPECT_EQ(HandleToolGetKind(), 0) << "the whole picture turned and the tool ended";
    EXPECT_TRUE(ImagePixels(doc->Image()) != before) << "the corner drag turned nothing";
}

INSTANTIATE_TEST_SUITE_P(Views, RotateViewProgramTest,
                         ::testing::Values(RotateViewCase{"ScrolledAfterTheStart", kCmdZoomHalf, kCmdScrollBottomRight},
                                           RotateViewCase{"ZoomedAfterTheStart", kCmdZoomEighth, kCmdZoomHalf}),
                         [](const ::testing::TestParamInfo<RotateViewCase>& info) { return std::string(info.param.name); });

// Image > Print Size... opens the print size dialog: 40 pixels printed as
// 20 at 72 pixels per inch make 144, the pixels stay.
TEST_F(ResizeRotateToolTest, ThePrintSizeItemScalesTheResolutions)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(PatternPixel);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    OptionsGet()->interfaceFlags = (OptionsGet()->interfaceFlags & ~kOptionsUnitMask) | kUnitPixels;
    // The size dialogs keep the unit last chosen while the program runs; an
    // earlier test's choice must not turn the pixels typed here into inches.
    SizeDialogsResetForTests();
    ASSERT_EQ(ImageSetResolution(image, 72, 72), kStatusOk);
    const std::vector<Pixel> whole = ImagePixels(image);
    QAction* item = ItemOf(MenuAt({"&Image"}), "&Print Size...");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    const bool shown = dialog_probe::RunAnswering(
        "Print Size",
        [](PDialog* d) {
            dialog_probe::Type(d, kPrintWidth, "20");
            dialog_probe::Click(d, IDOK);
        },
        [&] {
            item->trigger();
            Pump();
        });
    EXPECT_TRUE(shown);
    EXPECT_EQ(image->resolutionX, 144);
    EXPECT_EQ(image->resolutionY, 144);
    EXPECT_EQ(image->width, kW);
    EXPECT_EQ(ImagePixels(image), whole);
}

// A text object floating over the picture turns with it: Image > Rotate >
// 90 Degrees Clockwise moves its box to where the picture under it went,
// and Undo puts it back.
TEST_F(ResizeRotateToolTest, ATextObjectFollowsAQuarterTurnAndUndoPutsItBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    HVImageMFCDoc* doc = Open(PatternPixel);
    ASSERT_NE(doc, nullptr);
    ViewContext* view = ViewOf(doc)->GetContext();
    CTextObject source;
    source.SetText("A");
    source.SetBox(Rect16{2, 4, 12, 10});
    source.SetFont("Arial", 8);
    source.imageHeightAtCreation = kH;
    ASSERT_EQ(TextObjectAdd(view, source), kStatusOk);
    ASSERT_TRUE(Pick({"&Image", "&Rotate"}, "90 Degrees &Clockwise"));
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->width, kH);
    const CTextObject* turned = TextObjectsGetAt(image, 0);
    ASSERT_NE(turned, nullptr);
    // The middle (7, 7) of the 40 x 30 picture lands at (30 - 7, 7) = (23, 7).
    EXPECT_EQ(turned->box, (Rect16{18, 4, 28, 10}));
    EXPECT_EQ(turned->imageHeightAtCreation, kW) << "the font keeps its size on the picture";
    ASSERT_TRUE(app_->router().Dispatch(kCmdUndo));
    Pump();
    ASSERT_EQ(doc->Image()->width, kW);
    const CTextObject* back = TextObjectsGetAt(doc->Image(), 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->box, (Rect16{2, 4, 12, 10}));
}


// The rotate tool on a selection of a photo-sized picture, as the user makes
// it: a rectangle dragged with the selection tool, Image > Rotate > Rotate
// Tool, a corner handle dragged about 30 degrees round, Edit > Select None
// and File > Save As TIFF. The file differs from the picture only in the
// hole the piece left and where the turned piece lies; the corners of the
// piece's rectangle, which nothing of the piece covers, leave the picture
// under them as it was.
TEST_F(ResizeRotateToolTest, TurningASelectionChangesNothingOutsideThePieceAndItsHole)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    constexpr int kPhotoW = 1200, kPhotoH = 900;
    const std::string path = files.path() + "/photo.tif";
    ASSERT_TRUE(WritePicture(path, "TIFF", kPhotoW, kPhotoH, PatternPixel));
    app_ = &Start({path});
    ASSERT_TRUE(app_->InitInstance());
    Pump();
    ASSERT_EQ(Documents().size(), 1u);
    auto* doc = dynamic_cast<HVImageMFCDoc*>(Documents()[0]);
    ASSERT_NE(doc, nullptr);
    ImageRecord* image = doc->Image();
    ASSERT_EQ(image->width, kPhotoW);
    const ViewContext* v = ViewOf(doc)->GetContext();
    const auto window = [v](double x, double y) {
        return QPoint(static_cast<int>(std::lround(x * v->zoomNumerator / v->zoomDenominator)) - v->visible.left,
                      static_cast<int>(std::lround(y * v->zoomNumerator / v->zoomDenominator)) - v->visible.top);
    };
    SelectRectangleWithTool(doc, window(450, 270), window(1050, 810));
    ASSERT_TRUE(HasSelection(image));
    const Rect16 hole = image->buffers[0].bounds;
    ASSERT_GT(hole.Width(), 500);
    ASSERT_GT(hole.Height(), 450);

    ASSERT_TRUE(Pick({"&Image", "&Rotate"}, "Rotate &Tool"));
    ASSERT_EQ(HandleToolGetKind(), kHandleToolRotate);
    // The bottom-right handle goes 30 degrees clockwise round the middle.
    const double cx = (hole.left + hole.right) / 2.0, cy = (hole.top + hole.bottom) / 2.0;
    const double start = std::atan2(hole.bottom - cy, hole.right - cx);
    const double radius = std::hypot(hole.right - cx, hole.bottom - cy);
    const double turn = 30 * M_PI / 180;
    const auto along = [&](double part) {
        const QPoint w = window(cx + radius * std::cos(start + turn * part), cy + radius * std::sin(start + turn * part));
        return Point16{static_cast<std::int16_t>(w.x()), static_cast<std::int16_t>(w.y())};
    };
    const Hwnd h = ViewOf(doc)->hwnd();
    Mouse(h, MsgKind::LButtonDown, along(0), MK_LBUTTON);
    for (int i = 1; i <= 6; ++i)
        Mouse(h, MsgKind::MouseMove, along(i / 6.0), MK_LBUTTON);
    Mouse(h, MsgKind::LButtonUp, along(1), 0);
    Pump();
    ASSERT_TRUE(ImageHasFloating(image)) << "the piece is up";

    ASSERT_TRUE(Pick({"&Edit"}, "Select &None"));
    const std::string saved = files.path() + "/turned.tif";
    scripted_save_dialog::DialogScript script;
    script.path = saved;
    script.code = kFormatTiff;
    {
        scripted_save_dialog::ScriptScope scope(script);
        EXPECT_TRUE(dialog_probe::RunAnswering("TIFF Options - turned.tif",
                                               [](PDialog* d) { dialog_probe::Click(d, IDOK); },
                                               [&] { ASSERT_TRUE(app_->router().Dispatch(ID_FILE_SAVE_AS)); }));
    }
    Pump();
    ASSERT_EQ(script.runs, 1);
    const std::string ppm = files.path() + "/turned.ppm";
    ASSERT_EQ(std::system(("convert-im6.q16 '" + saved + "[0]' -depth 8 PPM:'" + ppm + "'").c_str()), 0);
    const Pnm back = ReadPnm(ppm);
    ASSERT_EQ(back.w, kPhotoW);
    ASSERT_EQ(back.h, kPhotoH);

    // Where a pixel would come from when it lies on the turned piece; the
    // piece's edge may blend a few pixels (and the drag's angle round to a
    // tenth of a degree), so its rectangle is taken 3 pixels larger.
    const double c = std::cos(turn), s = std::sin(turn);
    int outside = 0, changedOutside = 0, changedOnPiece = 0;
    for (int y = 0; y < kPhotoH; ++y)
        for (int x = 0; x < kPhotoW; ++x) {
            const Rgb8 was = PatternPixel(x, y);
            const std::uint8_t* got = &back.data[(std::size_t(y) * kPhotoW + x) * 3];
            const bool same = got[0] == was.r && got[1] == was.g && got[2] == was.b;
            if (x >= hole.left && x < hole.right && y >= hole.top && y < hole.bottom)
                continue;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double sx = cx + c * dx + s * dy, sy = cy - s * dx + c * dy;
            if (sx >= hole.left - 3 && sx < hole.right + 3 && sy >= hole.top - 3 && sy < hole.bottom + 3) {
                changedOnPiece += !same;
                continue;
            }
            ++outside;
            changedOutside += !same;
        }
    EXPECT_GT(outside, kPhotoW * kPhotoH / 2);
    EXPECT_GT(changedOnPiece, 20000) << "the turned piece is not in the file";
    EXPECT_EQ(changedOutside, 0) << "pixels outside the piece and its hole changed";
}

}  // namespace
}  // namespace image_view_program

}  // namespace resize_rotate_tool_test
