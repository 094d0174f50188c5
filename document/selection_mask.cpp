/*
 * Keeps an image's pixel selection and draws its outline as marching dashes. Selection values live
 * in a mask plane of the tile store. A separate block per image holds the outline as chained
 * spans, and one shared state holds the mask lock, the timer count and the last drawn bitmap.
 * Changing methods such as SelectionBorder write the plane, tighten the bounds and call
 * SelectionReset, which marks the outline unbuilt. DrawMarquee then rebuilds the spans when
 * needed, turns them into a cached bitmap and hands that to the view port. A pointer from MaskLock
 * holds only until the next lock or unlock.
 */
#include "document/selection_mask.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "document/ports.h"
#include "platform/no_memory.h"
#include "store/plane_access.h"
#include "store/tile_store.h"

namespace {

// The span capacity leaves this much beside the row table and the pool.
constexpr std::int64_t kMaskCapacityReserve = 38;
// Marks a selected cell in the outline's work rows. Values in the mask plane itself run from 0 to
// 255.
constexpr std::uint8_t kMaskSelected = 1;
constexpr int kDashSteps = 8;
constexpr int kTimerStep = 1;

// A view's zoom as a ratio. The default 1/1 counts as neither reduced nor magnified, so such a
// view takes the plain one-to-one path.
struct Zoom {
    int num = 1;
    int den = 1;
    bool reduced() const { return num < den; }
    bool magnified() const { return num > den; }
    // Image pixels of one cell at a reduced zoom, in 1/256.
    std::int64_t step256() const { return static_cast<std::int64_t>(den) * 256 / num; }
};

// The cached 1-bit marquee bitmap and what it was drawn for.
struct MarqueeCache {
    // Owned by the cache and freed by DropCache. It holds the bitmap rows followed by one flag
    // byte per tile.
    BlockHandle block = 0;
    // Mask whose spans were drawn, kept as a key for comparison; the cache does not own it.
    BlockHandle mask = 0;
    Rect16 visible;
    int num = 0;
    int den = 0;
    // Position of the outline's first cell in the zoomed grid, so a changed origin makes the
    // bitmap stale.
    std::int64_t originX = 0;
    std::int64_t originY = 0;
    int width = 0;  // multiples of the tile size
    int height = 0;
    int rowBytes = 0;
    int tilesAcross = 0;
    int tilesDown = 0;
};

// State shared by all images and views. Code that calls another method between MaskLock and
// MaskUnlock must make sure that method does not take the lock itself.
struct SelectionState {
    std::uint32_t blockSize = 0;  // chosen on first use
    // The mask held by MaskLock, or 0. There is one slot, so two masks cannot be locked through it
    // at once.
    BlockHandle locked = 0;
    // Zoom seen at the last reset or zoom change, which SelectionZoomChanged compares with the
    // present one.
    Zoom resetZoom;
    MarqueeCache cache;
    bool flagsCached = false;
    int viewFlags = 0;
    // Count of timer references; the timer runs while it is above zero.
    int timerUsers = 0;
    int dashStep = 0;
    // The buffer each mask's outline was built on: where it lay in the image
    // (left, top, right, bottom), for the spans count from its corner, and
    // its version in the store. A selection lifted into a piece, or a piece
    // moved or changed, asks for a rebuild. Kept beside the mask's block, whose
    // span room counts on its 38-byte header; a handle used again starts with
    // its outline unbuilt, so a stale entry is never read as current. A fixed
    // table, as the outline needs no heap: a mask whose entry was taken by
    // later ones is only built again.
    struct BuiltOn {
        BlockHandle mask = 0;
        // The four image edges, then the store handle, in the order BuildBoundsOf gives them.
        std::array<std::int32_t, 5> bounds{};
    };
    std::array<BuiltOn, 32> builtOn{};
    // Slot the next new mask takes. It wraps at the table's end, so with 32 masks entered the 33rd
    // replaces the one in slot 0.
    std::size_t nextBuiltOn = 0;
};

// The state is constructed on the first call, so it does not depend on the order in which static
// objects are set up.
SelectionState& S()
{
    static SelectionState state;
    return state;
}

// A missing view, a ratio part of zero or less, or equal parts all give 1/1. So 3/3 compares equal
// to 1/1, while 2/4 is kept as it stands and differs from 1/2.
Zoom ZoomOf(const ViewContext* view)
{
    Zoom z;
    if (view && view->zoomNumerator > 0 && view->zoomDenominator > 0
        && view->zoomNumerator != view->zoomDenominator) {
        z.num = view->zoomNumerator;
        z.den = view->zoomDenominator;
    }
    return z;
}

// Rounds toward minus infinity, where C++ division rounds toward zero: -7 / 2 gives -3 there and
// -4 here. Coordinates left of or above the origin need this, or the cells around zero would come
// out double width.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Rounds up by negating twice: for 7 and 2, FloorDiv(-7, 2) is -4, so the result is 4.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return -FloorDiv(-a, b); }

// First image pixel of cell z at a reduced zoom.
std::int64_t CellStart(const Zoom& z, std::int64_t cell) { return FloorDiv(cell * z.step256(), 256); }

// The cell (zoomed image coordinate) that holds image coordinate p.
std::int64_t CellOf(const Zoom& z, std::int64_t p)
{
    // At 1/2 a step is 512, so pixel 5 lies in cell 1280 / 512 = 2. Without reduction the grid
    // cell is the image pixel itself, even at a magnification.
    return z.reduced() ? FloorDiv(p * 256, z.step256()) : p;
}

// Screen coordinate of a grid cell's first pixel, zoomed: at a magnification
// a cell is an image pixel spread over num / den screen pixels.
std::int64_t ScreenOfCell(const Zoom& z, std::int64_t cell)
{
    // Cells may differ in width when the ratio is not whole: at 3/2, cells 0, 1 and 2 start at 0,
    // 1 and 3, so the first is one pixel wide and the second two.
    return z.magnified() ? FloorDiv(cell * z.num, z.den) : cell;
}

// Saturates where a plain cast would wrap: 40000 becomes 32767 and stays on the right side of the
// window.
std::int16_t Clamp16(std::int64_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

// The row table starts right behind the header, with two bytes per grid row giving the index of
// the row's first span.
std::uint8_t* RowTable(MaskRecord* m) { return reinterpret_cast<std::uint8_t*>(m) + sizeof(MaskRecord); }
const std::uint8_t* RowTable(const MaskRecord* m)
{
    return reinterpret_cast<const std::uint8_t*>(m) + sizeof(MaskRecord);
}

// Copies bytes because a span's 16-bit fields sit at offsets 1, 3 and 5, where a direct 16-bit
// access could be misaligned.
std::uint16_t Get16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void Put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

// Spans are numbered from 1, since 0 ends a chain and marks an empty row. The index is not checked
// here, so the caller must compare it with spanCapacity first.
std::uint8_t* SpanAt(MaskRecord* m, std::uint16_t index)
{
    return reinterpret_cast<std::uint8_t*>(m) + m->spanOffset + static_cast<std::size_t>(index) * kMaskSpanBytes;
}

// Clearing the whole entry along with the block sets the handle to zero, which makes the next
// DrawMarquee build a new bitmap.
void DropCache()
{
    auto& s = S();
    BlockFree(s.cache.block);
    s.cache = MarqueeCache{};
}

// The grid of an outline: its first cell in zoomed image coordinates and its
// extent, from the current plane's bounds.
struct Grid {
    // Edges are half-open: the grid covers cells x0 up to but not including x1, and likewise for
    // rows.
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool clippedX = false, clippedY = false;
};

// Image coordinates of the plane's bounds (bounds moved by the position).
void ImageBounds(const ImageBuffer& b, std::int64_t* l, std::int64_t* t, std::int64_t* r, std::int64_t* bo)
{
    *l = static_cast<std::int64_t>(b.bounds.left) + b.x;
    *t = static_cast<std::int64_t>(b.bounds.top) + b.y;
    *r = static_cast<std::int64_t>(b.bounds.right) + b.x;
    *bo = static_cast<std::int64_t>(b.bounds.bottom) + b.y;
}

// Updates the entry a mask already has before taking a new slot. That keeps one entry per mask,
// which BuiltFor relies on when it stops at the first match.
void RememberBuiltOn(BlockHandle mask, const std::array<std::int32_t, 5>& bounds)
{
    auto& s = S();
    for (auto& entry : s.builtOn)
        if (entry.mask == mask) {
            entry.bounds = bounds;
            return;
        }
    s.builtOn[s.nextBuiltOn] = {mask, bounds};
    s.nextBuiltOn = (s.nextBuiltOn + 1) % s.builtOn.size();
}

// Where the buffer lies in the image and its version, as an outline keeps them.
std::array<std::int32_t, 5> BuildBoundsOf(const ImageBuffer& b)
{
    std::int64_t l, t, r, bo;
    ImageBounds(b, &l, &t, &r, &bo);
    return {static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r),
            static_cast<std::int32_t>(bo), static_cast<std::int32_t>(b.storeHandle)};
}

// At a reduced zoom the near edges round down and the far edges round up, so partly covered cells
// are kept. At 1/3 the step is 768: bounds 10 to 20 give cells 3 to 7, or 3 to 6 when the view's
// client width is 7 or less.
Grid GridFor(const ImageBuffer& b, const Zoom& z, const ViewContext* view)
{
    Grid g;
    std::int64_t l, t, r, bo;
    ImageBounds(b, &l, &t, &r, &bo);
    if (!z.reduced()) {
        // Bounds with right below left or bottom below top become an empty grid, so the later cell
        // and row counts cannot be negative.
        g.x0 = l, g.y0 = t, g.x1 = std::max(l, r), g.y1 = std::max(t, bo);
        return g;
    }
    const std::int64_t step = z.step256();
    g.x0 = FloorDiv(l * 256, step);
    g.y0 = FloorDiv(t * 256, step);
    g.x1 = CeilDiv(r * 256, step);
    g.y1 = CeilDiv(bo * 256, step);
    // A partial cell past the zoomed image's edge is not shown: keep whole cells.
    if (view && view->clientWidth > 0 && g.x1 >= view->clientWidth) {
        g.clippedX = true;
        g.x1 = FloorDiv(r * 256, step);
    }
    if (view && view->clientHeight > 0 && g.y1 >= view->clientHeight) {
        g.clippedY = true;
        g.y1 = FloorDiv(bo * 256, step);
    }
    // The far edges are held at the near ones for the same reason as above: the counts must not go
    // below zero.
    g.x1 = std::max(g.x1, g.x0);
    g.y1 = std::max(g.y1, g.y0);
    return g;
}

// Reads the cells of one grid row: out[1 + i] is 1 when cell i holds a
// selected pixel. Clears *rect when a scanned pixel is not selected.
class CellReader {
public:
    // Clamps the bounds to the plane so that the store is not asked for pixels outside it. Each
    // far edge is clamped from its near edge upward, so inverted bounds give zero columns. The
    // buffer is kept by reference and must outlive the reader.
    CellReader(const ImageBuffer& buffer, const Zoom& zoom, const Grid& grid) : b_(buffer), z_(zoom), g_(grid)
    {
        left_ = std::clamp<std::int64_t>(b_.bounds.left, 0, b_.width);
        right_ = std::clamp<std::int64_t>(b_.bounds.right, left_, b_.width);
        top_ = std::clamp<std::int64_t>(b_.bounds.top, 0, b_.height);
        bottom_ = std::clamp<std::int64_t>(b_.bounds.bottom, top_, b_.height);
    }
    std::int64_t columns() const { return right_ - left_; }
    // Room for a band of mask rows, then their OR.
    std::int64_t workBytes() const { return std::max<std::int64_t>(1, (bandRows() + 1) * columns()); }
    // The caller owns the work area, which must hold workBytes() bytes and be set before the first
    // Read. The OR row lies behind the band.
    void SetWork(std::uint8_t* work)
    {
        band_ = work;
        rowOr_ = work + bandRows() * columns();
    }

