#include "tools/ui/palette_window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/option_record.h"
#include "core/ui_state.h"
#include "dialogs/dialog.h"
#include "document/image_record.h"
#include "paint/colour_convert.h"
#include "paint/paint_colours.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/strings.h"
#include "platform/system_metrics.h"
#include "platform/window_ops.h"
#include "services/preferences.h"
#include "store/file_spec.h"
#include "tools/ui/colour_ramp.h"
#include "tools/ui/colour_table.h"
#include "tools/palette_colours.h"
#include "tools/ui/palette_editor_dialog.h"
#include "tools/palette_file.h"
#include "tools/ports.h"
#include "tools/text_object_list.h"
#include "view/display_blit.h"

namespace {

constexpr std::uint16_t kPalDisplayMode = 135;
constexpr int kCursorArrow = 0;
constexpr int kCursorRestore = 19;
constexpr int kCursorPick = 24;
// The grid holds 258 cells; the last two stay empty and crossed out.
constexpr int kGridCells = kPalWindowRows * kPalWindowColumns;

// A paint colour as the user chose it, while an indexed image's table
// shows it as one of its entries. A table that is an edit of the one that
// gave the entry (entries changed in place, or an Undo or Redo of that: the
// pixels keep their entries) keeps the paint on that entry, in the colour it
// now has, so that the table's way back is the colour's way back too; any
// other table (another picture's, a new conversion's) gives the entry nearest
// to the colour chosen.
struct HeldColour {
    bool held = false;
    std::uint8_t chosen[4]{};
    std::uint8_t given[4]{};
    int entry = -1;              // the entry of that table, -1 none
    std::uint16_t imageId = 0;   // the picture whose table gave it
    std::int16_t table = 0;      // that table's serial number
    std::uint32_t choices = 0;   // the side's choices when it was given
};

struct PaletteWindow {
    DialogHandle dialog = 0;
    Hwnd window = kNoWindow;
    ViewContext context{};   // the window's drawing record, its frame the client area
    ViewContext gridContext{};  // the same window, framed by the grid item
    std::unique_ptr<CColorTable> table;
    Rect16 swatch{};
    std::int16_t drawnMode = 0;
    Point16 screenPos{};   // the window's top-left on the screen, for "PalettePos"
    bool placed = false;
    HeldColour fore, back;
    // Serial numbers of tables that are edits of one another, each with the
    // first table of its line: entries keep their meaning along a line.
    std::map<std::int16_t, std::int16_t> tableLine;
    std::uint16_t shownImageId = 0;  // the indexed picture whose table is shown
    std::int16_t shownTable = 0;
};

PaletteWindow& W()
{
    static PaletteWindow w;
    return w;
}

bool Open() { return W().dialog != 0 && W().window != kNoWindow; }

std::int16_t LineOf(std::int16_t table)
{
    const auto& line = W().tableLine;
    const auto found = line.find(table);
    return found == line.end() ? table : found->second;
}

// The paint colour is the entry of the shown indexed picture's table that the
// user picked (or that was given for the colour the user chose).
void HoldEntry(HeldColour& held, const std::uint8_t* chosen, const std::uint8_t* given, int entry)
{
    held.choices = PaintColourChoices(&held == &W().back);
    std::memcpy(held.chosen, chosen, 4);
    std::memcpy(held.given, given, 4);
    held.entry = entry;
    held.imageId = W().shownImageId;
    held.table = W().shownTable;
    held.held = true;
}

void ContextOf(ViewContext& c, Hwnd window, Rect16 frame)
{
    c = ViewContext{};
    c.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    const Rect16 client = GetClientRect(window);
    c.frame = frame;
    c.visible = client;
    c.clientWidth = static_cast<std::uint16_t>(client.Width());
    c.clientHeight = static_cast<std::uint16_t>(client.Height());
    c.displayMode = kPalDisplayMode;
}

// The grid's entries: colours, or in the grey mode the levels (one byte each).
void LoadTable()
{
    PaletteWindow& w = W();
    if (!w.table)
        return;
    if (PalMode() == kPalModeGrey) {
        std::uint8_t greys[kPalWindowColours];
        for (int i = 0; i < kPalWindowColours; ++i)
            greys[i] = PalColour(i)[0];
        w.table->SetGreyEntries(&w.gridContext, kPalWindowRows, kPalWindowColumns, kColorTableColumnOrder,
                                kPalWindowColours, greys);
    } else {
        std::uint8_t colours[kPalWindowColours * kPalColourBytes];
        (void)PalWindowGetColors(colours, kPalWindowColours);
        w.table->SetColorEntries(&w.gridContext, kPalWindowRows, kPalWindowColumns, kColorTableColumnOrder,
                                 kPalWindowColours, colours);
    }
}

void UpdateLabels()
{
    PaletteWindow& w = W();
    const std::int16_t mode = PalMode();
    for (int id : kPalWindowControls)
        (void)DlgEnableItem(w.dialog, id, mode != kPalModeIndexed);  // a template without the item lacks it
    // The components' whole names: cut to four characters, "Green" read "Gree".
    const auto label = [](std::uint32_t id) { return LoadResString(id); };
    // The names follow "Editable:", which only the standard palette is: an
    // indexed picture's table leaves the row without them.
    (void)DlgSetItemWindowText(w.dialog, kPalWindowLabel1,
                               mode == kPalModeStandard ? label(rid::str::kComponentRed) : "");
    (void)DlgSetItemWindowText(w.dialog, kPalWindowLabel2,
                               mode == kPalModeStandard ? label(rid::str::kComponentGreen) : "");
    (void)DlgSetItemWindowText(w.dialog, kPalWindowLabel3,
                               mode == kPalModeStandard ? label(rid::str::kComponentBlue) : "");
    w.drawnMode = mode;
}

void DrawGrid()
{
    PaletteWindow& w = W();
    if (!Open() || !w.table)
        return;
    if (w.drawnMode != PalMode())
        UpdateLabels();
    LoadTable();
    w.table->DrawAll();
}

// Draws only: the colours are brought up to date by whoever changed them
// (the picker, the sampler, a click here), never by a redraw, which would
// turn an image's conversion into a change of the user's colours.
void DrawSwatch()
{
    PaletteWindow& w = W();
    ToolsLayer().colours.toolSwatchRedraw();
    if (!Open())
        return;
    const int width = w.swatch.Width() - 2, height = w.swatch.Height() - 2;
    if (width <= 0 || height <= 0)
        return;
    // What paints, as the tool bar's foreground square shows it.
    std::uint8_t rgb[3];
    PalPaintColour(false, rgb);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0;
        pixels[i + 1] = rgb[0];
        pixels[i + 2] = rgb[1];
        pixels[i + 3] = rgb[2];
    }
    RowBlock block;
    block.width = static_cast<std::uint16_t>(width);
    block.rows = static_cast<std::uint16_t>(height);
    block.rowBytes = static_cast<std::uint16_t>(width * 4);
    block.depth = 32;
    block.data = pixels.data();
    if (DisplayImageRows(&w.context, block, false) == kStatusOk)
        DisplayImageRowsNext(&w.context, block, w.swatch.left + 1, w.swatch.top + 1);
    DisplayImageRowsEnd(&w.context);
}

