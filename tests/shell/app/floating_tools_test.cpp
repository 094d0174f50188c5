// Every tool of the palette, and the handle tools of the Image menu, used
// while a floating piece lies over the picture: what each acts on, what the
// window shows and what a save writes, and what Undo gives back. The picture
// is lifted whole (Edit > Float Whole Image) and its piece moved off its
// place, so that the hole it left shows along the top and the left. Then the
// shapes and the text against the same drawn on the picture without a piece,
// and the tools that read what the window shows. The suites' names begin
// with "Desktop": they pass offscreen and under a window manager
// (scripts/with-wm).
#include "tests/shell/app/desktop_fixture.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QClipboard>
#include <QImage>

#include <set>

#include "operations/ui/floating_options_dialog.h"
#include "paint/drawing_panels.h"
#include "platform/dialog_box.h"
#include "platform/qt/multi_edit.h"
#include "shell/shape_tools.h"
#include "tools/bucket_fill.h"
#include "tools/pattern_fill.h"
#include "tests/shell/app/scripted_save_dialog.h"
#include "tests/support/dialog_probe.h"
#include "tests/support/oracle.h"
#include "tools/ui/text_tool.h"

namespace floating_tools_test {
using namespace ::desktop_windows;

namespace desktop_windows {
namespace {

constexpr std::uint32_t kCmdFloatWholeImage = 33330;
constexpr std::uint32_t kCmdUndo = 57643;
constexpr std::uint32_t kCmdRedo = 57644;
constexpr std::uint32_t kCmdSelectNone = 32789;
constexpr std::uint32_t kCmdRectangleSelect = 32999;
constexpr std::uint32_t kCmdDropper = 33005;
constexpr std::uint32_t kCmdBucket = 33025;
constexpr std::uint32_t kCmdWhiteout = 33013;
constexpr int kW = 80, kH = 60;
// The piece is moved by this much: the hole shows along the top and the left.
constexpr int kShiftX = 10, kShiftY = 8;
// Where the tools work: a box on the moved piece, clear of its edges.
const QRect kBox(QPoint(25, 20), QPoint(55, 42));
// Where the crop tool's box begins: in the hole, so that the crop keeps
// some of it.
const QPoint kCropFrom(5, 5);
// A point in the hole the piece left.
const QPoint kInHole(4, 30);

// The colours the tools paint with: far from every pixel of the picture.
constexpr std::uint8_t kFore[4] = {0, 250, 0, 0};
constexpr std::uint8_t kBack[4] = {250, 0, 250, 0};

// What a tool works on while the piece floats.
enum class ActsOn {
    kPicture,      // the piece is put down into the picture first, in the tool's own step
    kPiece,        // the piece itself, which floats on
    kPiecePlaced,  // the piece, which the tool puts down when it ends
    kNothing,      // no pixel: the piece floats on as it was
};
bool FloatsAfter(ActsOn acts) { return acts == ActsOn::kPiece || acts == ActsOn::kNothing; }
// Where the window shows a change afterwards.
enum class Reach {
    kNone,
    kBox,    // on the box the tool worked in, nowhere else
    kBrush,  // on the box and as far round it as the brush reaches
    kPiece,  // anywhere on the piece (a fill of the whole piece)
    kAll,    // anywhere (a crop, a turn of the picture)
};
enum class Gesture {
    kDrag,          // pressed at the box's top left, dragged to its bottom right
    kCentreDrag,    // from the box's centre to its corner (the ellipse's centre)
    kClick,         // at the box's centre
    kClicks,        // the polygon's corners, the last double-clicked
    kCurve,         // a line bent into a curve, put down by a press elsewhere
    kCloneDrag,     // a source taken with Ctrl on the piece, then a drag over the box
    kText,          // a box dragged, a word typed, a click elsewhere
    kHoleDrag,      // a drag from the hole onto the piece
    kInHoleDrag,    // a drag that stays in the hole
    kHoleClick,     // a click in the hole
    kHoleClicks,    // the polygon selection's corners from the hole
    kCropBox,       // the crop tool's box dragged, then a click inside it
    kStraighten,    // the free-rotate tool's line
    kPieceCorner,   // the piece's top-left corner handle dragged in
};

enum class Setting {
    kAsItIs,
    kForeUnderBox,      // the foreground colour is the one shown under the box's centre
    kPatternRectangle,  // the rectangle's preset that tiles the pattern over its fill
    kPatternLine,       // the line's preset that stamps the pattern along it
    kBucketWholeArea,   // the bucket fills the whole area
    kBucketPattern,     // the bucket fills the region with the pattern
};

struct ToolCase {
    const char* name;
    std::uint32_t command;  // the palette's tool, or the menu command of a handle tool
    bool handleTool;
    Gesture gesture;
    ActsOn acts;
    Reach reach;
    // What the tool is set to before it works.
    Setting setting = Setting::kAsItIs;
    // The Undos that give the piece back: a tool that put the piece down
    // before its own step (the text tool as its box opens, the crop tool as
    // its box is dragged) takes two, the picture as shown after each.
    int undos = 1;
};

// Each row says what the tool acts on and where the window changes.
const ToolCase kTools[] = {
    // The shapes land on the picture where they are drawn.
    {"Rectangle", 33027, false, Gesture::kDrag, ActsOn::kPicture, Reach::kBox},
    {"RoundedRectangle", 33028, false, Gesture::kDrag, ActsOn::kPicture, Reach::kBox},
    {"Ellipse", 33029, false, Gesture::kCentreDrag, ActsOn::kPicture, Reach::kBox},
    {"RegularPolygon", 33030, false, Gesture::kCentreDrag, ActsOn::kPicture, Reach::kBox},
    {"Polygon", 33031, false, Gesture::kClicks, ActsOn::kPicture, Reach::kBox},
    {"Line", 33032, false, Gesture::kDrag, ActsOn::kPicture, Reach::kBox},
    {"Curve", 33033, false, Gesture::kCurve, ActsOn::kPicture, Reach::kBox},
    {"PatternRectangle", 33027, false, Gesture::kDrag, ActsOn::kPicture, Reach::kBox, Setting::kPatternRectangle},
    {"PatternLine", 33032, false, Gesture::kDrag, ActsOn::kPicture, Reach::kBox, Setting::kPatternLine},
    // The text tool puts the piece down as its box opens; the text lies
    // over the picture until a save flattens it into the picture.
    {"Text", 33004, false, Gesture::kText, ActsOn::kPicture, Reach::kBox, Setting::kAsItIs, 2},
    // The bucket finds its region on the picture as shown; its whole-area
    // fill and the fountain fill the piece, as they fill a selection.
    {"Bucket", 33025, false, Gesture::kClick, ActsOn::kPicture, Reach::kBox},
    {"BucketPattern", 33025, false, Gesture::kClick, ActsOn::kPicture, Reach::kBox, Setting::kBucketPattern},
    {"BucketWholeArea", 33025, false, Gesture::kClick, ActsOn::kPiece, Reach::kPiece, Setting::kBucketWholeArea},
    {"Fountain", 33026, false, Gesture::kDrag, ActsOn::kPiece, Reach::kPiece},
    // The brushes paint on the piece, as they paint inside a selection.
    {"Paintbrush", 33014, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    // Off the piece a brush paints nothing, as it paints nothing outside a
    // selection: the stroke makes no step either.
    {"PaintbrushInTheHole", 33014, false, Gesture::kInHoleDrag, ActsOn::kNothing, Reach::kNone},
    {"SmudgeInTheHole", 33011, false, Gesture::kInHoleDrag, ActsOn::kNothing, Reach::kNone},
    {"Pen", 33019, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"Pencil", 33022, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"Charcoal", 33020, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"Chalk", 33021, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"Marker", 33023, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"Crayon", 33024, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"Airbrush", 33017, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"SprayCan", 33018, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"Eraser", 33015, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"ColourEraser", 33016, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush, Setting::kForeUnderBox},
    {"Smudge", 33011, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"ContrastBrush", 33006, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"LightenBrush", 33007, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"DarkenBrush", 33008, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"SmoothBrush", 33009, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"SharpenBrush", 33010, false, Gesture::kDrag, ActsOn::kPiece, Reach::kBrush},
    {"CloneBrush", 33012, false, Gesture::kCloneDrag, ActsOn::kPiece, Reach::kBrush},
    // The whiteout gives the piece back what the saved copy holds where the
    // piece lies; the picture was saved as the window shows it, so nothing
    // shows a change.
    {"Whiteout", 33013, false, Gesture::kDrag, ActsOn::kPiece, Reach::kNone},
    // The selection tools put the piece down when they select anew.
    {"RectangleSelection", 32999, false, Gesture::kHoleDrag, ActsOn::kPicture, Reach::kNone},
    {"EllipseSelection", 33003, false, Gesture::kHoleDrag, ActsOn::kPicture, Reach::kNone},
    {"Lasso", 33001, false, Gesture::kHoleDrag, ActsOn::kPicture, Reach::kNone},
    {"PolygonSelection", 33002, false, Gesture::kHoleClicks, ActsOn::kPicture, Reach::kNone},
    {"MagicWand", 33000, false, Gesture::kHoleClick, ActsOn::kPicture, Reach::kNone},
    // These change no pixel.
    {"Dropper", kCmdDropper, false, Gesture::kClick, ActsOn::kNothing, Reach::kNone},
    {"DropperInTheHole", kCmdDropper, false, Gesture::kHoleClick, ActsOn::kNothing, Reach::kNone},
    {"Zoom", 32996, false, Gesture::kClick, ActsOn::kNothing, Reach::kNone},
    {"Hand", 32998, false, Gesture::kDrag, ActsOn::kNothing, Reach::kNone},
    {"Locator", 32997, false, Gesture::kClick, ActsOn::kNothing, Reach::kNone},
    // The handle tools: the crop acts on the picture as shown; the
    // straightening, the resize and the rotate tools turn or scale the piece,
    // as they turn or scale a selection, and put it down when they end.
    {"CropTool", 33208, true, Gesture::kCropBox, ActsOn::kPicture, Reach::kAll, Setting::kAsItIs, 2},
    {"Straighten", 33161, true, Gesture::kStraighten, ActsOn::kPiecePlaced, Reach::kAll},
    {"ResizeTool", 1127, true, Gesture::kPieceCorner, ActsOn::kPiecePlaced, Reach::kAll},
    {"RotateTool", 33162, true, Gesture::kPieceCorner, ActsOn::kPiecePlaced, Reach::kAll},
};

std::string CaseName(const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; }
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// The RGB bytes ImageMagick decodes from a file, with its size.
struct Decoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    friend bool operator==(const Decoded&, const Decoded&) = default;
    Rgb8 At(int x, int y) const
    {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
        return Rgb8{p[0], p[1], p[2]};
    }
};

Decoded Decode(const std::string& path)
{
    Decoded d;
    const QImage image(QString::fromStdString(path));
    if (image.isNull())
        return d;
    // The size as the file says it; the pixels as ImageMagick reads them.
    d.width = image.width();
    d.height = image.height();
    if (FILE* pipe = popen(("convert-im6.q16 '" + path + "[0]' -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            d.rgb.insert(d.rgb.end(), buffer, buffer + n);
        pclose(pipe);
    }
    if (d.rgb.size() != std::size_t{3} * d.width * d.height)
        d = Decoded{};
    return d;
}

// The pixels of a plane (its bounds) as red, green, blue.
std::vector<Pixel> PlanePixels(const ImageBuffer& b)
{
    std::vector<std::uint8_t> data(std::size_t{b.width} * b.height * 3);
    if (b.storeHandle <= 0 || TmmSelectPlane(b.storeHandle) < 0 ||
        TmmReadMasked(data.data(), 0, 0, b.height, b.width, 7) != kStatusOk) {
        ADD_FAILURE() << "the plane cannot be read";
        return {};
    }
    std::vector<Pixel> out(std::size_t{b.width} * b.height);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2]};
    return out;
}

// The picture under the piece, and the piece with its place.
struct PictureState {
    std::vector<Pixel> picture, piece;
    bool floating = false;
    int x = 0, y = 0;
    friend bool operator==(const PictureState&, const PictureState&) = default;
};

PictureState State(const ImageRecord* image)
{
    PictureState s;
    s.picture = PlanePixels(image->buffers[0]);
    s.floating = ImageHasFloating(image);
    if (s.floating) {
        s.piece = PlanePixels(image->buffers[1]);
        s.x = image->buffers[1].x;
        s.y = image->buffers[1].y;
    }
    return s;
}

class FloatingToolsFixture : public DesktopFixture {
protected:
    void TearDown() override
    {
        (void)ShapeToolCancel();
        PatternFillResetForTests();
        DesktopFixture::TearDown();
        // A copy leaves the picture on the system's clipboard.
        QGuiApplication::clipboard()->clear();
    }

