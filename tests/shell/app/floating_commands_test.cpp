// What the commands do while a piece floats over the picture (a selection
// flipped, a pasted piece moved away): every item of the Edit, Image and
// Effects menus, the saves, the print and the clipboard, each in a table row
// that says what it acts on (the piece itself, or the picture as the window
// shows it) and checks what it did, then that one Undo gives back exactly
// the picture and the piece as they were, on the screen too. A second table
// holds the palette's tools used while a piece floats. The crops and the
// saves of the selection after a flip, a turn, a drag or a paste are
// compared with what ImageMagick makes of the same picture.
// The suites' names begin with "Desktop": they pass offscreen and under a
// window manager (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QFileDialog>
#include <QPointer>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "devices/print_job.h"
#include "dialogs/dialog.h"
#include "document/undo_chain.h"
#include "operations/ui/size_dialogs.h"
#include "platform/printers.h"
#include "platform/profile.h"
#include "shell/print_dialog.h"
#include "store/dither.h"
#include "store/noise_table.h"
#include "core/option_record.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/oracle.h"
#include "view/full_screen.h"

namespace floating_commands_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr int kW = 40, kH = 30;
// The selection every case starts from, both corners included: 12 x 9 pixels.
constexpr QPoint kFrom(4, 3), kTo(15, 11);
// Where a dragged piece goes, from where it was.
constexpr QPoint kMoveBy(14, 9);

constexpr std::uint32_t kCmdRectangleTool = 32999;
constexpr std::uint32_t kCmdEllipseTool = 33003;
constexpr std::uint32_t kCmdFreehandTool = 33001;
constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdCut = 57635;
constexpr std::uint32_t kCmdCopy = 57634;
constexpr std::uint32_t kCmdPaste = 57637;
constexpr std::uint32_t kCmdSelectAll = 32788;
constexpr std::uint32_t kCmdFlipHorizontally = 32837;
constexpr std::uint32_t kCmdFlipVertically = 32838;
constexpr std::uint32_t kCmdRotate180 = 32888;
constexpr std::uint32_t kCmdCrop = 32786;
constexpr std::uint32_t kCmdSaveSelectionAs = 33121;
constexpr std::uint32_t kCmdUnitsPixels = 33245;
constexpr std::uint32_t kCmdFullScreenImage = 33103;

// ---- what the window shows -----------------------------------------------------------

// One document as the user meets it: the picture the window shows (the
// piece put down on a copy), the piece, the picture under it, the undo chain.
struct Snapshot {
    int width = 0, height = 0, type = 0, bits = 0;
    bool floating = false;
    Rect16 piece{};                                 // on the picture
    std::map<int, std::vector<std::uint8_t>> shown;  // the composite's planes, by slot
    std::map<int, std::vector<std::uint8_t>> under;  // the base's planes, by slot
    std::map<int, std::vector<std::uint8_t>> pieceOwn;  // the piece's own planes
    std::vector<Pixel> rgb;  // the composite as colours (24-bit pictures)
    std::vector<std::uint8_t> palette;
    TmmHandle version = 0;
    bool canRedo = false;
};

std::map<int, std::vector<std::uint8_t>> Planes(const ImageBuffer& b)
{
    std::map<int, std::vector<std::uint8_t>> out;
    if (b.storeHandle <= 0)
        return out;
    for (int slot = 0; slot < 8; ++slot) {
        if (!(b.modeCode & (1 << slot)) || (slot > 0 && slot < 4))
            continue;
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * 4);
        const TmmHandle plane = static_cast<TmmHandle>(b.storeHandle + slot);
        if (TmmSelectPlane(plane) < 0)
            continue;
        // The colour plane holds every channel of a pixel together.
        const int bytes = slot == 0 ? std::max(1, b.depth / 8) : 1;
        const int columns = b.depth == 1 && slot == 0 ? (b.width + 7) / 8 : b.width * bytes;
        data.resize(static_cast<std::size_t>(columns) * b.height);
        if (slot == 0 && bytes > 1) {
            if (TmmReadMasked(data.data(), 0, 0, b.height, b.width, static_cast<std::uint8_t>(b.modeCode & 0x0F)) < 0)
                continue;
        } else if (TmmReadRect(data.data(), 0, 0, b.height, static_cast<std::uint16_t>(columns)) < 0) {
            continue;
        }
        out[slot] = std::move(data);
    }
    return out;
}

Rect16 PieceRect(const ImageRecord* image)
{
    if (!ImageHasFloating(image))
        return {};
    const ImageBuffer& p = image->buffers[1];
    Rect16 r = p.bounds;
    r.Offset(p.x, p.y);
    return r;
}

Snapshot Snap(const ImageRecord* image)
{
    Snapshot s;
    s.width = image->width;
    s.height = image->height;
    s.type = image->imageType;
    s.bits = image->bitsPerPixel;
    s.floating = ImageHasFloating(image);
    s.piece = PieceRect(image);
    s.version = image->buffers[0].storeHandle;
    s.canRedo = UndoCanRedo(image) != 0;
    s.under = Planes(image->buffers[0]);
    if (s.floating)
        s.pieceOwn = Planes(image->buffers[1]);
    if (ImageRecord* copy = CloneImageRecord(image)) {
        s.shown = Planes(copy->buffers[0]);
        if (copy->bitsPerPixel == 24) {
            const std::vector<std::uint8_t>& colours = s.shown[0];
            for (std::size_t i = 0; i + 2 < colours.size(); i += 3)
                s.rgb.push_back({colours[i], colours[i + 1], colours[i + 2]});
        }
        FreeImage(copy);
    }
    if (image->imageType == kImageTypeIndexed)
        s.palette.assign(&image->palette[0][0], &image->palette[0][0] + sizeof image->palette);
    return s;
}

bool Inside(const Rect16& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The composites' colours differ outside the rectangles (reported once) or
// not at all inside them.
int ChangedOutside(const Snapshot& a, const Snapshot& b, const Rect16& r1, const Rect16& r2, const std::string& what)
{
    if (a.rgb.size() != b.rgb.size() || a.width != b.width) {
        ADD_FAILURE() << what << ": the picture changed size";
        return 1;
    }
    int bad = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (Inside(r1, x, y) || Inside(r2, x, y))
                continue;
            const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
            if (a.rgb[i] != b.rgb[i] && bad++ == 0)
                ADD_FAILURE() << what << ": the picture changed at " << x << "," << y << ", outside the piece";
        }
    return bad;
}