void PaintAll()
{
    DrawGrid();
    DrawSwatch();
}

// The chosen colour becomes the foreground or background; the text object
// selected in the current view takes a new foreground.
void SetFromModel(bool background)
{
    const SharedColorModel& m = SharedColors();
    if (PalMode() == kPalModeGrey) {
        // The grey picked is the paint colour of every picture.
        PaintColourChooseGrey(background, m.red);
    } else {
        std::uint8_t rgb[4] = {m.red, m.green, m.blue, 0};
        const std::uint8_t chosen[4] = {rgb[0], rgb[1], rgb[2], 0};
        int entry = -1;
        if (PalMode() == kPalModeIndexed) {
            entry = PalWindowNearestEntry(rgb);
            PalWindowNearestColor(rgb);
        }
        // The model's inks are its colour's; an entry given in its place
        // has its own.
        const std::uint8_t inks[4] = {m.cyan, m.magenta, m.yellow, m.black};
        if (rgb[0] == m.red && rgb[1] == m.green && rgb[2] == m.blue)
            PaintColourChoose(background, rgb, inks);
        else
            PaintColourChoose(background, rgb);
        if (PalMode() == kPalModeIndexed)
            HoldEntry(background ? W().back : W().fore, chosen, rgb, entry);
    }
    DrawSwatch();
    if (!background)
        TextObjectsSetColor(GetCurrentViewContext());
}