    // Reads the pixel rows one grid row covers, ORs them into a single row, then tests each cell's
    // columns in it. The output needs cells + 2 bytes, as both ends stay blank for the neighbour
    // tests of the outline. A failing store call returns its status.
    Status Read(std::int64_t gridRow, std::uint8_t* out, bool* rect)
    {
        const std::int64_t cells = g_.x1 - g_.x0;
        std::memset(out, 0, static_cast<std::size_t>(cells + 2));
        const std::int64_t cell = g_.y0 + gridRow;
        std::int64_t y0 = z_.reduced() ? CellStart(z_, cell) : cell;
        std::int64_t y1 = z_.reduced() ? CellStart(z_, cell + 1) : cell + 1;
        // Subtracting the buffer's position turns image rows into plane rows before they are
        // clamped.
        y0 = std::max(y0 - b_.y, top_);  // plane rows
        y1 = std::min(y1 - b_.y, bottom_);
        const std::int64_t w = columns();
        // A row wholly outside the plane or the bounds stays blank and leaves *rect as it was.
        if (y1 <= y0 || w <= 0)
            return kStatusOk;
        std::memset(rowOr_, 0, static_cast<std::size_t>(w));
        // The plane at the buffer's handle plus 7 carries the selection values, here and in the
        // other methods. It must be selected before a read or write, since TmmReadRect takes no
        // plane.
        if (TmmSelectPlane(static_cast<TmmHandle>(b_.storeHandle + 7)) < 0)
            return kTmmBadHandle;
        // The store call takes row before column, then the number of rows before the number of
        // columns. The band arrives packed, w bytes to a row, which the walk below depends on.
        if (Status st = TmmReadRect(band_, static_cast<std::uint16_t>(y0), static_cast<std::uint16_t>(left_),
                                    static_cast<std::uint16_t>(y1 - y0), static_cast<std::uint16_t>(w));
            st < 0)
            return st;
        const std::uint8_t* p = band_;
        for (std::int64_t y = y0; y < y1; ++y, p += w)
            for (std::int64_t x = 0; x < w; ++x) {
                // A value of 1 is as good as 255 here: anything but zero counts as selected,
                // unlike in SelectionBorder, which asks for 128 or more.
                if (p[x] == 0)
                    *rect = false;
                rowOr_[x] |= p[x];
            }
        // Cells: image columns [start, end) of each, in plane columns.
        for (std::int64_t i = 0; i < cells; ++i) {
            const std::int64_t cx = g_.x0 + i;
            std::int64_t x0 = z_.reduced() ? CellStart(z_, cx) : cx;
            std::int64_t x1 = z_.reduced() ? CellStart(z_, cx + 1) : cx + 1;
            // The OR row begins at plane column left_, so that is taken off after clamping. A cell
            // beside the plane ends up with x0 at or past x1 and stays unselected.
            x0 = std::max(x0 - b_.x, left_) - left_;
            x1 = std::min(x1 - b_.x, right_) - left_;
            for (std::int64_t x = x0; x < x1; ++x)
                if (rowOr_[x]) {
                    out[1 + i] = kMaskSelected;
                    break;
                }
        }
        return kStatusOk;
    }

    // Rows of pixels one cell row can cover.
    std::int64_t bandRows() const { return z_.reduced() ? z_.step256() / 256 + 2 : 1; }

private:
    // Held by reference, so the buffer's bounds and position must not change while rows are being
    // read.
    const ImageBuffer& b_;
    Zoom z_;
    Grid g_;
    std::uint8_t* band_ = nullptr;
    std::uint8_t* rowOr_ = nullptr;
    std::int64_t left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
};

}  // namespace

// ---- timer and state -------------------------------------------------------------

namespace {

// The views' marquee drawing, when the program has views.
MarqueeView* MarqueeViewNow()
{
    // Null both when no port is set and when the port returns no view, so callers test the result
    // before drawing.
    const EditPorts& edit = DocumentEngine().edit;
    return edit.marqueeView ? edit.marqueeView() : nullptr;
}

}  // namespace

// Both parts are needed: a record can be active before its mask block exists, and can have a block
// while nothing is selected.
bool HasSelection(const ImageRecord* record)
{
    return record && record->selectionActive != 0 && record->mask != 0;
}

// The timer is started on the step from zero to one user; later users only raise the count.
void MarqueeTimerAddRef()
{
    if (S().timerUsers++ == 0)
        UiSetTimer(kMarqueeTimerId, kMarqueeTimerMs);
}

// The last release stops the timer. A release without a matching reference is ignored, so the
// count cannot drop below zero.
void MarqueeTimerRelease()
{
    auto& s = S();
    if (s.timerUsers <= 0)
        return;
    if (--s.timerUsers == 0)
        UiKillTimer(kMarqueeTimerId);
}

int MarqueeTimerUsers() { return S().timerUsers; }

