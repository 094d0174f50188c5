/*
 * Gives 1-bit planes the byte-per-pixel rectangle access that 8-bit planes have: reads expand bits
 * to 0x00 or 0xFF, writes and fills cut bytes at 128. A rectangle entry resolves the current
 * plane, refuses one that is not 1-bit, and hands the view to a back end. The back end checks the
 * rectangle, pins the plane and walks the tiles it touches, and the row helpers shift the bits of
 * each tile's piece. Empty tiles exist only as a fill byte in their entry: reads expand that byte,
 * and fills that cover a tile create such entries.
 */
#include "store/bit_plane.h"

#include "store/plane_walk.h"

#include <array>
#include <cstring>

namespace {

// Bytes of one packed tile row.
constexpr int kTileRowBytes = 256;

// Eight unpacked bytes for every packed byte, most significant bit first.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kUnpack = [] {
    // For example 0xA0, binary 10100000, becomes FF 00 FF followed by five 00 bytes.
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            table[b][k] = (b >> (7 - k)) & 1 ? 0xFF : 0x00;
    return table;
}();

// Unpacks pixels bits starting at bit bitOffset of src into dst with a step.
void UnpackRow(std::uint8_t* dst, int step, const std::uint8_t* src, int bitOffset, int pixels)
{
    // The run splits into single bits up to a byte boundary, whole bytes through the table, and
    // the leftover high bits of one last byte. With bitOffset 13 and 20 pixels it skips one byte,
    // takes 3 bits from offset 5, then two whole bytes and 1 final bit. No byte past the last
    // needed bit is read, so a run may end exactly at the end of its buffer.
    src += bitOffset >> 3;
    bitOffset &= 7;
    while (pixels > 0 && bitOffset != 0) {
        *dst = (*src >> (7 - bitOffset)) & 1 ? 0xFF : 0x00;
        dst += step;
        --pixels;
        if (++bitOffset == 8) {
            bitOffset = 0;
            ++src;
        }
    }
    // Adjacent output is copied eight bytes at a time. With a wider step the bytes between the
    // pixels may hold another channel, so every pixel is stored singly.
    if (step == 1) {
        for (; pixels >= 8; pixels -= 8, dst += 8, ++src)
            std::memcpy(dst, kUnpack[*src].data(), 8);
    } else {
        for (; pixels >= 8; pixels -= 8, ++src) {
            const std::uint8_t* bytes = kUnpack[*src].data();
            for (int k = 0; k < 8; ++k, dst += step)
                *dst = bytes[k];
        }
    }
    for (int k = 0; k < pixels; ++k, dst += step)
        *dst = (*src >> (7 - k)) & 1 ? 0xFF : 0x00;
}

// Packs pixels bytes (read with a step) into bits from bitOffset of dst.
void PackRow(std::uint8_t* dst, int bitOffset, const std::uint8_t* src, int step, int pixels)
{
    // The partial bytes at both ends are read, changed one bit at a time and stored back, so
    // pixels outside the run survive. Only bytes the run covers completely are overwritten without
    // being read.
    dst += bitOffset >> 3;
    bitOffset &= 7;
    while (pixels > 0 && bitOffset != 0) {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> bitOffset);
        *dst = static_cast<std::uint8_t>(*src >= kBitPlaneSetLevel ? (*dst | bit) : (*dst & ~bit));
        src += step;
        --pixels;
        if (++bitOffset == 8) {
            bitOffset = 0;
            ++dst;
        }
    }
    for (; pixels >= 8; pixels -= 8, ++dst) {
        // Eight pixels shift in from the right, so the first ends as the top bit. The shift by 7
        // is the same test as comparing with kBitPlaneSetLevel while that is 128; another level
        // would need another test here.
        unsigned b = 0;
        for (int k = 0; k < 8; ++k, src += step)
            b = (b << 1) | (*src >> 7);
        *dst = static_cast<std::uint8_t>(b);
    }
    for (int k = 0; k < pixels; ++k, src += step) {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> k);
        *dst = static_cast<std::uint8_t>(*src >= kBitPlaneSetLevel ? (*dst | bit) : (*dst & ~bit));
    }
}

