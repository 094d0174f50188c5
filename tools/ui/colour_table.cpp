/*
 * Holds a table of grey or colour entries and shows it as a centred grid of square cells with up
 * to two outlined selection ends. SetEntries copies the entries into a locked block and calls
 * Layout, which fixes the cell size and grid that drawing and hit testing use; until then there is
 * no context to draw in. Entries are numbered along rows or down columns, and CellRect, IndexAt,
 * StepFrom and DrawAll must agree on that order. Changing an entry redraws its cell on request,
 * while the copy-in methods change the data alone.
 */
#include "tools/ui/colour_table.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dialogs/dialog_drawing.h"
#include "document/image_record.h"
#include "platform/color.h"
#include "tools/ui/context_dc.h"
#include "view/display_blit.h"

namespace {

constexpr std::uint8_t kWhite = 255;
// Grey rows go to the display on its 0..127 scale.
constexpr std::uint8_t kGreyRowWhite = 127;
// A zero leading byte followed by red, green and blue.
constexpr int kColourRowPixelBytes = 4;
constexpr ColorRef kOutlineOn = Rgb(255, 255, 255);
// The same black as the grid lines, so switching an outline off puts the grid line back.
constexpr ColorRef kOutlineOff = Rgb(0, 0, 0);
constexpr ColorRef kCrossColour = Rgb(0, 0, 0);

}  // namespace

// A failed allocation or lock leaves the object built but not valid; the methods that use the
// entries test IsValid and then do nothing.
CColorTable::CColorTable(std::size_t bytes)
{
    block_ = BlockAlloc(bytes);
    if (block_) {
        entries_ = static_cast<std::uint8_t*>(BlockLock(block_));
        blockBytes_ = entries_ ? bytes : 0;
    }
}

// The block stays locked for the object's whole life, so it has to be unlocked before it is freed.
CColorTable::~CColorTable()
{
    if (block_) {
        if (entries_)
            BlockUnlock(block_);
        BlockFree(block_);
    }
}

bool CColorTable::IsValid() const { return block_ != 0 && entries_ != nullptr; }

int CColorTable::EntryLimit() const { return static_cast<int>(blockBytes_ / EntryBytes()); }

void CColorTable::SetGreyEntries(ViewContext* context, int rows, int columns, int order, int count,
                                 const std::uint8_t* greys)
{
    SetEntries(context, rows, columns, order, count, greys, true);
}

void CColorTable::SetColorEntries(ViewContext* context, int rows, int columns, int order, int count,
                                  const std::uint8_t* colours)
{
    SetEntries(context, rows, columns, order, count, colours, false);
}

// Bad arguments leave the previous table in place. The context is kept as a pointer and used by
// later drawing, so it must outlive its use here. Nothing is drawn by this call.
void CColorTable::SetEntries(ViewContext* context, int rows, int columns, int order, int count,
                             const std::uint8_t* data, bool grey)
{
    if (!context || !data || count <= 0 || !IsValid() || rows <= 0 || columns <= 0)
        return;
    context_ = context;
    // The mode is set before the limit is computed and the copy is made, as grey entries take one
    // byte and colour entries kColorTableEntryBytes.
    grey_ = grey;
    // The block was sized by the caller: entries beyond it are not taken,
    // so every later access stays inside it.
    const int taken = std::min({count, EntryLimit(), 0x7FFF});
    std::memcpy(entries_, data, static_cast<std::size_t>(taken) * EntryBytes());
    // Fits because the count was also capped at 0x7FFF, the largest 16-bit signed value.
    count_ = static_cast<std::int16_t>(taken);
    Layout(rows, columns, order);
}

