/*
 * Turns a locked point list into selection mask bytes, and grows, trims or replaces a selection by
 * colour. The wand, the shapes and the colour commands each classify pixels in a one-byte
 * WorkPlane, where bit 1 marks what a seed fill may enter, and Combine then maps the result into
 * the mask through a 256-entry table. The wand and the shapes smooth and blur before Combine,
 * while a colour trim softens the finished mask afterwards. Both entry points change buffer 0 of
 * the image, and later steps rely on the bounds set by earlier ones.
 */
#include "operations/selection_builder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "core/progress.h"
#include "document/image_record.h"
#include "document/floating_piece.h"
#include "document/selection_mask.h"
#include "operations/gaussian_blur.h"
#include "paint/line_stepper.h"
#include "paint/point_list.h"
#include "paint/seed_fill.h"
#include "paint/selection_tool_settings.h"
#include "platform/memory_block.h"
#include "store/plane_access.h"

namespace {

// Work values.
constexpr std::uint8_t kWandAccepted = 1;
// Lacks kTestBit, so a pixel that has been filled does not qualify for a later fill that tests
// this bit.
constexpr std::uint8_t kFilled = 2;
// Shares the value 2 with kFilled but belongs to the shapes: without kTestBit, the outline stops
// the fill that clears the outside.
constexpr std::uint8_t kOutline = 2;
// Both bits together (2 | 1): the pixel counts as selected and can still seed or carry a fill.
constexpr std::uint8_t kEdge = 3;
// Has kTestBit set, so the outside fill can replace it wherever the outline does not hold the fill
// back.
constexpr std::uint8_t kInside = 255;
// A hard edge pixel is as much inside the shape as the pixels it encloses:
// anything short of whole would leave a rectangle's border a shade behind
// when its contents are moved, flipped or pasted at full opacity.
constexpr std::uint8_t kHardEdgeValue = 255;
constexpr std::uint8_t kTestBit = 1;

constexpr int kMaskSlot = 7;
// Three channels of 32 levels each: 32 * 32 * 32 = 32768, one byte per reduced colour.
constexpr std::size_t kColourSetEntries = 32768;
constexpr int kGreySetEntries = 32;

// A rectangle in wide coordinates, right and bottom excluded.
struct Box {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    // Also true for inverted boxes, which Intersect returns for disjoint input. Test this before
    // using Width or Height as a size, because both can be negative.
    bool Empty() const { return right <= left || bottom <= top; }
    std::int64_t Width() const { return right - left; }
    std::int64_t Height() const { return bottom - top; }
};

// Disjoint boxes are not normalised: 0..10 and 20..30 give left 20 and right 10, which Empty
// reports as empty.
Box Intersect(const Box& a, const Box& b)
{
    return Box{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
}
// An empty box adds nothing, so a default Box can start an accumulation without pulling the result
// towards 0,0.
Box Unite(const Box& a, const Box& b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return Box{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}
Box Grow(const Box& a, std::int64_t by) { return Box{a.left - by, a.top - by, a.right + by, a.bottom + by}; }
Box FromRect(const Rect16& r) { return Box{r.left, r.top, r.right, r.bottom}; }
// Clamps each side on its own to the 16-bit range, so a right side of 40000 becomes 32767 instead
// of wrapping to a negative number.
Rect16 ToRect(const Box& b)
{
    auto c = [](std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); };
    return Rect16{c(b.left), c(b.top), c(b.right), c(b.bottom)};
}

// One byte a pixel over a rectangle of image coordinates, in a memory block.
class WorkPlane {
public:
    WorkPlane() = default;
    // The destructor unlocks and frees the block, so a copy would release the same block twice.
    WorkPlane(const WorkPlane&) = delete;
    WorkPlane& operator=(const WorkPlane&) = delete;
    ~WorkPlane()
    {
        if (data_)
            BlockUnlock(block_);
        BlockFree(block_);
    }

    // The box must not be inverted, since its sides are multiplied as unsigned sizes. Call it once
    // per plane: the destructor releases the block stored last. On failure data_ stays null and no
    // row may be touched.
    Status Make(const Box& box, std::uint8_t fill)
    {
        box_ = box;
        const auto bytes = static_cast<std::size_t>(box.Width()) * static_cast<std::size_t>(box.Height());
        block_ = BlockAlloc(std::max<std::size_t>(bytes, 1));
        data_ = block_ ? static_cast<std::uint8_t*>(BlockLock(block_)) : nullptr;
        if (!data_)
            return kStatusNoMemory;
        std::memset(data_, fill, bytes);
        return kStatusOk;
    }
    const Box& box() const { return box_; }
    bool Contains(std::int64_t x, std::int64_t y) const
    {
        return x >= box_.left && x < box_.right && y >= box_.top && y < box_.bottom;
    }
    // The row of image row y, indexed from the plane's left edge.
    std::uint8_t* Row(std::int64_t y) { return data_ + static_cast<std::size_t>(y - box_.top) * box_.Width(); }
    // Unchecked: the caller guarantees that the point lies in the plane. Get is the variant for
    // coordinates that may fall outside, which it reads as 0.
    std::uint8_t& At(std::int64_t x, std::int64_t y) { return Row(y)[x - box_.left]; }
    std::uint8_t Get(std::int64_t x, std::int64_t y) { return Contains(x, y) ? At(x, y) : 0; }

private:
    BlockHandle block_ = 0;
    std::uint8_t* data_ = nullptr;
    Box box_;
};

// A scratch row of bytes.
class Scratch {
public:
    // Asks for at least one byte, so get() returning null means that the allocation or the lock
    // failed. The bytes are not cleared here; a user that needs zeros sets them itself.
    explicit Scratch(std::size_t bytes) : block_(BlockAlloc(std::max<std::size_t>(bytes, 1)))
    {
        data_ = block_ ? static_cast<std::uint8_t*>(BlockLock(block_)) : nullptr;
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        if (data_)
            BlockUnlock(block_);
        BlockFree(block_);
    }
    std::uint8_t* get() const { return data_; }

private:
    BlockHandle block_;
    std::uint8_t* data_;
};

Box ImageBox(const ImageBuffer& b) { return Box{0, 0, b.width, b.height}; }

// The low four bits of the mode code name the channels to read, one bit each, and go to the masked
// read unchanged.
std::uint8_t ColourSet(const ImageBuffer& b) { return static_cast<std::uint8_t>(b.modeCode & 0x0F); }
// Counts the set bits: 0x07 gives 3 channels. A set of 0 still gives 1, so row buffers sized by
// this count have room for one byte per pixel.
int ChannelCount(const ImageBuffer& b) { return std::max(1, std::popcount(static_cast<unsigned>(ColourSet(b)))); }

// The pixels of one image row from left, width wide, interleaved channels;
// a 1-bit image reads as one channel of 0 and 255 (the store unpacks its
// bits, addressed in pixels like any plane).
Status ReadPixels(const ImageBuffer& b, std::int64_t y, std::int64_t left, std::int64_t width, std::uint8_t* out)
{
    // The store reads from the plane selected last. Pixel and mask access alternate row by row
    // here, so each helper selects its own plane before every transfer.
    if (TmmSelectPlane(b.storeHandle) < 0)
        return kTmmBadHandle;
    if (b.depth == 1)
        return TmmReadRect(out, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                           static_cast<std::uint16_t>(width));
    return TmmReadMasked(out, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                         static_cast<std::uint16_t>(width), ColourSet(b));
}

Status ReadMask(const ImageBuffer& b, std::int64_t y, std::int64_t left, std::int64_t width, std::uint8_t* out)
{
    // The mask is a plane of its own, kMaskSlot handles after the image's store handle.
    if (TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + kMaskSlot)) < 0)
        return kTmmBadHandle;
    return TmmReadRect(out, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                       static_cast<std::uint16_t>(width));
}