// Sets or clears a run in place, split as in packing: edge bits one by one, whole bytes by memset.
// From offset 5, 20 pixels are 3 bits, 2 bytes and 1 bit. The other bits of the edge bytes keep
// their values.
void FillRun(std::uint8_t* dst, bool set, int bitOffset, int pixels)
{
    dst += bitOffset >> 3;
    bitOffset &= 7;
    while (pixels > 0 && bitOffset != 0) {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> bitOffset);
        *dst = static_cast<std::uint8_t>(set ? (*dst | bit) : (*dst & ~bit));
        --pixels;
        if (++bitOffset == 8) {
            bitOffset = 0;
            ++dst;
        }
    }
    if (pixels >= 8) {
        std::memset(dst, set ? 0xFF : 0x00, static_cast<std::size_t>(pixels >> 3));
        dst += pixels >> 3;
        pixels &= 7;
    }
    for (int k = 0; k < pixels; ++k) {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> k);
        *dst = static_cast<std::uint8_t>(set ? (*dst | bit) : (*dst & ~bit));
    }
}

// Looks up the current plane held in tmmThread and accepts it only with one bit a sample, because
// the row code takes every tile byte as eight pixels. A failed lookup passes its own status on;
// another depth answers kTmmBadHandle.
Status ResolveBitPlane(TmmPlaneView* v)
{
    if (Status s = TmmResolvePlane(tmmThread.currentPlane, v); s < 0)
        return s;
    return v->bitsPerSample == 1 ? kStatusOk : kTmmBadHandle;
}

// A packed plane interleaves no channels: one channel a pixel or nothing.
bool SingleChannel(const TmmPlaneView& v) { return v.n == 1 && v.channel == 0; }

}  // namespace

// ---------------------------------------------------------------- row operations

void UnpackBits8(std::uint8_t* destination, const std::uint8_t* source, int bitOffset, int pixels, int rows,
                 int destinationRowLength)
{
    for (int r = 0; r < rows; ++r)
        UnpackRow(destination + static_cast<std::size_t>(r) * destinationRowLength, 1,
                  source + static_cast<std::size_t>(r) * kTileRowBytes, bitOffset, pixels);
}

void PackBits8(std::uint8_t* destination, const std::uint8_t* source, int bitOffset, int pixels)
{
    PackRow(destination, bitOffset, source, 1, pixels);
}

void BitFillRun(std::uint8_t* destination, std::uint8_t value, int bitOffset, int pixels)
{
    FillRun(destination, value >= kBitPlaneSetLevel, bitOffset, pixels);
}

void BitExpandFill(std::uint8_t* destination, std::uint8_t fill, int bitOffset, int pixels, int rows,
                   int destinationRowLength)
{
    // The extra byte is for runs that start inside a byte: 2048 pixels from bit 7 need (7 + 2048 +
    // 7) >> 3 = 257 bytes. The buffer sets the limit, so a call must not ask for more than a tile
    // row of 2048 pixels.
    std::uint8_t row[kTileRowBytes + 1];
    std::memset(row, fill, static_cast<std::size_t>(((bitOffset & 7) + pixels + 7) >> 3));
    // One row of fill bytes serves all the output rows. Only the low three bits of the offset
    // matter, since the bytes are all equal.
    for (int r = 0; r < rows; ++r)
        UnpackRow(destination + static_cast<std::size_t>(r) * destinationRowLength, 1, row, bitOffset & 7, pixels);
}

// ---------------------------------------------------------------- back ends

