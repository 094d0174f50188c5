/*
 * Finds the rectangle that holds the darker content of a picture on a lighter background, and
 * writes a matching mask plane. The picture is divided into square cells: the darkness of each
 * cell is summed, the sums are judged against the background level, and the outline is then
 * refined pixel by pixel around the boundary cells. One file-level grid carries the state between
 * the calls, so the order is fixed: allocate, accumulate each pixel once, classify, then take the
 * bounds, which also frees the grid. ContentGridRun does all of this for a whole image.
 */
#include "operations/content_grid.h"

#include <algorithm>
#include <new>
#include <vector>

#include "core/progress.h"
#include "document/image_buffer_storage.h"
#include "store/plane_access.h"

namespace {

constexpr int kCellArea = kContentCell * kContentCell;
// Reading with this bit puts the mask byte in front of the colour bytes of each pixel. That is why
// pixels take 4 or 2 bytes here and colour starts at index 1.
constexpr std::uint8_t kMaskBit = 0x80;
constexpr std::uint8_t kFirstChannel = 0x01;
constexpr std::uint8_t kRgbChannels = 0x07;
constexpr int kColourDepth = 24;
// A boundary cell's block reaches two cells into the background.
constexpr int kReach = 2 * kContentCell;
// The refined halves of a corner cell, kept only where both scans reached.
constexpr std::uint8_t kHalfHorizontal = 240;
// Shares no bits with the horizontal half, and 240 | 15 = 255, so a corner pixel reaches 255 only
// when a row scan and a column scan both set it.
constexpr std::uint8_t kHalfVertical = 15;
// Reading the picture reports 0 to 50 percent, writing the mask 50 to 100.
constexpr int kProgressHalf = 50;

// Columns and rows include the border cells around the picture, so the inner cells can look at
// their neighbours without a range test. Code and sum are row by row and of equal size.
struct Grid {
    int width = 0, height = 0;
    bool colour = false;
    int columns = 0, rows = 0;
    std::vector<std::uint8_t> code;
    std::vector<std::uint16_t> sum;
    bool alive = false;

    // Does no range check; Mark and ContentGridCode test the indices before they call it.
    std::uint8_t& at(int r, int c) { return code[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + c]; }
};

// There is a single grid for the process, so two runs cannot overlap: a new allocation discards
// the one in progress.
Grid grid;

// Marked cells still count as empty, because the boundary pass marks cells while later content
// cells have yet to look at them.
bool Empty(std::uint8_t v) { return v == kCellBackground || v == kCellMarked; }

// The sides of a content cell's empty neighbours, by the first pattern that
// matches; edge rows and columns keep only the sides away from the image edge.
std::uint8_t BoundaryCode(bool above, bool below, bool left, bool right, bool firstRow, bool lastRow, bool firstCol,
                          bool lastCol)
{
    // The corner patterns come before the single sides, and the first match wins. A cell empty
    // above, left and right therefore gets above and left only, and the result never holds two
    // opposite sides.
    if (above && left) {
        if (firstRow)
            return firstCol ? kCellContent : kSideLeft;
        if (firstCol)
            return kSideAbove;
        return kSideAbove | kSideLeft;
    }
    if (above && right) {
        if (firstRow && lastCol)
            return kCellContent;
        if (firstRow)
            return kSideRight;
        if (lastCol)
            return kSideAbove;
        return kSideAbove | kSideRight;
    }
    if (below && left) {
        if (lastRow)
            return firstCol ? kCellContent : kSideLeft;
        if (firstCol)
            return kSideBelow;
        return kSideBelow | kSideLeft;
    }
    if (below && right) {
        if (lastRow)
            return lastCol ? kCellContent : kSideRight;
        if (lastCol)
            return kSideBelow;
        return kSideBelow | kSideRight;
    }
    // A single empty side that lies on the image edge has no pixels to reach into, so the cell
    // stays plain content.
    if (above)
        return firstRow ? kCellContent : kSideAbove;
    if (below)
        return lastRow ? kCellContent : kSideBelow;
    if (left)
        return firstCol ? kCellContent : kSideLeft;
    if (right)
        return lastCol ? kCellContent : kSideRight;
    return kCellContent;
}

// Changes background cells only, so content and boundary codes survive. The range test matters
// because callers step up to two cells outwards.
void Mark(int r, int c)
{
    if (r >= 0 && r < grid.rows && c >= 0 && c < grid.columns && grid.at(r, c) == kCellBackground)
        grid.at(r, c) = kCellMarked;
}

// Scans one line of n pixels (step apart) from its start: the index of the
// last dark pixel before the scan stopped, or -1.
int LastDark(const std::uint8_t* first, int n, std::ptrdiff_t step, int channels)
{
    // The light run is counted only after the first dark pixel, so light pixels at the start never
    // end the scan. Index 0 of a pixel is the mask byte and is skipped; one dark colour channel is
    // enough.
    int last = -1;
    int light = 0;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = first + i * step;
        bool dark = false;
        for (int k = 1; k < channels; ++k)
            dark = dark || p[k] < kContentEdgeThreshold;
        if (dark) {
            last = i;
            light = 0;
        } else if (last >= 0 && ++light >= kContentLightRun) {
            break;
        }
    }
    // The index counts from the start of the scan, so a caller that scans backwards has to convert
    // it.
    return last;
}

}  // namespace