Status WriteMask(const ImageBuffer& b, std::int64_t y, std::int64_t left, std::int64_t width, const std::uint8_t* in)
{
    if (TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + kMaskSlot)) < 0)
        return kTmmBadHandle;
    // A mask that cannot take the row is memory that ran out.
    if (TmmWriteRect(in, static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(left), 1,
                     static_cast<std::uint16_t>(width)) < 0)
        return kStatusNoMemory;
    return kStatusOk;
}

// Writes map[work] into the mask over the box (clipped to the image): type 1
// as it is, 2 the larger, 4 and 20 the smaller of old and new. Work outside
// the plane counts as 0.
Status Combine(const ImageBuffer& b, WorkPlane& work, const Box& where, std::int16_t type,
               const std::array<std::uint8_t, 256>& map)
{
    // Clipping comes first because the shapes hand over work planes that can reach past the image,
    // while the store is addressed with unsigned 16-bit coordinates.
    const Box box = Intersect(where, ImageBox(b));
    if (box.Empty())
        return kStatusOk;
    Scratch row(static_cast<std::size_t>(box.Width()));
    if (!row.get())
        return kStatusNoMemory;
    std::uint8_t* mask = row.get();
    for (std::int64_t y = box.top; y < box.bottom; ++y) {
        // A new selection overwrites the row, so the old bytes are needed just for the other
        // types.
        if (type != kCombineNew)
            if (Status s = ReadMask(b, y, box.left, box.Width(), mask); s < 0)
                return s;
        for (std::int64_t i = 0; i < box.Width(); ++i) {
            const std::uint8_t v = map[work.Get(box.left + i, y)];
            if (type == kCombineNew)
                mask[i] = v;
            else if (type == kCombineAdd)
                mask[i] = std::max(mask[i], v);
            else
                mask[i] = std::min(mask[i], v);
        }
        if (Status s = WriteMask(b, y, box.left, box.Width(), mask); s < 0)
            return s;
    }
    return kStatusOk;
}