Status TmmBitRead(const TmmPlaneView& v, std::uint8_t* data, int top, int left, int rows, int columns, int step)
{
    if (!SingleChannel(v))
        return kTmmBadHandle;
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    TmmPinGuard pin(v.plane);
    // The caller's rows follow each other without padding: 100 columns at step 2 take 200 bytes,
    // and a piece 40 columns in begins 80 bytes into its row.
    const std::size_t callerStride = static_cast<std::size_t>(columns) * step;
    // For each piece the walk gives its place inside the tile (rowIn, columnIn), its size (h, w)
    // and its place inside the caller's rectangle (br, bc). Columns count pixels, so columnIn
    // serves directly as a bit offset.
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        std::uint8_t* dst = data + static_cast<std::size_t>(br) * callerStride + static_cast<std::size_t>(bc) * step;
        const TmmEntry entry = TmmPlaneEntries(v.plane)[tile];
        if (entry & kTmmEmptyTile) {
            // Every byte of an empty tile reads as its fill byte, bit by bit.
            std::uint8_t row[kTileRowBytes];
            // The low byte of the entry is the fill, and no block is loaded. Patterns are the
            // reason for the bit expansion: a fill of 0xF0 reads as four white and four black
            // pixels in turn, and columnIn decides where in the pattern the piece starts.
            std::memset(row, entry & 0xFF, sizeof row);
            for (int r = 0; r < h; ++r, dst += callerStride)
                UnpackRow(dst, step, row, columnIn, w);
            return kStatusOk;
        }
        // Slot 0 is used again for each tile and may still hold an earlier one, so its address is
        // read only after this load has succeeded.
        if (Status s = TmmLoadBlock(entry, 0); s < 0)
            return s;
        const std::uint8_t* src = TmmSlotAddress(0) + static_cast<std::size_t>(rowIn) * kTileRowBytes;
        for (int r = 0; r < h; ++r, dst += callerStride, src += kTileRowBytes)
            UnpackRow(dst, step, src, columnIn, w);
        return kStatusOk;
    });
}

Status TmmBitWrite(const TmmPlaneView& v, const std::uint8_t* data, int top, int left, int rows, int columns,
                   int step)
{
    if (!SingleChannel(v))
        return kTmmBadHandle;
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    TmmPinGuard pin(v.plane);
    const std::size_t callerStride = static_cast<std::size_t>(columns) * step;
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        std::uint8_t* page = nullptr;
        // The page pointer is usable only after success; a failure leaves before any bit of this
        // tile is changed.
        if (Status s = TmmPrepareWrite(v.plane, tile, &page); s < 0)
            return s;
        const std::uint8_t* src = data + static_cast<std::size_t>(br) * callerStride + static_cast<std::size_t>(bc) * step;
        std::uint8_t* dst = page + static_cast<std::size_t>(rowIn) * kTileRowBytes;
        // columnIn need not be a multiple of 8, because packing keeps the neighbouring pixels that
        // share the piece's edge bytes.
        for (int r = 0; r < h; ++r, src += callerStride, dst += kTileRowBytes)
            PackRow(dst, columnIn, src, step, w);
        return kStatusOk;
    });
}

Status TmmBitFill(const TmmPlaneView& v, std::uint8_t value, int top, int left, int rows, int columns)
{
    if (!SingleChannel(v))
        return kTmmBadHandle;
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    TmmPinGuard pin(v.plane);
    const bool set = value >= kBitPlaneSetLevel;
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        const int r = top + br, c = left + bc;
        // A piece also counts as whole when it reaches the plane's edge before the tile's. In a
        // plane 3000 pixels wide the second tile has 952 used columns, and covering those is
        // enough, as the rest lies outside the plane.
        const bool whole = rowIn == 0 && columnIn == 0 && (h == v.tileRows || r + h == v.rows) &&
                           (w == v.tileWidth || c + w == v.columns);
        if (whole) {
            std::uint32_t* entries = TmmPlaneEntries(v.plane);
            // The old entry is what names the block, so the release comes before the entry is
            // overwritten.
            TmmReleaseBlock(entries[tile]);
            // The fill byte repeats for every 8 pixels: all ones or all zeros.
            entries[tile] = kTmmEmptyTile | (set ? 0xFFu : 0x00u);
            return kStatusOk;
        }
        std::uint8_t* page = nullptr;
        // A partly covered tile needs real bits, since the pixels outside the piece must keep
        // their values.
        if (Status s = TmmPrepareWrite(v.plane, tile, &page); s < 0)
            return s;
        std::uint8_t* dst = page + static_cast<std::size_t>(rowIn) * kTileRowBytes;
        for (int k = 0; k < h; ++k, dst += kTileRowBytes)
            FillRun(dst, set, columnIn, w);
        return kStatusOk;
    });
}