int IndexAt(Point16 p)
{
    const PaletteWindow& w = W();
    if (!w.table || !w.table->PointInGrid(p))
        return -1;
    const int index = w.table->IndexAt(p.x, p.y);
    return index < kPalWindowColours ? index : -1;
}

int CursorFor(int index, std::uint16_t flags)
{
    if (index < 0)
        return kCursorArrow;
    return (flags & MK_SHIFT) && PalMode() != kPalModeGrey ? kCursorRestore : kCursorPick;
}

void OnGridDown(std::uint16_t flags, Point16 p)
{
    const int index = IndexAt(p);
    SetToolCursor(CursorFor(index, flags));
    if (index < 0)
        return;
    if (flags & MK_SHIFT) {
        if (PalRestoreEntry(index))
            DrawGrid();
        return;
    }
    const std::uint8_t* c = PalColour(index);
    const std::uint8_t colour[4] = {c[0], c[1], c[2], 0};
    if (flags & MK_RBUTTON) {
        PalSetPicks(PalWindowGetMode(), index);
        if (PalMode() == kPalModeGrey) {
            PaintColourChooseGrey(true, c[0]);
        } else {
            PaintColourChoose(true, colour);
            if (PalMode() == kPalModeIndexed)
                HoldEntry(W().back, colour, colour, index);
        }
        DrawSwatch();
        return;
    }
    PalSetPicks(index, PalWindowGetMode2());
    if (PalMode() == kPalModeGrey)
        PaintColourChooseGrey(false, c[0]);
    else
        PaintColourChoose(false, colour);
    ColorUpdateModelValues();
    DrawSwatch();
    SetFromModel(false);
    // The entry clicked, not the first of the table with its colour.
    if (PalMode() == kPalModeIndexed)
        W().fore.entry = index;
}

void OnGridMove(std::uint16_t flags, Point16 p) { SetToolCursor(CursorFor(IndexAt(p), flags)); }

void OnGridDoubleClick(std::uint16_t, Point16 p)
{
    if (PalMode() == kPalModeGrey || IndexAt(p) < 0)
        return;
    (void)PalWindowEdit(ColorArrayEditor);
}

void PickerAnswered(const std::uint8_t*, const std::uint8_t*) { SetFromModel(false); }

void OnSwatchDoubleClick(std::uint16_t, Point16)
{
    if (PalMode() == kPalModeGrey)
        return;
    // On the colour the box shows.
    static std::uint8_t rgb[4];
    static std::uint8_t inks[4];
    PalPaintColourForms(false, rgb, inks);
    (void)PaintColorPick(rgb, inks, PickerAnswered, true, false, static_cast<std::uint32_t>(W().window));
}

void OnMoved()
{
    PaletteWindow& w = W();
    if (!Open())
        return;
    const Rect16 r = GetWindowRect(w.window);
    w.screenPos = Point16{r.left, r.top};
    const Hwnd main = GetMainWindow();
    const Point16 client = main != kNoWindow ? ScreenToClient(main, w.screenPos) : w.screenPos;
    OptionsGet()->palettePos = OptionPoint{client.x, client.y};
}