// The inverted table serves subtraction: a fully covered pixel (255) maps to 0 and clears the mask
// under the smaller-of rule, while an uncovered one (0) maps to 255 and leaves the mask as it was.
std::array<std::uint8_t, 256> Identity(bool inverted)
{
    std::array<std::uint8_t, 256> map{};
    for (int v = 0; v < 256; ++v)
        map[v] = static_cast<std::uint8_t>(inverted ? 255 - v : v);
    return map;
}

// Every byte of the box ANDed with the mean of its four neighbours, pixels
// outside the box counting as 0: softens a hard edge by one pixel.
Status SmoothBox(WorkPlane& work, const Box& box)
{
    if (box.Empty())
        return kStatusOk;
    const auto w = static_cast<std::size_t>(box.Width());
    // The result is written in place, so three rows of original bytes are kept aside. Otherwise a
    // pixel would average neighbours that are already softened.
    Scratch rows(3 * w);
    if (!rows.get())
        return kStatusNoMemory;
    std::uint8_t* above = rows.get();
    std::uint8_t* here = above + w;
    std::uint8_t* next = here + w;
    auto fetch = [&](std::int64_t y, std::uint8_t* to) {
        if (y < box.top || y >= box.bottom)
            std::memset(to, 0, w);
        else
            std::memcpy(to, &work.At(box.left, y), w);
    };
    fetch(box.top - 1, above);
    fetch(box.top, here);
    for (std::int64_t y = box.top; y < box.bottom; ++y) {
        fetch(y + 1, next);
        std::uint8_t* out = &work.At(box.left, y);
        for (std::size_t i = 0; i < w; ++i) {
            const int west = i > 0 ? here[i - 1] : 0;
            const int east = i + 1 < w ? here[i + 1] : 0;
            // The AND is bitwise. A pixel of 255 takes the mean itself: with one of four
            // neighbours at 0 it becomes 765 / 4 = 191, at a corner 510 / 4 = 127. A pixel of 0
            // stays 0, so the shape never grows.
            out[i] = static_cast<std::uint8_t>(here[i] & ((above[i] + next[i] + west + east) / 4));
        }
        // Rotates the three buffers without copying: the current row becomes the one above, the
        // fetched row becomes current, and the oldest is free for the next fetch.
        std::swap(above, here);
        std::swap(here, next);
    }
    return kStatusOk;
}

// A Gaussian blur of the box of the work plane, rows then columns, each line's
// margins filled with its first and last byte.
Status BlurBox(WorkPlane& work, const Box& box, int radius)
{
    if (box.Empty() || radius <= 0)
        return kStatusOk;
    if (BlurBuildKernel(radius) != kStatusOk)
        return kStatusNoMemory;
    // The kernel is shared state of the blur module, not a local object. The guard starts after a
    // successful build and frees the kernel on each later return.
    struct KernelGuard {
        ~KernelGuard() { BlurFreeKernel(); }
    } kernel;
    // The margins follow the radius the built kernel reports, not the one requested, since this is
    // how far the row routine reads to either side.
    const int r = BlurKernelRadius();
    const BlurRowRoutine routine = BlurRowRoutineFor(1);
    const std::int64_t longest = std::max(box.Width(), box.Height());
    // One allocation holds two lines, each long enough for the longer side of the box plus both
    // margins, so rows and columns can share it.
    Scratch buffers(static_cast<std::size_t>(2 * (longest + 2 * r)));
    if (!buffers.get() || !routine)
        return kStatusNoMemory;
    std::uint8_t* line = buffers.get();
    std::uint8_t* out = line + longest + 2 * r;
    // Copies a line between its margins, blurs it into the second buffer and writes it back
    // through the same accessor. As at returns a reference, one routine serves rows and columns
    // and the plane can be updated in place.
    auto pass = [&](std::int64_t length, auto&& at) {
        for (std::int64_t i = 0; i < length; ++i)
            line[r + i] = at(i);
        std::memset(line, line[r], static_cast<std::size_t>(r));
        std::memset(line + r + length, line[r + length - 1], static_cast<std::size_t>(r));
        routine(out, line, static_cast<int>(length));
        for (std::int64_t i = 0; i < length; ++i)
            at(i) = out[i];
    };
    for (std::int64_t y = box.top; y < box.bottom; ++y)
        pass(box.Width(), [&](std::int64_t i) -> std::uint8_t& { return work.At(box.left + i, y); });
    // Works on the output of the row pass; the two one-dimensional passes together make the
    // two-dimensional blur.
    for (std::int64_t x = box.left; x < box.right; ++x)
        pass(box.Height(), [&](std::int64_t i) -> std::uint8_t& { return work.At(x, box.top + i); });
    return kStatusOk;
}