int ChangedInside(const Snapshot& a, const Snapshot& b, const Rect16& r)
{
    int changed = 0;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, a.height); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, a.width); ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * a.width + x;
            changed += a.rgb[i] != b.rgb[i];
        }
    return changed;
}

std::string RectText(const Rect16& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The colours ImageMagick decodes from the first picture of a file.
std::vector<std::uint8_t> Decoded(const std::string& path, const std::string& operations = {})
{
    std::string bytes;
    const std::string command =
        "convert-im6.q16 '" + path + "[0]' " + operations + " -depth 8 rgb:- 2>/dev/null";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            bytes.append(buffer, n);
        pclose(pipe);
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> Bytes(const std::vector<Pixel>& pixels)
{
    std::vector<std::uint8_t> out;
    for (const Pixel& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<Pixel> Cropped(const Snapshot& s, const Rect16& r)
{
    std::vector<Pixel> out;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, s.height); ++y)
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, s.width); ++x)
            out.push_back(s.rgb[static_cast<std::size_t>(y) * s.width + x]);
    return out;
}

// ---- the commands ------------------------------------------------------------------

// What a command does while a piece floats.
enum class Acts {
    kOnPiece,          // the piece changes at once, nothing outside it; it floats on
    kOnPieceAsked,     // the same after its dialog, whose values as shown may leave the piece as it was
    kOnPicture,        // what it does to the picture shown with the piece's outline selected, and no more
    kReadsOutline,     // the same, and the piece floats on (the selection is stored into a channel)
    kNothing,          // nothing the user sees changes (a setting, a dialog that only shows)
    kStartsTool,       // a tool starts and waits for its drag, showing its handles: nothing else changes
    kEndsPiece,        // the piece goes (Cut, Delete): the picture under it shows
    kHolds,            // Copy: the piece is held, and floats on
    kWritesShown,      // Save, Save As: the file holds the picture as the window shows it
    kWritesSelection,  // Save Selection As: the file holds the selection as the window shows it
    kPrints,           // the page goes to the PDF file printer; the piece floats on
    kNotOffered,       // greyed while a piece floats in this state
    kUndoesSource,     // Undo: the flip or the paste is taken back
};

// How its dialog, when it shows one, is answered.
enum class Answer {
    kOk,        // OK with the values as shown (none shown: the command runs at once)
    kCancel,    // Cancel
    kPickFile,  // a file dialog picks the small picture
};

using Script = void (*)(PDialog*);

struct Row {
    std::uint32_t id;
    const char* item;
    Acts acts;
    Answer answer = Answer::kOk;
    Script script = nullptr;  // fills the dialog before OK
    bool needsHeld = false;   // a picture is held first, to paste
};

void CanvasLarger(PDialog* d)
{
    dialog_probe::Type(d, kCanvasWidth, "48");
    dialog_probe::Type(d, kCanvasHeight, "36");
    dialog_probe::Click(d, IDOK);
}