    // The program started on the picture file (written when missing), its
    // view at actual size.
    VistrlImageMFCView* StartOnPicture(const std::string& name = "picture.bmp")
    {
        const std::string path = files.path() + "/" + name;
        if (!std::filesystem::exists(path)) {
            EXPECT_TRUE(WriteBmp(path, kW, kH));
        }
        CVstlApp& app = Start({path});
        EXPECT_TRUE(app.InitInstance());
        EXPECT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
        EXPECT_TRUE(WaitSettled());
        return Documents().empty() ? nullptr : ViewOf(Documents()[0]);
    }
    bool Dispatch(std::uint32_t id)
    {
        const bool done = App()->router().Dispatch(id);
        EXPECT_TRUE(WaitSettled());
        return done;
    }

    // Lifts the whole picture and moves its piece by the shift.
    void FloatAndMove(VistrlImageMFCView* view)
    {
        ASSERT_TRUE(Dispatch(kCmdFloatWholeImage));
        ASSERT_TRUE(ImageHasFloating(view->GetContext()->image));
        MovePiece(view);
    }
    // Moves the whole-picture piece by the shift with the rectangle
    // selection tool, as the user drags it.
    void MovePiece(VistrlImageMFCView* view)
    {
        ImageRecord* image = view->GetContext()->image;
        Choose(kCmdRectangleSelect);
        const QPoint from(40, 30), to(40 + kShiftX, 30 + kShiftY);
        Drag(view, {from, from + QPoint(3, 3), to});
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(ImageHasFloating(image));
        ASSERT_EQ(image->buffers[1].x, kShiftX);
        ASSERT_EQ(image->buffers[1].y, kShiftY);
    }