// The seed fill over the box (the whole work plane when null).
Status FillFrom(WorkPlane& work, std::int64_t x, std::int64_t y, std::uint8_t testBits, std::uint8_t fill,
                Box* filled, const Box* within = nullptr)
{
    const Box& plane = work.box();
    // A seed outside this box is no error: the call succeeds, fills nothing and leaves *filled
    // untouched.
    const Box box = within ? Intersect(*within, plane) : plane;
    if (x < box.left || y < box.top || x >= box.right || y >= box.bottom)
        return kStatusOk;
    // The fill counts from the plane's own corner, so image coordinates are shifted: with the
    // plane's left at -3, image column 2 becomes 5.
    const Rect16 rect{static_cast<std::int16_t>(box.left - plane.left), static_cast<std::int16_t>(box.top - plane.top),
                      static_cast<std::int16_t>(box.right - plane.left),
                      static_cast<std::int16_t>(box.bottom - plane.top)};
    const Status s = SeedFillRun([&](std::int32_t row) { return work.Row(plane.top + row); },
                                 [] { return std::int16_t{0}; },
                                 Point16{static_cast<std::int16_t>(x - plane.left), static_cast<std::int16_t>(y - plane.top)},
                                 rect, testBits, fill);
    // The bounds describe the fill just run, so they are fetched at once, shifted back to image
    // coordinates and added to what the caller has gathered so far.
    if (filled) {
        Rect16 r{};
        SeedFillBounds(&r);
        *filled = Unite(*filled, Box{plane.left + r.left, plane.top + r.top, plane.left + r.right, plane.top + r.bottom});
    }
    return s;
}

// ---- the colour commands -----------------------------------------------------

std::size_t ColourIndex(const std::uint8_t* pixel, int channels)
{
    // With fewer than three channels the first one alone decides, giving an index of 0..31 that
    // matches kGreySetEntries.
    if (channels < 3)
        return pixel[0] / 8;
    // Keeps the top five bits of each of three channels, so values 16 to 23 count as the same.
    // Pixel (255, 8, 16) gives 31 * 1024 + 1 * 32 + 2 = 31778. A fourth channel is ignored.
    return static_cast<std::size_t>(pixel[0] / 8) * 1024 + static_cast<std::size_t>(pixel[1] / 8) * 32 +
           pixel[2] / 8;
}

