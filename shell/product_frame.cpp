/*
 * Builds the product's main window on top of CMainFrame: tool bar, tool option bar, tool palette,
 * status bar and full screen. Two tables drive the tools: CreateTools makes one panel per row of
 * kTools, owned by tools_, and lists them in palette_ by the rows of kPalette. The constructor
 * registers the command handlers before any window exists, so they look up the current tool, bars
 * and services when they run. Panels reach the controls of the option bar through the frame's Bar
 * methods, and calls into dialogs and text objects go through the replaceable hooks in g.
 */
#include "shell/product_frame.h"

#include <utility>

#include "paint/brush_panel.h"
#include "paint/retouch_panels.h"
#include "paint/ports.h"
#include "paint/tool_manager.h"
#include "paint/view_panels.h"
#include "platform/dc.h"
#include "platform/dialog_box.h"
#include "platform/dib.h"
#include "platform/resource_library.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "platform/window_ops.h"
#include "platform/qt/pwindow.h"
#include "core/ui_state.h"
#include "core/option_record.h"
#include "services/app_services.h"
#include "services/ports.h"
#include "paint/drawing_panels.h"
#include "paint/fill_panels.h"
#include "paint/text_panel.h"
#include "shell/handle_tools.h"
#include "shell/image_window.h"
#include "shell/mode_combo.h"
#include "platform/frame_host.h"
#include "view/zoom.h"
#include "document/image_record.h"
#include "tools/ui/fill_options_dialog.h"
#include "tools/ui/text_tool.h"
#include "tools/ui/paint_tool_options.h"
#include "tools/text_object_list.h"
#include "tools/ui/selection_options.h"
#include "tools/ui/texture_dialog.h"