// The flag guards the reference: a record that is already active adds none, so repeated calls need
// just one SelectionDeactivate.
void SelectionActivate(ImageRecord* record)
{
    if (!record || record->selectionActive)
        return;
    record->selectionActive = 1;
    MarqueeTimerAddRef();
}

// Gives back the reference taken by SelectionActivate. The mask block stays allocated until
// SelectionFreeMask.
void SelectionDeactivate(ImageRecord* record)
{
    if (!record || !record->selectionActive)
        return;
    record->selectionActive = 0;
    MarqueeTimerRelease();
}

// Picks one of three sizes by the store's memory limit in KB. Both limits are inclusive, so a
// value equal to kMaskSmallUpToKB still gets the small block.
std::uint32_t MaskBlockSizeFor(std::uint32_t maxSysMemoryKB)
{
    if (maxSysMemoryKB <= kMaskSmallUpToKB)
        return kMaskBlockSmall;
    if (maxSysMemoryKB <= kMaskMediumUpToKB)
        return kMaskBlockMedium;
    return kMaskBlockLarge;
}

// The store settings are read once. A limit changed afterwards does not alter the size of later
// masks.
std::uint32_t MaskBlockSize()
{
    auto& s = S();
    if (s.blockSize == 0)
        s.blockSize = MaskBlockSizeFor(TmmSettings().maximumKB);
    return s.blockSize;
}

// What is left after the row table and the reserve is divided into spans. A 1000-byte block with
// 100 rows leaves 1000 - 200 - 38 = 762 bytes. No room gives 0, and the cap of 65535 keeps indexes
// within 16 bits. The count includes slot 0, which holds no span.
std::uint16_t MaskSpanCapacity(std::uint32_t blockSize, std::uint32_t gridRows)
{
    const std::int64_t room = static_cast<std::int64_t>(blockSize) - 2 * static_cast<std::int64_t>(gridRows)
                              - kMaskCapacityReserve;
    if (room <= 0)
        return 0;
    return static_cast<std::uint16_t>(std::min<std::int64_t>(room / kMaskSpanBytes, UINT16_MAX));
}

// Releases the mask locked before, even when it is the same one, so an earlier MaskRecord pointer
// must not be used after this call. Null means the lock failed and nothing is held.
MaskRecord* MaskLock(BlockHandle mask)
{
    auto& s = S();
    MaskUnlock();
    auto* m = static_cast<MaskRecord*>(BlockLock(mask));
    if (m)
        s.locked = mask;
    return m;
}

// Takes no handle, as it releases whichever mask is held. With none held it does nothing, so an
// extra call does no harm.
void MaskUnlock()
{
    auto& s = S();
    if (s.locked)
        BlockUnlock(s.locked);
    s.locked = 0;
}

// Zero stands for a row without spans as well as for a row out of range, and both end a walk at
// once.
std::uint16_t MaskRowFirst(const MaskRecord* record, int row)
{
    if (!record || row < 0 || row >= record->gridRows)
        return 0;
    return Get16(RowTable(record) + 2 * row);
}

// An index outside 1 to spansUsed gives a zeroed span. Its next field is 0, so a walk over the
// chain stops there.
MaskSpan MaskGetSpan(const MaskRecord* record, std::uint16_t index)
{
    MaskSpan span{};
    if (!record || index == 0 || index > record->spansUsed)
        return span;
    const std::uint8_t* p = reinterpret_cast<const std::uint8_t*>(record) + record->spanOffset
                            + static_cast<std::size_t>(index) * kMaskSpanBytes;
    // The layout matches what SelectionBuildOutline writes: the edge flags at byte 0, then first,
    // end and next as 16-bit values.
    span.flags = p[0];
    span.first = Get16(p + 1);
    span.end = Get16(p + 3);
    span.next = Get16(p + 5);
    return span;
}

// Gives the record its mask block on first need and returns the same one afterwards. Zero means
// there is no record or no memory.
BlockHandle SelectionEnsureMask(ImageRecord* record)
{
    if (!record)
        return 0;
    if (record->mask)
        return record->mask;
    BlockHandle block = BlockAlloc(MaskBlockSize(), kBlockZeroInit);
    if (!block)
        return 0;
    // The handle has to be stored before HasSelection is asked, since that answers false for a
    // record without a mask.
    record->mask = block;
    if (HasSelection(record)) {
        SelectionReset(record);
    } else if (MaskRecord* m = MaskLock(block)) {
        // A zeroed block has animate at 0, which would make DrawMarquee skip its timer and paint
        // steps.
        m->animate = 1;
        MaskUnlock();
    }
    return block;
}

// Frees the block but leaves selectionActive alone, so the record's timer reference lasts until
// SelectionDeactivate.
void SelectionFreeMask(ImageRecord* record)
{
    if (!record || !record->mask)
        return;
    auto& s = S();
    // The lock must go before the block does, or the next MaskUnlock would unlock a freed handle.
    if (s.locked == record->mask)
        MaskUnlock();
    // The cached bitmap is recognised by its mask handle. Were it kept, a later mask given the
    // same handle could be taken for this one.
    if (s.cache.mask == record->mask)
        DropCache();
    BlockFree(record->mask);
    record->mask = 0;
}

// Marks the outline unbuilt and makes the selection active, to be called after the mask plane
// changes. No pixel is read here; the work is left to the next DrawMarquee.
void SelectionReset(ImageRecord* record)
{
    if (!record)
        return;
    S().resetZoom = ZoomOf(GetCurrentViewContext());
    if (MaskRecord* m = MaskLock(record->mask)) {
        m->rectForm = 0;
        m->clipped = 0;
        m->built = 0;
        // DrawMarquee passes over a failed outline, so clearing this is what allows another
        // attempt.
        m->failed = 0;
        m->animate = 1;
        MaskUnlock();
    }
    SelectionActivate(record);
}

// Declares the selection a plain rectangle, which DrawMarquee frames straight from the buffer's
// bounds. Zeroing the span counts makes MaskGetSpan return blank spans, so leftovers of an earlier
// build are not used.
void SelectionSetRectMode(ImageRecord* record)
{
    if (!record)
        return;
    if (MaskRecord* m = MaskLock(record->mask)) {
        m->rectForm = 1;
        m->built = 1;
        m->clipped = 0;
        m->spanCapacity = 0;
        m->spansUsed = 0;
        MaskUnlock();
    }
    SelectionActivate(record);
}

// Sets the record's animate field and returns the former value so that the caller can put it back,
// as MarqueeRepaintRect does. Without a record or a lock it returns 0 and changes nothing.
std::int32_t SelectionSetMaskField(ImageRecord* record, std::int32_t value)
{
    if (!record)
        return 0;
    MaskRecord* m = MaskLock(record->mask);
    if (!m)
        return 0;
    std::int32_t before = m->animate;
    m->animate = value;
    MaskUnlock();
    return before;
}

// Nonzero for a rectangle, 0 for an outline and also for no selection. It takes and drops the
// shared lock, so a caller must not hold a MaskRecord pointer across it.
std::int32_t SelectionMaskKind(const ImageRecord* record)
{
    if (!HasSelection(record))
        return 0;
    MaskRecord* m = MaskLock(record->mask);
    std::int32_t kind = m ? m->rectForm : 0;
    MaskUnlock();
    return kind;
}

// Acts on the current view's image when its selection is not a rectangle. A rectangle is drawn
// from its bounds and fits any zoom.
void SelectionZoomChanged(ImageRecord* record)
{
    ViewContext* view = GetCurrentViewContext();
    if (!view || !record || view->image != record || !HasSelection(record) || SelectionMaskKind(record))
        return;
    auto& s = S();
    const Zoom now = ZoomOf(view);
    const bool rememberedOne = s.resetZoom.num == s.resetZoom.den;
    const bool nowOne = now.num == now.den;
    // The denominator decides. Going from 1/2 to 1/3 resets, 2/1 to 3/1 does not, and leaving 1/1
    // does not either. Where no reset happens, DrawMarquee still rebuilds, because the zoom stored
    // with the outline no longer matches.
    if (now.den != s.resetZoom.den && !(rememberedOne && !nowOne))
        SelectionReset(record);
    s.resetZoom = now;
}

// ---- bounds, hit test, commands ---------------------------------------------------

bool SelectionGetBounds(ImageRecord* record, Rect16* bounds)
{
    if (!HasSelection(record) || !bounds)
        return false;
    const ImageBuffer& b = record->CurrentBuffer();
    // Bounds are kept relative to the plane, so the buffer's position is added to give image
    // coordinates. The result is clamped to 16 bits.
    bounds->left = Clamp16(static_cast<std::int64_t>(b.bounds.left) + b.x);
    bounds->top = Clamp16(static_cast<std::int64_t>(b.bounds.top) + b.y);
    bounds->right = Clamp16(static_cast<std::int64_t>(b.bounds.right) + b.x);
    bounds->bottom = Clamp16(static_cast<std::int64_t>(b.bounds.bottom) + b.y);
    return true;
}