Status ColourCommand(ImageRecord* image, int command, int edgeWidth, bool smooth)
{
    ImageBuffer& b = image->buffers[0];
    const Box whole = ImageBox(b);
    const Box sel = Intersect(FromRect(b.bounds), whole);
    if (whole.Empty())
        return kStatusOk;
    const int channels = ChannelCount(b);
    const std::size_t entries = channels < 3 ? kGreySetEntries : kColourSetEntries;
    WorkPlane work;
    if (work.Make(whole, 0) < 0)
        return kStatusNoMemory;
    Scratch set(entries);
    Scratch pixels(static_cast<std::size_t>(whole.Width()) * static_cast<std::size_t>(channels));
    Scratch maskRow(static_cast<std::size_t>(whole.Width()));
    if (!set.get() || !pixels.get() || !maskRow.get())
        return kStatusNoMemory;
    std::memset(set.get(), 0, entries);

    // The selection's interior (2) and edge (3).
    for (std::int64_t y = sel.top; y < sel.bottom; ++y) {
        if (Status s = ReadMask(b, y, sel.left, sel.Width(), maskRow.get()); s < 0)
            return s;
        for (std::int64_t x = sel.left; x < sel.right; ++x) {
            // Pixels along the selection rectangle are edges whatever their neighbours hold. This
            // also lets the neighbour search below skip them and stay inside the rectangle.
            const bool border = x == sel.left || y == sel.top || x == sel.right - 1 || y == sel.bottom - 1;
            work.At(x, y) = maskRow.get()[x - sel.left] > 0 ? (border ? kEdge : kFilled) : 0;
        }
    }
    // An interior pixel with an unselected pixel among its eight neighbours becomes an edge.
    // Updating in place does no harm, because the test looks for 0 and a pixel turned from 2 to 3
    // still counts as selected.
    for (std::int64_t y = sel.top + 1; y + 1 < sel.bottom; ++y)
        for (std::int64_t x = sel.left + 1; x + 1 < sel.right; ++x) {
            if (work.At(x, y) != kFilled)
                continue;
            bool open = false;
            for (int dy = -1; dy <= 1 && !open; ++dy)
                for (int dx = -1; dx <= 1 && !open; ++dx)
                    open = work.At(x + dx, y + dy) == 0;
            if (open)
                work.At(x, y) = kEdge;
        }

    // The colours of the selection: bit 2 for every selected pixel's colour,
    // bit 1 for an edge pixel's.
    for (std::int64_t y = sel.top; y < sel.bottom; ++y) {
        if (Status s = ReadPixels(b, y, sel.left, sel.Width(), pixels.get()); s < 0)
            return s;
        for (std::int64_t x = sel.left; x < sel.right; ++x) {
            const std::uint8_t v = work.At(x, y);
            std::uint8_t bits = 0;
            if (command == kSelTrimByColour)
                bits = v == kEdge ? kEdge : 0;
            else if (command == kSelSimilarColours)
                bits = v != 0 ? kFilled : 0;
            else
                bits = v;
            // Bits accumulate per colour: in a grow, a colour found both inside (2) and on the
            // edge (3) ends as 3. A trim records edge colours alone, and the similar-colours
            // command records 2 for each selected pixel.
            set.get()[ColourIndex(pixels.get() + (x - sel.left) * channels, channels)] |= bits;
        }
    }

    // Every pixel classified by its colour and what it was.
    std::array<std::uint8_t, 4> classify{};
    // Indexed by what the pixel was (0 unselected, 2 interior, 3 edge); the entry says which
    // colour bits count for it. In a grow, an unselected pixel of an edge colour gets 3 & 1 = 1
    // and can be filled. In a trim, the same holds for interior pixels, while unselected ones get
    // 0 and block the fill.
    if (command == kSelGrowByColour)
        classify = {1, 1, 2, 3};
    else if (command == kSelTrimByColour)
        classify = {0, 0, 1, 3};
    else
        classify = {2, 2, 2, 2};
    for (std::int64_t y = 0; y < whole.bottom; ++y) {
        if (Status s = ReadPixels(b, y, 0, whole.Width(), pixels.get()); s < 0)
            return s;
        std::uint8_t* row = work.Row(y);
        for (std::int64_t x = 0; x < whole.right; ++x)
            row[x] = static_cast<std::uint8_t>(set.get()[ColourIndex(pixels.get() + x * channels, channels)] &
                                               classify[row[x] & 3]);
    }

    std::array<std::uint8_t, 256> map{};
    std::int16_t type = kCombineNew;
    Box where = whole;
    if (command == kSelSimilarColours) {
        map[kFilled] = 255;
    } else {
        // Each edge pixel left unreached seeds a fill of what its colours reach.
        const Box fillBox = command == kSelGrowByColour ? whole : sel;
        // A fill turns its pixels into kFilled, so edges already reached by an earlier fill are
        // passed over and each connected region is filled once. A trim stays within the old
        // selection; a grow may cross the whole image.
        for (std::int64_t y = sel.top; y < sel.bottom; ++y)
            for (std::int64_t x = sel.left; x < sel.right; ++x)
                if (work.At(x, y) == kEdge)
                    if (Status s = FillFrom(work, x, y, kTestBit, kFilled, nullptr, &fillBox); s < 0)
                        return s;
        if (command == kSelGrowByColour) {
            map[kFilled] = 255;
            // Interior pixels were already 2 before the fills, so they are raised to 255 along
            // with the newly reached ones. The larger-of rule leaves the rest of the mask alone.
            type = kCombineAdd;
        } else {
            // The smaller of old and mapped: what the edge colours reached leaves.
            map.fill(255);
            map[kFilled] = 0;
            type = kCombineIntersect;
            where = sel;
        }
    }
    if (Status s = Combine(b, work, where, type, map); s < 0)
        return s;

    if (command == kSelTrimByColour && (smooth || edgeWidth > 0) && !sel.Empty()) {
        WorkPlane mask;
        // Blurring spreads the selection outwards, so the plane is widened by the edge width.
        // Smoothing cannot spread and stays within the old rectangle.
        const Box soft = edgeWidth > 0 ? Intersect(Grow(sel, edgeWidth), whole) : sel;
        if (mask.Make(soft, 0) < 0)
            return kStatusNoMemory;
        // Reads the mask back after Combine has written it, so the softening applies to the
        // trimmed result.
        for (std::int64_t y = soft.top; y < soft.bottom; ++y)
            if (Status s = ReadMask(b, y, soft.left, soft.Width(), &mask.At(soft.left, y)); s < 0)
                return s;
        if (smooth)
            if (Status s = SmoothBox(mask, sel); s < 0)
                return s;
        if (edgeWidth > 0) {
            ProgressSetText(kTextBuildFeather);
            if (Status s = BlurBox(mask, soft, edgeWidth); s < 0)
                return s;
        }
        for (std::int64_t y = soft.top; y < soft.bottom; ++y)
            if (Status s = WriteMask(b, y, soft.left, soft.Width(), &mask.At(soft.left, y)); s < 0)
                return s;
    }
    // The mask has changed without b.bounds following it, so the bounds are renewed once all
    // writing is done.
    if (Status s = SelectionCommand(image, kSelectRebound); s < 0)
        return s;
    SelectionReset(image);
    return kStatusOk;
}