namespace {

using PC = ToolPanelClass;
// Stands in the brush record column of kTools for tools that have none. Records are not one per
// tool: the pen, the paintbrush and the shapes all use record 3.
constexpr int kNone = kNoBrushRecord;

// Each tool family's panel templates: docked, alternate, floating.
constexpr ToolPanelTemplates kRetouchPanels{rid::dlg::kRetouch617, rid::dlg::kRetouch631, rid::dlg::kRetouch1565};
constexpr ToolPanelTemplates kClonePanels{rid::dlg::kClone143, rid::dlg::kClone619, rid::dlg::kClone1561};
constexpr ToolPanelTemplates kBrushPanels{rid::dlg::kBrush614, rid::dlg::kBrush630, rid::dlg::kBrush1548};
constexpr ToolPanelTemplates kColourEraserPanels{rid::dlg::kColourEraser515, rid::dlg::kColourEraser516,
                                                 rid::dlg::kColourEraser1570};
constexpr ToolPanelTemplates kWhiteoutPanels{rid::dlg::kWhiteout608, rid::dlg::kWhiteout620, rid::dlg::kWhiteout1562};
constexpr ToolPanelTemplates kBucketPanels{rid::dlg::kBucket615, rid::dlg::kBucket621, rid::dlg::kBucket1549};
constexpr ToolPanelTemplates kFountainPanels{rid::dlg::kFountain616, rid::dlg::kFountain627, rid::dlg::kFountain1557};
constexpr ToolPanelTemplates kShapePanels{rid::dlg::kShape1540, rid::dlg::kShape1541, rid::dlg::kShape1551};
constexpr ToolPanelTemplates kRegularPolygonPanels{rid::dlg::kPolygon1542, rid::dlg::kPolygon1543,
                                                   rid::dlg::kPolygon1554};
constexpr ToolPanelTemplates kLinePanels{rid::dlg::kLine1544, rid::dlg::kLine1545, rid::dlg::kLine1569};
constexpr ToolPanelTemplates kCurvePanels{rid::dlg::kCurve1546, rid::dlg::kCurve1547, rid::dlg::kCurve1550};
constexpr ToolPanelTemplates kRectanglePanels{rid::dlg::kRectangle1539, rid::dlg::kRectangle500,
                                              rid::dlg::kRectangle1552};
constexpr ToolPanelTemplates kZoomPanels{rid::dlg::kZoom609, rid::dlg::kZoom622, rid::dlg::kZoom1568};
constexpr ToolPanelTemplates kHandPanels{rid::dlg::kNavigate610, rid::dlg::kNavigate623, rid::dlg::kNavigate1560};
constexpr ToolPanelTemplates kSelectionPanels{rid::dlg::kSelection611, rid::dlg::kSelection625,
                                              rid::dlg::kSelection1563};
constexpr ToolPanelTemplates kMagicWandPanels{rid::dlg::kMagicWand633, rid::dlg::kMagicWand632,
                                              rid::dlg::kMagicWand1564};
constexpr ToolPanelTemplates kDropperPanels{rid::dlg::kDropper613, rid::dlg::kDropper624, rid::dlg::kDropper1555};
constexpr ToolPanelTemplates kLocatorPanels{rid::dlg::kNavigate612, rid::dlg::kNavigate628, rid::dlg::kNavigate1558};
constexpr ToolPanelTemplates kTextPanels{rid::dlg::kText635, rid::dlg::kText634, rid::dlg::kText1567};

// The program's tools, in the order they are built.
constexpr ProductToolSpec kTools[] = {
    {33006, 35, PC::Retouch, "ContrastBrush", "0 20 75", rid::str::kContrastBrushOptions, kRetouchPanels, 4, 77, 0},
    {33012, 24, PC::Clone, "CloneBrush", "0 20", rid::str::kCloneBrushOptions, kClonePanels, 11, 76, 0},
    {33010, 22, PC::Retouch, "SharpenBrush", "0 20 75", rid::str::kSharpenBrushOptions, kRetouchPanels, 7, 16, 0},
    {33009, 10, PC::Retouch, "SmoothBrush", "0 20 50", rid::str::kSmoothBrushOptions, kRetouchPanels, 6, 15, 0},
    {33007, 9, PC::Retouch, "LightenBrush", "0 20 75", rid::str::kLightenBrushOptions, kRetouchPanels, 4, 13, 0},
    {33008, 21, PC::Retouch, "DarkenBrush", "0 20 75", rid::str::kDarkenBrushOptions, kRetouchPanels, 5, 14, 0},
    {33019, 20, PC::Brush, "Pen",
     "0 3 20 255 75\n0 5 20 200 50\n5 11 1 255 100\n0 5 10 255 75\n0 5 20 255 50\n0 5 20 255 75\n",
     rid::str::kPenOptions, kBrushPanels, 3, 72, rid::str::kPenPresets},
    {33014, 20, PC::Brush, "Paintbrush",
     "0 7 10 255 100\n0 5 10 255 100\n0 10 20 200 50\n0 10 25 200 100\n0 10 25 200 75\n0 10 20 125 50\n"
     "0 15 20 255 100\n0 10 20 255 75\n0 10 25 200 75\n0 15 20 255 50\n0 15 20 255 75\n",
     rid::str::kPaintbrushOptions, kBrushPanels, 3, 5, rid::str::kPaintbrushPresets},
    {33020, 20, PC::Brush, "Charcoal", "0 15 20 200 50\n0 20 20 200 25\n0 15 20 200 25\n", rid::str::kCharcoalOptions,
     kBrushPanels, 3, 68, rid::str::kCharcoalPresets},
    {33021, 20, PC::Brush, "Chalk", "0 25 20 200 50\n0 20 20 255 25\n0 20 20 200 75\n", rid::str::kChalkOptions,
     kBrushPanels, 3, 67, rid::str::kChalkPresets},
    {33022, 20, PC::Brush, "Pencil", "0 8 20 200 50\n0 8 20 200 50\n0 8 20 255 255\n", rid::str::kPencilOptions,
     kBrushPanels, 1, 4, rid::str::kPencilPresets},
    {33023, 20, PC::Brush, "Marker",
     "0 10 20 125 255\n0 10 20 125 255\n0 8 10 200 255\n0 17 20 125 255\n0 17 20 200 255\n", rid::str::kMarkerOptions,
     kBrushPanels, 3, 70, rid::str::kMarkerPresets},
    {33024, 20, PC::Brush, "Crayon",
     "0 15 20 200 75\n0 15 20 200 50\n0 15 10 255 100\n0 15 10 200 75\n0 15 20 125 75\n", rid::str::kCrayonOptions,
     kBrushPanels, 3, 69, rid::str::kCrayonPresets},
    {33017, 8, PC::Brush, "Airbrush",
     "0 7 35 255 100\n0 25 25 255 75\n0 20 20 255 75\n0 25 15 255 100\n0 25 25 255 100\n", rid::str::kAirbrushOptions,
     kBrushPanels, 2, 12, rid::str::kAirbrushPresets},
    {33018, 8, PC::Brush, "SprayCan", "0 15 20 200 75\n0 15 20 200 75\n0 20 20 255 100\n0 20 20 255 100\n",
     rid::str::kSprayCanOptions, kBrushPanels, 2, 71, rid::str::kSprayCanPresets},
    {33015, 7, PC::Brush, "Eraser", "0 10 20 255 100\n0 30 20 200 75\n0 20 20 255 255\n0 30 20 200 75\n",
     rid::str::kEraserOptions, kBrushPanels, 0, 3, rid::str::kEraserPresets},
    {33011, 20, PC::Brush, "Smudge",
     "0 10 20 125 75\n0 15 20 125 75\n0 15 20 125 25\n0 15 20 125 25\n0 15 10 200 25\n0 15 10 200 50\n",
     rid::str::kSmudgeOptions, kBrushPanels, 9, 18, rid::str::kSmudgePresets},
    {33016, 34, PC::ColorEraser, "ColorEraser", "0 10 0", rid::str::kColourEraserOptions, kColourEraserPanels, 0, 78,
     0},
    {33013, 25, PC::Whiteout, "Whiteout", "0 10 255 100", rid::str::kWhiteoutOptions, kWhiteoutPanels, 8, 80, 0},
    {33025, 5, PC::Bucket, "Bucket", "0 0", rid::str::kPaintBucketOptions, kBucketPanels, kNone, 19, 0},
    {33026, 17, PC::Fountain, "Fountain", "0 50 0", rid::str::kFountainFillOptions, kFountainPanels, kNone, 20, 0},
    {33028, 80, PC::Shape, "RoundRect", "1 0 2", rid::str::kRoundedRectangleOptions, kShapePanels, 3, 21, 0},
    {33030, 81, PC::RegPoly, "RegPoly", "1 0 2 3", rid::str::kRegularPolygonOptions, kRegularPolygonPanels, 3, 21, 0},
    {33031, 82, PC::Shape, "Polygon", "1 0 2", rid::str::kPolygonOptions, kShapePanels, 3, 21, 0},
    {33032, 83, PC::Line, "Line", "0 0 2 10\n0 0 2 10\n", rid::str::kLineOptions, kLinePanels, 3, 21,
     rid::str::kLinePresets},
    {33033, 84, PC::Curve, "Curve", "0 2 0", rid::str::kCurveOptions, kCurvePanels, 3, 21, 0},
    {33027, 85, PC::Rectangle, "Rectangle", "1 0 50 2\n0 1 50 2\n0 1 50 2\n0 1 50 2\n0 1 50 2\n",
     rid::str::kRectangleOptions, kRectanglePanels, 3, 21, rid::str::kRectanglePresets},
    {33029, 86, PC::Shape, "Ellipse", "1 0 2", rid::str::kEllipseOptions, kShapePanels, 3, 21, 0},
    {32996, 18, PC::Kind18, nullptr, nullptr, rid::str::kZoomOptions, kZoomPanels, kNone, 2, 0},
    {32998, 6, PC::Kind6, nullptr, nullptr, rid::str::kHandOptions, kHandPanels, kNone, 7, 0},
    {32999, 2, PC::Select, nullptr, nullptr, rid::str::kSelectionOptions20532, kSelectionPanels, kNone, 73, 0},
    {33002, 3, PC::Select, nullptr, nullptr, rid::str::kSelectionOptions20533, kSelectionPanels, kNone, 75, 0},
    {33003, 14, PC::Select, nullptr, nullptr, rid::str::kSelectionOptions20534, kSelectionPanels, kNone, 74, 0},
    {33001, 15, PC::Select, nullptr, nullptr, rid::str::kSelectionOptions20535, kSelectionPanels, kNone, 8, 0},
    {33000, 13, PC::Select, "SelWand", "25", rid::str::kMagicWandOptions, kMagicWandPanels, kNone, 11, 0},
    {33005, 12, PC::Dropper, "Dropper", "0", rid::str::kColourDropperOptions, kDropperPanels, kNone, 24, 0},
    {32997, 33, PC::Kind33, nullptr, nullptr, rid::str::kLocatorOptions, kLocatorPanels, kNone, 34, 0},
    {33004, 54, PC::Text, "Text", "18 0 0 0 0 0 1 Times New Roman", rid::str::kTextOptions, kTextPanels, kNone, 36, 0},
};
// CreateTools stores row i in tools_[i], and ToolObject's slot numbers follow the same order, so
// moving a row changes what a slot means. Adding one needs kProductToolCount raised too.
static_assert(std::size(kTools) == kProductToolCount);

// Palette group, tool command and button face. The command is the link to kTools: CreateTools
// finds the panel with ToolByCommand, so a command without a row there would hand the palette a
// null tool.
constexpr ProductPaletteEntry kPalette[] = {
    {1, 32996, rid::bmp::kFace1023},  {1, 32997, rid::bmp::kFace1088},  {1, 32998, rid::bmp::kFace1014},
    {2, 32999, rid::bmp::kFace1003},  {2, 33003, rid::bmp::kFace1076},  {2, 33001, rid::bmp::kFace1024},
    {2, 33002, rid::bmp::kFace1002},  {2, 33000, rid::bmp::kFace1072},  {3, 33015, rid::bmp::kFace1013},
    {3, 33016, rid::bmp::kFace1097},  {3, 33013, rid::bmp::kFace1098},  {4, 33005, rid::bmp::kFace1016},
    {5, 33014, rid::bmp::kFace1011},  {5, 33019, rid::bmp::kFace1090},  {6, 33022, rid::bmp::kFace1077},
    {6, 33020, rid::bmp::kFace1091},  {6, 33021, rid::bmp::kFace1092},  {6, 33023, rid::bmp::kFace1093},
    {6, 33024, rid::bmp::kFace1094},  {7, 33017, rid::bmp::kFace1095},  {7, 33018, rid::bmp::kFace1068},
    {8, 33025, rid::bmp::kFace1096},  {8, 33026, rid::bmp::kFace1131},  {9, 33004, rid::bmp::kFace1099},
    {10, 33027, rid::bmp::kFace1100}, {10, 33028, rid::bmp::kFace1101}, {10, 33029, rid::bmp::kFace1102},
    {10, 33030, rid::bmp::kFace1103}, {10, 33031, rid::bmp::kFace1104}, {10, 33032, rid::bmp::kFace1105},
    {10, 33033, rid::bmp::kFace1106}, {11, 33006, rid::bmp::kFace1089}, {11, 33007, rid::bmp::kFace1052},
    {11, 33008, rid::bmp::kFace1063}, {11, 33009, rid::bmp::kFace1050}, {11, 33010, rid::bmp::kFace1066},
    {11, 33011, rid::bmp::kFace1055}, {12, 33012, rid::bmp::kFace1065},
};
// Both tables have the same length because each tool has one palette button; a tool added to one
// table needs its row in the other.
static_assert(std::size(kPalette) == kProductToolCount);

// The product tool bar; 0 is a gap.
constexpr std::uint32_t kProductToolBarButtons[] = {
    ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_FILE_PRINT, 0, ID_EDIT_CUT, ID_EDIT_COPY,
    ID_EDIT_PASTE, 0, ID_EDIT_UNDO, ID_EDIT_REDO, 0, 32936, 32948, 0,
    33037, 0, 33070, 33066, 33065, 33068, 33067, 33069,
};
// The count includes the six gaps, so the bar has 18 buttons.
static_assert(std::size(kProductToolBarButtons) == 24);

// Blanks that keep the pane texts clear of the picture drawn in pane 2.
constexpr const char* kModePrefix = "     ";
constexpr const char* kIndicatorPrefix = "       ";
// Pane numbers are indexes into the array that CreateStatusBar passes, so they must change with
// its order.
constexpr int kModePane = 1;
constexpr int kImagePane = 2;
constexpr int kImageInset = 2;
// The dropper's sample size: bits 29..31 of the brush word that holds it.
constexpr int kSampleSizeShift = 29;
// The mask is 0xE0000000. A size of 5 is kept as 0xA0000000, and the low 29 bits of the word
// belong to other settings that must survive a change of size.
constexpr std::uint32_t kSampleSizeMask = 0x7u << kSampleSizeShift;
// Bit of the Line and Curve option words that the toggle button sets.
constexpr std::uint32_t kToolToggleBit = 1u << 11;
// The tool kind whose options the selection-options command opens.
constexpr int kMagicWandKind = 13;

// The selection tools whose panels' Options button opens their options.
bool IsSelectionOptionsKind(int kind) { return kind == 2 || kind == 3 || kind == 13 || kind == 14 || kind == 15; }
// The mask colour given to both status picture strips when they are cut into images.
constexpr ColorRef kImageMask = Rgb(192, 192, 192);

// The file's replaceable state. A new instance starts with the program's own calls, which is how
// ResetProductFrameForTests undoes a replaced set.
struct ProductFrameModule {
    ProductFrameHooks hooks = ProductFrameOwnCalls();
};
// Built during static initialisation, so ProductFrameOwnCalls may only assign its calls; whatever
// they need from the running program is looked up when they are called.
ProductFrameModule g;

// A panel of the tools' table, with the table's arguments.
template <class Panel>
std::unique_ptr<CToolPanel> MakePanel(const ProductToolSpec& t, ToolPanelHost* host)
{
    // For the panel classes that take the full argument list. The order here is the constructor's,
    // not that of the table's columns. Classes with a shorter list are built directly in
    // CreateTools.
    return std::make_unique<Panel>(t.panelClass, t.kind, t.presetNames, t.templates, t.brushRecord, t.command,
                                   t.bitmap, t.profileKey, t.defaultText, t.helpId, host);
}

// Takes a bitmap resource through its parsed form and a surface to an image list. The first step
// that fails ends the chain with its status, and the list is not touched before the last step.
Status LoadImageList(const ResourceLibrary& library, std::uint32_t id, ImageList& list)
{
    std::span<const std::byte> bytes;
    if (Status s = library.bitmapDib(id, bytes); s != kStatusOk)
        return s;
    DibView dib;
    if (Status s = DibParse(bytes, dib); s != kStatusOk)
        return s;
    Surface strip;
    if (Status s = strip.CreateFromDib(dib); s != kStatusOk)
        return s;
    return list.Create(strip, kStatusImageWidth, kImageMask);
}

}  // namespace