bool SelectionFloatingHasFlags(ImageRecord* record)
{
    return record && record->currentPlane == kPlaneFloating
           && (record->floatingFlags & (kFloatFlag1 | kFloatFlag2)) != 0;
}

bool SelectionFloatingFlag0(ImageRecord* record)
{
    return record && record->currentPlane == kPlaneFloating && (record->floatingFlags & kFloatFlag0) != 0;
}

bool SelectionIsEditable(ImageRecord* record) { return HasSelection(record) && !SelectionFloatingFlag0(record); }

// Tells whether an image point is selected, cheapest test first: the bounds, then the flag for a
// floating piece, then a single pixel from the store. Errors count as a miss.
bool SelectionHitTest(ImageRecord* record, Point16 point)
{
    if (!record)
        return false;
    const ImageBuffer& b = record->CurrentBuffer();
    std::int64_t l, t, r, bo;
    ImageBounds(b, &l, &t, &r, &bo);
    // Left and top belong to the bounds, right and bottom do not.
    if (point.x < l || point.x >= r || point.y < t || point.y >= bo)
        return false;
    // With this flag the whole rectangle of the floating piece is a hit, whatever its mask plane
    // holds.
    if (record->currentPlane == kPlaneFloating && (record->floatingFlags & kFloatFlag4))
        return true;
    const std::int64_t px = point.x - b.x;
    const std::int64_t py = point.y - b.y;
    // Bounds may reach beyond the plane, so the point is checked again in plane coordinates before
    // the casts to 16 bits.
    if (b.storeHandle <= 0 || px < 0 || py < 0 || px >= b.width || py >= b.height)
        return false;
    if (TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)) < 0)
        return false;
    std::uint8_t value = 0;
    if (TmmReadRect(&value, static_cast<std::uint16_t>(py), static_cast<std::uint16_t>(px), 1, 1) < 0)
        return false;
    return value != 0;
}

// The rectangle is in plane coordinates and leaves out the buffer's position, as
// ImageBuffer::bounds does.
void ImgBufFullRect(Rect16* rect, const ImageBuffer* buffer)
{
    if (!rect || !buffer)
        return;
    rect->left = 0;
    rect->top = 0;
    rect->right = static_cast<std::int16_t>(buffer->width);
    rect->bottom = static_cast<std::int16_t>(buffer->height);
}

// True when no nonzero value lies within the bounds of buffer 0. A missing record or a failed read
// gives false, so false alone does not prove that something is selected.
bool SelectionMaskEmpty(ImageRecord* record)
{
    if (!record)
        return false;
    const ImageBuffer& b = record->buffers[0];
    const std::int64_t left = std::clamp<std::int64_t>(b.bounds.left, 0, b.width);
    const std::int64_t right = std::clamp<std::int64_t>(b.bounds.right, left, b.width);
    const std::int64_t top = std::clamp<std::int64_t>(b.bounds.top, 0, b.height);
    const std::int64_t bottom = std::clamp<std::int64_t>(b.bounds.bottom, top, b.height);
    const std::int64_t w = right - left;
    // Empty bounds answer the question without touching the store.
    if (w <= 0 || bottom <= top)
        return true;
    if (TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)) < 0)
        return false;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
    for (std::int64_t y = top; y < bottom; ++y) {
        if (TmmReadRect(row.data(), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                        static_cast<std::uint16_t>(w)) < 0)
            return false;
        if (std::any_of(row.begin(), row.end(), [](std::uint8_t v) { return v != 0; }))
            return false;
    }
    return true;
}

// Shrinks the buffer's bounds to the nonzero pixels inside rect. It looks for the first such row
// from the top, the last from the bottom, and then for the columns in the OR of the rows between.
// If nothing is selected or the search fails, the bounds stay at rect.
Status SelectionMaskBounds(ImageBuffer* buffer, const Rect16& rect)
{
    if (!buffer)
        return kStatusOk;
    // Set before the search, so the early returns and the empty case leave rect as the bounds.
    buffer->bounds = rect;
    const std::int64_t left = std::clamp<std::int64_t>(rect.left, 0, buffer->width);
    const std::int64_t right = std::clamp<std::int64_t>(rect.right, left, buffer->width);
    const std::int64_t top = std::clamp<std::int64_t>(rect.top, 0, buffer->height);
    const std::int64_t bottom = std::clamp<std::int64_t>(rect.bottom, top, buffer->height);
    const std::int64_t w = right - left;
    if (w <= 0 || bottom <= top)
        return kStatusOk;
    if (TmmSelectPlane(static_cast<TmmHandle>(buffer->storeHandle + 7)) < 0)
        return kTmmBadHandle;
    // Two rows in one block: the row being read and the OR of rows for the column search.
    BlockHandle block = BlockAlloc(static_cast<std::size_t>(2 * w));
    BlockLockGuard guard(block);
    if (!guard) {
        BlockFree(block);
        return kStatusNoMemory;
    }
    std::uint8_t* row = guard.as<std::uint8_t>();
    std::uint8_t* ored = row + w;
    auto read = [&](std::int64_t y) {
        return TmmReadRect(row, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                           static_cast<std::uint16_t>(w));
    };
    auto any = [&]() { return std::any_of(row, row + w, [](std::uint8_t v) { return v != 0; }); };
    Status st = kStatusOk;
    std::int64_t first = -1, last = -1;
    // Stops at the first row with a selected pixel. If there is none, first stays at -1 and the
    // later steps are skipped.
    for (std::int64_t y = top; y < bottom && first < 0; ++y) {
        if ((st = read(y)) < 0)
            break;
        if (any())
            first = y;
    }
    // Runs upward and ends at row first at the latest. That row is known to hold a pixel, so last
    // gets set unless a read fails.
    for (std::int64_t y = bottom - 1; st >= 0 && first >= 0 && y >= first; --y) {
        if ((st = read(y)) < 0)
            break;
        if (any()) {
            last = y;
            break;
        }
    }
    if (st >= 0 && first >= 0) {
        std::memset(ored, 0, static_cast<std::size_t>(w));
        for (std::int64_t y = first; y <= last && st >= 0; ++y) {
            if ((st = read(y)) < 0)
                break;
            for (std::int64_t x = 0; x < w; ++x)
                ored[x] |= row[x];
        }
        if (st >= 0) {
            buffer->bounds.top = static_cast<std::int16_t>(first);
            // Right and bottom are exclusive, hence one past the last row found.
            buffer->bounds.bottom = static_cast<std::int16_t>(last + 1);
            // Columns are counted from left. With left at 5 and columns 2 to 6 set, x0 becomes 2
            // and x1 becomes 7, so the bounds run from 7 to 12.
            std::int64_t x0 = 0;
            while (x0 < w && !ored[x0])
                ++x0;
            std::int64_t x1 = w;
            while (x1 > x0 && !ored[x1 - 1])
                --x1;
            buffer->bounds.left = static_cast<std::int16_t>(left + x0);
            buffer->bounds.right = static_cast<std::int16_t>(left + x1);
        }
    }
    BlockFree(block);
    return st;
}

