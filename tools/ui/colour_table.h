#pragma once
// CColorTable: a list of colours shown as a grid of square swatches inside a
// dialog item, from which dialogs pick one cell or a range. The palette
// editors use it with 6 rows and 43 columns filled column by column. It draws
// through the display's row converters into the window of its drawing
// context, whose frame is the item's rectangle.
//
// Only the two ends of a selected range are outlined (white), not the cells
// between them; cells past the entry count are crossed out.

#include <cstdint>

#include "platform/memory_block.h"
#include "platform/geometry.h"

struct ViewContext;

constexpr int kColorTableEntryBytes = 4;
// Entry order of the grid.
constexpr std::int16_t kColorTableRowOrder = 0;
constexpr std::int16_t kColorTableColumnOrder = 1;

// The steps of the chosen entry by the keyboard: a cell up, down, left or
// right in the grid, or the first or the last entry.
enum class ColorTableStep { kUp, kDown, kLeft, kRight, kFirst, kLast };

class CColorTable {
public:
    // A table whose entries may fill `bytes` (4 per colour, 1 per grey).
    explicit CColorTable(std::size_t bytes);
    virtual ~CColorTable();
    CColorTable(const CColorTable&) = delete;
    CColorTable& operator=(const CColorTable&) = delete;

    virtual bool IsValid() const;
    // Take count entries (at most what the block holds) and lay the grid out
    // in the context's frame. Nothing without a context, entries or count.
    virtual void SetGreyEntries(ViewContext* context, int rows, int columns, int order, int count,
                                const std::uint8_t* greys);
    virtual void SetColorEntries(ViewContext* context, int rows, int columns, int order, int count,
                                 const std::uint8_t* colours);
    virtual void DrawAll();
    virtual void DrawCell(int index);
    virtual bool PointInGrid(Point16 point) const;
    virtual std::int16_t ThirdIndex() const;
    // Copy up to n entries out; destination entries from the count to n - 1
    // become white (255; a colour's fourth byte is left alone). Answers the
    // number copied.
    virtual int CopyGreyOut(std::uint8_t* destination, int n) const;
    virtual int CopyColorOut(std::uint8_t* destination, int n) const;
    // Copy up to n entries in; table entries from n to the count - 1 become white.
    virtual int CopyGreyIn(const std::uint8_t* source, int n);
    virtual int CopyColorIn(const std::uint8_t* source, int n);
    // The entry under a point of the grid (clamped to the last row and
    // column), -1 when that cell holds no entry.
    virtual int IndexAt(int x, int y) const;
    // The entry a step from index reaches: up and down stay in the cell's
    // column, left and right in its row, and a step off the grid stays put.
    // A step onto a cell past the last entry takes the last entry, as long
    // as the step leaves the cell's column (or row) for another; an index
    // outside the entries steps from the first. -1 when the table is empty.
    virtual int StepFrom(int index, ColorTableStep step) const;
    // 1, or 0 for a missing value or an index outside the entries.
    virtual int SetGreyEntry(const std::uint8_t* value, int index, bool redraw);
    virtual int SetColorEntry(const std::uint8_t* value, int index, bool redraw);
    virtual int GetGreyEntry(std::uint8_t* out, int index) const;
    virtual int GetColorEntry(std::uint8_t* out, int index) const;
    virtual void ClearSelection();
    virtual void SelectRange(int start, int end);
    virtual void SelectOne(int index);
    virtual void SetSelectionStart(int index);
    virtual void SetSelectionEnd(int index);
    virtual int SelectionStart() const;
    virtual int SelectionEnd() const;
    // Outlines the cell white (on) or black (off).
    virtual void Highlight(int index, bool on);
    virtual void GridRect(Rect16* out) const;

    int Count() const { return count_; }
    int CellSize() const { return cellWidth_; }
    bool IsGrey() const { return grey_; }
    // The rectangle of an entry's cell, its grid lines included at left and top.
    Rect16 CellRect(int index) const;

private:
    void SetEntries(ViewContext* context, int rows, int columns, int order, int count, const std::uint8_t* data,
                    bool grey);
    void Layout(int rows, int columns, int order);
    int EntryBytes() const { return grey_ ? 1 : kColorTableEntryBytes; }
    int EntryLimit() const;
    void WhiteEntry(int index);
    // Writes one pixel of entry index (white past the count) at p.
    void PutEntryPixel(std::uint8_t* p, int index) const;
    void DrawRows(int x, int y, int width, int height, const std::uint8_t* pixels);

    ViewContext* context_ = nullptr;
    BlockHandle block_ = 0;
    std::uint8_t* entries_ = nullptr;
    std::size_t blockBytes_ = 0;
    bool grey_ = false;
    std::int16_t count_ = 0;
    std::int16_t rows_ = 0;
    std::int16_t columns_ = 0;
    std::int16_t order_ = kColorTableColumnOrder;
    std::int16_t cellWidth_ = 0;
    std::int16_t cellHeight_ = 0;
    Rect16 grid_{};
    std::int16_t selStart_ = -1;
    std::int16_t selEnd_ = -1;
    std::int16_t third_ = -1;
};