std::span<const ProductToolSpec> ProductToolTable() { return kTools; }
std::span<const ProductPaletteEntry> ProductPaletteTable() { return kPalette; }

ProductFrameHooks ProductFrameOwnCalls()
{
    // The text calls ask for the current view each time they run, so they follow the user from one
    // image to another instead of keeping the view that was current when the hooks were made.
    ProductFrameHooks calls;
    calls.textureDialog = &TextureDialog;
    calls.selectionToolOptions = [](int kind) { (void)SelectionToolOptions(kind); };
    // The colour palette window goes where the Colour Palette command puts
    // it: at the place it was left.
    calls.paletteWindowShow = [](bool show) {
        // The palette service may be unset, and then nothing is shown or hidden. The position is
        // read at each call, so it is the latest one in the options.
        if (auto& palette = AppSubsystems().colorPaletteShow) {
            const OptionPoint at = OptionsGet()->palettePos;
            palette(show, Point16{static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y)});
        }
    };
    calls.textChooseFont = [] { return TextObjectsChooseFont(GetCurrentViewContext()); };
    calls.textEditBoxGet = [] { return TextEditBoxGet(); };
    calls.textGetBold = [] { return TextObjectsGetBold(GetCurrentViewContext()); };
    calls.textGetItalic = [] { return TextObjectsGetItalic(GetCurrentViewContext()); };
    calls.textGetUnderline = [] { return TextObjectsGetUnderline(GetCurrentViewContext()); };
    calls.textGetAlignment = [] { return TextObjectsGetAlignment(GetCurrentViewContext()); };
    calls.textSetBold = [](int on) { TextObjectsSetBold(GetCurrentViewContext(), on); };
    calls.textSetItalic = [](int on) { TextObjectsSetItalic(GetCurrentViewContext(), on); };
    calls.textSetUnderline = [](int on) { TextObjectsSetUnderline(GetCurrentViewContext(), on); };
    calls.textSetAlignment = [](int alignment) { TextObjectsSetAlignment(GetCurrentViewContext(), alignment); };
    return calls;
}

// Replaces the whole set, not single entries. Commands already registered use the new hooks at
// once, because they read g when they run. An entry may be empty: the callers test for that, and
// some buttons are then disabled.
void SetProductFrameHooks(ProductFrameHooks hooks) { g.hooks = std::move(hooks); }
void ResetProductFrameForTests() { g = ProductFrameModule{}; }

// Moves a rectangle given as left, top, right, bottom, keeping its size. {10, 20, 30, 40} moved by
// 5 and -5 becomes {15, 15, 35, 35}. The result is 1 for every input.
int RectOffset(int rect[4], std::int16_t dx, std::int16_t dy)
{
    rect[0] += dx;
    rect[1] += dy;
    rect[2] += dx;
    rect[3] += dy;
    return 1;
}

// ---- status bar ----

bool CVstlStatusBar::LoadImages(const ResourceLibrary& library)
{
    // The second strip is not read when the first one fails. DrawImagePane draws from the second.
    return LoadImageList(library, kStatusImagesFirst, first_) == kStatusOk &&
           LoadImageList(library, kStatusImagesSecond, second_) == kStatusOk;
}

void CVstlStatusBar::SetIndicator(int flags)
{
    // Only bit 0 decides the text: 1 and 3 show the indicator, 0 and 2 a blank. The flags are kept
    // whole, narrowed to 16 bits.
    indicator_ = static_cast<std::int16_t>(flags);
    const std::string text = (flags & 1) ? LoadResString(kStringConstrainIndicator) : std::string(" ");
    FrameSetStatusText(frame_, kImagePane, kIndicatorPrefix + text, true);
}

void CVstlStatusBar::SetMode(int mode)
{
    // The mode strings are numbered upward from kStringModeBase, so mode 3 shows the string with
    // id base + 3.
    modeStringId_ = kStringModeBase + static_cast<std::uint32_t>(mode);
    FrameSetStatusText(frame_, kModePane, kModePrefix + LoadResString(modeStringId_), true);
}

void CVstlStatusBar::SetImageIndex(int index)
{
    // The picture is not drawn here. Invalidating the bar makes it paint again, and the
    // after-paint hook set in CreateStatusBar then calls DrawImagePane with the new index.
    imageIndex_ = index;
    FrameInvalidateStatusBar(frame_);
}

// Free text for the mode pane, shown without the leading blanks of SetMode. The string id
// remembered by SetMode stays as it was, and the next SetMode replaces this text.
void CVstlStatusBar::SetModeString(const std::string& text) { FrameSetStatusText(frame_, kModePane, text, true); }

void CVstlStatusBar::DrawImagePane(Dc& dc) const
{
    // The rectangle is asked for at each paint, since the pane moves when the bar is resized. An
    // empty one, as in a very narrow window, draws nothing.
    const Rect16 pane = FrameStatusPaneRect(frame_, kImagePane);
    if (pane.right <= pane.left || pane.bottom <= pane.top)
        return;
    second_.Draw(dc, imageIndex_, pane.left + kImageInset, pane.top + kImageInset);
}

// ---- frame ----

CVstlFrame::CVstlFrame(CommandRouter* router, const ResourceLibrary* library, Profile* profile,
                       HVAppServices* services)
    : CMainFrame(router, library, profile, services)
{
    // No bar, palette or tool exists yet, so the handlers registered here must not assume one and
    // fetch what they need when the command arrives.
    BuildProductCommands();
}

CVstlFrame::~CVstlFrame()
{
    // Both Esc translators capture this frame and would be called with a dead pointer if they
    // outlived it. A token of 0 means that none was installed.
    if (escapeToken_ != 0)
        RemoveInputTranslator(escapeToken_);
    if (handleEscapeToken_ != 0)
        RemoveInputTranslator(handleEscapeToken_);
    // The status bar's widget outlives this part of the frame.
    FrameSetStatusBarAfterPaint(frame_, {});
    // The palette holds the tools without owning them: it goes first, after
    // the swatch in its window.
    swatch_.reset();
    palette_.reset();
}

// Services given to the constructor come before the program-wide ones. The command handlers test
// the result for null.
HVAppServices* CVstlFrame::Services() const { return services_ ? services_ : AppServices(); }