// Runs a whole-plane command on buffer 0, whichever plane is current. A missing record or an
// unknown code does nothing and reports success.
Status SelectionCommand(ImageRecord* record, int code)
{
    if (!record)
        return kStatusOk;
    ImageBuffer& b = record->buffers[0];
    std::uint32_t text = 0;
    switch (code) {
    case kSelectAll: text = kTextSelectAll; break;
    case kSelectNone: text = kTextSelectNone; break;
    case kSelectInvert: text = kTextSelectInvert; break;
    // Changes no pixel and so sets no text; it goes straight on to the new search for the bounds.
    case kSelectRebound: break;
    default: return kStatusOk;
    }
    if (text)
        ProgressSetText(text);
    ProgressUpdate(kProgressBegin, 0);
    // The rebound command skips this, as SelectionMaskBounds selects the plane itself.
    if (code != kSelectRebound && TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)) < 0)
        return kTmmBadHandle;
    // The bounds are known beforehand for both, so they need no search. They return without
    // SelectionReset and leave the mask record unchanged.
    if (code == kSelectAll || code == kSelectNone) {
        const std::uint8_t value = code == kSelectAll ? 255 : 0;
        if (Status st = TmmFillRect(value, 0, 0, b.height, b.width); st < 0)
            return st;
        if (code == kSelectAll)
            ImgBufFullRect(&b.bounds, &b);
        else
            b.bounds = Rect16{};
        return kStatusOk;
    }
    // Covers the full plane, since inverting selects what lay outside the old bounds.
    if (code == kSelectInvert && b.width > 0) {
        BlockHandle block = BlockAlloc(b.width);
        Status st = kStatusOk;
        {
            BlockLockGuard guard(block);
            if (!guard) {
                st = kStatusNoMemory;
            } else {
                std::uint8_t* row = guard.as<std::uint8_t>();
                for (std::uint16_t y = 0; y < b.height && st >= 0; ++y) {
                    if ((st = TmmReadRect(row, y, 0, 1, b.width)) < 0)
                        break;
                    // Partial values are mirrored too: 100 becomes 155, and inverting twice gives
                    // the first value back.
                    for (std::uint16_t x = 0; x < b.width; ++x)
                        row[x] = static_cast<std::uint8_t>(255 - row[x]);
                    st = TmmWriteRect(row, y, 0, 1, b.width);
                }
            }
        }
        // The inner scope has ended, so the guard has released its lock before the block is freed.
        BlockFree(block);
        if (st < 0)
            return st;
    }
    // Selected pixels may now lie anywhere, so the search starts from the full plane and not from
    // the old bounds.
    Rect16 full;
    ImgBufFullRect(&full, &b);
    if (Status st = SelectionMaskBounds(&b, full); st < 0)
        return st;
    SelectionReset(record);
    return kStatusOk;
}

// Replaces the selection by a band along its edge. The bounds are copied into a grown rectangle,
// edge pixels are picked out and widened along rows, then along columns, and the result is written
// back over the whole rectangle. A width below 1 or empty bounds change nothing.
Status SelectionBorder(ImageRecord* record, int width)
{
    if (!record || width < 1)
        return kStatusOk;
    ImageBuffer& b = record->CurrentBuffer();
    const std::int64_t bl = std::clamp<std::int64_t>(b.bounds.left, 0, b.width);
    const std::int64_t br = std::clamp<std::int64_t>(b.bounds.right, bl, b.width);
    const std::int64_t bt = std::clamp<std::int64_t>(b.bounds.top, 0, b.height);
    const std::int64_t bb = std::clamp<std::int64_t>(b.bounds.bottom, bt, b.height);
    // The edge pixel itself is the missing one: before + 1 + after equals width. Width 5 gives 2
    // and 2; width 4 gives 1 before and 2 after.
    const std::int64_t before = width - width / 2 - 1;
    const std::int64_t after = width / 2;
    // The band reaches `before` pixels left of and above the edge, `after`
    // pixels right of and below it.
    const std::int64_t gl = std::max<std::int64_t>(0, bl - before);
    const std::int64_t gt = std::max<std::int64_t>(0, bt - before);
    const std::int64_t gr = std::min<std::int64_t>(b.width, br + after);
    const std::int64_t gb = std::min<std::int64_t>(b.height, bb + after);
    const std::int64_t gw = gr - gl, gh = gb - gt;
    if (gw <= 0 || gh <= 0 || br <= bl || bb <= bt)
        return kStatusOk;
    if (TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)) < 0)
        return kTmmBadHandle;
    const std::size_t area = static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh);
    // Holds two images of the grown rectangle, edge and work, and then one line long enough for a
    // row or a column.
    BlockHandle block = BlockAlloc(2 * area + static_cast<std::size_t>(std::max(gw, gh)), kBlockZeroInit);
    Status st = kStatusOk;
    {
        BlockLockGuard guard(block);
        if (!guard) {
            BlockFree(block);
            return kStatusNoMemory;
        }
        std::uint8_t* edge = guard.as<std::uint8_t>();
        std::uint8_t* work = edge + area;
        std::uint8_t* line = work + area;
        // The thresholded selection of the bounds, placed in the grown rectangle.
        const std::int64_t ox = bl - gl, oy = bt - gt;
        // Rows lie gw bytes apart, shifted by ox and oy, so the margin for the band stays around
        // the copied bounds.
        for (std::int64_t y = bt; y < bb && st >= 0; ++y)
            st = TmmReadRect(work + (oy + y - bt) * gw + ox, static_cast<std::uint16_t>(y),
                             static_cast<std::uint16_t>(bl), 1, static_cast<std::uint16_t>(br - bl));
        if (st >= 0) {
            // Coordinates outside the copied bounds count as unselected. That allows the neighbour
            // tests to step past the array, and gives a selection touching the plane's border an
            // edge there.
            auto selected = [&](std::int64_t x, std::int64_t y) {
                return x >= ox && y >= oy && x < ox + (br - bl) && y < oy + (bb - bt) && work[y * gw + x] >= 128;
            };
            // An edge pixel is a selected one with at least one of its four direct neighbours
            // unselected; diagonal neighbours do not count.
            for (std::int64_t y = 0; y < gh; ++y)
                for (std::int64_t x = 0; x < gw; ++x)
                    edge[y * gw + x] = (selected(x, y) && (!selected(x - 1, y) || !selected(x + 1, y)
                                                           || !selected(x, y - 1) || !selected(x, y + 1)))
                                           ? 255
                                           : 0;
            ProgressSetText(kTextSelectBorder);
            // Each pixel takes the maximum of [x - width/2, x + width - width/2 - 1],
            // along rows, then along columns.
            auto widen = [&](const std::uint8_t* in, std::uint8_t* out, std::int64_t n, std::int64_t outStride) {
                for (std::int64_t i = 0; i < n; ++i) {
                    std::uint8_t v = 0;
                    // The input holds just 0 and 255, so the first nonzero value is already the
                    // maximum and ends the search. With width 4, an edge pixel at 10 marks pixels
                    // 9 to 12.
                    for (std::int64_t k = std::max<std::int64_t>(0, i - after);
                         k <= std::min<std::int64_t>(n - 1, i + before) && !v; ++k)
                        v = in[k];
                    out[i * outStride] = v;
                }
            };
            // Work is overwritten here, which is possible because the thresholded copy is no
            // longer needed once the edges are found.
            for (std::int64_t y = 0; y < gh; ++y)
                widen(edge + y * gw, work + y * gw, gw, 1);
            // A column is gathered into line first, as widen reads consecutive bytes. The output
            // goes back to edge with a stride of one row.
            for (std::int64_t x = 0; x < gw; ++x) {
                for (std::int64_t y = 0; y < gh; ++y)
                    line[y] = work[y * gw + x];
                widen(line, edge + x, gh, gw);
            }
            // Writing the whole rectangle also clears the old interior: pixels too far from an
            // edge are 0 by now.
            st = TmmWriteRect(edge, static_cast<std::uint16_t>(gt), static_cast<std::uint16_t>(gl),
                              static_cast<std::uint16_t>(gh), static_cast<std::uint16_t>(gw));
        }
    }
    BlockFree(block);
    if (st < 0)
        return st;
    // An outer limit for the search; SelectionMaskBounds tightens it to the pixels really set.
    const Rect16 grown{static_cast<std::int16_t>(gl), static_cast<std::int16_t>(gt), static_cast<std::int16_t>(gr),
                       static_cast<std::int16_t>(gb)};
    if ((st = SelectionMaskBounds(&b, grown)) < 0)
        return st;
    SelectionReset(record);
    return kStatusOk;
}

// ---- outline -------------------------------------------------------------------