// Every command of the menus named, with the item's path.
const Row kCommandsWhileFloating[] = {
    // Edit
    {kCmdUndo, "Edit > Undo", Acts::kUndoesSource},
    {kCmdRedo, "Edit > Redo", Acts::kNotOffered},
    {kCmdCut, "Edit > Cut", Acts::kEndsPiece},
    {kCmdCopy, "Edit > Copy", Acts::kHolds},
    {kCmdPaste, "Edit > Paste", Acts::kOnPicture, Answer::kOk, nullptr, true},
    {32907, "Edit > Paste Into Selection", Acts::kOnPicture, Answer::kOk, nullptr, true},
    {32906, "Edit > Paste Within Selection", Acts::kOnPicture, Answer::kOk, nullptr, true},
    {32903, "Edit > Paste from File...", Acts::kOnPicture, Answer::kPickFile},
    {57632, "Edit > Delete", Acts::kEndsPiece},
    {kCmdSelectAll, "Edit > Select All", Acts::kOnPicture},
    {32789, "Edit > Select None", Acts::kOnPicture},
    {32790, "Edit > Invert Selection", Acts::kOnPicture},
    {32915, "Edit > Grow Selection", Acts::kOnPicture},
    {32916, "Edit > Trim Selection", Acts::kOnPicture},
    {32917, "Edit > Select Similar", Acts::kOnPicture},
    {33330, "Edit > Float Whole Image", Acts::kNotOffered},
    {32791, "Edit > Feather...", Acts::kOnPicture},
    {32792, "Edit > Border...", Acts::kOnPicture},
    {32926, "Edit > Selection Channels > Load from Channel 5", Acts::kOnPicture},
    {32927, "Edit > Selection Channels > Load from Channel 6", Acts::kOnPicture},
    {32928, "Edit > Selection Channels > Load from Channel 7", Acts::kOnPicture},
    {32929, "Edit > Selection Channels > Save to Channel 5", Acts::kReadsOutline},
    {32930, "Edit > Selection Channels > Save to Channel 6", Acts::kReadsOutline},
    {32931, "Edit > Selection Channels > Save to Channel 7", Acts::kReadsOutline},
    {32787, "Edit > Paste Controls...", Acts::kOnPieceAsked},
    // Image
    {kCmdCrop, "Image > Crop to Selection", Acts::kOnPicture},
    {33208, "Image > Crop Tool", Acts::kStartsTool},
    {1127, "Image > Resize Tool", Acts::kStartsTool},
    {kCmdFlipHorizontally, "Image > Flip Horizontally", Acts::kOnPiece},
    {kCmdFlipVertically, "Image > Flip Vertically", Acts::kOnPiece},
    {32890, "Image > Rotate > 90 Degrees Clockwise", Acts::kOnPiece},
    {32889, "Image > Rotate > 90 Degrees Counter-clockwise", Acts::kOnPiece},
    {kCmdRotate180, "Image > Rotate > 180 Degrees", Acts::kOnPiece},
    {32839, "Image > Rotate > By Angle...", Acts::kOnPieceAsked},
    {33161, "Image > Rotate > Straighten", Acts::kStartsTool},
    {33162, "Image > Rotate > Rotate Tool", Acts::kStartsTool},
    {32887, "Image > Resample...", Acts::kOnPieceAsked},
    {32959, "Image > Canvas Size...", Acts::kOnPicture, Answer::kOk, &CanvasLarger},
    {32960, "Image > Resolution...", Acts::kNothing},
    {33163, "Image > Print Size...", Acts::kNothing},
    {33127, "Image > Mode > Black and White > Threshold", Acts::kOnPicture},
    {33128, "Image > Mode > Black and White > Pattern Dither", Acts::kOnPicture},
    {33151, "Image > Mode > Black and White > Diffusion Dither", Acts::kOnPicture},
    {32895, "Image > Mode > Grey", Acts::kOnPicture},
    {32910, "Image > Mode > Indexed Colour...", Acts::kOnPicture},
    {32893, "Image > Mode > 256 Colours, Optimised Palette", Acts::kOnPicture},
    {32894, "Image > Mode > 256 Colours, Uniform Palette", Acts::kOnPicture},
    {32891, "Image > Mode > RGB Colour", Acts::kNotOffered},
    {32912, "Image > Mode > CMYK Colour", Acts::kOnPicture},
    {32896, "Image > Mode > Grey, 16 Levels", Acts::kOnPicture},
    {32892, "Image > Mode > RGB, 32 Levels", Acts::kOnPicture},
    {32843, "Image > Adjust > Brightness and Contrast...", Acts::kOnPieceAsked},
    {32979, "Image > Adjust > Gamma...", Acts::kOnPieceAsked},
    {32845, "Image > Adjust > Posterize...", Acts::kOnPieceAsked},
    {32854, "Image > Adjust > Threshold...", Acts::kOnPieceAsked},
    {32853, "Image > Adjust > Colour Adjust...", Acts::kOnPieceAsked},
    {32852, "Image > Adjust > Colour Balance...", Acts::kOnPieceAsked},
    {32846, "Image > Adjust > Colourize...", Acts::kOnPieceAsked},
    {32851, "Image > Adjust > Curves...", Acts::kOnPieceAsked},
    {32964, "Image > Adjust > Curve Points...", Acts::kOnPieceAsked},
    {32952, "Image > Adjust > Levels...", Acts::kOnPieceAsked},
    {32902, "Image > Adjust > Histogram...", Acts::kNothing},
    {32849, "Image > Adjust > Negative", Acts::kOnPiece},
    {32949, "Image > Adjust > Lighten", Acts::kOnPiece},
    {32950, "Image > Adjust > Darken", Acts::kOnPiece},
    {32951, "Image > Adjust > Triangle Map", Acts::kOnPiece},
    {32850, "Image > Adjust > Automatic Levels", Acts::kOnPiece},
    {33111, "Image > Palette > Adjust...", Acts::kNothing},
    {33112, "Image > Palette > Edit...", Acts::kNothing},
    {33113, "Image > Palette > Blend...", Acts::kNothing},
    {33114, "Image > Palette > Edit Colours...", Acts::kNothing},
    {33115, "Image > Palette > Load Palette...", Acts::kNothing, Answer::kCancel},
    {33116, "Image > Palette > Save Palette...", Acts::kNothing, Answer::kCancel},
    {32905, "Image > Effect Gallery...", Acts::kOnPicture},
    {32777, "Image > Variations...", Acts::kOnPicture},
    // The automatic fixes are for a picture with nothing selected; a piece's
    // outline is a selection.
    {33037, "Image > Automatic Fixes...", Acts::kNotOffered},
    {33070, "Image > Automatic Fix > Straighten", Acts::kNotOffered},
    {33066, "Image > Automatic Fix > Crop to the Picture", Acts::kNotOffered},
    {33065, "Image > Automatic Fix > Levels", Acts::kNotOffered},
    {33068, "Image > Automatic Fix > Colours", Acts::kNotOffered},
    {33067, "Image > Automatic Fix > Sharpen", Acts::kNotOffered},
    {33069, "Image > Automatic Fix > Unsharp Mask", Acts::kNotOffered},
    {1144, "Image > Flatten Selected Text Object", Acts::kNotOffered},
    {1143, "Image > Flatten All Text Objects", Acts::kNotOffered},
    // Effects
    {32807, "Effects > Soften", Acts::kOnPiece},
    {32808, "Effects > Average", Acts::kOnPiece},
    {32809, "Effects > Sharpen More", Acts::kOnPiece},
    {32810, "Effects > Sharpen Edges", Acts::kOnPiece},
    {32817, "Effects > Gaussian Blur...", Acts::kOnPieceAsked},
    {32818, "Effects > Unsharp Mask...", Acts::kOnPieceAsked},
    {32815, "Effects > Find Edges Lightly", Acts::kOnPiece},
    {32816, "Effects > Find Edges Strongly", Acts::kOnPiece},
    {32811, "Effects > Emboss...", Acts::kOnPieceAsked},
    {32956, "Effects > Matrix 5 x 5...", Acts::kOnPieceAsked},
    {32844, "Effects > Antique", Acts::kOnPiece},
    {32812, "Effects > Mosaic...", Acts::kOnPieceAsked},
    {32955, "Effects > Add Noise...", Acts::kOnPieceAsked},
    {32813, "Effects > Quake...", Acts::kOnPieceAsked},
    {32814, "Effects > ZigZag...", Acts::kOnPieceAsked},
    {32835, "Effects > Remove Moire", Acts::kOnPicture},
    // File and View
    {ID_FILE_SAVE, "File > Save", Acts::kWritesShown},
    {ID_FILE_SAVE_AS, "File > Save As...", Acts::kWritesShown},
    {kCmdSaveSelectionAs, "File > Save Selection As...", Acts::kWritesSelection},
    {ID_FILE_PRINT, "File > Print...", Acts::kPrints},
    {kCmdFullScreenImage, "View > Show Image Full Screen", Acts::kNothing},
};

// What the picture the window shows is given before the same drag, to
// compare with: the piece's outline selected (as Place and Select leaves
// it), or nothing selected (as a piece merged and dropped leaves it).
enum class TwinSelection { kOutline, kNothing };

// The palette's tools used while a piece floats: the tool's button, a drag
// in picture pixels at 1:1 (a click is a drag of one point), and what it
// acts on, checked as the commands are. Tools that draw (shapes, text,
// brushes, the clone) go here too: add a row with the tool's button, the
// drag that uses it (starting outside both pieces, the flipped one at
// (4, 3)-(16, 12) and the moved paste at (18, 12)-(30, 21), or it moves
// the piece), and Acts::kOnPicture when it lands on the picture as the
// window shows it (the row then compares with the same drag on that
// picture, with the selection the last field names), kOnPiece or
// kOnPieceAsked when it changes only the piece, kNothing when the picture
// stays as shown. Every row also checks that one Undo gives back the piece
// floating over the picture as before, on the screen too.
struct ToolRow {
    std::uint32_t tool;
    const char* name;
    std::vector<QPoint> drag;
    Acts acts;
    TwinSelection twin = TwinSelection::kOutline;
};