CToolPanel* CVstlFrame::GetCurrentTool() const
{
    // The palette's window goes with the frame's (a failed creation), while
    // the palette object and its handle stay.
    if (!palette_ || !IsWindow(palette_->GetHwnd()))
        return nullptr;
    // The cast holds because the frame adds only CToolPanel objects to the palette. Null is an
    // ordinary answer here, before a tool is chosen for instance, so callers have to test it.
    return static_cast<CToolPanel*>(palette_->GetCurrentTool());
}

std::uint32_t CVstlFrame::CurrentToolHelpId() const
{
    const CToolPanel* tool = GetCurrentTool();
    return tool ? tool->GetHelpId() : 0;
}

// The slot is the tool's row in kTools, counted from 0. A slot out of range, or one not built yet,
// answers null.
CToolPanel* CVstlFrame::ToolObject(int slot) const
{
    return slot >= 0 && slot < kToolObjectSlots ? tools_[static_cast<std::size_t>(slot)].get() : nullptr;
}

// Commands tell the tools apart where kinds do not: the pen, the paintbrush, the chalk and other
// brushes all have kind 20.
CToolPanel* CVstlFrame::ToolByCommand(std::uint32_t command) const
{
    for (const auto& tool : tools_)
        if (tool && tool->GetCommandId() == command)
            return tool.get();
    return nullptr;
}

// Draws the owner-drawn controls of the option bar's panels. A result of 1 says that the message
// was handled; other controls, and the pen shape list when there is no library, go on to
// CMainFrame.
std::intptr_t CVstlFrame::OnPanelMessage(const Msg& msg)
{
    // The pen-shape lists of the drawing panels show pictures.
    if (msg.kind == MsgKind::MeasureItem && msg.measureItem && msg.measureItem->controlId == kCtlPenShapeList &&
        library_) {
        ModeComboMeasureItem(*library_, *msg.measureItem);
        return 1;
    }
    if (msg.kind == MsgKind::DrawItem && msg.dc && msg.drawItem && msg.drawItem->controlId == kCtlPenShapeList &&
        library_) {
        // Each request repaints the whole entry.
        ModeComboDrawItem(*library_, *msg.dc, *msg.drawItem, ODA_DRAWENTIRE);
        return 1;
    }
    if (msg.kind == MsgKind::DrawItem && msg.dc && msg.drawItem) {
        // Both faces are loaded in CreateToolBars, where a missing bitmap does not stop the
        // creation.
        if (msg.drawItem->controlId == kPanelLoadSettingsControl) {
            restoreFace_.DrawItem(*msg.dc, *msg.drawItem);
            return 1;
        }
        if (msg.drawItem->controlId == kPanelSaveSettingsControl) {
            saveFace_.DrawItem(*msg.dc, *msg.drawItem);
            return 1;
        }
    }
    return CMainFrame::OnPanelMessage(msg);
}

bool CVstlFrame::CreateToolBars()
{
    // The steps build on each other: the main tool bar, the option bar, a first panel in that bar,
    // then the tools, which work on the option bar's controls. The first step that fails returns
    // false and the later ones are not tried.
    if (!library_)
        return false;
    // Without their pictures the buttons still work, with a plain face.
    (void)restoreFace_.LoadBitmaps(*library_, kRestoreButtonBitmap);
    (void)saveFace_.LoadBitmaps(*library_, kSaveButtonBitmap);
    std::span<const std::byte> strip;
    if (library_->bitmapDib(kMainToolBarBitmap, strip) != kStatusOk ||
        !FrameAddToolBar(frame_, AFX_IDW_TOOLBAR, "", strip, kMainToolBarImageWidth, kMainToolBarImageHeight,
                         kProductToolBarButtons))
        return false;
    if (!CreateToolOptionBar())
        return false;
    // The first panel follows the saved layout choice. A current template of 0 afterwards means
    // that no panel came up, and creation fails.
    ShowToolPanel(kToolOptionBarId, OptionBarLayout() ? kToolOptionBarAltTemplate : kToolOptionBarId);
    if (optionBarTemplate() == 0)
        return false;
    if (!CreateTools())
        return false;
    FrameSetBarCaption(frame_, AFX_IDW_TOOLBAR, LoadResString(kStringToolBarCaption));
    return true;
}

bool CVstlFrame::CreateTools()
{
    // The palette window has to exist before tools are added to it and before the swatch is
    // created as its child.
    palette_ = std::make_unique<ToolPaletteBar>();
    if (!palette_->Create(hwnd(), library_))
        return false;
    // Esc ends an armed handle tool wherever the keyboard is in the
    // program's window, not only in the picture: after a menu was left by
    // the keyboard it stays on the frame until the picture is clicked. A
    // menu being walked or a box that is up keeps its Esc.
    if (handleEscapeToken_ == 0)
        handleEscapeToken_ = AddInputTranslator([this](const Msg& m) {
            // Returning false passes the key on. Esc with Shift or Ctrl is left alone, and so is
            // Esc while no handle tool is armed, a mouse drag is under way in the view, a modal
            // box is up or a menu is in use.
            if (m.kind != MsgKind::KeyDown || m.id != VK_ESCAPE || (m.keyFlags & (MK_SHIFT | MK_CONTROL)) ||
                HandleToolArmed() == 0 || ViewMouseCaptured() || UiIsModalActive() || FrameMenuInUse(frame_))
                return false;
            ViewContext* view = GetCurrentViewContext();
            if (!view)
                return false;
            const Hwnd main = FrameHwnd(frame_);
            // Climbs from the window that got the key to the main window. If the chain ends
            // without meeting it, the key was meant for another window and is not taken.
            for (Hwnd h = m.hwnd; h != kNoWindow; h = GetParent(h))
                if (h == main) {
                    HandleToolDisarm(view);
                    return true;
                }
            return false;
        });
    palette_->SetSlotCount(kPaletteSlots);
    ToolPanelHost* host = this;
    // The panels are built in table order, each in the slot of its row. The switch is needed
    // because the constructors differ: the retouching classes take no preset names, and the
    // selection, dropper and zoom classes take no brush record either.
    for (std::size_t i = 0; i < std::size(kTools); ++i) {
        const ProductToolSpec& t = kTools[i];
        std::unique_ptr<CToolPanel> tool;
        switch (t.panelClass) {
        case ToolPanelClass::Line:
            tool = MakePanel<CLineToolPanel>(t, host);
            break;
        case ToolPanelClass::Curve:
            tool = MakePanel<CCurveToolPanel>(t, host);
            break;
        case ToolPanelClass::Shape:
            tool = MakePanel<CShapeToolPanel>(t, host);
            break;
        case ToolPanelClass::Rectangle:
            tool = MakePanel<CRectangleToolPanel>(t, host);
            break;
        case ToolPanelClass::RegPoly:
            tool = MakePanel<CRegPolyToolPanel>(t, host);
            break;
        case ToolPanelClass::Bucket:
            tool = MakePanel<CBucketToolPanel>(t, host);
            break;
        case ToolPanelClass::Fountain:
            tool = MakePanel<CFountainToolPanel>(t, host);
            break;
        case ToolPanelClass::Brush:
            tool = std::make_unique<CBrushToolPanel>(t.kind, t.presetNames, t.templates, t.brushRecord, t.command,
                                                     t.bitmap, t.profileKey, t.defaultText, t.helpId, host);
            break;
        case ToolPanelClass::Retouch:
            tool = std::make_unique<CRetouchToolPanel>(t.kind, t.templates, t.brushRecord, t.command, t.bitmap,
                                                       t.profileKey, t.defaultText, t.helpId, host);
            break;
        case ToolPanelClass::Clone:
            tool = std::make_unique<CCloneToolPanel>(t.kind, t.templates, t.brushRecord, t.command, t.bitmap,
                                                     t.profileKey, t.defaultText, t.helpId, host);
            break;
        case ToolPanelClass::Whiteout:
            tool = std::make_unique<CWhiteoutToolPanel>(t.kind, t.templates, t.brushRecord, t.command, t.bitmap,
                                                        t.profileKey, t.defaultText, t.helpId, host);
            break;
        case ToolPanelClass::ColorEraser:
            tool = std::make_unique<CColorEraserToolPanel>(t.kind, t.templates, t.brushRecord, t.command, t.bitmap,
                                                           t.profileKey, t.defaultText, t.helpId, host);
            break;
        case ToolPanelClass::Select:
            tool = std::make_unique<CSelectToolPanel>(t.kind, t.templates, t.command, t.bitmap, t.profileKey,
                                                      t.defaultText, t.helpId, host);
            break;
        case ToolPanelClass::Dropper:
            tool = std::make_unique<CDropperToolPanel>(t.kind, t.templates, t.command, t.bitmap, t.profileKey,
                                                       t.defaultText, t.helpId, host);
            break;
        case ToolPanelClass::Kind18:
            tool = std::make_unique<CZoomToolPanel>(t.kind, t.templates, t.command, t.bitmap, t.helpId, host);
            break;
        case ToolPanelClass::Text:
            tool = MakePanel<CTextToolPanel>(t, host);
            break;
        default:
            // Reached by the hand and locator rows, whose classes have no case above; the plain
            // panel serves them.
            tool = MakePanel<CToolPanel>(t, host);
            break;
        }
        // tools_ owns the panel and the palette is given a plain pointer. All the slots are filled
        // before the palette loop below, because ToolByCommand searches them.
        tools_[i] = std::move(tool);
    }
    for (const ProductPaletteEntry& e : kPalette)
        if (!palette_->AddTool(e.group, ToolByCommand(e.command), e.face))
            return false;
    // The paint colours' swatch takes the slot after the groups.
    palette_->SetSlotCount(kPaletteGroups + 1);
    // There are now kPaletteGroups + 1 slots counted from 0, so index kPaletteGroups is the last
    // one, and the swatch is placed in its rectangle.
    swatch_ = std::make_unique<ColourSwatch>();
    if (!swatch_->Create(palette_->GetHwnd(), ToolPaletteBar::SlotRect(kPaletteGroups)))
        return false;
    palette_->SetEnabled(true);
    // The palette becomes a bar of the frame last, when its buttons and swatch are complete. Until
    // then a failure returns without adding it.
    return FrameAddWindowBar(frame_, kToolPaletteBarId, LoadResString(kStringPaletteCaption), palette_->GetHwnd());
}