// Picks the largest square cell that fits both ways and centres the grid. A 200 x 100 frame at the
// origin with 16 x 16 cells gives min(12, 6) = 6, left 52 and top 2. The extra 1 makes room for
// the closing line, so right is 149 and bottom 99. A frame too small gives cell size 0, on which
// the drawing methods return.
void CColorTable::Layout(int rows, int columns, int order)
{
    rows_ = static_cast<std::int16_t>(rows);
    columns_ = static_cast<std::int16_t>(columns);
    order_ = static_cast<std::int16_t>(order);
    const Rect16& f = context_->frame;
    const int cell = std::min(f.Width() / columns, f.Height() / rows);
    cellWidth_ = cellHeight_ = static_cast<std::int16_t>(std::max(cell, 0));
    grid_.left = static_cast<std::int16_t>(f.left + (f.Width() - columns * cellWidth_) / 2);
    grid_.top = static_cast<std::int16_t>(f.top + (f.Height() - rows * cellHeight_) / 2);
    grid_.right = static_cast<std::int16_t>(grid_.left + columns * cellWidth_ + 1);
    grid_.bottom = static_cast<std::int16_t>(grid_.top + rows * cellHeight_ + 1);
}

// Neighbours share an edge: the right of one cell is the left of the next. With 4 rows and 5
// columns, index 6 is row 2, column 1 in column order, but row 1, column 1 in row order.
Rect16 CColorTable::CellRect(int index) const
{
    if (rows_ <= 0 || columns_ <= 0 || index < 0)
        return Rect16{};
    int row = 0, column = 0;
    if (order_ == kColorTableColumnOrder) {
        column = index / rows_;
        row = index % rows_;
    } else {
        row = index / columns_;
        column = index % columns_;
    }
    const int x = grid_.left + column * cellWidth_;
    const int y = grid_.top + row * cellHeight_;
    return Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                  static_cast<std::int16_t>(x + cellWidth_), static_cast<std::int16_t>(y + cellHeight_)};
}

void CColorTable::PutEntryPixel(std::uint8_t* p, int index) const
{
    const bool present = index >= 0 && index < count_;
    // Halving maps 0..255 to the display's range, so 255 becomes 127 and 200 becomes 100. Cells
    // without an entry come out white.
    if (grey_) {
        *p = present ? static_cast<std::uint8_t>(entries_[index] / 2) : kGreyRowWhite;
        return;
    }
    p[0] = 0;
    if (present) {
        const std::uint8_t* e = entries_ + static_cast<std::size_t>(index) * kColorTableEntryBytes;
        p[1] = e[0];
        p[2] = e[1];
        p[3] = e[2];
    } else {
        p[1] = p[2] = p[3] = kWhite;
    }
}

// Describes the pixels according to the mode: one byte per pixel at depth 8 for grey, four at
// depth 32 for colour. The caller's buffer must match grey_.
void CColorTable::DrawRows(int x, int y, int width, int height, const std::uint8_t* pixels)
{
    const int pixelBytes = grey_ ? 1 : kColourRowPixelBytes;
    RowBlock block;
    block.width = static_cast<std::uint16_t>(width);
    block.rows = static_cast<std::uint16_t>(height);
    block.rowBytes = static_cast<std::uint16_t>(width * pixelBytes);
    block.depth = static_cast<std::int16_t>(grey_ ? 8 : 32);
    block.rowMode = grey_ ? kRowModeGreyFlag : kRowModePlain;
    block.data = pixels;
    if (DisplayImageRows(context_, block, false) == kStatusOk)
        DisplayImageRowsNext(context_, block, x, y);
    DisplayImageRowsEnd(context_);
}