Status ContentGridAlloc(const ImageRecord* image)
{
    // An earlier grid is dropped first, so after a failure here no grid is alive and the other
    // calls do nothing or report an error.
    ContentGridFree();
    if (!image)
        return kStatusNoMemory;
    const ImageBuffer& b = image->buffers[0];
    Grid g;
    g.width = b.width;
    g.height = b.height;
    g.colour = image->bitsPerPixel == kColourDepth;
    // Rounds up so that a partial last cell gets its own column: with 16-pixel cells a width of
    // 100 gives (100 + 15) / 16 = 7 columns, plus the border on both sides.
    g.columns = (g.width + kContentCell - 1) / kContentCell + 2 * kContentBorderCells;
    g.rows = (g.height + kContentCell - 1) / kContentCell + 2 * kContentBorderCells;
    try {
        g.code.assign(static_cast<std::size_t>(g.columns) * static_cast<std::size_t>(g.rows), 0);
        g.sum.assign(g.code.size(), 0);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    g.alive = true;
    // The grid is built in a local and moved in only when both arrays exist, so a half-built one
    // is never seen.
    grid = std::move(g);
    return kStatusOk;
}

void ContentGridFree() { grid = Grid{}; }

// Expects the pixels of the rectangle packed row by row without padding. Feeding the same pixels
// twice would overflow the 16-bit sums.
void ContentGridAccumulate(const std::uint8_t* pixels, const Rect16& rect)
{
    if (!grid.alive || !pixels)
        return;
    const int bytes = grid.colour ? 4 : 2;
    const std::uint8_t* p = pixels;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x, p += bytes) {
            // Pixels outside the picture are not counted, but the loop still advances the pointer
            // past them, which keeps the rest aligned.
            if (x < 0 || y < 0 || x >= grid.width || y >= grid.height)
                continue;
            // The darkest channel decides, so a strong colour counts as dark even when its other
            // channels are bright: 255, 0, 0 adds the full 255.
            const int d = grid.colour ? std::min({p[1], p[2], p[3]}) : p[1];
            std::uint16_t& s = grid.sum[static_cast<std::size_t>(y / kContentCell + kContentBorderCells) *
                                            static_cast<std::size_t>(grid.columns) +
                                        x / kContentCell + kContentBorderCells];
            // A cell of 256 pixels sums to at most 65280.
            s = static_cast<std::uint16_t>(s + (255 - d));
        }
}