// ---- the wand ----------------------------------------------------------------

Status BuildWand(ImageRecord* image, std::int16_t type, std::span<const Point16> points, const SelToolRecord& settings)
{
    ImageBuffer& b = image->buffers[0];
    const Box whole = ImageBox(b);
    const Box oldSelection = Intersect(FromRect(b.bounds), whole);
    // Intersecting and subtracting cannot select anything outside the old selection, so a smaller
    // plane is enough for them.
    const Box bounds = (type == kCombineNew || type == kCombineAdd) ? whole : oldSelection;
    if (points.empty() || bounds.Empty())
        return kStatusOk;
    const int channels = ChannelCount(b);

    // The colours the clicked points accept, channel by channel.
    std::array<std::array<std::uint8_t, 256>, 4> accept{};
    Scratch pixels(static_cast<std::size_t>(whole.Width()) * static_cast<std::size_t>(channels));
    Scratch maskRow(static_cast<std::size_t>(whole.Width()));
    if (!pixels.get() || !maskRow.get())
        return kStatusNoMemory;
    for (const Point16& p : points) {
        if (p.x < 0 || p.y < 0 || p.x >= whole.right || p.y >= whole.bottom)
            continue;
        if (Status s = ReadPixels(b, p.y, p.x, 1, pixels.get()); s < 0)
            return s;
        for (int c = 0; c < channels; ++c) {
            // There are three pairs of tolerances; a fourth channel uses the first pair.
            const int pair = c < 3 ? c : 0;
            const int v = pixels.get()[c];
            // The tolerances below and above are separate and the range is cut at 0 and 255: value
            // 250 with 20 below and 10 above accepts 230..255. Ranges of several points add up in
            // the table.
            const int low = std::max(0, v - settings[2 * pair]);
            const int high = std::min(255, v + settings[2 * pair + 1]);
            for (int k = low; k <= high; ++k)
                accept[c][k] = kWandAccepted;
        }
    }

    // Only selected pixels qualify when the wand works inside the selection.
    std::array<std::uint8_t, 256> qualify{};
    qualify.fill(kWandAccepted);
    if (type != kCombineNew && type != kCombineAdd)
        qualify[0] = 0;

    WorkPlane work;
    if (work.Make(bounds, 0) < 0)
        return kStatusNoMemory;
    for (std::int64_t y = bounds.top; y < bounds.bottom; ++y) {
        if (Status s = ReadPixels(b, y, bounds.left, bounds.Width(), pixels.get()); s < 0)
            return s;
        if (Status s = ReadMask(b, y, bounds.left, bounds.Width(), maskRow.get()); s < 0)
            return s;
        std::uint8_t* row = work.Row(y);
        for (std::int64_t i = 0; i < bounds.Width(); ++i) {
            std::uint8_t v = qualify[maskRow.get()[i]];
            const std::uint8_t* px = pixels.get() + i * channels;
            // One refused channel clears the pixel. Channels are judged separately, so a pixel may
            // match one clicked point in one channel and another point in the next.
            for (int c = 0; c < channels; ++c)
                v &= accept[c][px[c]];
            row[i] = v;
        }
    }
    Box filled;
    // All points inside the image widen the accepted colours, but the last one alone seeds the
    // fill, so matching areas not connected to it stay out.
    const Point16 seed = points.back();
    if (Status s = FillFrom(work, seed.x, seed.y, kTestBit, kFilled, &filled); s < 0)
        return s;
    const int edge = settings[kSelWandEdge];
    // Leaves room for the blur to spread around the filled pixels, without leaving the plane.
    const Box area = Intersect(Grow(Intersect(filled, bounds), edge), bounds);
    for (std::int64_t y = bounds.top; y < bounds.bottom; ++y) {
        std::uint8_t* row = work.Row(y);
        // Pixels that matched in colour but were not reached still hold 1; they drop to 0 here and
        // the filled ones become full coverage.
        for (std::int64_t i = 0; i < bounds.Width(); ++i)
            row[i] = row[i] == kFilled ? 255 : 0;
    }
    if (settings[kSelWandSmooth])
        if (Status s = SmoothBox(work, area); s < 0)
            return s;
    if (edge > 0) {
        ProgressSetText(kTextBuildFeather);
        if (Status s = BlurBox(work, area, edge); s < 0)
            return s;
    }
    // An intersection must also visit the old selection beyond the new area: work reads as 0
    // there, and the smaller-of rule then clears the mask.
    const Box where = type == kCombineIntersect ? Unite(area, oldSelection) : area;
    if (Status s = Combine(b, work, where, type, Identity(type == kCombineSubtract)); s < 0)
        return s;
    // Adding and subtracting keep parts of the old selection outside the new area, so the search
    // for the new bounds has to cover both.
    const Box rebound = type == kCombineAdd || type == kCombineSubtract ? Unite(area, oldSelection) : where;
    return SelectionMaskBounds(&b, ToRect(rebound));
}