    // File > Save As, a BMP of the name: the file as ImageMagick decodes it.
    Decoded SaveAs(const std::string& name)
    {
        const std::string path = files.path() + "/" + name;
        scripted_save_dialog::DialogScript script;
        script.path = path;
        script.code = kFormatBmp;
        {
            scripted_save_dialog::ScriptScope scope(script);
            EXPECT_TRUE(App()->router().Dispatch(ID_FILE_SAVE_AS));
            EXPECT_TRUE(WaitSettled());
        }
        EXPECT_EQ(script.runs, 1);
        return Decode(path);
    }

    // The client pixels of the view.
    static std::vector<Rgb8> Screen(const VistrlImageMFCView* view)
    {
        const Rect16 client = GetClientRect(view->hwnd());
        std::vector<Rgb8> out;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x)
                out.push_back(Shown(view->hwnd(), x, y));
        return out;
    }

    // The image pixels a marquee may run over: the edges of the piece, of
    // the selection's outline and of the picture, a pixel either side.
    static std::set<std::pair<int, int>> MarqueePixels(const ImageRecord* image)
    {
        std::set<std::pair<int, int>> band;
        const int w = image->buffers[0].width, h = image->buffers[0].height;
        auto around = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    band.insert({x + dx, y + dy});
        };
        auto rectangle = [&](int l, int t, int r, int b) {
            for (int x = l; x < r; ++x) {
                around(x, t);
                around(x, b - 1);
            }
            for (int y = t; y < b; ++y) {
                around(l, y);
                around(r - 1, y);
            }
        };
        rectangle(0, 0, w, h);
        if (ImageHasFloating(image)) {
            const ImageBuffer& p = image->buffers[1];
            rectangle(p.x, p.y, p.x + p.width, p.y + p.height);
        }
        if (image->buffers[0].modeCode & kTmmMaskBit) {
            const std::vector<std::uint8_t> m = Mask(image);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool in = m[static_cast<std::size_t>(y) * w + x] >= 128;
                    const bool right = x + 1 < w && (m[static_cast<std::size_t>(y) * w + x + 1] >= 128) != in;
                    const bool below = y + 1 < h && (m[static_cast<std::size_t>(y + 1) * w + x] >= 128) != in;
                    if (right || below)
                        around(x, y);
                }
        }
        return band;
    }

    // Counts the window's pixels that differ from the file as the display
    // shows it at the view's zoom and scroll, leaving out where a marquee
    // may run; reports the first.
    static int ShownAgainst(const VistrlImageMFCView* view, const Decoded& file, const std::string& what)
    {
        const ViewContext* c = view->GetContext();
        const ImageRecord* image = c->image;
        if (file.width != image->buffers[0].width || file.height != image->buffers[0].height) {
            ADD_FAILURE() << what << ": the file is " << file.width << " x " << file.height << ", the picture "
                          << image->buffers[0].width << " x " << image->buffers[0].height;
            return -1;
        }
        const std::set<std::pair<int, int>> band = MarqueePixels(image);
        const int num = c->zoomNumerator, den = c->zoomDenominator;
        return Mismatches(view->hwnd(),
                          [&](int x, int y) {
                              const int ix = (x + c->visible.left) * den / num, iy = (y + c->visible.top) * den / num;
                              if (ix >= file.width || iy >= file.height || band.count({ix, iy}))
                                  return Shown(view->hwnd(), x, y);
                              return Displayed(file.At(ix, iy));
                          },
                          what);
    }