Status SelectionBuildOutline(ImageRecord* record)
{
    // The grid depends on the current view's zoom and client size, so another image is left
    // unbuilt with a success status. DrawMarquee therefore checks BuiltFor again after this call.
    ViewContext* view = GetCurrentViewContext();
    if (!record || !view || view->image != record || !record->mask)
        return kStatusOk;
    // The pointer is used to the end of the build, so nothing called before MaskUnlock may lock or
    // unlock a mask.
    MaskRecord* m = MaskLock(record->mask);
    if (!m)
        return kStatusOk;
    const Zoom zoom = ZoomOf(view);
    const ImageBuffer& b = record->CurrentBuffer();
    const Grid g = GridFor(b, zoom, view);
    const std::int64_t cells = g.x1 - g.x0;
    const std::int64_t rows = g.y1 - g.y0;

    // Records the failure so that later timer steps skip this mask and do not repeat the build;
    // SelectionReset lifts it. The rectangle form is cleared because DrawMarquee tests it before
    // the failure. After this call m is no longer valid.
    auto fail = [&]() {
        m->failed = 1;
        m->built = 0;
        m->rectForm = 0;
        m->spansUsed = 0;
        MaskUnlock();
        return kStatusNoMemory;
    };

    // Provisional values, replaced once the rows have been read.
    m->rectForm = 1;
    m->clipped = (g.clippedX || g.clippedY) ? 1 : 0;
    m->spansUsed = 0;
    // Cells and rows are 16-bit in the record; a grid that does not fit, or
    // whose row table leaves no room in the block, cannot be kept.
    if (cells > UINT16_MAX || rows > UINT16_MAX)
        return fail();
    m->gridWidth = static_cast<std::uint16_t>(cells);
    m->gridRows = static_cast<std::uint16_t>(rows);
    m->spanCapacity = MaskSpanCapacity(static_cast<std::uint32_t>(BlockSize(record->mask)),
                                       static_cast<std::uint32_t>(rows));
    m->spanOffset = static_cast<std::uint32_t>(sizeof(MaskRecord) + 2 * rows);
    // Slot 0 is unused, so a capacity of 2 is the least that can hold one span.
    if (m->spanCapacity < 2)
        return fail();
    // The block may carry the table of an earlier build, and rows without spans are not written
    // below.
    std::memset(RowTable(m), 0, static_cast<std::size_t>(2 * rows));

    // With this flag pair the floating piece counts as fully selected. Its plane is not read, so
    // rect stays true.
    const bool allSelected = record->currentPlane == kPlaneFloating && (record->floatingFlags & kFloatFlag4)
                             && !(record->floatingFlags & kFloatFlag3);
    // Starts true and is cleared by CellReader at the first unselected pixel. An empty grid
    // therefore ends as a rectangle.
    bool rect = true;
    Status st = kStatusOk;
    if (cells > 0 && rows > 0) {
        // Work room: three cell rows with a blank cell on each side, a band
        // of mask rows and their OR.
        const std::int64_t rowCells = cells + 2;
        CellReader reader(b, zoom, g);
        BlockHandle work = BlockAlloc(static_cast<std::size_t>(3 * rowCells + reader.workBytes()));
        BlockLockGuard guard(work);
        if (!guard) {
            BlockFree(work);
            return fail();
        }
        std::uint8_t* base = guard.as<std::uint8_t>();
        std::uint8_t* prev = base;
        std::uint8_t* cur = base + rowCells;
        std::uint8_t* next = base + 2 * rowCells;
        reader.SetWork(base + 3 * rowCells);
        // Rows before the first and past the last read as blank, so cells at the grid's border get
        // their top or bottom edge.
        auto readRow = [&](std::int64_t r, std::uint8_t* out) -> Status {
            if (r < 0 || r >= rows) {
                std::memset(out, 0, static_cast<std::size_t>(rowCells));
                return kStatusOk;
            }
            if (allSelected) {
                std::memset(out, 0, static_cast<std::size_t>(rowCells));
                std::memset(out + 1, kMaskSelected, static_cast<std::size_t>(cells));
                return kStatusOk;
            }
            return reader.Read(r, out, &rect);
        };
        bool full = false;
        std::memset(prev, 0, static_cast<std::size_t>(rowCells));
        st = readRow(0, cur);
        if (st >= 0)
            st = readRow(1, next);
        // Three rows slide down the grid, since a cell's code needs the rows above and below.
        // Neighbouring cells with equal codes form one span. A solid block of 3 by 3 cells gives 3
        // spans in the top row, 2 in the middle and 3 in the bottom one.
        for (std::int64_t r = 0; r < rows && st >= 0 && !full; ++r) {
            std::uint16_t lastSpan = 0;
            std::int64_t i = 0;
            while (i < cells && !full) {
                // Cell k sits at index k + 1, so cur[k] is its left neighbour and cur[2 + k] its
                // right. An unselected cell and one enclosed on four sides both give 0, and
                // neither needs a span.
                auto codeAt = [&](std::int64_t k) -> std::uint8_t {
                    if (!cur[1 + k])
                        return 0;
                    std::uint8_t c = 0;
                    if (!cur[k])
                        c |= kSpanLeft;
                    if (!cur[2 + k])
                        c |= kSpanRight;
                    if (!prev[1 + k])
                        c |= kSpanTop;
                    if (!next[1 + k])
                        c |= kSpanBottom;
                    return c;
                };
                const std::uint8_t code = codeAt(i);
                std::int64_t end = i + 1;
                while (end < cells && codeAt(end) == code)
                    ++end;
                if (code) {
                    const std::uint16_t index = static_cast<std::uint16_t>(m->spansUsed + 1);
                    // Running out of slots abandons the whole outline, since a partly stored one
                    // would show a wrong shape.
                    if (index >= m->spanCapacity) {
                        full = true;
                        break;
                    }
                    std::uint8_t* p = SpanAt(m, index);
                    p[0] = code;
                    Put16(p + 1, static_cast<std::uint16_t>(i));
                    Put16(p + 3, static_cast<std::uint16_t>(end));
                    Put16(p + 5, 0);
                    // The row table points to the row's first span and each later span is linked
                    // from the one before. Indexes grow as spans are added, so links lead forward.
                    if (lastSpan)
                        Put16(SpanAt(m, lastSpan) + 5, index);
                    else
                        Put16(RowTable(m) + 2 * r, index);
                    lastSpan = index;
                    m->spansUsed = index;
                }
                i = end;
            }
            // The three buffers change roles without copying; the oldest one receives the next
            // row.
            std::uint8_t* spare = prev;
            prev = cur;
            cur = next;
            next = spare;
            // After the shift, next belongs to row r + 1 and must hold the row below it, which is
            // r + 2.
            if (!full)
                st = readRow(r + 2, next);
        }
        BlockFree(work);
        if (full)
            return fail();
    }
    // A store error marks the mask as failed too, but its own status is passed on.
    if (st < 0) {
        m->failed = 1;
        m->built = 0;
        m->rectForm = 0;
        MaskUnlock();
        return st;
    }
    m->rectForm = rect ? 1 : 0;
    m->built = 1;
    m->failed = 0;
    // Zoom, place and version are stored together with the built flag; BuiltFor needs a match on
    // all of them before the spans are used.
    m->buildNumerator = static_cast<std::uint8_t>(zoom.num);
    m->buildDenominator = static_cast<std::uint8_t>(zoom.den);
    RememberBuiltOn(record->mask, BuildBoundsOf(b));
    MaskUnlock();
    // The cache key knows nothing of the spans, so a bitmap drawn from the previous ones would
    // still pass as current.
    if (S().cache.mask == record->mask)
        DropCache();
    SelectionActivate(record);
    return kStatusOk;
}

// ---- marquee ---------------------------------------------------------------------

void MarqueeCacheOptions()
{
    // Reads the flags again on each call. MarqueeOptions serves the stored copy, so a changed
    // option takes effect after this has run.
    auto& s = S();
    s.viewFlags = OptionsGetViewFlags();
    s.flagsCached = true;
}

int MarqueeOptions()
{
    if (!S().flagsCached)
        MarqueeCacheOptions();
    return S().viewFlags;
}

namespace {

// Compares the zoom alone. A buffer moved or changed since the build is noticed by BuiltFor, not
// here.
bool BuiltAt(const MaskRecord* m, const Zoom& z)
{
    return m->built && m->buildNumerator == z.num && m->buildDenominator == z.den;
}

// Built at this zoom on this version of a buffer lying where this one lies.
bool BuiltFor(BlockHandle mask, const MaskRecord* m, const Zoom& z, const ImageBuffer& b)
{
    if (!BuiltAt(m, z))
        return false;
    for (const auto& entry : S().builtOn)
        if (entry.mask == mask)
            return entry.bounds == BuildBoundsOf(b);
    // A mask whose entry was replaced counts as not built, which costs a rebuild but cannot show a
    // stale outline.
    return false;
}

// The bounds scaled to the zoomed image (right and bottom one further when asked).
void ScaledBounds(const ImageBuffer& b, const Zoom& z, bool oneFurther, std::int64_t* l, std::int64_t* t,
                  std::int64_t* r, std::int64_t* bo)
{
    // Scales by the ratio itself and not by cells: at 1/2, edges 10 and 21 become 5 and 10.
    ImageBounds(b, l, t, r, bo);
    *l = FloorDiv(*l * z.num, z.den);
    *t = FloorDiv(*t * z.num, z.den);
    *r = FloorDiv(*r * z.num, z.den) + (oneFurther ? 1 : 0);
    *bo = FloorDiv(*bo * z.num, z.den) + (oneFurther ? 1 : 0);
}

class MarqueeBitmap {
public:
    // Refers to the cache's geometry without copying it, so the cache must not be dropped while
    // this object is in use.
    MarqueeBitmap(std::uint8_t* bits, const MarqueeCache& c) : bits_(bits), c_(c) {}
    std::uint8_t* flags() const { return bits_ + static_cast<std::size_t>(c_.rowBytes) * c_.height; }