// ---- the shapes --------------------------------------------------------------

Status BuildShape(ImageRecord* image, std::int16_t type, std::span<const Point16> points, int edge, bool smooth,
                  bool* rectangleForm)
{
    ImageBuffer& b = image->buffers[0];
    const Box whole = ImageBox(b);
    const Box oldSelection = Intersect(FromRect(b.bounds), whole);
    if (points.empty())
        return kStatusOk;
    // Points are pixels and right and bottom are excluded, hence the + 1: points (2,3) and (5,3)
    // give columns 2..6 and rows 3..4.
    Box bounds{points[0].x, points[0].y, points[0].x + 1, points[0].y + 1};
    for (const Point16& p : points)
        bounds = Unite(bounds, Box{p.x, p.y, p.x + 1, p.y + 1});
    // The frame round the shape lets the outside fill reach every side of it;
    // the edge width's strips lie outside the shape too.
    WorkPlane work;
    // The plane follows the shape, not the image, so an outline partly off the image is still
    // closed and filled correctly; clipping waits until Combine.
    if (work.Make(Grow(bounds, 1 + std::max(edge, 0)), kInside) < 0)
        return kStatusNoMemory;

    LineStepSetCallbacks(
        [&](int x, int y, int) {
            if (work.Contains(x, y))
                work.At(x, y) = kOutline;
        },
        nullptr, kOutline);
    auto edges = [&](bool antialias) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point16 a = points[i];
            // The modulo joins the last point to the first, which closes the outline.
            const Point16 z = points[(i + 1) % points.size()];
            LineStepDraw(a.x, a.y, z.x, z.y, antialias, antialias);
        }
    };
    edges(false);
    const Box& plane = work.box();
    // Starts in the frame's corner and clears what the outline does not enclose. Afterwards
    // outside pixels are 0, outline pixels 2 and enclosed ones 255.
    if (Status s = FillFrom(work, plane.left, plane.top, kTestBit, 0, nullptr); s < 0)
        return s;

    // The outline's own pixels: inside where the shape closes round them,
    // else an edge value no higher than the pixel has.
    auto edgePixel = [&](int x, int y, int value) {
        if (!work.Contains(x, y))
            return;
        std::uint8_t& p = work.At(x, y);
        // The neighbours are read while the outline is being rewritten, which works because each
        // value but 0 counts as inside.
        const bool inner = work.Get(x - 1, y) && work.Get(x + 1, y) && work.Get(x, y - 1) && work.Get(x, y + 1);
        if (inner) {
            p = kInside;
            return;
        }
        const auto v = static_cast<std::uint8_t>(std::clamp(value, 0, static_cast<int>(kHardEdgeValue)));
        // The first visit replaces the marker 2; later visits can lower the value but not raise
        // it, so where lines cross the smallest value stays.
        p = p == kOutline ? v : std::min(v, p);
    };
    LineStepSetCallbacks(edgePixel, [&](int x, int y) { return static_cast<int>(work.Get(x, y)); }, kHardEdgeValue);
    // The hard pass comes first even for a smooth shape: it replaces the outline markers, so
    // pixels the antialiased pass does not visit are not left at 2.
    edges(false);
    if (smooth)
        edges(true);
    // Both callbacks refer to locals of this function, so they are dropped as soon as the drawing
    // is done.
    LineStepSetCallbacks(nullptr, nullptr, 0);

    Box area = Intersect(bounds, whole);
    if (edge > 0) {
        area = Intersect(Grow(bounds, edge), whole);
        ProgressSetText(kTextBuildFeather);
        if (Status s = BlurBox(work, Intersect(Grow(bounds, edge), plane), edge); s < 0)
            return s;
    }
    const Box where = type == kCombineIntersect ? Unite(area, oldSelection) : area;
    if (Status s = Combine(b, work, where, type, Identity(type == kCombineSubtract)); s < 0)
        return s;
    // The new bounds are the drawn area itself, without looking at the mask.
    if (type == kCombineNew) {
        b.bounds = ToRect(area);
        *rectangleForm = true;
        return kStatusOk;
    }
    if (type == kCombineAdd) {
        b.bounds = ToRect(Unite(area, oldSelection));
        return kStatusOk;
    }
    // Intersecting and subtracting can shrink the selection but not extend it, so searching the
    // old rectangle is enough.
    return SelectionMaskBounds(&b, ToRect(oldSelection));
}