void OnWindowMouse(std::uint16_t, Point16 p)
{
    if (IndexAt(p) < 0)
        SetToolCursor(kCursorArrow);
}

void OnClose()
{
    OptionRecord* o = OptionsGet();
    o->windowFlags &= ~kOptionsWindowPaletteShown;
    PalWindowShowAt(false, Point16{static_cast<std::int16_t>(o->palettePos.x), static_cast<std::int16_t>(o->palettePos.y)});
}

void Init()
{
    PaletteWindow& w = W();
    const DialogHandle h = w.dialog;
    const Hwnd window = DlgGetHwnd(h);
    if (DialogRecord* record = DlgGetRecord(h)) {
        record->paint = PaintAll;
        record->moved = OnMoved;
        record->mouseMove = OnWindowMouse;
        record->close = OnClose;
    }
    // Items of the window being built: a template without one leaves it out.
    (void)DlgAddUserItem(h, kPalWindowSwatchItem, nullptr, nullptr, nullptr, nullptr, OnSwatchDoubleClick, nullptr);
    (void)DlgGetItemRect(h, kPalWindowSwatchItem, w.swatch);
    (void)DlgAddUserItem(h, kPalWindowGridItem, nullptr, nullptr, nullptr, OnGridDown, OnGridDoubleClick, OnGridMove);
    Rect16 item{};
    (void)DlgGetItemRect(h, kPalWindowGridItem, item);
    // The item shrinks to the grid of whole cells, one pixel larger.
    const int cell = std::max(1, std::min(item.Height() / kPalWindowRows, item.Width() / kPalWindowColumns));
    const int gridW = kPalWindowColumns * cell, gridH = kPalWindowRows * cell;
    const Rect16 grid{static_cast<std::int16_t>(item.left + (item.Width() - gridW) / 2),
                      static_cast<std::int16_t>(item.top + (item.Height() - gridH) / 2), 0, 0};
    const Rect16 fitted{grid.left, grid.top, static_cast<std::int16_t>(grid.left + gridW + 1),
                        static_cast<std::int16_t>(grid.top + gridH + 1)};
    (void)DlgSetItemRect(h, kPalWindowGridItem, fitted);
    ContextOf(w.context, window, GetClientRect(window));
    ContextOf(w.gridContext, window, Rect16{fitted.left, fitted.top, static_cast<std::int16_t>(fitted.left + gridW),
                                            static_cast<std::int16_t>(fitted.top + gridH)});
    w.table = std::make_unique<CColorTable>(static_cast<std::size_t>(kGridCells) * kColorTableEntryBytes);
    LoadTable();
}

}  // namespace

void ColorPaletteWindow(bool show)
{
    PaletteWindow& w = W();
    if (w.dialog)
        return;
    const DialogHandle d = DlgCreate(0, kPalWindowTemplate, Init);
    if (static_cast<std::int32_t>(d) < 0)
        return;
    w.dialog = d;
    Hwnd window = kNoWindow;
    if (DlgRunModeless(d, kPalWindowTemplate, &window, show ? 1 : 0) < 0 || window == kNoWindow) {
        if (DlgGetRecord(d))
            DlgClose(d);
        W() = PaletteWindow{};
        return;
    }
    w.window = window;
    DlgRegisterModeless(window);
    // Init ran before the window had its final size: the drawing records
    // take the client area now.
    ContextOf(w.context, window, GetClientRect(window));
    w.gridContext.clientWidth = w.context.clientWidth;
    w.gridContext.clientHeight = w.context.clientHeight;
    w.gridContext.visible = w.context.visible;
    UpdateLabels();
}