bool CVstlFrame::CreateStatusBar()
{
    // Three panes: index 0 for general messages, index 1 for the mode text and index 2 for the
    // indicator text with its picture. kModePane and kImagePane rely on this order.
    const FramePane panes[] = {{0, 0, true}, {0, kStatusModePaneWidth, false}, {0, kStatusImagePaneWidth, false}};
    status_.reset();
    if (!FrameCreateStatusBar(frame_, panes))
        return false;
    status_ = std::make_unique<CVstlStatusBar>(frame_);
    // A missing picture leaves the picture pane empty; the bar itself works.
    if (library_)
        status_->LoadImages(*library_);
    // The paint hook keeps this plain pointer while status_ owns the object. The frame's
    // destructor therefore clears the hook before status_ goes.
    CVstlStatusBar* bar = status_.get();
    FrameSetStatusBarAfterPaint(frame_, [bar](Dc& dc) { bar->DrawImagePane(dc); });
    FrameSetStatusBarResizeHook(frame_, [this](int cx, int cy) { OnStatusBarSize(cx, cy); });
    if (!statusBarShown())
        OnToggleStatusBar();
    return true;
}

void CVstlFrame::SetIndicator(int flags)
{
    // Nothing while the window does not exist (before LoadFrame or after it failed).
    if (frame_ && status_)
        status_->SetIndicator(flags);
}

void CVstlFrame::SetImageIndex(int index)
{
    if (frame_ && status_)
        status_->SetImageIndex(index);
}

void CVstlFrame::SetMode(int mode)
{
    if (frame_ && status_)
        status_->SetMode(mode);
}

void CVstlFrame::SetModeString(std::string text)
{
    if (frame_ && status_)
        status_->SetModeString(text);
}

// Serves two kinds. Kind 20 is shared by several brushes and is taken to mean the paintbrush; any
// kind other than 2 and 20 leaves the current tool alone.
void CVstlFrame::SelectToolByKind(short kind)
{
    if (!frame_)
        return;
    CToolPanel* tool = nullptr;
    if (kind == 2)
        tool = ToolByCommand(kCmdSelectTool);
    else if (kind == 20)
        tool = ToolByCommand(kCmdPaintbrushTool);
    if (!tool || !palette_)
        return;
    // The old tool is redrawn in the palette and deactivated before the new one is set, while
    // GetCurrentTool still answers the old one.
    if (CToolPanel* current = GetCurrentTool()) {
        palette_->InvalidateToolGroup(current);
        current->Deactivate();
    }
    palette_->SetCurrentTool(tool);
}

// ---- tool panel host ----

void CVstlFrame::ShowPanelTemplate(std::uint32_t templateId) { ShowToolPanel(GetToolOptionBar(), templateId); }

Hwnd CVstlFrame::OptionBarPanel() const { return frame_ ? FrameDialogBarPanel(frame_, kToolOptionBarId) : kNoWindow; }

bool CVstlFrame::LockWindowUpdates(bool lock) { return FrameLockUpdates(frame_, lock); }

// Reads the size from the template resource, in the template's own units, without creating a
// window. On failure cx and cy keep the caller's values.
bool CVstlFrame::PanelTemplateUnits(std::uint32_t templateId, int& cx, int& cy) const
{
    DialogTemplate dialog;
    if (!library_ || library_->dialogTemplate(templateId, dialog) != kStatusOk)
        return false;
    cx = dialog.rect.width;
    cy = dialog.rect.height;
    return true;
}

// Answers kNoWindow while there is no frame. The Bar methods ask for the panel on each call and
// keep no handle, so they stay right when another template is shown in the bar.
Hwnd CVstlFrame::BarPanel() const { return frame_ ? FrameDialogBarPanel(frame_, kToolOptionBarId) : kNoWindow; }

bool CVstlFrame::BarHasControl(int id) const { return HasDlgItem(BarPanel(), id); }

std::string CVstlFrame::BarGetText(int id) const { return GetDlgItemText(BarPanel(), id); }

void CVstlFrame::BarSetText(int id, std::string_view text) { (void)SetDlgItemText(BarPanel(), id, text); }

void CVstlFrame::BarLimitText(int id, int characters) { (void)LimitDlgItemText(BarPanel(), id, characters); }
void CVstlFrame::BarDigitsOnly(int id) { (void)SetDlgItemDigitsOnly(BarPanel(), id); }

void CVstlFrame::BarFillList(int id, const std::vector<std::string>& names, int selection)
{
    // The old entries go first, or a refill would add to them. The selection is set last, because
    // its index refers to the new entries.
    ComboBoxControl combo(BarPanel(), id);
    combo.ResetContent();
    for (const std::string& name : names)
        (void)combo.AddString(name);
    (void)combo.SetCurSel(selection);
}

void CVstlFrame::BarFillShapeList(int id, int selection)
{
    ComboBoxControl combo(BarPanel(), id);
    // The selection is set only when the fixed list could be filled, since an index means nothing
    // in an empty list.
    if (ComboFillFixed(combo))
        (void)combo.SetCurSel(selection);
}

int CVstlFrame::BarGetSelection(int id) const { return ComboBoxControl(BarPanel(), id).GetCurSel(); }

void CVstlFrame::BarSetSelection(int id, int index) { (void)ComboBoxControl(BarPanel(), id).SetCurSel(index); }

void CVstlFrame::BarSetRange(int id, int minimum, int maximum)
{
    // The same id may be a spin control in one panel and another range control in the next, so the
    // kind is tested at each call. BarSetPos and BarGetPos make the same test, which keeps range
    // and position on one control.
    if (UpDownControl upDown(BarPanel(), id); upDown.Exists())
        upDown.SetRange(minimum, maximum);
    else
        RangeControl(BarPanel(), id).SetRange(minimum, maximum);
}

void CVstlFrame::BarSetPos(int id, int position)
{
    if (UpDownControl upDown(BarPanel(), id); upDown.Exists())
        upDown.SetPos(position);
    else
        RangeControl(BarPanel(), id).SetPos(position);
}

int CVstlFrame::BarGetPos(int id) const
{
    if (UpDownControl upDown(BarPanel(), id); upDown.Exists())
        return upDown.GetPos();
    return RangeControl(BarPanel(), id).GetPos();
}

// Any state but 0 counts as checked, so a caller can pass a flag word's masked bit without
// reducing it to 1 first.
void CVstlFrame::BarSetButtonState(int id, int state) { (void)CheckDlgButton(BarPanel(), id, state ? 1 : 0); }

int CVstlFrame::BarGetButtonState(int id) const { return IsDlgButtonChecked(BarPanel(), id); }