const ToolRow kToolsWhileFloating[] = {
    // A new selection drawn away from the piece (of either source: the drags
// start outside it, or they would move it) puts the piece down first.
    {kCmdRectangleTool, "rectangle selection", {QPoint(31, 2), QPoint(34, 6), QPoint(38, 10)}, Acts::kOnPicture},
    {kCmdEllipseTool, "ellipse selection", {QPoint(31, 2), QPoint(34, 6), QPoint(38, 10)}, Acts::kOnPicture},
    {kCmdFreehandTool,
     "freehand selection",
     {QPoint(31, 2), QPoint(38, 3), QPoint(38, 10), QPoint(32, 11), QPoint(31, 2)},
     Acts::kOnPicture},
};

// ---- the fixture ---------------------------------------------------------------------

// How the piece came to float.
enum class Source { kFlip, kPasteMoved };

class DesktopFloatingCommandsTest : public DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        if (!HaveImageMagick())
            VISTRL_ORACLE_MISSING("ImageMagick");
        picture_ = files.path() + "/picture.tif";
        small_ = files.path() + "/small.bmp";
        ASSERT_TRUE(WritePicture(picture_, "TIFF", kW, kH));
        // A picture of its own colours, to paste.
        ASSERT_TRUE(WriteBmp(small_, 10, 7, [](int x, int y) {
            return Rgb8{static_cast<std::uint8_t>(200 - x * 9), static_cast<std::uint8_t>(40 + y * 20), 33};
        }));
        PrintDialogReset();
        PrintJobReset();
        noise_ = NoiseIndex();
        parity_ = DitherSerpentineParity();
        units_ = OptionsGet()->interfaceFlags;
        CVstlApp& app = Start({});
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(WaitSettled());
        // The printer is the one that writes a PDF file.
        (void)ProfileCurrent().writeString(kProfilePrintSetup, kProfilePrinter, std::string(kPdfPrinterName));
        // Sizes are typed in pixels.
        ASSERT_TRUE(App()->router().Dispatch(kCmdUnitsPixels));
    }
    void TearDown() override
    {
        answering_.stop();
        LeaveNothingBehind(App());
        DesktopFixture::TearDown();
        PrintDialogReset();
        PrintJobReset();
        NoiseSetIndex(noise_);
        DitherSetSerpentineParity(parity_);
        OptionsGet()->interfaceFlags = units_;
    }

    bool Dispatch(std::uint32_t id)
    {
        const bool done = App()->router().Dispatch(id);
        EXPECT_TRUE(WaitSettled());
        return done;
    }

    bool Enabled(std::uint32_t id)
    {
        CmdUI ui(id);
        App()->router().DoUpdate(ui, true);
        return ui.enabled();
    }

    void CloseAll()
    {
        for (Document* d : Documents())
            if (auto* image = dynamic_cast<HVImageMFCDoc*>(d); image && image->Image())
                image->Image()->modified = 0;
        for (Document* d : Documents())
            d->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClipReleaseHeld();
        HandleToolsResetForTests();
        EXPECT_TRUE(WaitSettled());
    }

    VistrlImageMFCView* Open(const std::string& path)
    {
        const std::vector<Document*> before = Documents();
        EXPECT_TRUE(App()->OpenDocumentFile(path));
        EXPECT_TRUE(WaitUntil([&] { return Documents().size() == before.size() + 1; }));
        EXPECT_TRUE(WaitSettled());
        for (Document* d : Documents())
            if (std::find(before.begin(), before.end(), d) == before.end())
                return ViewOf(d);
        return nullptr;
    }

    static ImageRecord* ImageOf(const VistrlImageMFCView* view) { return view ? view->GetContext()->image : nullptr; }

    void Close(VistrlImageMFCView* view)
    {
        Document* d = view ? view->document() : nullptr;
        if (auto* image = dynamic_cast<HVImageMFCDoc*>(d); image && image->Image())
            image->Image()->modified = 0;
        if (d)
            d->OnCloseDocument();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(WaitSettled());
    }

    // The rectangle from one pixel to another, both included, selected with
    // the rectangle selection tool as the user drags it.
    void SelectWithTool(const VistrlImageMFCView* view, QPoint from, QPoint to)
    {
        Choose(kCmdRectangleTool);
        Drag(view, {from, (from + to) / 2, to});
        EXPECT_TRUE(WaitSettled());
    }

    // A picture held, as a copy of all of another one is.
    void HoldSmallPicture()
    {
        VistrlImageMFCView* view = Open(small_);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(Dispatch(kCmdSelectAll));
        ASSERT_TRUE(Dispatch(kCmdCopy));
        Close(view);
        ASSERT_TRUE(ClipHeldExists());
    }

    // The picture (a copy of it at path) opened, the rectangle selected and made to float.
    VistrlImageMFCView* Floating(Source source, const std::string& path)
    {
        std::error_code error;
        std::filesystem::remove(path, error);
        if (!std::filesystem::copy_file(picture_, path, error))
            return nullptr;
        VistrlImageMFCView* view = Open(path);
        if (!view)
            return nullptr;
        SelectWithTool(view, kFrom, kTo);
        ImageRecord* image = ImageOf(view);
        if (source == Source::kFlip) {
            EXPECT_TRUE(Dispatch(kCmdFlipHorizontally));
        } else {
            EXPECT_TRUE(Dispatch(kCmdCopy));
            EXPECT_TRUE(Dispatch(kCmdPaste));
            const Rect16 r = PieceRect(image);
            const QPoint grip((r.left + r.right) / 2, (r.top + r.bottom) / 2);
            Drag(view, {grip, grip + kMoveBy / 2, grip + kMoveBy});
            EXPECT_TRUE(WaitSettled());
        }
        EXPECT_TRUE(ImageHasFloating(image));
        return view;
    }

    // Runs the command as its menu item does, its dialogs answered as the
    // row says; the number of dialogs that showed.
    int Run(std::uint32_t id, Answer answer, Script script)
    {
        struct State {
            int dialogs = 0;
            int turns = 0;
            bool scripted = false;
            QPointer<QWidget> last;
        };
        auto state = std::make_shared<State>();
        const std::string small = small_;
        answering_.disconnect();
        answering_.setInterval(10);
        QObject::connect(&answering_, &QTimer::timeout, [state, answer, script, small] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // A dialog still up after its answer is closed, so that nothing hangs.
            if (modal == state->last) {
                if (++state->turns > 200)
                    modal->close();
                return;
            }
            state->last = modal;
            state->turns = 0;
            ++state->dialogs;
            if (auto* files = qobject_cast<QFileDialog*>(modal)) {
                if (answer == Answer::kPickFile) {
                    files->selectFile(QString::fromStdString(small));
                    static_cast<QDialog*>(files)->accept();
                } else {
                    files->reject();
                }
                return;
            }
            auto* dialog = qobject_cast<PDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            if (script && !state->scripted) {
                state->scripted = true;
                script(dialog);
                return;
            }
            const int button = answer == Answer::kCancel ? IDCANCEL : IDOK;
            if (auto* b = dialog_probe::Control<QAbstractButton>(dialog, button); b && b->isVisible())
                dialog_probe::Click(dialog, button);
            else
                QTest::keyClick(dialog, answer == Answer::kCancel ? Qt::Key_Escape : Qt::Key_Return);
        });
        answering_.start();
        // The error diffusion's noise goes on from one run to the next: every
        // run here starts it alike, so that the same picture dithers alike.
        NoiseSetIndex(0);
        DitherSetSerpentineParity(0);
        EXPECT_TRUE(App()->router().Dispatch(id)) << id;
        EXPECT_TRUE(WaitSettled());
        answering_.stop();
        return state->dialogs;
    }

    // Where a marquee may run: the pixels next to an edge of the selection's
    // mask or of the piece's own (the image's border counts as an edge).
    static std::vector<bool> MarqueeBand(const Snapshot& s)
    {
        std::vector<bool> band(std::size_t{static_cast<std::size_t>(s.width)} * s.height, false);
        const auto mark = [&](const std::vector<std::uint8_t>& mask, int w, int h, int dx, int dy) {
            const auto at = [&](int x, int y) {
                return x >= 0 && y >= 0 && x < w && y < h && mask[static_cast<std::size_t>(y) * w + x] != 0;
            };
            for (int y = -1; y <= h; ++y)
                for (int x = -1; x <= w; ++x) {
                    if (at(x, y) == at(x + 1, y) && at(x, y) == at(x, y + 1))
                        continue;
                    // Both sides of the edge, a pixel either way.
                    for (int ny = y - 1; ny <= y + 2; ++ny)
                        for (int nx = x - 1; nx <= x + 2; ++nx) {
                            const int ix = nx + dx, iy = ny + dy;
                            if (ix >= 0 && iy >= 0 && ix < s.width && iy < s.height)
                                band[static_cast<std::size_t>(iy) * s.width + ix] = true;
                        }
                }
        };
        if (const auto m = s.under.find(7); m != s.under.end())
            mark(m->second, s.width, s.height, 0, 0);
        if (const auto m = s.pieceOwn.find(7); s.floating && m != s.pieceOwn.end())
            mark(m->second, s.piece.right - s.piece.left, s.piece.bottom - s.piece.top, s.piece.left, s.piece.top);
        return band;
    }

    // The window shows the picture as the snapshot holds it, apart from
    // where the marquee runs.
    static int ShownOtherwise(const VistrlImageMFCView* view, const Snapshot& s, const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        if (c->zoomNumerator != c->zoomDenominator || s.rgb.empty())
            return 0;
        const std::vector<bool> band = MarqueeBand(s);
        int bad = 0;
        const Rect16 client = GetClientRect(view->hwnd());
        for (int y = 0; y < std::min<int>(client.bottom, s.height); ++y)
            for (int x = 0; x < std::min<int>(client.right, s.width); ++x) {
                const int ix = x + c->visible.left, iy = y + c->visible.top;
                if (ix >= s.width || iy >= s.height || band[static_cast<std::size_t>(iy) * s.width + ix])
                    continue;
                const Rgb8 want = Displayed(s.rgb[static_cast<std::size_t>(iy) * s.width + ix]);
                const Rgb8 got = Shown(view->hwnd(), x, y);
                if (!(want == got) && bad++ == 0)
                    ADD_FAILURE() << what << ": the window shows " << int(got.r) << "," << int(got.g) << ","
                                  << int(got.b) << " at " << ix << "," << iy << " for " << int(want.r) << ","
                                  << int(want.g) << "," << int(want.b);
            }
        return bad;
    }

    // The same as the floating state's picture: size, type, every plane of
    // what the window shows, the palette.
    static void ExpectSamePicture(const Snapshot& a, const Snapshot& b, const std::string& what)
    {
        EXPECT_EQ(a.width, b.width) << what;
        EXPECT_EQ(a.height, b.height) << what;
        EXPECT_EQ(a.type, b.type) << what;
        EXPECT_EQ(a.bits, b.bits) << what;
        EXPECT_EQ(a.palette, b.palette) << what;
        EXPECT_TRUE(a.shown.count(0)) << what << ": the picture's colours could not be read";
        EXPECT_EQ(a.shown.size(), b.shown.size()) << what;
        for (const auto& [slot, plane] : a.shown) {
            // A floating piece's outline is not in the mask under it.
            if (slot == 7 && (a.floating || b.floating))
                continue;
            const auto other = b.shown.find(slot);
            const bool same = other != b.shown.end() && other->second == plane;
            EXPECT_TRUE(same) << what << ": plane " << slot;
            if (!same && other != b.shown.end() && other->second.size() == plane.size())
                for (std::size_t i = 0; i < plane.size(); ++i)
                    if (plane[i] != other->second[i]) {
                        ADD_FAILURE() << what << ": plane " << slot << " first differs at byte " << i << ": "
                                      << int(plane[i]) << " against " << int(other->second[i]);
                        break;
                    }
        }
    }

    // One Undo gives back the floating state as it was, and the window shows it.
    void ExpectUndoneTo(const VistrlImageMFCView* view, const Snapshot& before, const std::string& what)
    {
        ASSERT_TRUE(Enabled(kCmdUndo)) << what;
        ASSERT_TRUE(Dispatch(kCmdUndo));
        const Snapshot undone = Snap(ImageOf(view));
        EXPECT_TRUE(undone.floating) << what << ": the piece floats again";
        EXPECT_EQ(RectText(undone.piece), RectText(before.piece)) << what;
        ExpectSamePicture(undone, before, what + ", undone");
        EXPECT_TRUE(undone.under == before.under) << what << ": the picture under the piece is back";
        EXPECT_TRUE(undone.pieceOwn == before.pieceOwn) << what << ": the piece's own pixels are back";
        EXPECT_EQ(ShownOtherwise(view, undone, what + ", undone"), 0);
    }

    // The same command run on the picture as the window showed it, with the
    // piece's outline selected and no piece floating: a twin document.
    Snapshot Twin(const Snapshot& before, std::uint32_t id, Answer answer, Script script, bool* changed,
                  const std::vector<QPoint>* toolDrag = nullptr, std::uint32_t tool = 0,
                  TwinSelection selection = TwinSelection::kOutline)
    {
        static int count = 0;
        const std::string path = files.path() + "/twin-" + std::to_string(++count) + ".bmp";
        EXPECT_TRUE(WriteBmp(path, before.width, before.height, [&](int x, int y) {
            const Pixel& p = before.rgb[static_cast<std::size_t>(y) * before.width + x];
            return Rgb8{p[0], p[1], p[2]};
        }));
        VistrlImageMFCView* view = Open(path);
        EXPECT_NE(view, nullptr);
        if (!view)
            return {};
        if (selection == TwinSelection::kOutline)
            SelectWithTool(view, QPoint(before.piece.left, before.piece.top),
                           QPoint(before.piece.right - 1, before.piece.bottom - 1));
        const Snapshot start = Snap(ImageOf(view));
        if (toolDrag) {
            Choose(tool);
            Drag(view, *toolDrag);
            EXPECT_TRUE(WaitSettled());
        } else {
            (void)Run(id, answer, script);
        }
        const Snapshot after = Snap(ImageOf(view));
        *changed = after.version != start.version;
        Close(view);
        return after;
    }

    // The checks of one command, or of one tool's drag, in the state made from the source.
    void Check(Source source, const Row& row, const std::vector<QPoint>* toolDrag = nullptr, std::uint32_t tool = 0,
               TwinSelection selection = TwinSelection::kOutline);

    void Census(Source source)
    {
        for (const Row& row : kCommandsWhileFloating)
            Check(source, row);
    }

    std::string picture_, small_;
    QTimer answering_;
    int noise_ = 0;
    std::uint16_t parity_ = 0;
    std::uint32_t units_ = 0;
};