    // What changed in the window at 1:1 from a screen taken before: the
    // pixels inside and outside the region, leaving out where a marquee may
    // run now or ran then, and the first of them.
    struct Changed {
        int in = 0, out = 0;
        std::string first;
    };
    static Changed Changes(const VistrlImageMFCView* view, const std::vector<Rgb8>& before, const QRect& region,
                           const std::set<std::pair<int, int>>& bandBefore = {})
    {
        const Rect16 client = GetClientRect(view->hwnd());
        std::set<std::pair<int, int>> band = MarqueePixels(view->GetContext()->image);
        band.insert(bandBefore.begin(), bandBefore.end());
        Changed c;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < client.right; ++x) {
                const Rgb8 was = before[static_cast<std::size_t>(y) * client.right + x], is = Shown(view->hwnd(), x, y);
                if (band.count({x, y}) || is == was)
                    continue;
                if (c.first.empty())
                    c.first = "first at " + std::to_string(x) + "," + std::to_string(y);
                (region.contains(x, y) ? c.in : c.out)++;
            }
        return c;
    }

    // Sets the chosen tool up as the row says, the pattern chosen as the
    // user chooses it.
    void Prepare(Setting setting, const Decoded& shown)
    {
        if (setting == Setting::kForeUnderBox) {
            const Rgb8 under = shown.At(kBox.center().x(), kBox.center().y());
            const std::uint8_t colour[4] = {under.r, under.g, under.b, 0};
            OptionsSetForeColor(colour);
            return;
        }
        if (setting == Setting::kAsItIs)
            return;
        const std::string tile = files.path() + "/tile.bmp";
        ASSERT_TRUE(WritePicture(tile, "BMP3", 4, 4, [](int, int) { return Rgb8{9, 99, 199}; }));
        ASSERT_TRUE(ChoosePatternFromMenu({"&Options"}, tile));
        const Hwnd bar = FrameDialogBarPanel(Main(), kToolOptionBarId);
        switch (setting) {
        case Setting::kPatternRectangle:
            ASSERT_TRUE(ComboBoxControl(bar, kCtlDrawPresetList).SetCurSel(4));
            SendMsg(bar, MakeCommand(kCtlDrawPresetList, CBN_SELCHANGE));
            SendMsg(bar, MakeCommand(kCtlModeFillOnly, BN_CLICKED));
            break;
        case Setting::kPatternLine:
            ASSERT_TRUE(ComboBoxControl(bar, kCtlDrawPresetList).SetCurSel(1));
            SendMsg(bar, MakeCommand(kCtlDrawPresetList, CBN_SELCHANGE));
            ASSERT_TRUE(SetDlgItemText(bar, kCtlLineSpacingEdit, "0"));
            break;
        case Setting::kBucketWholeArea:
            OptionsGet()->fillOptions = kFillTypeWhole;
            break;
        case Setting::kBucketPattern:
            OptionsGet()->fillOptions = kFillTypePattern;
            break;
        default:
            break;
        }
        ASSERT_TRUE(WaitSettled());
    }

    // The tool's gesture, as the user makes it.
    void Perform(VistrlImageMFCView* view, Gesture gesture)
    {
        QWidget* w = Widget(view);
        ASSERT_NE(w, nullptr);
        const QPoint centre = kBox.center();
        switch (gesture) {
        case Gesture::kDrag:
            Drag(view, {kBox.topLeft(), centre, kBox.bottomRight()});
            break;
        case Gesture::kCentreDrag:
            Drag(view, {centre, (centre + kBox.bottomRight()) / 2, centre + QPoint(12, 9)});
            break;
        case Gesture::kClick:
            Click(view, centre);
            break;
        case Gesture::kClicks:
            Click(view, kBox.topLeft());
            Click(view, QPoint(kBox.right(), kBox.top()));
            DoubleClick(view, kBox.bottomRight());
            break;
        case Gesture::kCurve:
            Drag(view, {kBox.topLeft(), centre, kBox.bottomRight()});
            ASSERT_TRUE(WaitSettled());
            // The first control point's handle pulled up, then a press away
            // from the handles puts the curve down.
            Drag(view, {kBox.topLeft() + (kBox.bottomRight() - kBox.topLeft()) / 3,
                        QPoint(kBox.left() + 10, kBox.top() - 2)});
            ASSERT_TRUE(WaitSettled());
            Click(view, QPoint(70, 12));
            break;
        case Gesture::kCloneDrag:
            QTest::mouseClick(w, Qt::LeftButton, Qt::ControlModifier, QPoint(20, 50));
            ASSERT_TRUE(WaitSettled());
            Drag(view, {kBox.topLeft(), centre, kBox.bottomRight()});
            break;
        case Gesture::kText: {
            Drag(view, {kBox.topLeft(), centre, kBox.bottomRight()});
            ASSERT_TRUE(WaitSettled());
            ASSERT_EQ(TextEditBoxGet(), 1);
            auto* edit = w->findChild<PMultiEdit*>();
            ASSERT_NE(edit, nullptr);
            ASSERT_TRUE(WaitUntil([edit] { return QApplication::focusWidget() == edit; }));
            QTest::keyClicks(edit, "Wm");
            ASSERT_TRUE(WaitSettled());
            Click(view, QPoint(70, 52));
            ASSERT_TRUE(WaitSettled());
            ASSERT_EQ(TextEditBoxGet(), 0);
            break;
        }
        case Gesture::kHoleDrag:
            Drag(view, {kInHole, kInHole + QPoint(10, 5), kBox.center()});
            break;
        case Gesture::kInHoleDrag:
            Drag(view, {kInHole - QPoint(0, 15), kInHole, kInHole + QPoint(1, 20)});
            break;
        case Gesture::kHoleClick:
            Click(view, kInHole);
            break;
        case Gesture::kHoleClicks:
            Click(view, kInHole);
            Click(view, kBox.topLeft());
            DoubleClick(view, kBox.bottomRight());
            break;
        case Gesture::kCropBox:
            Drag(view, {kCropFrom, centre, kBox.bottomRight()});
            ASSERT_TRUE(WaitSettled());
            Click(view, centre);
            break;
        case Gesture::kStraighten:
            Drag(view, {QPoint(20, 20), QPoint(40, 24), QPoint(60, 28)});
            break;
        case Gesture::kPieceCorner:
            Drag(view, {QPoint(kShiftX, kShiftY), QPoint(kShiftX + 5, kShiftY + 4), QPoint(kShiftX + 10, kShiftY + 8)});
            break;
        }
        ASSERT_TRUE(WaitSettled());
    }
};