    // Zoomed coordinates; clipped to the visible rectangle.
    void Run(std::int64_t y, std::int64_t x0, std::int64_t x1)
    {
        y -= c_.visible.top;
        // Clipping to the visible part keeps Set within the bitmap, which has no check of its own.
        x0 = std::max<std::int64_t>(x0 - c_.visible.left, 0);
        x1 = std::min<std::int64_t>(x1 - c_.visible.left, visibleWidth());
        if (y < 0 || y >= visibleHeight())
            return;
        for (std::int64_t x = x0; x < x1; ++x)
            Set(x, y);
    }
    void Column(std::int64_t x, std::int64_t y0, std::int64_t y1)
    {
        x -= c_.visible.left;
        y0 = std::max<std::int64_t>(y0 - c_.visible.top, 0);
        y1 = std::min<std::int64_t>(y1 - c_.visible.top, visibleHeight());
        if (x < 0 || x >= visibleWidth())
            return;
        for (std::int64_t y = y0; y < y1; ++y)
            Set(x, y);
    }

private:
    std::int64_t visibleWidth() const
    {
        // The same width limit as in BuildMarqueeBitmap, so pixels beyond the allocated rows are
        // not set.
        return std::min<std::int64_t>(static_cast<std::int64_t>(c_.visible.right) - c_.visible.left,
                                      kMarqueeMaxWidth);
    }
    std::int64_t visibleHeight() const
    {
        return static_cast<std::int64_t>(c_.visible.bottom) - c_.visible.top;
    }
    void Set(std::int64_t x, std::int64_t y)
    {
        // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with 0x80 >> 2 = 0x20.
        bits_[y * c_.rowBytes + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        // Flags the tile, so that drawing and repainting can pass over tiles without an outline.
        flags()[(y / kMarqueeTileHeight) * c_.tilesAcross + x / kMarqueeTileWidth] = 1;
    }
    std::uint8_t* bits_;
    const MarqueeCache& c_;
};

// Draws the spans of the record into a fresh cached bitmap for the view.
Status BuildMarqueeBitmap(ViewContext* view, const MaskRecord* m, BlockHandle mask, const Zoom& z,
                          std::int64_t originX, std::int64_t originY)
{
    auto& s = S();
    DropCache();
    MarqueeCache c;
    c.mask = mask;
    c.visible = view->visible;
    c.num = z.num;
    c.den = z.den;
    c.originX = originX;
    c.originY = originY;
    const std::int64_t w = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(view->visible.right) - view->visible.left, 0, kMarqueeMaxWidth);
    const std::int64_t h = std::max<std::int64_t>(
        static_cast<std::int64_t>(view->visible.bottom) - view->visible.top, 0);
    // Rounds up to whole tiles, so a partly visible tile at the right or bottom still gets its
    // full bits and a flag.
    c.tilesAcross = static_cast<int>((w + kMarqueeTileWidth - 1) / kMarqueeTileWidth);
    c.tilesDown = static_cast<int>((h + kMarqueeTileHeight - 1) / kMarqueeTileHeight);
    c.width = c.tilesAcross * kMarqueeTileWidth;
    c.height = c.tilesDown * kMarqueeTileHeight;
    c.rowBytes = c.width / 8;
    const std::size_t bytes = static_cast<std::size_t>(c.rowBytes) * c.height
                              + static_cast<std::size_t>(c.tilesAcross) * c.tilesDown;
    c.block = BlockAlloc(std::max<std::size_t>(bytes, 1), kBlockZeroInit);
    if (!c.block)
        return kStatusNoMemory;
    // The cache takes ownership before drawing starts, so DropCache will free the block from here
    // on.
    s.cache = c;
    BlockLockGuard guard(c.block);
    MarqueeBitmap bitmap(guard.as<std::uint8_t>(), s.cache);
    for (int row = 0; row < m->gridRows; ++row) {
        for (std::uint16_t i = MaskRowFirst(m, row); i != 0;) {
            const MaskSpan span = MaskGetSpan(m, i);
            // Span columns count from the grid's first cell; the origin moves them into zoomed
            // image coordinates.
            const std::int64_t first = originX + span.first;
            const std::int64_t end = originX + span.end;
            const std::int64_t cellY = originY + row;
            // A cell is one screen pixel here, so the span is drawn as a run whatever its edge
            // flags say.
            if (!z.magnified()) {
                bitmap.Run(cellY, first, end);
            } else {
                // A cell is now a box of several pixels, and its flagged sides are drawn one pixel
                // thick on the inside, hence the - 1 at bottom and right. At 4/1, cells 2 to 5
                // span screen columns 8 to 20. A span with a left or right flag is one cell wide,
                // so one column per side is enough.
                const std::int64_t top = ScreenOfCell(z, cellY);
                const std::int64_t bottom = ScreenOfCell(z, cellY + 1);
                const std::int64_t left = ScreenOfCell(z, first);
                const std::int64_t right = ScreenOfCell(z, end);
                if (span.flags & kSpanTop)
                    bitmap.Run(top, left, right);
                if (span.flags & kSpanBottom)
                    bitmap.Run(bottom - 1, left, right);
                if (span.flags & kSpanLeft)
                    bitmap.Column(left, top, bottom);
                if (span.flags & kSpanRight)
                    bitmap.Column(right - 1, top, bottom);
            }
            // Spans only link forward; a damaged link cannot loop.
            i = span.next > i ? span.next : 0;
        }
    }
    return kStatusOk;
}

}  // namespace