void CVstlFrame::BarEnable(int id, bool enable) { (void)EnableDlgItem(BarPanel(), id, enable); }

bool CVstlFrame::BarIsEnabled(int id) const { return IsDlgItemEnabled(BarPanel(), id); }

// ---- bars and full screen ----

bool CVstlFrame::AnyBarShown() const
{
    // The colour palette window counts through its option flag, next to the four bars. One visible
    // item is enough for true, so ToggleAllBars hides the rest from a mixed state instead of
    // showing them.
    const OptionRecord* options = OptionsGet();
    return FrameIsBarVisible(frame_, kToolPaletteBarId) || (options->windowFlags & kOptionsWindowPaletteShown) ||
           FrameIsBarVisible(frame_, kToolOptionBarId) || FrameIsBarVisible(frame_, AFX_IDW_STATUS_BAR) ||
           FrameIsBarVisible(frame_, AFX_IDW_TOOLBAR);
}

void CVstlFrame::ShowOptionBar(bool show)
{
    if (show) {
        FrameShowBar(frame_, kToolOptionBarId, true);
        FloatOptionBarAgain();
        return;
    }
    // Whether the bar floats, and where, is read before it is hidden, so that FloatOptionBarAgain
    // can put it back. A docked bar clears the flag and its old floating position is ignored.
    optionBarFloated_ = FrameIsBarFloating(frame_, kToolOptionBarId);
    if (optionBarFloated_)
        optionBarPos_ = FrameBarFloatingPos(frame_, kToolOptionBarId);
    FrameShowBar(frame_, kToolOptionBarId, false);
}

void CVstlFrame::FloatOptionBarAgain()
{
    // Does nothing for a bar that was docked when it was hidden. Callers show the bar first and
    // float it after.
    if (!optionBarFloated_)
        return;
    FrameFloatBar(frame_, kToolOptionBarId, optionBarPos_);
    FrameRecalcLayout(frame_);
}

void CVstlFrame::ToggleAllBars()
{
    // Without a window there are no bars, and the palette-window flag and
    // the colour palette window are left as they are.
    if (!frame_)
        return;
    OptionRecord* options = OptionsGet();
    // Taken once, before anything changes. Hiding the bars changes what AnyBarShown answers, and
    // the tool palette's step below still needs the first answer. With just the status bar up, the
    // first call hides everything and the second shows everything.
    const bool shown = AnyBarShown();
    if (shown) {
        options->windowFlags &= ~kOptionsWindowPaletteShown;
        ShowOptionBar(false);
        ShowStatusBar(false);
        FrameShowBar(frame_, AFX_IDW_TOOLBAR, false);
    } else {
        options->windowFlags |= kOptionsWindowPaletteShown;
        FrameShowBar(frame_, kToolOptionBarId, true);
        ShowStatusBar(true);
        FrameShowBar(frame_, AFX_IDW_TOOLBAR, true);
        // The option bar is shown with the others above and floated only now, after they are all
        // up.
        FloatOptionBarAgain();
    }
    if (palette_ && FrameHasBar(frame_, kToolPaletteBarId))
        FrameShowBar(frame_, kToolPaletteBarId, !shown);
    FrameRecalcLayout(frame_);
    // The hook gets the flag as it stands after the change, so the colour palette window follows
    // the bars.
    if (g.hooks.paletteWindowShow)
        g.hooks.paletteWindowShow((options->windowFlags & kOptionsWindowPaletteShown) != 0);
}

void CVstlFrame::ToggleFullScreen()
{
    if (!fullScreen_) {
        // The placement keeps the restored rectangle, so leaving full screen
        // puts the window back exactly, maximized or not.
        savedPlacement_ = FrameGetPlacement(frame_);
        // The maximized state is remembered apart from the placement and taken off before full
        // screen begins. On the way back it decides the show command put into the saved placement.
        wasMaximized_ = savedPlacement_.showCmd == SW_SHOWMAXIMIZED;
        if (wasMaximized_) {
            FramePlacement restored = savedPlacement_;
            restored.showCmd = SW_SHOWNORMAL;
            FrameSetPlacement(frame_, restored);
        }
        // Takes the frame's answer, so a refused change leaves fullScreen_ false and installs no
        // Esc translator.
        fullScreen_ = FrameSetFullScreen(frame_, true);
        // Full screen hides the menu and the caption: Esc, anywhere in the
        // program's window and with no box up, brings them back.
        if (fullScreen_ && escapeToken_ == 0)
            escapeToken_ = AddInputTranslator([this](const Msg& m) {
                // Only a plain Esc is taken, and only while full screen lasts and no modal box is
                // up; other keys pass on by returning false.
                if (m.kind != MsgKind::KeyDown || m.id != VK_ESCAPE || (m.keyFlags & (MK_SHIFT | MK_CONTROL)) ||
                    !fullScreen_ || UiIsModalActive())
                    return false;
                const Hwnd main = FrameHwnd(frame_);
                // The same climb as for the handle tools: the key counts if its window is the main
                // window or lies inside it.
                for (Hwnd h = m.hwnd; h != kNoWindow; h = GetParent(h))
                    if (h == main) {
                        // Not from inside the translator's own call: the
                        // frame's state changes after the key is handled.
                        PostMsg(main, MakeCommand(kCmdToggleFullScreen));
                        return true;
                    }
                return false;
            });
        return;
    }
    // Outside full screen Esc must have its usual meaning again. This runs for the posted command,
    // not inside the translator, so the translator is not removed during its own call.
    if (escapeToken_ != 0) {
        RemoveInputTranslator(escapeToken_);
        escapeToken_ = 0;
    }
    // Applying the placement ends the full-screen state.
    savedPlacement_.showCmd = wasMaximized_ ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    FrameSetPlacement(frame_, savedPlacement_);
    // A second way out, used when the placement alone has not ended the full-screen state.
    if (FrameIsFullScreen(frame_))
        FrameSetFullScreen(frame_, false);
    fullScreen_ = false;
}

// ---- commands ----

void CVstlFrame::LatchedChanged()
{
    if (CToolPanel* tool = GetCurrentTool())
        tool->UpdateCommandUI(kCmdSelectTool, nullptr);
}

// An empty getter counts as 0, so callers can pass any hook without testing it first.
int CVstlFrame::TextValue(const std::function<int()>& getter) const { return getter ? getter() : 0; }

// True while the text tool's edit box is open. The font, style and alignment buttons are disabled
// for that time.
bool CVstlFrame::Typing() const { return TextValue(g.hooks.textEditBoxGet) != 0; }