// Runs six passes in place over the inner cells. Each builds on the one before, and within a pass
// a changed cell already affects the neighbours visited after it.
void ContentGridClassify(int background)
{
    if (!grid.alive)
        return;
    const int r0 = kContentBorderCells, r1 = grid.rows - kContentBorderCells;  // inner rows [r0, r1)
    const int c0 = kContentBorderCells, c1 = grid.columns - kContentBorderCells;
    const int a = std::clamp(background, 0, 255);
    // 1: darkness above the background.
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            // The last row and column may cover fewer pixels, and the mean must use the real area:
            // a width of 100 leaves 4 pixel columns in the last 16-pixel cell.
            const int rowsIn = r == r1 - 1 && grid.height % kContentCell ? grid.height % kContentCell : kContentCell;
            const int colsIn = c == c1 - 1 && grid.width % kContentCell ? grid.width % kContentCell : kContentCell;
            const int area = rowsIn * colsIn;
            const int sum = grid.sum[static_cast<std::size_t>(r) * static_cast<std::size_t>(grid.columns) + c];
            // Takes off the darkness the background alone would give. At background 240 a full
            // cell of 256 pixels loses 256 * 15 = 3840, so a sum of 11520 leaves 7680, a mean of
            // 30. Cells lighter than the background stop at 0.
            const int above = std::max(0, sum - area * (255 - a));
            const int mean = std::min(above / area, 255);
            grid.at(r, c) = mean >= kContentDarkness ? kCellContent : kCellBackground;
        }
    // 2: holes and specks.
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            int content = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc)
                    if ((dr || dc) && grid.at(r + dr, c + dc) == kCellContent)
                        ++content;
            std::uint8_t& v = grid.at(r, c);
            // A background cell with content on all eight sides is a hole and is filled; a content
            // cell with none around it is a speck and is dropped.
            if (v == kCellBackground && content == 8)
                v = kCellContent;
            else if (v == kCellContent && content == 0)
                v = kCellBackground;
        }
    // 3: spurs, a cell unlike a whole row or column of neighbours beside it.
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            // This is a reference, so each of the four tests compares the value left by the test
            // before it. A content cell with background on its left, right and whole upper row is
            // a spur and turns to background, even with content below it.
            std::uint8_t& v = grid.at(r, c);
            auto differs = [&](int rr, int cc) { return grid.at(rr, cc) != v; };
            if (differs(r - 1, c - 1) && differs(r - 1, c) && differs(r - 1, c + 1) && differs(r, c - 1) &&
                differs(r, c + 1))
                v = grid.at(r, c - 1);
            if (differs(r + 1, c - 1) && differs(r + 1, c) && differs(r + 1, c + 1) && differs(r, c - 1) &&
                differs(r, c + 1))
                v = grid.at(r, c - 1);
            if (differs(r - 1, c - 1) && differs(r, c - 1) && differs(r + 1, c - 1) && differs(r - 1, c) &&
                differs(r + 1, c))
                v = grid.at(r - 1, c);
            if (differs(r - 1, c + 1) && differs(r, c + 1) && differs(r + 1, c + 1) && differs(r - 1, c) &&
                differs(r + 1, c))
                v = grid.at(r - 1, c);
        }
    // 4 and 5: no gaps inside a column, then inside a row.
    for (int c = c0; c < c1; ++c) {
        int top = -1, bottom = -1;
        for (int r = r0; r < r1; ++r)
            if (grid.at(r, c) == kCellContent) {
                if (top < 0)
                    top = r;
                bottom = r;
            }
        // Without the test on top, an empty column would start at row -1 and write outside the
        // grid.
        for (int r = top; top >= 0 && r <= bottom; ++r)
            grid.at(r, c) = kCellContent;
    }
    for (int r = r0; r < r1; ++r) {
        int left = -1, right = -1;
        for (int c = c0; c < c1; ++c)
            if (grid.at(r, c) == kCellContent) {
                if (left < 0)
                    left = c;
                right = c;
            }
        for (int c = left; left >= 0 && c <= right; ++c)
            grid.at(r, c) = kCellContent;
    }
    // 6: boundary cells and the background cells their blocks reach.
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            // Cells that already have a side code are skipped here, and Empty does not count them
            // as empty, so coding one cell does not open a new side on its neighbour.
            if (grid.at(r, c) != kCellContent)
                continue;
            const bool above = Empty(grid.at(r - 1, c)), below = Empty(grid.at(r + 1, c));
            const bool left = Empty(grid.at(r, c - 1)), right = Empty(grid.at(r, c + 1));
            if (!(above || below || left || right))
                continue;
            const std::uint8_t code =
                BoundaryCode(above, below, left, right, r == r0, r == r1 - 1, c == c0, c == c1 - 1);
            grid.at(r, c) = code;
            // The only empty sides lay on the image edge, so no block will reach outwards and
            // nothing needs marking.
            if (code == kCellContent)
                continue;
            const int dr = code & kSideAbove ? -1 : code & kSideBelow ? 1 : 0;
            const int dc = code & kSideLeft ? -1 : code & kSideRight ? 1 : 0;
            // Two cells, to match the distance by which the block of a boundary cell is extended
            // when the mask is written.
            for (int step = 1; step <= 2; ++step) {
                if (dr)
                    Mark(r + dr * step, c);
                if (dc)
                    Mark(r, c + dc * step);
            }
            if (dr && dc)
                Mark(r + dr, c + dc);
            if (code == (kSideAbove | kSideRight) && below) {
                Mark(r + 1, c);
                Mark(r + 1, c - 1);
            }
        }
}