// Draws the outline either as a frame around the bounds or through the cached bitmap. Timer and
// paint steps use the dash mode, other steps the inverting one. Cases with nothing to draw count
// as success.
Status DrawMarquee(ViewContext* view, int step)
{
    auto& s = S();
    if (!view || !view->image || (view->displayMode & 0xFF) == kDisplayMaskOnly)
        return kStatusOk;
    ImageRecord* record = view->image;
    if (!HasSelection(record))
        return kStatusOk;
    MaskRecord* m = MaskLock(record->mask);
    if (!m)
        return kStatusOk;
    // A paint and a timer step draw the ants, marching or standing still as
    // the option says. Standing still, the timer draws them again where
    // they stand, which changes no pixel where they are on the screen and
    // puts them back wherever something painted over them without them (a
    // window or dialog that went away, a paint cut short by input): a
    // selection is never left without its outline.
    const bool animated = (MarqueeOptions() & kMarqueeAnimated) != 0;
    // MarqueeRepaintRect sets animate to 0 for a while, and this test is what keeps the dashes out
    // of that repaint.
    if ((step == kTimerStep || step == kMarqueeStepPaint) && m->animate == 0) {
        MaskUnlock();
        return kStatusOk;
    }
    const bool advance = animated && (step == kTimerStep || step == kMarqueeStepPaint);
    const Zoom z = ZoomOf(view);
    if (!m->rectForm) {
        // Without this test each timer step would try the failed build again.
        if (m->failed) {
            MaskUnlock();
            return kStatusOk;
        }
        // The build releases the mask lock on each path that used it, so m must be locked anew
        // afterwards and an error can return at once.
        if (!BuiltFor(record->mask, m, z, record->CurrentBuffer())) {
            if (Status st = SelectionBuildOutline(record); st < 0)
                return st;
            m = MaskLock(record->mask);
            // Only the current view's image is built; another stays undrawn.
            if (!m || (!m->rectForm && !BuiltFor(record->mask, m, z, record->CurrentBuffer()))) {
                MaskUnlock();
                return kStatusOk;
            }
        }
    }
    // One dash position serves all views and runs from 0 to 7, then back to 0. A step that ended
    // above does not move it.
    if (advance)
        s.dashStep = (s.dashStep + 1) % kDashSteps;
    const int mode = step == kTimerStep || step == kMarqueeStepPaint ? kMarqueeModeDashes : kMarqueeModeInvert;
    const ImageBuffer& b = record->CurrentBuffer();
    Status result = kStatusOk;
    if (m->rectForm) {
        std::int64_t l, t, r, bo;
        ScaledBounds(b, z, false, &l, &t, &r, &bo);
        // Tested on the unclamped edges, because the clamping below changes where a rectangle
        // outside the window seems to lie.
        const bool meets = l < view->visible.right && r > view->visible.left && t < view->visible.bottom &&
                           bo > view->visible.top && l < r && t < bo;
        // Only the selection's own edges show: where the window cuts the
        // rectangle its frame runs just outside the window. A line drawn
        // along the window's edge would be no edge of the selection, and a
        // scroll would carry it into the picture, where nothing erases it.
        l = std::max<std::int64_t>(l, std::int64_t{view->visible.left} - 1);
        // With a window from 100 to 200, edges at 50 and 300 become 99 and 201. In window
        // coordinates that is -1 and 101, both out of sight.
        t = std::max<std::int64_t>(t, std::int64_t{view->visible.top} - 1);
        r = std::min<std::int64_t>(r, std::int64_t{view->visible.right} + 1);
        bo = std::min<std::int64_t>(bo, std::int64_t{view->visible.bottom} + 1);
        if (meets && MarqueeViewNow()) {
            Rect16 frame{Clamp16(l - view->visible.left), Clamp16(t - view->visible.top),
                         Clamp16(r - view->visible.left), Clamp16(bo - view->visible.top)};
            MarqueeViewNow()->drawMarchingFrame(view, frame, mode, s.dashStep);
        }
        MaskUnlock();
        return kStatusOk;
    }
    std::int64_t l, t, r, bo;
    ImageBounds(b, &l, &t, &r, &bo);
    // Gives the same first cell as GridFor, from which the span columns and rows were counted.
    const std::int64_t originX = CellOf(z, l);
    const std::int64_t originY = CellOf(z, t);
    const MarqueeCache& c = s.cache;
    // The dash step is not part of the key, so a timer step uses the bitmap again while a scroll
    // or a new zoom builds another.
    const bool cached = c.block && c.mask == record->mask && c.visible == view->visible && c.num == z.num
                        && c.den == z.den && c.originX == originX && c.originY == originY;
    if (!cached)
        result = BuildMarqueeBitmap(view, m, record->mask, z, originX, originY);
    MaskUnlock();
    if (result < 0 || !MarqueeViewNow())
        return result;
    // The guard keeps the bits in place until the last tile is drawn, as info points straight into
    // the block.
    BlockLockGuard guard(s.cache.block);
    if (!guard)
        return kStatusNoMemory;
    const MarqueeBitmapInfo info{guard.as<std::uint8_t>(), s.cache.rowBytes, s.cache.width, s.cache.height, 0, 0};
    // When the view declines the pattern, no tile is drawn and patternEnd is not called.
    if (!MarqueeViewNow()->patternFrame(view, info, mode, s.dashStep))
        return kStatusOk;
    // The tile flags start right behind the bitmap rows, as MarqueeBitmap::flags places them.
    const std::uint8_t* flags = info.bits + static_cast<std::size_t>(info.rowBytes) * info.height;
    for (int ty = 0; ty < s.cache.tilesDown; ++ty)
        for (int tx = 0; tx < s.cache.tilesAcross; ++tx)
            if (flags[ty * s.cache.tilesAcross + tx])
                MarqueeViewNow()->patternBlit(view, tx * kMarqueeTileWidth, ty * kMarqueeTileHeight);
    MarqueeViewNow()->patternEnd(view);
    return kStatusOk;
}

// Timer entry. It draws nothing while a floating piece is being tracked.
void MarqueeDrawIfShown(ViewContext* view)
{
    if (MarqueeViewNow() && MarqueeViewNow()->floatingIsTracking())
        return;
    // Only drawn: a failed step leaves the screen as it was.
    (void)DrawMarquee(view, kTimerStep);
}

void MarqueeDrawOnPaint(ViewContext* view)
{
    if (MarqueeViewNow() && MarqueeViewNow()->floatingIsTracking())
        return;
    // Only drawn: a failed step leaves the screen as it was.
    (void)DrawMarquee(view, kMarqueeStepPaint);
}

// Repaints a part of the view without the dashes. Band mode and animate are set to 0 for the
// drawing and then put back in reverse order; leaving animate at 0 would stop the outline from
// being drawn.
void MarqueeRepaintRect(ViewContext* view, const Rect16& rect)
{
    if (!view || !MarqueeViewNow())
        return;
    const int band = MarqueeViewNow()->bandModeSwap(0);
    const std::int32_t animate = SelectionSetMaskField(view->image, 0);
    MarqueeViewNow()->bandDraw(view, rect);
    SelectionSetMaskField(view->image, animate);
    MarqueeViewNow()->bandModeSwap(band);
}

void MarqueeInvalidate(ViewContext* view)
{
    auto& s = S();
    // Standing still, the ants are on the screen as well.
    if (!view || !MarqueeViewNow() || !HasSelection(view->image))
        return;
    ImageRecord* record = view->image;
    MaskRecord* m = MaskLock(record->mask);
    if (!m)
        return;
    const Zoom z = ZoomOf(view);
    const bool rectForm = m->rectForm != 0;
    // Bounds that changed since the build do not matter here; it is the zoom that must still fit.
    const bool current = BuiltAt(m, z);
    MaskUnlock();
    // An outline for another zoom does not describe what lies on the screen, so nothing is
    // repainted from it.
    if (!rectForm && !current)
        return;
    std::int64_t l, t, r, bo;
    // One pixel is added at the right and bottom so that the area reaches past the frame's last
    // line.
    ScaledBounds(record->CurrentBuffer(), z, true, &l, &t, &r, &bo);
    l -= view->visible.left, r -= view->visible.left;
    t -= view->visible.top, bo -= view->visible.top;
    const Rect16 area{Clamp16(l), Clamp16(t), Clamp16(r), Clamp16(bo)};
    MarqueeViewNow()->membersInvalidate(view, area);
    if (rectForm) {
        // A frame touches just its four sides, so four thin strips are enough. With r at 50 after
        // the added pixel, the frame's last column is 48, and the right strip from 48 to 50 covers
        // it.
        MarqueeRepaintRect(view, Rect16{area.left, area.top, area.right, Clamp16(t + 1)});
        MarqueeRepaintRect(view, Rect16{area.left, Clamp16(bo - 2), area.right, area.bottom});
        MarqueeRepaintRect(view, Rect16{area.left, area.top, Clamp16(l + 1), area.bottom});
        MarqueeRepaintRect(view, Rect16{Clamp16(r - 2), area.top, area.right, area.bottom});
        return;
    }
    // A copy, so the geometry stays fixed through the repaints below even if the cache is replaced
    // meanwhile.
    const MarqueeCache c = s.cache;
    // A bitmap of another mask or scroll position says nothing about the tiles on the screen now.
    if (!c.block || c.mask != record->mask || c.visible != view->visible)
        return;
    BlockLockGuard guard(c.block);
    if (!guard)
        return;
    const std::uint8_t* f = guard.as<std::uint8_t>() + static_cast<std::size_t>(c.rowBytes) * c.height;
    // Without heap for the list of tiles, the whole marquee is repainted:
    // more work, the same picture.
    std::vector<Rect16> tiles;
    if (!TryReserve(tiles, static_cast<std::size_t>(c.tilesAcross) * c.tilesDown)) {
        MarqueeRepaintRect(view, area);
        return;
    }
    for (int ty = 0; ty < c.tilesDown; ++ty)
        for (int tx = 0; tx < c.tilesAcross; ++tx)
            if (f[ty * c.tilesAcross + tx])
                tiles.push_back(Rect16{Clamp16(tx * kMarqueeTileWidth), Clamp16(ty * kMarqueeTileHeight),
                                       Clamp16((tx + 1) * kMarqueeTileWidth),
                                       Clamp16((ty + 1) * kMarqueeTileHeight)});
    // Drawing starts after the list is complete, so the flags are no longer read while the view
    // repaints.
    for (const Rect16& tile : tiles)
        MarqueeRepaintRect(view, tile);
}

// Frees the shared bitmap. The mask blocks belong to their records and are freed through
// SelectionFreeMask.
void SelectionShutdown() { DropCache(); }

void SelectionResetForTests()
{
    auto& s = S();
    // The lock and the bitmap must be released before the state is overwritten, or their handles
    // would be lost.
    MaskUnlock();
    DropCache();
    s = SelectionState{};
}