void CVstlFrame::BuildProductCommands()
{
    CommandMap& map = commands();
    // The tools are chosen through the palette; these entries keep their
    // commands enabled. Not the crop tool's (Image > Crop Tool): only an
    // image document can take it, and without one (a contact sheet active)
    // an entry here would leave the item offered, doing nothing but tick
    // itself.
    map.OnRange(kCmdFirstTool, kCmdLastTool, [](std::uint32_t) {});
    // An empty handler has the same purpose as the range above: having an entry keeps the command
    // enabled.
    map.On(kCmdToolReservedB, [](std::uint32_t) {});

    map.On(kCmdToggleAllBars, [this](std::uint32_t) { ToggleAllBars(); });
    map.OnUpdate(kCmdToggleAllBars, [this](CmdUI& ui) {
        ui.Enable(true);
        // The tick is reversed: it shows when everything is hidden.
        ui.SetCheck(AnyBarShown() ? 0 : 1);
    });
    map.On(kCmdTogglePaletteBar, [this](std::uint32_t) {
        FrameShowBar(frame_, kToolPaletteBarId, !FrameIsBarVisible(frame_, kToolPaletteBarId));
        FrameRecalcLayout(frame_);
    });
    map.OnUpdate(kCmdTogglePaletteBar,
                 [this](CmdUI& ui) { ui.SetCheck(FrameIsBarVisible(frame_, kToolPaletteBarId) ? 1 : 0); });
    // Goes through ShowOptionBar, not straight to FrameShowBar like the palette's command, so that
    // a floating bar comes back where it was.
    map.On(kCmdToggleOptionBar,
           [this](std::uint32_t) { ShowOptionBar(!FrameIsBarVisible(frame_, kToolOptionBarId)); });
    map.OnUpdate(kCmdToggleOptionBar,
                 [this](CmdUI& ui) { ui.SetCheck(FrameIsBarVisible(frame_, kToolOptionBarId) ? 1 : 0); });
    map.On(kCmdToggleFullScreen, [this](std::uint32_t) { ToggleFullScreen(); });
    map.OnUpdate(kCmdToggleFullScreen, [this](CmdUI& ui) { ui.SetCheck(fullScreen_ ? 1 : 0); });

    map.On(kCmdToggleOptionLayout, [this](std::uint32_t) {
        // The layout is changed first, so that the restarted tool meets the new value when it is
        // activated. Without a tool nothing would bring up a panel, and the bar's own template for
        // that layout is shown instead.
        SetOptionBarLayout(OptionBarLayout() ? 0 : 1);
        if (CToolPanel* tool = GetCurrentTool()) {
            tool->Deactivate();
            tool->Activate();
        } else {
            ShowToolPanel(GetToolOptionBar(), OptionBarLayout() ? kToolOptionBarAltTemplate : kToolOptionBarId);
        }
    });
    map.OnUpdate(kCmdToggleOptionLayout, [this](CmdUI& ui) { ui.SetCheck(OptionBarLayout() == 0 ? 1 : 0); });

    // The menu command and the panel's control share one pair of handlers, so both keep the same
    // state and tick. The click modes and the texture button below are paired the same way.
    for (std::uint32_t id : {kCmdLatchedOption, kCtlLatchedOption}) {
        map.On(id, [this](std::uint32_t) {
            if (HVAppServices* s = Services())
                s->SetLatchedOption(s->LatchedOption() ? 0 : 1);
            LatchedChanged();
        });
        map.OnUpdate(id, [this](CmdUI& ui) {
            HVAppServices* s = Services();
            ui.SetCheck(s && s->LatchedOption() ? 1 : 0);
        });
    }
    const std::pair<std::uint32_t, int> clickModes[] = {{kCmdClickModeOne, 1}, {kCtlClickModeOne, 1},
                                                        {kCmdClickModeTwo, 2}, {kCtlClickModeTwo, 2}};
    for (auto [id, mode] : clickModes) {
        map.On(id, [this, mode](std::uint32_t) {
            if (HVAppServices* s = Services())
                s->SetLatchedClickMode(s->LatchedClickMode() == mode ? 0 : mode);
            // One value holds the mode, so the two modes exclude each other and choosing the
            // active one clears it. From 0, pressing mode 1 gives 1, pressing mode 2 then gives 2,
            // and mode 2 again gives 0.
            LatchedChanged();
        });
        map.OnUpdate(id, [this, mode](CmdUI& ui) {
            HVAppServices* s = Services();
            ui.SetCheck(s && s->LatchedClickMode() == mode ? 1 : 0);
        });
    }
    for (std::uint32_t id : {kCmdTexture, kCtlTexture}) {
        map.On(id, [](std::uint32_t) {
            if (g.hooks.textureDialog)
                g.hooks.textureDialog();
        });
        // Without a texture dialog the button would do nothing.
        map.OnUpdate(id, [](CmdUI& ui) { ui.Enable(static_cast<bool>(g.hooks.textureDialog)); });
    }
    // The panels' Options button: the current painting tool's options dialog
    // on its brush record, for the kinds that have one; a selection tool's
    // options dialog for the selection tools.
    map.On(kCtlPaintToolOptions, [this](std::uint32_t) {
        // Selection tools are sorted out first: they are built without a brush record, and the
        // tests below would stop at them.
        if (IsSelectionOptionsKind(CurrentToolKind())) {
            if (g.hooks.selectionToolOptions)
                g.hooks.selectionToolOptions(CurrentToolKind());
            return;
        }
        BrushParams* record = CurrentBrushParams();
        if (!Paint().paintToolOptions ||
            PaintToolOptionsTemplate(CurrentToolKind(), OptionsGet()->paintOptionsMode) == 0 || !record)
            return;
        CToolPanel* panel = GetCurrentTool();
        // The panel's fields are written to the record before the dialog opens, so the dialog
        // starts from what the user sees in the bar.
        if (panel)
            panel->OptionsToRecord(*record);
        Paint().paintToolOptions(CurrentToolKind(), record);
        // The dialog's choices go back to the panel only if its tool is still the current one;
        // otherwise the bar's controls belong to another tool.
        if (panel && panel == GetCurrentTool())
            panel->OptionsFromRecord(*record);
    });
    // Tests the same conditions as the handler, so the button is enabled exactly when a press
    // would open a dialog. A new condition has to go into both.
    map.OnUpdate(kCtlPaintToolOptions, [](CmdUI& ui) {
        if (IsSelectionOptionsKind(CurrentToolKind())) {
            ui.Enable(static_cast<bool>(g.hooks.selectionToolOptions));
            return;
        }
        ui.Enable(Paint().paintToolOptions && CurrentBrushParams() &&
                  PaintToolOptionsTemplate(CurrentToolKind(), OptionsGet()->paintOptionsMode) != 0);
    });
    // The fill panels' "..." button: the bucket's or the fountain's options
    // dialog. The fountain's panel writes its settings into the option
    // record before the dialog shows them, and takes the dialog's choices
    // back, so that the next press in an image fills with them.
    map.On(kCtlBucketOptions, [this](std::uint32_t) {
        if (CurrentToolKind() == kBucketToolKind) {
            BucketOptionsDialog(GetCurrentViewContext());
        } else if (CurrentToolKind() == kFountainToolKind) {
            // Null when the current tool is not a fountain panel. The dialog still opens then, and
            // the exchange with the panel is left out on both sides.
            auto* panel = dynamic_cast<CFountainToolPanel*>(GetCurrentTool());
            if (panel)
                panel->ApplySettings();
            FountainOptionsDialog(GetCurrentViewContext());
            if (panel)
                panel->TakeFillOptions();
        }
    });
    map.OnUpdate(kCtlBucketOptions, [](CmdUI& ui) {
        ui.Enable(CurrentToolKind() == kBucketToolKind || CurrentToolKind() == kFountainToolKind);
    });
    // Opens the options of kind 13 whichever tool is current, unlike the panels' Options button,
    // which follows the current tool.
    map.On(kCmdSelectionOptions, [](std::uint32_t) {
        if (g.hooks.selectionToolOptions)
            g.hooks.selectionToolOptions(kMagicWandKind);
    });
    map.OnUpdate(kCmdSelectionOptions, [](CmdUI& ui) { ui.Enable(true); });

    map.OnNotify(kCtlDropperSize, CBN_SELCHANGE, [this](std::uint32_t, std::uint16_t) {
        ComboBoxControl combo(FrameDialogBarPanel(frame_, kToolOptionBarId), static_cast<int>(kCtlDropperSize));
        const int selected = combo.GetCurSel();
        if (selected < 0)
            return;
        // The size comes from the item's data, not from its row, and is cut to three bits so that
        // it cannot spill out of its field.
        const auto size = static_cast<std::uint32_t>(combo.GetItemData(selected)) & 0x7u;
        OptionRecord* options = OptionsGet();
        // Clears bits 29 to 31 and sets the new size: 2 becomes 0x40000000, and the other bits
        // stay as they are.
        options->packedBrushH = (options->packedBrushH & ~kSampleSizeMask) | (size << kSampleSizeShift);
    });
    // The zoom tool's list follows the current view's zoom, and choosing a
    // level zooms the current view to it.
    map.OnUpdate(kCtlZoomLevelList, [this](CmdUI& ui) {
        if (CToolPanel* tool = GetCurrentTool())
            tool->UpdateCommandUI(kCtlZoomLevelList, &ui);
    });
    map.OnNotify(kCtlZoomLevelList, CBN_SELCHANGE, [this](std::uint32_t, std::uint16_t) {
        ComboBoxControl list(FrameDialogBarPanel(frame_, kToolOptionBarId), kCtlZoomLevelList);
        const int selected = list.GetCurSel();
        // The level comes from the row's item data. Without a view or a selection nothing is
        // zoomed.
        if (ViewContext* view = GetCurrentViewContext(); view && selected >= 0)
            (void)ZoomPreset(view, static_cast<int>(list.GetItemData(selected)));
    });
    map.OnNotify(kCtlPresetCombo, CBN_SELCHANGE, [this](std::uint32_t, std::uint16_t) {
        if (CToolPanel* tool = GetCurrentTool())
            tool->SelectPreset(nullptr, 1);
    });

    map.On(kCtlLineToggle, [this](std::uint32_t) {
        CToolPanel* tool = GetCurrentTool();
        // The button has a meaning for the line and curve tools only; with another tool current,
        // neither its flag nor the options change.
        if (!tool || (tool->GetCommandId() != kCmdLineTool && tool->GetCommandId() != kCmdCurveTool))
            return;
        const int flag = tool->GetFlag() ? 0 : 1;
        tool->SetFlag(flag);
        OptionRecord* options = OptionsGet();
        // The line has an option word of its own, while the curve uses the one in
        // curveRectOptions. The tool's flag and this bit are changed together, so the panel and
        // the options agree; setting the bit adds 2048.
        std::uint32_t& word = tool->GetCommandId() == kCmdLineTool ? options->lineOptions : options->curveRectOptions;
        word = flag ? (word | kToolToggleBit) : (word & ~kToolToggleBit);
    });
    map.OnUpdate(kCtlLineToggle, [this](CmdUI& ui) {
        CToolPanel* tool = GetCurrentTool();
        if (tool && (tool->GetCommandId() == kCmdLineTool || tool->GetCommandId() == kCmdCurveTool))
            ui.SetCheck(tool->GetFlag() ? 1 : 0);
    });

    // A pair of flags for each button: the outline button sets 1 and 0, the fill button 0 and 1,
    // and the button for both 1 and 1.
    struct ShapeChoice {
        std::uint32_t id;
        int first;
        int second;
    };
    for (ShapeChoice c : {ShapeChoice{kCtlShapeOutline, 1, 0}, ShapeChoice{kCtlShapeBoth, 1, 1},
                          ShapeChoice{kCtlShapeFill, 0, 1}}) {
        map.On(c.id, [this, c](std::uint32_t) {
            if (CToolPanel* tool = GetCurrentTool()) {
                tool->SetFirstShapeFlag(c.first);
                tool->SetSecondShapeFlag(c.second);
            }
        });
        map.OnUpdate(c.id, [this, c](CmdUI& ui) {
            CToolPanel* tool = GetCurrentTool();
            // A button is ticked when both flags match its pair, so at most one of the three is
            // ticked, and none is when both flags are 0 or there is no tool.
            ui.SetCheck(tool && tool->GetFirstShapeFlag() == c.first && tool->GetSecondShapeFlag() == c.second ? 1 : 0);
        });
    }
    map.OnRange(kCtlSidesFirst, kCtlSidesLast, [this](std::uint32_t id) {
        // The buttons' ids run upward from three sides: the first gives 3, and the one two ids
        // further gives 5. The update handler below uses the same sum, and the two must change
        // together.
        if (CToolPanel* tool = GetCurrentTool())
            tool->SetSides(static_cast<int>(id - kCtlSidesFirst) + 3);
    });
    map.OnUpdateRange(kCtlSidesFirst, kCtlSidesLast, [this](CmdUI& ui) {
        CToolPanel* tool = GetCurrentTool();
        ui.SetCheck(tool && tool->GetSides() == static_cast<int>(ui.id() - kCtlSidesFirst) + 3 ? 1 : 0);
    });
    map.On(kCtlPanelReserved, [](std::uint32_t) {});
    map.OnUpdate(kCtlPanelReserved, [](CmdUI&) {});

    // Ties a button to the tool's getter and setter and to the matching pair of hooks, so that one
    // loop serves bold, italic and underline. The hooks are kept as member pointers and read from
    // g at each call, which lets a replaced set take effect.
    struct TextStyle {
        std::uint32_t id;
        int (CToolPanel::*get)() const;
        void (CToolPanel::*set)(int);
        std::function<int()> ProductFrameHooks::*hookGet;
        std::function<void(int)> ProductFrameHooks::*hookSet;
    };
    for (TextStyle t : {TextStyle{kCtlTextBold, &CToolPanel::GetBold, &CToolPanel::SetBold,
                                  &ProductFrameHooks::textGetBold, &ProductFrameHooks::textSetBold},
                        TextStyle{kCtlTextItalic, &CToolPanel::GetItalic, &CToolPanel::SetItalic,
                                  &ProductFrameHooks::textGetItalic, &ProductFrameHooks::textSetItalic},
                        TextStyle{kCtlTextUnderline, &CToolPanel::GetUnderline, &CToolPanel::SetUnderline,
                                  &ProductFrameHooks::textGetUnderline, &ProductFrameHooks::textSetUnderline}}) {
        map.On(t.id, [this, t](std::uint32_t) {
            CToolPanel* tool = GetCurrentTool();
            if (!tool)
                return;
            // The new value is the opposite of the tool's own style, not of the selected text's.
            // The same value then goes to the tool and to the text objects, which brings them
            // together.
            const int value = (tool->*t.get)() ? 0 : 1;
            (tool->*t.set)(value);
            if (const auto& set = g.hooks.*t.hookSet)
                set(value);
        });
        map.OnUpdate(t.id, [this, t](CmdUI& ui) {
            // Without text objects to ask, the box shows the tool's own style
            // for the next text, which its click has just toggled.
            const auto& get = g.hooks.*t.hookGet;
            const CToolPanel* tool = GetCurrentTool();
            // The text objects' style comes first when there is a hook to ask; otherwise the
            // tool's own style is shown, and 0 without a tool.
            const int value = get ? TextValue(get) : tool ? (tool->*t.get)() : 0;
            ui.SetCheck(value ? 1 : 0);
            ui.Enable(!Typing());
        });
    }
    for (int alignment = 1; alignment <= 3; ++alignment) {
        // Alignments count from 1 and the ids from kCtlAlignLeft, so alignment 2 has the id one
        // above it.
        const std::uint32_t id = kCtlAlignLeft + static_cast<std::uint32_t>(alignment - 1);
        map.On(id, [this, alignment](std::uint32_t) {
            if (CToolPanel* tool = GetCurrentTool())
                tool->SetAlignment(alignment);
            if (g.hooks.textSetAlignment)
                g.hooks.textSetAlignment(alignment);
        });
        map.OnUpdate(id, [this, alignment](CmdUI& ui) {
            // The panel's own alignment is a fallback for when no hook can be asked. With neither
            // a hook nor a text panel the value is 0, which matches none of the three buttons.
            const auto* text = dynamic_cast<const CTextToolPanel*>(GetCurrentTool());
            const int current = g.hooks.textGetAlignment ? TextValue(g.hooks.textGetAlignment)
                                : text                   ? text->GetAlignment()
                                                         : 0;
            ui.SetCheck(current == alignment ? 1 : 0);
            ui.Enable(!Typing());
        });
    }
    for (std::uint32_t id : {kCtlChooseFont, kCmdChooseFont}) {
        map.On(id, [this](std::uint32_t) {
            // A 0 means that no font was chosen or that there is no hook, and the tool's styles
            // stay as they were.
            if (TextValue(g.hooks.textChooseFont) == 0)
                return;
            CToolPanel* tool = GetCurrentTool();
            if (!tool || tool->GetCommandId() != kCmdTextTool)
                return;
            // Copies the styles that came with the chosen font into the text tool, so that its
            // buttons and its next text agree with the font. Another current tool is left
            // unchanged.
            tool->SetBold(TextValue(g.hooks.textGetBold));
            tool->SetItalic(TextValue(g.hooks.textGetItalic));
            tool->SetUnderline(TextValue(g.hooks.textGetUnderline));
        });
        // Without a font dialog the button would do nothing.
        map.OnUpdate(id, [this](CmdUI& ui) { ui.Enable(g.hooks.textChooseFont && !Typing()); });
    }

    const std::pair<std::uint32_t, std::uint32_t> settingsButtons[] = {{kPanelLoadSettingsControl, kStringConfirmLoad},
                                                                      {kPanelSaveSettingsControl, kStringConfirmSave}};
    for (auto [id, question] : settingsButtons) {
        map.On(id, [this, id, question](std::uint32_t) {
            // Without a current tool there is nothing to load or save: no question.
            if (!GetCurrentTool())
                return;
            MessageRequest request;
            request.text = LoadResString(question);
            request.buttons = MessageButtons::kOkCancel;
            request.defaultButton = 1;  // Cancel
            if (MessageShow(request) != kAnswerOk)
                return;
            // Asked for again because the tool may have changed or gone while the question was up;
            // the answer applies to the tool that is current now.
            CToolPanel* tool = GetCurrentTool();
            if (!tool)
                return;
            if (id == kPanelLoadSettingsControl)
                tool->LoadSettings();
            else
                tool->SaveSettings();
        });
    }
}