std::uint32_t TextOfKind(int kind)
{
    switch (kind) {
    case kSelKindPolygon: return kTextBuildPolygon;
    case kSelKindWand: return kTextBuildWand;
    case kSelKindEllipse: return kTextBuildEllipse;
    case kSelKindLasso: return kTextBuildLasso;
    default: return kTextBuildShape;
    }
}

// Pairs the begin and end calls by scope, so each early return of the commands still ends the
// progress display.
struct ProgressBar {
    explicit ProgressBar(std::uint32_t text)
    {
        ProgressSetText(text);
        ProgressUpdate(kProgressBegin, 0);
    }
    ~ProgressBar() { ProgressUpdate(kProgressEnd, 0); }
};

}  // namespace

Status ConvertImageModeCommand(ImageRecord* image, std::int16_t, std::int16_t type, std::int16_t kind,
                               std::int32_t trim)
{
    if (!image || ImageHasFloating(image) || image->buffers[0].storeHandle <= 0)
        return kStatusOk;
    ProgressBar progress(TextOfKind(kind));
    // With nothing to intersect, the shape becomes a new selection. This has to precede the next
    // test, so that it takes the same route as any new one.
    if (type == kCombineIntersect && !HasSelection(image))
        type = kCombineNew;
    // Deselecting comes before building, because a new selection is written over its own area and
    // not over the whole mask.
    if (type == kCombineNew)
        if (Status s = SelectionCommand(image, kSelectNone); s < 0)
            return s;
    if (!PointListLock())
        return kStatusNoMemory;
    struct Unlock {
        ~Unlock() { PointListUnlock(); }
    } unlock;
    // The span points into the locked list and is valid until unlock runs at the end of the
    // function.
    const std::span<const Point16> points = PointListPoints();

    SelToolRecord settings{};
    SelToolGetScaledSettings(image, &settings, kind);
    if (kind == kSelKindWand) {
        if (Status s = BuildWand(image, type, points, settings); s < 0)
            return s;
        SelectionReset(image);
        // Extends the finished wand selection to its colours across the whole image. It needs the
        // bounds BuildWand has just set, since the colours are gathered from within them.
        if (type == kCombineNew && settings[kSelWandSimilar])
            return ColourCommand(image, kSelSimilarColours, 0, false);
        return kStatusOk;
    }
    int edge = 0;
    bool smooth = false;
    // With trim set, edge and smooth stay 0, so the shape is built hard and the colour trim sees a
    // crisp border.
    if (trim == 0) {
        const bool box = kind == kSelKindRectangle || kind == kSelKindEllipse;
        const bool outline = kind == kSelKindPolygon || kind == kSelKindLasso;
        edge = box ? settings[kSelBoxEdge] : outline ? settings[kSelOutlineEdge] : 0;
        smooth = box ? settings[kSelBoxSmooth] != 0 : outline ? settings[kSelOutlineSmooth] != 0 : false;
    }
    bool rectangleForm = false;
    if (Status s = BuildShape(image, type, points, edge, smooth, &rectangleForm); s < 0)
        return s;
    // The shape is the starting selection and its edge colours are then eaten away inwards. The
    // shared wand kind takes its softening from the wand settings and applies it after the trim.
    if (kind == kSelKindWandShared || trim != 0) {
        const bool wandRecord = kind == kSelKindWandShared;
        const int trimEdge = wandRecord ? settings[kSelWandEdge] : edge;
        const bool trimSmooth = wandRecord ? settings[kSelWandSmooth] != 0 : smooth;
        return ColourCommand(image, kSelTrimByColour, trimEdge, trimSmooth);
    }
    // Rectangle mode needs a new, unblurred rectangle; in the other cases the selection is handled
    // by its mask.
    if (rectangleForm && kind == kSelKindRectangle && edge == 0)
        SelectionSetRectMode(image);
    else
        SelectionReset(image);
    return kStatusOk;
}

Status ConvertImageType(ImageRecord* image, std::int16_t, int command)
{
    if (!image || ImageHasFloating(image) || image->buffers[0].storeHandle <= 0)
        return kStatusOk;
    // Unknown commands are ignored with a success status before the progress display starts.
    if (command != kSelGrowByColour && command != kSelTrimByColour && command != kSelSimilarColours)
        return kStatusOk;
    ProgressBar progress(kTextBuildWand);
    // Edge width 0 and no smoothing, so a trim started here leaves a hard border.
    return ColourCommand(image, command, 0, false);
}