// Builds and draws one band per row of cells, then the closing line, the crosses on cells without
// an entry, and finally the outlines, which the bands would otherwise cover.
void CColorTable::DrawAll()
{
    if (!context_ || !IsValid() || cellWidth_ <= 0)
        return;
    const int cell = cellWidth_;
    const int pixelBytes = grey_ ? 1 : kColourRowPixelBytes;
    // One pixel more than the cells take, for the grid line that closes the right side.
    const int width = columns_ * cell + 1;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
    std::vector<std::uint8_t> band(rowBytes * cell);
    // The distance in index between a cell and its right neighbour. In column order with 4 rows,
    // the second row of cells shows entries 1, 5, 9 and so on; in row order the step is 1.
    const int step = order_ == kColorTableColumnOrder ? rows_ : 1;
    for (int r = 0; r < rows_; ++r) {
        // Row 0 of the band stays zero: the black line above the row of cells.
        std::fill(band.begin(), band.end(), 0);
        std::uint8_t* first = band.data() + rowBytes;
        int index = order_ == kColorTableColumnOrder ? r : columns_ * r;
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = first + static_cast<std::size_t>(x) * pixelBytes;
            if (x % cell == 0) {
                // The line at x = 0 opens the first cell, so the index moves on only at later
                // lines.
                if (x > 0)
                    index += step;
                continue;  // a black grid line
            }
            PutEntryPixel(p, index);
        }
        // Pixel row 1 already holds the finished colours, and the rest of the cell repeats it.
        for (int y = 2; y < cell; ++y)
            std::memcpy(band.data() + rowBytes * y, first, rowBytes);
        DrawRows(grid_.left, grid_.top + r * cell, width, cell, band.data());
    }
    std::vector<std::uint8_t> bottom(rowBytes, 0);
    DrawRows(grid_.left, grid_.top + rows_ * cell, width, 1, bottom.data());

    {
        // The scope gives up this device context before Highlight makes its own.
        ContextDc dc(context_);
        if (dc.get())
            for (int i = count_; i < rows_ * columns_; ++i) {
                const Rect16 c = CellRect(i);
                DrawLineColor(*dc.get(), c.left, c.top, c.right, c.bottom, kCrossColour);
                DrawLineColor(*dc.get(), c.right, c.top, c.left, c.bottom, kCrossColour);
            }
    }
    Highlight(selEnd_, true);
    Highlight(selStart_, true);
}

// Repaints one cell with its black top and left lines, then the line below it. Index and cell size
// are checked first, so a table not yet laid out is skipped.
void CColorTable::DrawCell(int index)
{
    if (!context_ || !IsValid() || cellWidth_ <= 0 || index < 0 || index >= rows_ * columns_)
        return;
    const int cell = cellWidth_;
    const int pixelBytes = grey_ ? 1 : kColourRowPixelBytes;
    const std::size_t rowBytes = static_cast<std::size_t>(cell) * pixelBytes;
    std::vector<std::uint8_t> band(rowBytes * cell, 0);
    for (int y = 1; y < cell; ++y)
        for (int x = 1; x < cell; ++x)
            PutEntryPixel(band.data() + rowBytes * y + static_cast<std::size_t>(x) * pixelBytes, index);
    const Rect16 c = CellRect(index);
    DrawRows(c.left, c.top, cell, cell, band.data());
    std::vector<std::uint8_t> below(rowBytes, 0);
    DrawRows(c.left, c.top + cell, cell, 1, below.data());
    // The repainted edges may have cut through an outline, so both ends are drawn again.
    Highlight(selEnd_, true);
    Highlight(selStart_, true);
}

bool CColorTable::PointInGrid(Point16 p) const
{
    return p.x >= grid_.left && p.x < grid_.right && p.y >= grid_.top && p.y < grid_.bottom;
}

std::int16_t CColorTable::ThirdIndex() const { return third_; }

// Fills all n places of the destination: entries first, then white for what the table lacks. With
// 16 entries and n = 20, it copies 16, whitens 4 and returns 16. A colour table returns 0 and
// leaves the destination alone.
int CColorTable::CopyGreyOut(std::uint8_t* destination, int n) const
{
    if (!destination || !IsValid() || !grey_ || n <= 0)
        return 0;
    const int copied = std::min<int>(count_, n);
    std::memcpy(destination, entries_, static_cast<std::size_t>(copied));
    for (int i = copied; i < n; ++i)
        destination[i] = kWhite;
    return copied;
}