class DesktopFloatingToolsTest : public FloatingToolsFixture, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(DesktopFloatingToolsTest, ActsOnWhatTheWindowShowsAndUndoGivesItBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const ToolCase& c = GetParam();
    VistrlImageMFCView* view = StartOnPicture();
    ASSERT_NE(view, nullptr);
    const ViewContext* context = view->GetContext();
    ImageRecord* image = context->image;
    ASSERT_EQ(context->zoomNumerator, context->zoomDenominator);
    ASSERT_EQ(context->visible.left, 0);
    ASSERT_EQ(context->visible.top, 0);
    ASSERT_NO_FATAL_FAILURE(FloatAndMove(view));
    OptionsSetForeColor(kFore);
    OptionsSetBackColor(kBack);
    const std::vector<Rgb8> before = Screen(view);
    const std::set<std::pair<int, int>> bandBefore = MarqueePixels(image);
    const Decoded saved = SaveAs("before.bmp");
    const PictureState floated = State(image);
    ASSERT_EQ(saved.width, kW);
    ASSERT_EQ(ShownAgainst(view, saved, "the window before the tool"), 0);
    if (c.handleTool) {
        ASSERT_TRUE(Dispatch(c.command));
    } else {
        Choose(c.command);
    }
    ASSERT_TRUE(WaitSettled());
    ASSERT_NO_FATAL_FAILURE(Prepare(c.setting, saved));

    ASSERT_NO_FATAL_FAILURE(Perform(view, c.gesture));
    if (c.handleTool) {
        // A handle tool still working places what it did when it ends.
        HandleToolEnd(view->GetContext());
        ASSERT_TRUE(WaitSettled());
    }

    EXPECT_EQ(ImageHasFloating(image), FloatsAfter(c.acts)) << "whether the piece floats on";
    EXPECT_TRUE(messages.shown.empty()) << messages.shown.front().text;
    const bool actualSize = context->zoomNumerator == context->zoomDenominator && context->visible.left == 0 &&
                            context->visible.top == 0;
    if (actualSize && (c.reach == Reach::kNone || c.reach == Reach::kBox || c.reach == Reach::kBrush)) {
        // A shape's pen and a brush reach past the points dragged through.
        const int margin = c.reach == Reach::kBrush ? 14 : 6;
        const Changed changed = Changes(view, before, kBox.adjusted(-margin, -margin, margin, margin), bandBefore);
        EXPECT_EQ(changed.out, 0) << "the window changed away from where the tool worked, " << changed.first;
        if (c.reach != Reach::kNone) {
            EXPECT_GT(changed.in, 0) << "the window shows nothing where the tool worked";
        } else {
            EXPECT_EQ(changed.in, 0) << "the window changed, " << changed.first;
        }
    }
    if (actualSize && c.reach == Reach::kPiece) {
        const Changed changed =
            Changes(view, before, QRect(QPoint(kShiftX, kShiftY), QPoint(kW - 1, kH - 1)), bandBefore);
        EXPECT_GT(changed.in, 0) << "the window shows nothing on the piece";
        EXPECT_EQ(changed.out, 0) << "the window changed off the piece, " << changed.first;
    }
    if (c.command == kCmdDropper) {
        // The dropper takes the colour the window shows under it.
        const QPoint at = c.gesture == Gesture::kHoleClick ? kInHole : kBox.center();
        const Rgb8 shown = saved.At(at.x(), at.y());
        const std::uint8_t* fore = OptionsGetForeColor();
        EXPECT_EQ((Rgb8{fore[0], fore[1], fore[2]}), shown);
    }
    // The save before the tool dropped every step: a tool that changed
    // nothing leaves none to undo.
    if (c.acts == ActsOn::kNothing) {
        EXPECT_EQ(UndoCanUndo(image), 0) << "a tool that changed nothing made a step";
    }
    // A save drops the undo steps: Undo and Redo come before it.
    if (c.acts != ActsOn::kNothing) {
        const std::vector<Rgb8> done = Screen(view);
        for (int i = 0; i < c.undos; ++i) {
            ASSERT_TRUE(Dispatch(kCmdUndo));
            if (actualSize) {
                const Changed changed = Changes(view, before, kBox, bandBefore);
                EXPECT_EQ(changed.in + changed.out, 0)
                    << "the window after Undo " << i + 1 << " is not as it was, " << changed.first;
            }
        }
        EXPECT_TRUE(ImageHasFloating(image)) << "Undo gives the piece back";
        EXPECT_TRUE(State(image) == floated) << "Undo gives back the picture and the piece as they were";
        for (int i = 0; i < c.undos; ++i)
            ASSERT_TRUE(Dispatch(kCmdRedo));
        EXPECT_EQ(ImageHasFloating(image), FloatsAfter(c.acts)) << "Redo floats the piece on or not";
        if (actualSize) {
            const Changed changed = Changes(view, done, kBox, bandBefore);
            EXPECT_EQ(changed.in + changed.out, 0) << "the window after Redo is not as after the tool, " << changed.first;
        }
    }
    const Decoded after = SaveAs("after.bmp");
    EXPECT_EQ(ShownAgainst(view, after, "the window after the tool"), 0) << "the save is not what the window shows";
    if (c.gesture == Gesture::kCropBox) {
        // The box the crop kept, of the picture as it was shown.
        const QRect kept(kCropFrom, kBox.bottomRight());
        ASSERT_EQ(after.width, kept.width() - 1);
        ASSERT_EQ(after.height, kept.height() - 1);
        int wrong = 0;
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x)
                wrong += !(after.At(x, y) == saved.At(x + kept.left(), y + kept.top()));
        EXPECT_EQ(wrong, 0) << "the crop kept other pixels than the window showed";
    }
    if (c.reach == Reach::kNone) {
        EXPECT_TRUE(after == saved) << "the file changed";
    } else {
        EXPECT_FALSE(after == saved) << "the file is as before";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTool, DesktopFloatingToolsTest, ::testing::ValuesIn(kTools), CaseName);