void DesktopFloatingCommandsTest::Check(Source source, const Row& row, const std::vector<QPoint>* toolDrag,
                                        std::uint32_t tool, TwinSelection selection)
{
    const std::string what = std::string(row.item) + (source == Source::kFlip ? " (flipped)" : " (pasted, moved)");
    SCOPED_TRACE(what);
    CloseAll();
    if (row.needsHeld && source == Source::kFlip)
        HoldSmallPicture();
    // Each case opens a copy of the picture, which a Save may write.
    const std::string opened = files.path() + "/row-" + std::to_string(row.id) + ".tif";
    VistrlImageMFCView* view = Floating(source, opened);
    ASSERT_NE(view, nullptr);
    ImageRecord* image = ImageOf(view);
    const Snapshot before = Snap(image);
    ASSERT_TRUE(before.floating);
    ASSERT_EQ(before.rgb.size(), std::size_t{kW} * kH);
    EXPECT_EQ(ShownOtherwise(view, before, what + ", before"), 0);

    if (!toolDrag && !Enabled(row.id)) {
        EXPECT_EQ(row.acts, Acts::kNotOffered) << what << " is greyed";
        return;
    }
    ASSERT_NE(row.acts, Acts::kNotOffered) << what << " is offered";

    scripted_save_dialog::DialogScript save;
    const std::string ext = row.acts == Acts::kPrints ? ".pdf" : ".tif";
    save.path = files.path() + "/written-" + std::to_string(row.id) + ext;
    std::filesystem::remove(save.path);
    scripted_save_dialog::ScriptScope scope(save);
    // Save writes the picture's own file.
    const std::string written = row.id == ID_FILE_SAVE ? opened : save.path;
    const Snapshot start = Snap(image);
    const std::vector<Pixel> original = [&] {
        std::vector<Pixel> p;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgb8 c = PatternPixel(x, y);
                p.push_back({c.r, c.g, c.b});
            }
        return p;
    }();

    if (toolDrag) {
        Choose(tool);
        Drag(view, *toolDrag);
        EXPECT_TRUE(WaitSettled());
    } else {
        (void)Run(row.id, row.answer, row.script);
    }
    ASSERT_FALSE(Documents().empty());
    image = ImageOf(view);
    const Snapshot after = Snap(image);
    const bool changed = after.version != start.version;

    switch (row.acts) {
    case Acts::kOnPiece:
    case Acts::kOnPieceAsked:
        EXPECT_TRUE(after.floating) << what << ": the piece floats on";
        EXPECT_EQ(ChangedOutside(after, start, start.piece, after.piece, what), 0);
        if (row.acts == Acts::kOnPiece) {
            EXPECT_GT(ChangedInside(after, start, start.piece) + ChangedInside(after, start, after.piece), 0)
                << what << ": the piece changed";
        }
        EXPECT_TRUE(after.under == start.under || !after.floating) << what << ": the picture under the piece stays";
        EXPECT_EQ(ShownOtherwise(view, after, what), 0);
        break;
    case Acts::kOnPicture:
    case Acts::kReadsOutline: {
        bool twinChanged = false;
        const Snapshot twin = Twin(start, row.id, row.answer, row.script, &twinChanged, toolDrag, tool, selection);
        ExpectSamePicture(after, twin, what + " against the picture shown with the outline selected");
        if (row.acts == Acts::kReadsOutline) {
            EXPECT_TRUE(after.floating) << what << ": the piece floats on";
            EXPECT_TRUE(twinChanged) << what;
        } else if (twinChanged) {
            EXPECT_EQ(after.floating, twin.floating) << what;
            EXPECT_EQ(RectText(after.piece), RectText(twin.piece)) << what;
            if (!after.floating) {
                EXPECT_TRUE(after.under.count(7) && twin.under.count(7) && after.under.at(7) == twin.under.at(7))
                    << what << ": the selection is the one the same command makes of the outline";
            }
        } else {
            // Nothing to do on the picture shown: the piece floats on as it was.
            EXPECT_FALSE(changed) << what;
            EXPECT_TRUE(after.floating) << what;
            EXPECT_TRUE(after.under == start.under) << what;
            EXPECT_FALSE(after.canRedo) << what << ": nothing is left to redo";
        }
        break;
    }
    case Acts::kNothing:
    case Acts::kStartsTool:
        EXPECT_FALSE(changed) << what << ": no step to undo";
        EXPECT_FALSE(after.canRedo) << what << ": nothing is left to redo";
        EXPECT_TRUE(after.floating) << what;
        EXPECT_EQ(RectText(after.piece), RectText(start.piece)) << what;
        ExpectSamePicture(after, start, what);
        if (row.acts == Acts::kNothing)
            EXPECT_EQ(ShownOtherwise(view, after, what), 0);
        else
            EXPECT_NE(HandleToolGetKind(), 0) << what << ": the tool waits for its drag";
        break;
    case Acts::kEndsPiece:
        EXPECT_FALSE(after.floating) << what;
        EXPECT_TRUE(after.shown == start.under) << what << ": the picture under the piece shows";
        if (row.id == kCmdCut) {
            const ImageBuffer& held = ClipHeldBuffer()->buffer;
            EXPECT_EQ(held.width, start.piece.right - start.piece.left) << what;
            EXPECT_TRUE(Planes(held)[0] == start.pieceOwn.at(0)) << what << ": the piece is held";
        }
        break;
    case Acts::kHolds: {
        EXPECT_TRUE(after.floating) << what;
        ExpectSamePicture(after, start, what);
        const ImageBuffer& held = ClipHeldBuffer()->buffer;
        EXPECT_EQ(held.width, start.piece.right - start.piece.left) << what;
        EXPECT_EQ(held.height, start.piece.bottom - start.piece.top) << what;
        EXPECT_TRUE(Planes(held)[0] == start.pieceOwn.at(0)) << what << ": the piece is held";
        break;
    }
    case Acts::kWritesShown:
    case Acts::kWritesSelection: {
        EXPECT_TRUE(after.floating) << what << ": the piece floats on";
        EXPECT_EQ(RectText(after.piece), RectText(start.piece)) << what;
        ExpectSamePicture(after, start, what);
        EXPECT_FALSE(after.canRedo) << what << ": nothing is left to redo";
        const std::vector<Pixel> want = row.acts == Acts::kWritesShown ? start.rgb : Cropped(start, start.piece);
        EXPECT_EQ(Decoded(written), Bytes(want)) << what << ": the file holds what the window shows";
        break;
    }
    case Acts::kPrints:
        EXPECT_TRUE(std::filesystem::exists(save.path)) << what << ": a page was printed";
        EXPECT_TRUE(after.floating) << what;
        ExpectSamePicture(after, start, what);
        break;
    case Acts::kUndoesSource:
        // The flip goes; of the paste, its move.
        EXPECT_EQ(after.floating, source == Source::kPasteMoved) << what;
        EXPECT_EQ(after.rgb, original) << what << ": the picture as it was before the last step";
        return;
    case Acts::kNotOffered:
        break;
    }
    if (testing::Test::HasFatalFailure())
        return;
    switch (row.acts) {
    case Acts::kNothing:
    case Acts::kStartsTool:
    case Acts::kWritesShown:
    case Acts::kWritesSelection:
    case Acts::kPrints:
    case Acts::kHolds:
        return;
    case Acts::kOnPieceAsked:
    case Acts::kOnPicture:
        // A dialog's values as shown may ask for nothing: then nothing
        // changed. A tool's drag always asks for something.
        EXPECT_TRUE(changed || !toolDrag) << what << ": the drag did something";
        if (!changed) {
            EXPECT_TRUE(after.floating) << what;
            EXPECT_EQ(RectText(after.piece), RectText(start.piece)) << what;
            ExpectSamePicture(after, start, what);
            EXPECT_FALSE(after.canRedo) << what << ": nothing is left to redo";
            EXPECT_EQ(ShownOtherwise(view, after, what + ", nothing asked"), 0);
            return;
        }
        break;
    default:
        EXPECT_TRUE(changed) << what << " made a step to undo";
        break;
    }
    if (changed)
        ExpectUndoneTo(view, start, what);
}