// Writes the mask cell by cell and gathers the bounds on the way, then frees the grid. Without a
// live grid it returns an error and leaves the bounds untouched.
Status ContentGridBounds(const ImageBuffer& buffer, Rect16* bounds)
{
    if (!grid.alive)
        return kStatusNoMemory;
    const int W = grid.width, H = grid.height;
    const TmmHandle mask = ImgBufMaskHandle(buffer);
    const std::uint8_t colours = grid.colour ? kRgbChannels : kFirstChannel;
    const int channels = grid.colour ? 4 : 2;
    // Starts inside out, so the first content cell sets all four sides, and a picture without
    // content is recognised afterwards by right <= left.
    int left = W, top = H, right = 0, bottom = 0;
    std::vector<std::uint8_t> block;
    Status status = kStatusOk;
    const int innerRows = grid.rows - 2 * kContentBorderCells;
    for (int r = kContentBorderCells; r < grid.rows - kContentBorderCells && status == kStatusOk; ++r) {
        (void)ProgressUpdate(kProgressStep, kProgressHalf + kProgressHalf * (r - kContentBorderCells) / std::max(1, innerRows));
        for (int c = kContentBorderCells; c < grid.columns - kContentBorderCells; ++c) {
            const std::uint8_t code = grid.at(r, c);
            // The block of a boundary cell covers this cell with its refined mask; writing zeros
            // here could wipe that out, depending on which came last.
            if (code == kCellMarked)
                continue;
            const int x0 = (c - kContentBorderCells) * kContentCell, y0 = (r - kContentBorderCells) * kContentCell;
            int bl = x0, bt = y0, br = std::min(x0 + kContentCell, W), bb = std::min(y0 + kContentCell, H);
            // Taken before the block is extended, so the bounds follow whole content cells, cut
            // off at the image edge, and not the refined outline.
            if (code != kCellBackground) {
                left = std::min(left, bl);
                top = std::min(top, bt);
                right = std::max(right, br);
                bottom = std::max(bottom, bb);
            }
            const bool boundary = code != kCellBackground && code != kCellContent;
            if (boundary) {
                // Extends only towards the empty sides, by two cells and no further than the
                // image. A cell empty on the right becomes a block 48 pixels wide and 16 high when
                // cells are 16 pixels.
                if (code & kSideBelow)
                    bb = std::min(bb + kReach, H);
                if (code & kSideRight)
                    br = std::min(br + kReach, W);
                if (code & kSideLeft)
                    bl = std::max(bl - kReach, 0);
                if (code & kSideAbove)
                    bt = std::max(bt - kReach, 0);
            }
            const int w = br - bl, h = bb - bt;
            if (w <= 0 || h <= 0)
                continue;
            const auto T = static_cast<std::uint16_t>(bt), L = static_cast<std::uint16_t>(bl);
            const auto R = static_cast<std::uint16_t>(h), C = static_cast<std::uint16_t>(w);
            // Inner content and plain background need no look at the pixels: their mask is a flat
            // 255 or 0.
            if (!boundary) {
                block.assign(static_cast<std::size_t>(w) * h, code == kCellContent ? 255 : 0);
                if (TmmSelectPlane(mask) < 0 || TmmWriteRect(block.data(), T, L, R, C) < 0)
                    status = kStatusNoMemory;
                continue;
            }
            block.resize(static_cast<std::size_t>(w) * h * channels);
            // The mask bit is asked for to get the interleaved layout that the refinement works
            // in; the old mask values it brings are overwritten.
            if (TmmSelectPlane(buffer.storeHandle) < 0 ||
                TmmReadMasked(block.data(), T, L, R, C, static_cast<std::uint8_t>(colours | kMaskBit)) < 0) {
                status = kStatusNoMemory;
                continue;
            }
            ContentEdgeRefine(block.data(), w, h, channels, code);
            std::vector<std::uint8_t> plane(static_cast<std::size_t>(w) * h);
            // Picks out the first byte of each pixel, where the refinement left its result,
            // because the mask plane is written as one byte per pixel.
            for (std::size_t i = 0; i < plane.size(); ++i)
                plane[i] = block[i * static_cast<std::size_t>(channels)];
            if (TmmSelectPlane(mask) < 0 || TmmWriteRect(plane.data(), T, L, R, C) < 0)
                status = kStatusNoMemory;
        }
    }
    // From here on the grid's size is zero, which is why width and height were copied at the top.
    // Anyone who wants the cell codes must read them before this call.
    ContentGridFree();
    // Without any content cell the bounds are the whole picture.
    if (right <= left || bottom <= top)
        *bounds = Rect16{0, 0, static_cast<std::int16_t>(W), static_cast<std::int16_t>(H)};
    else
        *bounds = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                         static_cast<std::int16_t>(std::min(right, W)), static_cast<std::int16_t>(std::min(bottom, H))};
    return status;
}