void PalWindowShowAt(bool shown, Point16 clientPos)
{
    PaletteWindow& w = W();
    if (!Open())
        return;
    OptionRecord* o = OptionsGet();
    if (shown)
        o->windowFlags |= kOptionsWindowPaletteShown;
    else
        o->windowFlags &= ~kOptionsWindowPaletteShown;
    const Rect16 r = GetWindowRect(w.window);
    const int width = r.Width(), height = r.Height();
    const Hwnd main = GetMainWindow();
    int x = clientPos.x, y = clientPos.y;
    if (x <= 0) {
        const Rect16 client = main != kNoWindow ? GetClientRect(main) : Rect16{};
        x = kPalWindowDefaultX;
        y = client.Height() - height - kPalWindowDefaultBottomGap;
    }
    Point16 screen{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    if (main != kNoWindow)
        screen = ClientToScreen(main, screen);
    // Opened at its default place, it leaves a row of minimised document
    // windows in sight. The window system puts its own title bar and frame
    // around the window, which it has not measured before the window first
    // shows.
    if (clientPos.x <= 0 && ToolsLayer().colours.documentAreaBottom) {
        const int decoration = GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFRAME);
        screen.y = static_cast<std::int16_t>(
            std::min<int>(screen.y, ToolsLayer().colours.documentAreaBottom() - GetSystemMetrics(SM_CYMINIMIZED) -
                                        height - decoration));
    }
    // Kept whole on the screen (a place left by a larger screen, or a
    // window that lies almost off it, comes back).
    const int workW = GetSystemMetrics(SM_CXSCREEN), workH = GetSystemMetrics(SM_CYSCREEN);
    int sx = std::max(0, std::min<int>(screen.x, workW - width));
    int sy = std::max(0, std::min<int>(screen.y, workH - height));
    sx = std::max(sx, 0);
    sy = std::max(sy, 0);
    (void)DlgMoveWindow(w.dialog, sx, sy, width, height, false);
    w.screenPos = Point16{static_cast<std::int16_t>(sx), static_cast<std::int16_t>(sy)};
    const Point16 back = main != kNoWindow ? ScreenToClient(main, w.screenPos) : w.screenPos;
    o->palettePos = OptionPoint{back.x, back.y};
    ShowWindow(w.window, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (shown)
        PaintAll();
}

void PalWindowSavePos()
{
    PaletteWindow& w = W();
    if (!w.dialog)
        return;
    const bool shown = (OptionsGet()->windowFlags & kOptionsWindowPaletteShown) != 0;
    SavePalettePosition(ProfileCurrent(), shown, OptionPoint{w.screenPos.x, w.screenPos.y});
    if (w.window != kNoWindow)
        DlgUnregisterModeless(w.window);
    if (DlgGetRecord(w.dialog))
        DlgClose(w.dialog);
    W() = PaletteWindow{};
    PalWindowReset();
}

Hwnd PalWindowHandle() { return W().window; }

namespace {

// The entry of the indexed image's table the paint takes: the entry it was
// given, in the colour it now has, when this table is an edit of the one
// that gave it; otherwise the nearest to the colour the user chose (a colour
// set since the last entry given is the new choice).
void GiveNearest(HeldColour& held, const ImageRecord& image, const std::uint8_t* current, std::uint8_t out[4])
{
    const bool given = held.held && std::memcmp(current, held.given, 3) == 0 &&
                       held.choices == PaintColourChoices(&held == &W().back);
    if (given && held.imageId == image.imageId && LineOf(held.table) == LineOf(image.paletteValue) &&
        held.entry >= 0 && held.entry < image.colourCount) {
        const std::uint8_t* e = image.palette[held.entry];
        const std::uint8_t colour[4] = {e[0], e[1], e[2], 0};
        // The colour the user chose stays held: away from this table it
        // comes back, whatever the entry became.
        std::uint8_t chosen[4];
        std::memcpy(chosen, held.chosen, 4);
        HoldEntry(held, chosen, colour, held.entry);
        std::memcpy(out, colour, 4);
        return;
    }
    const std::uint8_t chosen[4] = {given ? held.chosen[0] : current[0], given ? held.chosen[1] : current[1],
                                    given ? held.chosen[2] : current[2], 0};
    std::memcpy(out, chosen, 4);
    const int entry = PalWindowNearestEntry(out);
    PalWindowNearestColor(out);
    HoldEntry(held, chosen, out, entry);
}

// Away from an indexed image the colour the user chose comes back, unless
// another was set since its table gave the entry: one picture's table must
// not become every picture's paint.
void GiveBack(HeldColour& held, const std::uint8_t* current, void (*set)(std::span<const std::uint8_t, 4>))
{
    if (!held.held)
        return;
    held.held = false;
    if (std::memcmp(current, held.given, 3) == 0 && held.choices == PaintColourChoices(&held == &W().back))
        set(std::span<const std::uint8_t, 4>(held.chosen, 4));
}

}  // namespace

void PalWindowSyncImage(ViewContext* view)
{
    const ImageRecord* image = view ? view->image : nullptr;
    const std::int16_t mode = PalSync(image, view ? static_cast<std::uint16_t>(view->displayMode & 0xFF) : 0);
    if (mode == kPalModeIndexed && image && image->colourCount > 0) {
        PaletteWindow& w = W();
        w.shownImageId = image->imageId;
        w.shownTable = image->paletteValue;
        std::uint8_t fore[4], back[4];
        GiveNearest(w.fore, *image, OptionsGetForeColor(), fore);
        GiveNearest(w.back, *image, OptionsGetBackColor(), back);
        OptionsSetForeColor(std::span<const std::uint8_t, 4>(fore, 4));
        OptionsSetBackColor(std::span<const std::uint8_t, 4>(back, 4));
    } else if (image) {
        PaletteWindow& w = W();
        GiveBack(w.fore, OptionsGetForeColor(), OptionsSetForeColor);
        GiveBack(w.back, OptionsGetBackColor(), OptionsSetBackColor);
    }
    if (!Open()) {
        // The tool bar's squares follow the picture's mode all the same.
        ToolsLayer().colours.toolSwatchRedraw();
        return;
    }
    UpdateLabels();
    DrawGrid();
    DrawSwatch();
}

void PalWindowTableEdited(ViewContext* view)
{
    // The table shown before is the one edited: the new one (and an Undo or
    // Redo back to either) continues its line.
    PaletteWindow& w = W();
    const ImageRecord* image = view ? view->image : nullptr;
    if (image && image->imageId == w.shownImageId && image->paletteValue != w.shownTable)
        w.tableLine[image->paletteValue] = LineOf(w.shownTable);
    PalWindowSyncImage(view);
}

void PalWindowRefresh() { DrawSwatch(); }

Rect16 PalWindowGridRect()
{
    Rect16 r{};
    if (W().table)
        W().table->GridRect(&r);
    return r;
}

Rect16 PalWindowSwatchRect() { return Open() ? W().swatch : Rect16{}; }

int PalWindowCellSize() { return W().table ? W().table->CellSize() : 0; }

bool PalWindowSaveFile(const CFileSpec& path)
{
    std::uint8_t colours[kPalWindowColours][kPalColourBytes];
    (void)PalWindowGetColors(&colours[0][0], kPalWindowColours);
    return PaletteFileWrite(path.GetPath(), colours) == kStatusOk;
}

bool PalWindowEdit(PalWindowEditor editor)
{
    std::uint8_t colours[kPalWindowColours * kPalColourBytes];
    (void)PalWindowGetColors(colours, kPalWindowColours);
    if (!editor || editor(colours, kPalWindowColours) == 0)
        return false;
    (void)PalWindowSetColors(colours, kPalWindowColours);
    DrawGrid();
    return true;
}

bool PalWindowLoadFile(const CFileSpec& path)
{
    std::uint8_t colours[kPalWindowColours][kPalColourBytes];
    int count = 0;
    if (PaletteFileRead(path.GetPath(), colours, &count) != kStatusOk)
        return false;
    (void)PalWindowSetColors(&colours[0][0], kPalWindowColours);
    DrawGrid();
    // An indexed image takes the colours as its table; other images keep theirs.
    return GradApplyPalette(&colours[0][0], count) != 0;
}