TEST_F(DesktopFloatingCommandsTest, EveryCommandActsOnTheFlippedSelectionOrOnThePictureAsShown)
{
    Census(Source::kFlip);
}

TEST_F(DesktopFloatingCommandsTest, EveryCommandActsOnThePastedPieceOrOnThePictureAsShown)
{
    Census(Source::kPasteMoved);
}

TEST_F(DesktopFloatingCommandsTest, EveryToolActsOnThePieceOrOnThePictureAsShown)
{
    for (Source source : {Source::kFlip, Source::kPasteMoved})
        for (const ToolRow& t : kToolsWhileFloating) {
            const Row row{0, t.name, t.acts};
            Check(source, row, &t.drag, t.tool, t.twin);
        }
}

// Show Image Full Screen shows the picture as the window does, the flipped
// piece where it floats and not the hole under it, and leaves it floating.
TEST_F(DesktopFloatingCommandsTest, FullScreenShowsThePieceWhereItFloats)
{
    CloseAll();
    VistrlImageMFCView* view = Floating(Source::kFlip, files.path() + "/full.tif");
    ASSERT_NE(view, nullptr);
    const Snapshot before = Snap(ImageOf(view));
    int wrong = -1, turns = 0;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        const DialogHandle d = FullScreenDialog();
        if (!d)
            return;
        // The picture is small: it shows at 1:1 in the middle of the screen,
        // once the window is painted.
        const Hwnd h = DlgGetHwnd(d);
        const int left = (GetSystemMetrics(SM_CXSCREEN) - kW) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - kH) / 2;
        wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                wrong += !(Shown(h, left + x, top + y) == Displayed(before.rgb[static_cast<std::size_t>(y) * kW + x]));
        if (wrong == 0 || ++turns > 200)
            (void)DlgClose(d);
    });
    look.start();
    ASSERT_TRUE(Dispatch(kCmdFullScreenImage));
    look.stop();
    EXPECT_EQ(wrong, 0) << "the full screen shows the picture as the window does";
    const Snapshot after = Snap(ImageOf(view));
    EXPECT_TRUE(after.floating);
    EXPECT_EQ(after.version, before.version);
    EXPECT_TRUE(after.shown == before.shown && after.under == before.under);
}