// ---- shapes and text over a piece, against the same drawn on the picture ----

// How the piece lies when the shape is drawn.
enum class PieceAt {
    kInPlace,       // lifted whole where it was
    kMoved,         // moved by the shift: the hole shows along the top and left
    kMovedUndone,   // moved, and the move taken back with Undo
    kPasted,        // a part of the picture copied, pasted and moved across the box's corner
};

struct ShapeCase {
    const char* name;
    std::uint32_t command;
    Gesture gesture;
    int undos;  // the text tool puts the piece down as its box opens: two
};

const ShapeCase kShapes[] = {
    {"Rectangle", 33027, Gesture::kDrag, 1},
    {"Ellipse", 33029, Gesture::kCentreDrag, 1},
    {"Line", 33032, Gesture::kDrag, 1},
    {"Polygon", 33031, Gesture::kClicks, 1},
    {"RoundedRectangle", 33028, Gesture::kDrag, 1},
    {"RegularPolygon", 33030, Gesture::kCentreDrag, 1},
    {"Curve", 33033, Gesture::kCurve, 1},
    {"Text", 33004, Gesture::kText, 2},
};

using ShapeParam = std::tuple<ShapeCase, PieceAt>;

std::string ShapeName(const ::testing::TestParamInfo<ShapeParam>& info)
{
    static const char* const kAt[] = {"InPlace", "Moved", "MovedUndone", "Pasted"};
    return std::string(std::get<0>(info.param).name) + kAt[static_cast<int>(std::get<1>(info.param))];
}
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// The picture the window shows with the piece moved by the shift, as
// ImageMagick puts the picture over a white one: false when it failed.
bool WriteMovedPicture(const std::string& picture, const std::string& moved, const char* under = "white")
{
    const std::string command = "convert-im6.q16 -size " + std::to_string(kW) + "x" + std::to_string(kH) + " 'xc:" +
                                under + "' '" + picture + "' -geometry +" + std::to_string(kShiftX) + "+" +
                                std::to_string(kShiftY) + " -composite -type TrueColor BMP3:'" + moved +
                                "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

class DesktopFloatingShapesTest : public FloatingToolsFixture, public ::testing::WithParamInterface<ShapeParam> {
protected:
    // A part of the picture selected, copied, pasted where it was and
    // dragged so that it lies across the top-left corner of the box.
    void PasteAndMove(VistrlImageMFCView* view)
    {
        constexpr std::uint32_t kCmdCopy = 57634, kCmdPaste = 57637;
        ImageRecord* image = view->GetContext()->image;
        Choose(kCmdRectangleSelect);
        Drag(view, {QPoint(4, 30), QPoint(14, 40), QPoint(24, 50)});
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(Dispatch(kCmdCopy));
        ASSERT_TRUE(Dispatch(kCmdPaste));
        ASSERT_TRUE(ImageHasFloating(image));
        Drag(view, {QPoint(14, 40), QPoint(16, 36), QPoint(30, 24)});
        ASSERT_TRUE(WaitSettled());
        ASSERT_TRUE(ImageHasFloating(image));
        ASSERT_EQ(image->buffers[1].x, 20);
        ASSERT_EQ(image->buffers[1].y, 14);
    }
};

// The shape (or the text) drawn while a piece lies over the picture shows at
// once and is saved exactly as the same drawn on the picture the window
// showed without a piece; one Undo (two for the text) gives back the piece,
// the picture and the window as they were.
TEST_P(DesktopFloatingShapesTest, LandsWhereItIsDrawnAndUndoGivesThePieceBack)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const auto& [c, at] = GetParam();
    ASSERT_TRUE(WriteBmp(files.path() + "/picture.bmp", kW, kH));
    ASSERT_TRUE(WriteMovedPicture(files.path() + "/picture.bmp", files.path() + "/moved.bmp"));

    // The reference: the shape drawn on the picture the window will show
    // (a pasted piece put down with Select None first).
    VistrlImageMFCView* view = StartOnPicture(at == PieceAt::kMoved ? "moved.bmp" : "picture.bmp");
    ASSERT_NE(view, nullptr);
    if (at == PieceAt::kPasted) {
        ASSERT_NO_FATAL_FAILURE(PasteAndMove(view));
        ASSERT_TRUE(Dispatch(kCmdSelectNone));
        ASSERT_FALSE(ImageHasFloating(view->GetContext()->image));
    }
    OptionsSetForeColor(kFore);
    OptionsSetBackColor(kBack);
    Choose(c.command);
    ASSERT_NO_FATAL_FAILURE(Perform(view, c.gesture));
    const Decoded reference = SaveAs("reference.bmp");
    ASSERT_EQ(reference.width, kW);

    Restart({files.path() + "/picture.bmp"});
    ASSERT_TRUE(App()->InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    view = ViewOf(Documents()[0]);
    ImageRecord* image = view->GetContext()->image;
    if (at == PieceAt::kPasted) {
        ASSERT_NO_FATAL_FAILURE(PasteAndMove(view));
    } else {
        ASSERT_TRUE(Dispatch(kCmdFloatWholeImage));
        ASSERT_TRUE(ImageHasFloating(image));
    }
    if (at == PieceAt::kMoved || at == PieceAt::kMovedUndone) {
        ASSERT_NO_FATAL_FAILURE(MovePiece(view));
        const Decoded moved = Decode(files.path() + "/moved.bmp");
        if (at == PieceAt::kMoved) {
            EXPECT_EQ(ShownAgainst(view, moved, "the moved piece"), 0);
        }
    }
    if (at == PieceAt::kMovedUndone) {
        ASSERT_TRUE(Dispatch(kCmdUndo));
        ASSERT_TRUE(ImageHasFloating(image)) << "the lifted picture floats as before the move";
        EXPECT_EQ(image->buffers[1].x, 0);
        EXPECT_EQ(image->buffers[1].y, 0);
    }
    const std::vector<Rgb8> before = Screen(view);
    const std::set<std::pair<int, int>> bandBefore = MarqueePixels(image);
    const PictureState floated = State(image);
    OptionsSetForeColor(kFore);
    OptionsSetBackColor(kBack);
    Choose(c.command);
    ASSERT_NO_FATAL_FAILURE(Perform(view, c.gesture));

    EXPECT_FALSE(ImageHasFloating(image)) << "the piece went down into the picture";
    EXPECT_EQ(ShownAgainst(view, reference, "the window after the shape"), 0) << "the shape does not show at once";
    for (int i = 0; i < c.undos; ++i) {
        ASSERT_TRUE(Dispatch(kCmdUndo));
        const Changed changed = Changes(view, before, kBox, bandBefore);
        EXPECT_EQ(changed.in + changed.out, 0) << "the window after Undo " << i + 1 << ", " << changed.first;
    }
    EXPECT_TRUE(State(image) == floated) << "Undo gives back the picture and the piece as they were";
    for (int i = 0; i < c.undos; ++i)
        ASSERT_TRUE(Dispatch(kCmdRedo));
    EXPECT_EQ(ShownAgainst(view, reference, "the window after Redo"), 0);
    const Decoded saved = SaveAs("floated.bmp");
    EXPECT_TRUE(saved == reference) << "the saved file is not the picture with the shape";
    EXPECT_EQ(ShownAgainst(view, saved, "the window after the save"), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryShape, DesktopFloatingShapesTest,
                         ::testing::Combine(::testing::ValuesIn(kShapes),
                                            ::testing::Values(PieceAt::kInPlace, PieceAt::kMoved,
                                                              PieceAt::kMovedUndone, PieceAt::kPasted)),
                         ShapeName);

// ---- the tools that work on the piece or read what the window shows ----

class DesktopFloatingPieceToolsTest : public FloatingToolsFixture {
protected:
    // Edit > Paste Controls, its opacity slider moved down by keys to the
    // value, OK: whether the controls took it.
    bool SetPasteOpacity(int opacity)
    {
        constexpr std::uint32_t kCmdPasteControls = 32787;
        const bool answered = dialog_probe::RunAnswering(
            "Paste Controls",
            [opacity](PDialog* d) {
                auto* slider = dialog_probe::Control<QAbstractSlider>(d, kPasteOpacitySlider);
                ASSERT_NE(slider, nullptr);
                slider->setFocus();
                while (slider->value() > opacity)
                    QTest::keyClick(slider, Qt::Key_Left);
                dialog_probe::Click(d, IDOK);
            },
            [&] { EXPECT_TRUE(Dispatch(kCmdPasteControls)); });
        return answered && FloatingGetOptions().opacity == opacity;
    }
};

// The bucket finds its region on the picture as the window shows it: a click
// in the hole the moved piece left fills the hole, the piece goes down, and
// the file is the moved picture over the paint, as ImageMagick puts it.
TEST_F(DesktopFloatingPieceToolsTest, TheBucketFillsTheHoleAPieceLeft)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    ASSERT_TRUE(WriteBmp(files.path() + "/picture.bmp", kW, kH));
    ASSERT_TRUE(WriteMovedPicture(files.path() + "/picture.bmp", files.path() + "/filled.bmp", "rgb(0,250,0)"));
    const Decoded expected = Decode(files.path() + "/filled.bmp");
    VistrlImageMFCView* view = StartOnPicture();
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NO_FATAL_FAILURE(FloatAndMove(view));
    const PictureState floated = State(image);
    const std::vector<Rgb8> before = Screen(view);
    OptionsSetForeColor(kFore);
    Choose(kCmdBucket);
    Click(view, kInHole);
    ASSERT_TRUE(WaitSettled());
    EXPECT_FALSE(ImageHasFloating(image));
    EXPECT_EQ(ShownAgainst(view, expected, "the window after the fill"), 0);
    ASSERT_TRUE(Dispatch(kCmdUndo));
    EXPECT_TRUE(State(image) == floated) << "one Undo gives the piece back";
    const Changed changed = Changes(view, before, kBox);
    EXPECT_EQ(changed.in + changed.out, 0) << "the window after Undo, " << changed.first;
    ASSERT_TRUE(Dispatch(kCmdRedo));
    EXPECT_TRUE(SaveAs("filled-saved.bmp") == expected);
}

// The whiteout gives a moved piece back what the saved file holds where the
// piece lies: along the stroke the window shows the file's picture again.
TEST_F(DesktopFloatingPieceToolsTest, TheWhiteoutOnAMovedPieceGivesBackTheFileWhereThePieceLies)
{
    VistrlImageMFCView* view = StartOnPicture();
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    ASSERT_NO_FATAL_FAILURE(FloatAndMove(view));
    Choose(kCmdWhiteout);
    const int y = kBox.center().y();
    Drag(view, {QPoint(kBox.left(), y), QPoint(kBox.center().x(), y), QPoint(kBox.right(), y)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(ImageHasFloating(image)) << "the whiteout works on the piece";
    // The middle of the stroke, clear of its soft edge and of its ends.
    int restored = 0, wrong = 0;
    for (int x = kBox.left() + 6; x <= kBox.right() - 6; ++x) {
        const Rgb8 shown = Shown(view->hwnd(), x, y);
        if (shown == Displayed(PatternPixel(x, y)))
            ++restored;
        else if (wrong++ == 0)
            ADD_FAILURE() << "at " << x << "," << y << " the window shows " << int(shown.r) << "," << int(shown.g)
                          << "," << int(shown.b);
    }
    EXPECT_GT(restored, 0);
    EXPECT_EQ(wrong, 0) << "the whiteout gave the piece other pixels than the file's there";
}

// The dropper over a piece pasted at half opacity takes the colour the
// window shows: half the piece, half the picture under it.
TEST_F(DesktopFloatingPieceToolsTest, TheDropperTakesThePieceAsItShowsOverThePicture)
{
    constexpr std::uint32_t kCmdCopy = 57634, kCmdPaste = 57637;
    VistrlImageMFCView* view = StartOnPicture();
    ASSERT_NE(view, nullptr);
    ImageRecord* image = view->GetContext()->image;
    Choose(kCmdRectangleSelect);
    Drag(view, {QPoint(20, 15), QPoint(30, 20), QPoint(40, 30)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(Dispatch(kCmdCopy));
    ASSERT_TRUE(Dispatch(kCmdPaste));
    ASSERT_TRUE(ImageHasFloating(image));
    ASSERT_TRUE(SetPasteOpacity(50));
    // The piece moved by the shift: half of it over other pixels.
    const QPoint from(30, 22);
    Drag(view, {from, from + QPoint(3, 3), from + QPoint(kShiftX, kShiftY)});
    ASSERT_TRUE(WaitSettled());
    ASSERT_TRUE(ImageHasFloating(image));
    const ImageBuffer& piece = image->buffers[1];
    ASSERT_EQ(piece.x, 20 + kShiftX);
    Choose(kCmdDropper);
    const QPoint at(piece.x + 5, piece.y + 4);
    Click(view, at);
    ASSERT_TRUE(WaitSettled());
    const Rgb8 under = PatternPixel(at.x(), at.y()), lifted = PatternPixel(at.x() - kShiftX, at.y() - kShiftY);
    auto half = [](int a, int b) { return static_cast<std::uint8_t>((a * 50 + b * 50 + 50) / 100); };
    const std::uint8_t* fore = OptionsGetForeColor();
    EXPECT_EQ((Rgb8{fore[0], fore[1], fore[2]}),
              (Rgb8{half(under.r, lifted.r), half(under.g, lifted.g), half(under.b, lifted.b)}));
    EXPECT_TRUE(ImageHasFloating(image)) << "the dropper leaves the piece floating";
}

// The dropper over a floating piece picks what it picks from the picture
// the window shows, saved and opened again without a piece: on the moved
// piece and in the hole it left, over pictures of every kind.
struct DropperPicture {
    const char* name;
    const char* file;
    const char* make;  // ImageMagick's arguments that draw the 80 x 60 picture; empty: the pattern BMP
    int type;
};

class DesktopFloatingDropperTest : public FloatingToolsFixture, public ::testing::WithParamInterface<DropperPicture> {
protected:
    // What the dropper makes of the foreground at each point: its colour
    // and its grey level.
    std::vector<std::pair<Rgb8, int>> Picks(VistrlImageMFCView* view, const std::vector<QPoint>& points)
    {
        std::vector<std::pair<Rgb8, int>> picks;
        Choose(kCmdDropper);
        for (const QPoint& p : points) {
            const std::uint8_t none[4] = {1, 2, 3, 0};
            OptionsSetForeColor(none);
            OptionsSetForeGray(7);
            Click(view, p);
            EXPECT_TRUE(WaitSettled());
            const std::uint8_t* fore = OptionsGetForeColor();
            picks.push_back({Rgb8{fore[0], fore[1], fore[2]}, OptionsGetForeGray()});
        }
        return picks;
    }
};

TEST_P(DesktopFloatingDropperTest, PicksWhatItPicksFromThePictureTheWindowShows)
{
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    const DropperPicture& c = GetParam();
    const std::string path = files.path() + "/" + c.file;
    if (*c.make) {
        ASSERT_EQ(std::system(("convert-im6.q16 " + std::string(c.make) + " '" + path + "' 2>/dev/null").c_str()), 0);
    }
    VistrlImageMFCView* view = StartOnPicture(c.file);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->GetContext()->image->imageType, c.type);
    ASSERT_NO_FATAL_FAILURE(FloatAndMove(view));
    const std::vector<QPoint> points{kInHole, kBox.center(), kBox.topLeft()};
    const auto floating = Picks(view, points);
    EXPECT_TRUE(ImageHasFloating(view->GetContext()->image)) << "the dropper leaves the piece floating";
    (void)SaveAs("shown.bmp");

    Restart({files.path() + "/shown.bmp"});
    ASSERT_TRUE(App()->InitInstance());
    ASSERT_TRUE(WaitUntil([] { return Documents().size() == 1 && ViewOf(Documents()[0]); }));
    ASSERT_TRUE(WaitSettled());
    const auto plain = Picks(ViewOf(Documents()[0]), points);
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "at " << points[i].x() << "," << points[i].y());
        EXPECT_EQ(floating[i].first, plain[i].first);
        EXPECT_EQ(floating[i].second, plain[i].second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DesktopFloatingDropperTest,
    ::testing::Values(
        DropperPicture{"Colour", "picture.bmp", "", kImageTypeRgb},
        DropperPicture{"Grey", "picture.tif", "-size 60x80 gradient:white-black -rotate -90 -depth 8 -type Grayscale",
                       kImageTypeGrey},
        DropperPicture{"BlackAndWhite", "picture.tif", "-size 80x60 pattern:gray50 -type Bilevel -depth 1",
                       kImageTypeBitmap},
        DropperPicture{"Indexed", "picture.gif",
                       "-size 80x60 xc:yellow -fill navy -draw 'rectangle 0,0 79,19' -fill green "
                       "-draw 'rectangle 0,40 79,59' -fill white -draw 'line 0,0 79,59' -type Palette",
                       kImageTypeIndexed}),
    [](const ::testing::TestParamInfo<DropperPicture>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace desktop_windows
}  // namespace floating_tools_test