int CColorTable::CopyColorOut(std::uint8_t* destination, int n) const
{
    if (!destination || !IsValid() || grey_ || n <= 0)
        return 0;
    const int copied = std::min<int>(count_, n);
    std::memcpy(destination, entries_, static_cast<std::size_t>(copied) * kColorTableEntryBytes);
    for (int i = copied; i < n; ++i)
        std::memset(destination + static_cast<std::size_t>(i) * kColorTableEntryBytes, kWhite, 3);
    return copied;
}

// Does no checking of its own; the callers pass an index below count_ in a valid table.
void CColorTable::WhiteEntry(int index)
{
    if (grey_)
        entries_[index] = kWhite;
    else
        std::memset(entries_ + static_cast<std::size_t>(index) * kColorTableEntryBytes, kWhite, 3);
}

// The number of entries doesn't change: with 16 entries and n = 10, the last 6 turn white. Here n
// = 0 is allowed and whitens the whole table. The caller has to redraw.
int CColorTable::CopyGreyIn(const std::uint8_t* source, int n)
{
    if (!source || !IsValid() || !grey_ || n < 0)
        return 0;
    const int copied = std::min<int>(count_, n);
    std::memcpy(entries_, source, static_cast<std::size_t>(copied));
    for (int i = copied; i < count_; ++i)
        WhiteEntry(i);
    return copied;
}

int CColorTable::CopyColorIn(const std::uint8_t* source, int n)
{
    if (!source || !IsValid() || grey_ || n < 0)
        return 0;
    const int copied = std::min<int>(count_, n);
    std::memcpy(entries_, source, static_cast<std::size_t>(copied) * kColorTableEntryBytes);
    for (int i = copied; i < count_; ++i)
        WhiteEntry(i);
    return copied;
}

int CColorTable::IndexAt(int x, int y) const
{
    if (cellWidth_ <= 0 || cellHeight_ <= 0)
        return -1;
    // A point on the closing line would give one row or column too many, so it is clamped: with 16
    // columns of 6 pixels, offset 96 gives 16 and becomes 15. Division truncates toward zero, so a
    // point less than a cell left of the grid counts as column 0; PointInGrid tells such points
    // apart.
    const int row = std::min((y - grid_.top) / cellHeight_, rows_ - 1);
    const int column = std::min((x - grid_.left) / cellWidth_, columns_ - 1);
    const int index = order_ == kColorTableColumnOrder ? column * rows_ + row : row * columns_ + column;
    return index >= 0 && index < count_ ? index : -1;
}

// Gives the entry reached by one keyboard-like step without touching the selection. An index
// outside the table starts from entry 0, a step over the grid's edge stays put instead of
// wrapping, and an empty table gives -1.
int CColorTable::StepFrom(int index, ColorTableStep step) const
{
    if (count_ <= 0 || rows_ <= 0 || columns_ <= 0)
        return -1;
    const int last = count_ - 1;
    if (index < 0 || index > last)
        index = 0;
    const bool byColumn = order_ == kColorTableColumnOrder;
    const auto rowOf = [&](int i) { return byColumn ? i % rows_ : i / columns_; };
    const auto columnOf = [&](int i) { return byColumn ? i / rows_ : i % columns_; };
    int row = rowOf(index), column = columnOf(index);
    switch (step) {
    case ColorTableStep::kFirst: return 0;
    case ColorTableStep::kLast: return last;
    case ColorTableStep::kUp: --row; break;
    case ColorTableStep::kDown: ++row; break;
    case ColorTableStep::kLeft: --column; break;
    case ColorTableStep::kRight: ++column; break;
    }
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_)
        return index;
    const int target = byColumn ? column * rows_ + row : row * columns_ + column;
    if (target <= last)
        return target;
    // Past the entries (the crossed-out cells of a short last column or
    // row): the last entry, when it lies further the step's way.
    const bool across = step == ColorTableStep::kLeft || step == ColorTableStep::kRight;
    // Take column order, 4 rows, 3 columns and 10 entries. Right from 7 aims at the empty cell 11;
    // the last entry, 9, is in a later column, so the answer is 9. Down from 9 aims at 10, but no
    // entry lies in a lower row than itself, so it stays at 9.
    const bool further = across ? columnOf(last) > columnOf(index) : rowOf(last) > rowOf(index);
    return further ? last : index;
}