// What the user did to make the piece float before the crop.
enum class Step { kFlipHorizontally, kFlipVertically, kTurnHalf, kDrag, kPaste };

struct Sequence {
    const char* name;
    bool all;   // Select All, else the rectangle
    Step step;
    int width, height;     // of the crop
    const char* magick;    // what ImageMagick does to the picture (or to the pasted one) for the same result
};

// The picture is 40 x 30; the rectangle 12 x 9 at (4, 3); a drag moves the
// rectangle by (14, 9) and the whole picture by (5, 4); the pasted picture
// (10 x 7, copied whole from another window) lands at the top-left corner,
// where it was copied from.
const Sequence kSequences[] = {
    {"rectangle, flipped horizontally", false, Step::kFlipHorizontally, 12, 9, "-crop 12x9+4+3 +repage -flop"},
    {"rectangle, flipped vertically", false, Step::kFlipVertically, 12, 9, "-crop 12x9+4+3 +repage -flip"},
    {"rectangle, turned by 180 degrees", false, Step::kTurnHalf, 12, 9, "-crop 12x9+4+3 +repage -rotate 180"},
    {"rectangle, dragged", false, Step::kDrag, 12, 9, "-crop 12x9+4+3 +repage"},
    {"rectangle, then a paste", false, Step::kPaste, 10, 7, ""},
    {"everything, flipped horizontally", true, Step::kFlipHorizontally, 40, 30, "-flop"},
    {"everything, flipped vertically", true, Step::kFlipVertically, 40, 30, "-flip"},
    {"everything, turned by 180 degrees", true, Step::kTurnHalf, 40, 30, "-rotate 180"},
    {"everything, dragged", true, Step::kDrag, 35, 26, "-crop 35x26+0+0 +repage"},
    {"everything, then a paste", true, Step::kPaste, 10, 7, ""},
};