// ---------------------------------------------------------------- public entries

Status BitPlaneReadRect(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                        std::uint16_t columns, int step)
{
    // Declared first and so destroyed last, after the back end has dropped its pin, and also when
    // resolving fails.
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveBitPlane(&v); s < 0)
        return s;
    return TmmBitRead(v, data, top, left, rows, columns, step);
}

Status BitPlaneWriteRect(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                         std::uint16_t columns, int step)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveBitPlane(&v); s < 0)
        return s;
    return TmmBitWrite(v, data, top, left, rows, columns, step);
}

Status BitPlaneFillRect(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                        std::uint16_t columns)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveBitPlane(&v); s < 0)
        return s;
    return TmmBitFill(v, value, top, left, rows, columns);
}

namespace {

// Common body of the masked read and write; Write picks the direction at compile time. With the
// mask bit added to channelSet it makes two passes over byte pairs, the mask at even offsets and
// the plane at odd ones. The plane goes first, so when the mask pass fails the plane's bytes have
// already been moved.
template <bool Write>
Status TransferMasked(std::uint8_t* data, int top, int left, int rows, int columns, std::uint8_t channelSet)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveBitPlane(&v); s < 0)
        return s;
    // Each plane is routed by its own depth, so a 1-bit plane can be paired with a mask of 8 bits
    // a sample.
    auto transfer = [&](const TmmPlaneView& plane, std::uint8_t* at, int step) {
        if constexpr (Write)
            return plane.bitsPerSample == 1 ? TmmBitWrite(plane, at, top, left, rows, columns, step)
                                            : TmmPlaneWrite8(plane, at, top, left, rows, columns, step);
        else
            return plane.bitsPerSample == 1 ? TmmBitRead(plane, at, top, left, rows, columns, step)
                                            : TmmPlaneRead8(plane, at, top, left, rows, columns, step);
    };
    if (channelSet == v.bits)
        return transfer(v, data, 1);
    // Besides the plane's own set only that set plus the mask bit is accepted, and not for a plane
    // whose set already contains it.
    if (channelSet != (v.bits | kTmmMaskBit) || (v.bits & kTmmMaskBit))
        return kTmmBadHandle;
    if (Status s = transfer(v, data + 1, 2); s < 0)
        return s;
    TmmPlaneView mask;
    // Plane numbers go in groups of eight with the mask in the last place: planes 16 to 22 all
    // lead to 23. Any failure of this lookup counts as having no mask.
    if (TmmResolvePlane((v.plane & ~7) + 7, &mask) < 0)
        return kStatusOk;  // no mask plane: its bytes are neither read nor written
    return transfer(mask, data, 2);
}

}  // namespace

Status BitPlaneReadMasked(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                          std::uint16_t columns, std::uint8_t channelSet)
{
    return TransferMasked<false>(data, top, left, rows, columns, channelSet);
}

Status BitPlaneWriteMasked(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                           std::uint16_t columns, std::uint8_t channelSet)
{
    // The cast only lets both directions share one template; this instantiation passes the buffer
    // to the write back ends.
    return TransferMasked<true>(const_cast<std::uint8_t*>(data), top, left, rows, columns, channelSet);
}

Status BitPlaneFillPixel(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                         std::uint16_t columns, std::uint8_t channelSet)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveBitPlane(&v); s < 0)
        return s;
    // One value cannot fill both a plane and its mask, so the plane's set with the mask bit added
    // is refused here, unlike in the masked transfers.
    if (channelSet != v.bits)
        return kTmmBadHandle;
    return TmmBitFill(v, value, top, left, rows, columns);
}