// Returns 0 without storing when the table is in colour mode or the index has no entry. With
// redraw false the screen keeps the old value until the next drawing.
int CColorTable::SetGreyEntry(const std::uint8_t* value, int index, bool redraw)
{
    if (!value || !IsValid() || !grey_ || index < 0 || index >= count_)
        return 0;
    entries_[index] = *value;
    if (redraw)
        DrawCell(index);
    return 1;
}

int CColorTable::SetColorEntry(const std::uint8_t* value, int index, bool redraw)
{
    if (!value || !IsValid() || grey_ || index < 0 || index >= count_)
        return 0;
    std::memcpy(entries_ + static_cast<std::size_t>(index) * kColorTableEntryBytes, value, kColorTableEntryBytes);
    if (redraw)
        DrawCell(index);
    return 1;
}

int CColorTable::GetGreyEntry(std::uint8_t* out, int index) const
{
    if (!out || !IsValid() || !grey_ || index < 0 || index >= count_)
        return 0;
    *out = entries_[index];
    return 1;
}

int CColorTable::GetColorEntry(std::uint8_t* out, int index) const
{
    if (!out || !IsValid() || grey_ || index < 0 || index >= count_)
        return 0;
    std::memcpy(out, entries_ + static_cast<std::size_t>(index) * kColorTableEntryBytes, kColorTableEntryBytes);
    return 1;
}

// The outlines are switched off while the indices still say where they are; -1 then means no
// selection, which Highlight ignores.
void CColorTable::ClearSelection()
{
    Highlight(selStart_, false);
    Highlight(selEnd_, false);
    selStart_ = selEnd_ = -1;
}

// Only the two end cells are outlined, not those between them, and start and end are stored in the
// order given.
void CColorTable::SelectRange(int start, int end)
{
    ClearSelection();
    selStart_ = static_cast<std::int16_t>(start);
    selEnd_ = static_cast<std::int16_t>(end);
    Highlight(selEnd_, true);
    Highlight(selStart_, true);
}

void CColorTable::SelectOne(int index)
{
    ClearSelection();
    selStart_ = selEnd_ = static_cast<std::int16_t>(index);
    Highlight(index, true);
}

void CColorTable::SetSelectionStart(int index)
{
    Highlight(selStart_, false);
    selStart_ = static_cast<std::int16_t>(index);
    // If both ends were on the same cell, switching off the old start has removed the end's
    // outline too, so both are drawn again. SetSelectionEnd does the same.
    Highlight(selEnd_, true);
    Highlight(selStart_, true);
}

void CColorTable::SetSelectionEnd(int index)
{
    Highlight(selEnd_, false);
    selEnd_ = static_cast<std::int16_t>(index);
    Highlight(selEnd_, true);
    Highlight(selStart_, true);
}

int CColorTable::SelectionStart() const { return selStart_; }
int CColorTable::SelectionEnd() const { return selEnd_; }

// Makes its own device context on each call and skips the drawing when there is none. It draws the
// outline alone and leaves the stored selection to its callers.
void CColorTable::Highlight(int index, bool on)
{
    if (index < 0 || !context_ || cellWidth_ <= 0)
        return;
    ContextDc dc(context_);
    if (!dc.get())
        return;
    const Rect16 c = CellRect(index);
    DrawRectOutlineColor(*dc.get(), c.left, c.top, c.right, c.bottom, on ? kOutlineOn : kOutlineOff);
}

// The rectangle includes the closing lines, so it is one pixel larger each way than the cells. A
// null pointer is ignored.
void CColorTable::GridRect(Rect16* out) const
{
    if (out)
        *out = grid_;
}