// Crop to Selection and Save Selection As after a flip, a turn, a drag or a
// paste take the selection as the window shows it: the file written is the
// transformed pixels, cropped, as ImageMagick makes them from the same
// picture; so is the file that Save then writes. One Undo of the crop gives
// back the piece floating over the picture, on the screen too, and Redo the
// crop.
TEST_F(DesktopFloatingCommandsTest, CropAndSaveSelectionAfterAFlipATurnADragOrAPasteWriteWhatTheWindowShows)
{
    for (const Sequence& c : kSequences) {
        SCOPED_TRACE(c.name);
        CloseAll();
        if (c.step == Step::kPaste)
            HoldSmallPicture();
        const std::string opened = files.path() + "/sequence.tif";
        std::error_code error;
        std::filesystem::remove(opened, error);
        ASSERT_TRUE(std::filesystem::copy_file(picture_, opened, error));
        VistrlImageMFCView* view = Open(opened);
        ASSERT_NE(view, nullptr);
        ImageRecord* image = ImageOf(view);
        if (c.all) {
            Choose(kCmdRectangleTool);
            ASSERT_TRUE(Dispatch(kCmdSelectAll));
        } else {
            SelectWithTool(view, kFrom, kTo);
        }
        switch (c.step) {
        case Step::kFlipHorizontally: ASSERT_TRUE(Dispatch(kCmdFlipHorizontally)); break;
        case Step::kFlipVertically: ASSERT_TRUE(Dispatch(kCmdFlipVertically)); break;
        case Step::kTurnHalf: ASSERT_TRUE(Dispatch(kCmdRotate180)); break;
        case Step::kPaste: ASSERT_TRUE(Dispatch(kCmdPaste)); break;
        case Step::kDrag: {
            const QPoint grip = c.all ? QPoint(20, 15) : (kFrom + kTo) / 2;
            const QPoint by = c.all ? QPoint(5, 4) : kMoveBy;
            Drag(view, {grip, grip + by / 2, grip + by});
            ASSERT_TRUE(WaitSettled());
            break;
        }
        }
        ASSERT_TRUE(ImageHasFloating(image));
        const Snapshot floating = Snap(image);
        const std::vector<std::uint8_t> want = Decoded(c.step == Step::kPaste ? small_ : picture_, c.magick);
        ASSERT_EQ(want.size(), std::size_t{3} * c.width * c.height) << "ImageMagick's picture";

        // Save Selection As writes the selection as shown and leaves the piece floating.
        const std::string selection = files.path() + "/selection.tif";
        std::filesystem::remove(selection, error);
        {
            scripted_save_dialog::DialogScript save;
            save.path = selection;
            scripted_save_dialog::ScriptScope scope(save);
            (void)Run(kCmdSaveSelectionAs, Answer::kOk, nullptr);
        }
        EXPECT_EQ(Decoded(selection), want) << "Save Selection As";
        image = ImageOf(view);
        const Snapshot kept = Snap(image);
        EXPECT_TRUE(kept.floating);
        EXPECT_EQ(RectText(kept.piece), RectText(floating.piece));
        EXPECT_TRUE(kept.shown == floating.shown && kept.under == floating.under);
        EXPECT_FALSE(kept.canRedo);

        // Crop to Selection: the picture as shown, cropped; saved as such.
        (void)Run(kCmdCrop, Answer::kOk, nullptr);
        image = ImageOf(view);
        const Snapshot cropped = Snap(image);
        EXPECT_FALSE(cropped.floating);
        EXPECT_EQ(cropped.width, c.width);
        EXPECT_EQ(cropped.height, c.height);
        EXPECT_EQ(Bytes(cropped.rgb), want) << "the crop";
        EXPECT_EQ(ShownOtherwise(view, cropped, "the crop"), 0);
        // One Undo: the piece floats over the picture as before the crop;
        // Redo crops again.
        ExpectUndoneTo(view, floating, "the crop undone");
        ASSERT_TRUE(Dispatch(kCmdRedo));
        image = ImageOf(view);
        const Snapshot redone = Snap(image);
        EXPECT_FALSE(redone.floating);
        EXPECT_EQ(Bytes(redone.rgb), want) << "the crop redone";
        EXPECT_EQ(ShownOtherwise(view, redone, "the crop redone"), 0);

        // Save writes the picture's own file as the window shows it.
        ASSERT_TRUE(Enabled(ID_FILE_SAVE));
        (void)Run(ID_FILE_SAVE, Answer::kOk, nullptr);
        EXPECT_EQ(Decoded(opened), want) << "the cropped picture saved";
    }
}

}  // namespace
}  // namespace desktop_windows
}  // namespace floating_commands_test