// Replaces the first byte of each pixel with a mask value, 255 from the content side out to the
// last dark pixel of each scanned line and 0 beyond. The colour bytes stay as they are.
void ContentEdgeRefine(std::uint8_t* pixels, int width, int height, int channels, std::uint8_t code)
{
    const std::ptrdiff_t step = channels;
    const std::ptrdiff_t rowStep = step * width;
    for (int i = 0; i < width * height; ++i)
        pixels[i * step] = 0;
    const bool horizontal = code & (kSideLeft | kSideRight);
    const bool vertical = code & (kSideAbove | kSideBelow);
    // A corner block is scanned along rows and columns, and each direction sets only its own half
    // of the bits. A block with one open side is scanned one way and gets the full 255 at once.
    const std::uint8_t hv = vertical ? kHalfHorizontal : 255;
    const std::uint8_t vv = horizontal ? kHalfVertical : 255;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + y * rowStep;
        if (code & kSideRight) {
            // Scans from the content outwards. If the last dark pixel is at 20, pixels 0 to 20 are
            // set, including short light gaps; a result of -1 sets none.
            const int last = LastDark(row, width, step, channels);
            for (int x = 0; x <= last; ++x)
                row[x * step] |= hv;
        }
        if (code & kSideLeft) {
            const int last = LastDark(row + (width - 1) * step, width, -step, channels);
            // Turns the backward index into a column: in a row of 48 pixels a result of 40 means
            // column 7, so 7 to 47 are set. With no dark pixel the loop starts at the width and
            // does nothing.
            for (int x = last >= 0 ? width - 1 - last : width; x < width; ++x)
                row[x * step] |= hv;
        }
    }
    for (int x = 0; x < width; ++x) {
        std::uint8_t* column = pixels + x * step;
        if (code & kSideBelow) {
            const int last = LastDark(column, height, rowStep, channels);
            for (int y = 0; y <= last; ++y)
                column[y * rowStep] |= vv;
        }
        if (code & kSideAbove) {
            const int last = LastDark(column + (height - 1) * rowStep, height, -rowStep, channels);
            for (int y = last >= 0 ? height - 1 - last : height; y < height; ++y)
                column[y * rowStep] |= vv;
        }
    }
    // In a corner block a pixel reached by one direction alone holds 240 or 15 and is cleared;
    // only 255, reached by both, stays.
    if (horizontal && vertical)
        for (int i = 0; i < width * height; ++i)
            if (pixels[i * step] != 255)
                pixels[i * step] = 0;
}

// Reads the picture in strips one cell high, so memory use grows with the width and not with the
// whole image. Every error return leaves the grid freed.
Status ContentGridRun(ImageRecord* image, int background, Rect16* bounds)
{
    if (Status s = ContentGridAlloc(image); s != kStatusOk)
        return s;
    // The image can be used from here on because the allocation has already refused a null one.
    const ImageBuffer& b = image->buffers[0];
    const std::uint8_t set = static_cast<std::uint8_t>((grid.colour ? kRgbChannels : kFirstChannel) | kMaskBit);
    const int bytes = grid.colour ? 4 : 2;
    std::vector<std::uint8_t> strip;
    try {
        strip.resize(static_cast<std::size_t>(b.width) * kContentCell * bytes);
    } catch (const std::bad_alloc&) {
        ContentGridFree();
        return kStatusNoMemory;
    }
    for (int y = 0; y < b.height; y += kContentCell) {
        // The last strip may be shorter: a height of 100 with 16-pixel cells ends with a strip of
        // 4 rows starting at 96.
        const int rows = std::min(kContentCell, b.height - y);
        (void)ProgressUpdate(kProgressStep, kProgressHalf * y / std::max(1, int{b.height}));
        if (TmmSelectPlane(b.storeHandle) < 0 ||
            TmmReadMasked(strip.data(), static_cast<std::uint16_t>(y), 0, static_cast<std::uint16_t>(rows), b.width,
                          set) < 0) {
            ContentGridFree();
            return kStatusNoMemory;
        }
        ContentGridAccumulate(strip.data(), Rect16{0, static_cast<std::int16_t>(y), static_cast<std::int16_t>(b.width),
                                                   static_cast<std::int16_t>(y + rows)});
    }
    ContentGridClassify(background);
    return ContentGridBounds(b, bounds);
}

// Counts the border cells too, and is 0 when no grid is alive.
int ContentGridColumns() { return grid.columns; }
int ContentGridRows() { return grid.rows; }
// Row and column include the border, so the first cell of the picture is at kContentBorderCells in
// both. Positions outside the grid, or a freed grid, read as background.
std::uint8_t ContentGridCode(int row, int column)
{
    if (!grid.alive || row < 0 || column < 0 || row >= grid.rows || column >= grid.columns)
        return kCellBackground;
    return grid.at(row, column);
}
