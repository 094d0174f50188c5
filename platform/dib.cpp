/*
 * Checks a bitmap's header and sizes, then reads its rows as 32-bit pixels or opacity bytes.
 * DibParse and DibMake both pass their dimensions through Shape, then set pointers into the
 * caller's bytes, so those bytes must outlive the view. The row readers do no bounds checks of
 * their own on rows or columns: they rely on a view filled by one of these two functions and on
 * coordinates inside the picture.
 */
#include "platform/dib.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t ReadU32(const std::uint8_t* p)
{
    // Assembling the value byte by byte gives little-endian order on every host and needs no
    // alignment of p.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t ReadU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool DepthSupported(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 24 || bitCount == 32;
}

// Checks sizes and fills everything but the pointers.
Status Shape(std::int64_t width, std::int64_t height, int bitCount, DibView& v)
{
    // Height arrives as 64 bits, so even the most negative 32-bit value can be compared and
    // negated without overflow. Zero is refused, while a negative height is legal and means
    // top-down.
    if (width <= 0 || height == 0 || width > kDibMaxSide || height > kDibMaxSide || height < -kDibMaxSide)
        return kStatusFileError;
    if (!DepthSupported(bitCount))
        return kStatusUnsupported;
    v.width = static_cast<int>(width);
    v.topDown = height < 0;
    v.height = static_cast<int>(height < 0 ? -height : height);
    v.bitCount = bitCount;
    v.rowBytes = DibRowBytes(v.width, bitCount);
    return kStatusOk;
}

}  // namespace

Status DibParse(std::span<const std::byte> packed, DibView& out)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(packed.data());
    const std::size_t size = packed.size();
    if (size < static_cast<std::size_t>(kDibInfoHeaderSize))
        return kStatusFileError;
    const std::uint32_t headerSize = ReadU32(p + 0);         // biSize
    const auto width = static_cast<std::int32_t>(ReadU32(p + 4));   // biWidth
    const auto height = static_cast<std::int32_t>(ReadU32(p + 8));  // biHeight
    const std::uint16_t planes = ReadU16(p + 12);           // biPlanes
    const std::uint16_t bitCount = ReadU16(p + 14);         // biBitCount
    const std::uint32_t compression = ReadU32(p + 16);      // biCompression
    const std::uint32_t colorsUsed = ReadU32(p + 32);       // biClrUsed
    if (headerSize < static_cast<std::uint32_t>(kDibInfoHeaderSize) || headerSize > size || planes != 1)
        return kStatusFileError;
    // Bit fields in the one layout whose pixels read as plain 32-bit ones,
    // the opacity beside them.
    bool alpha = false;
    if (compression == kDibBitFields) {
        if (bitCount != 32 || headerSize < static_cast<std::uint32_t>(kDibMaskedHeaderSize))
            return kStatusUnsupported;
        // The masks at offsets 40 to 55 are inside the buffer: the header is at least 56 bytes
        // here and was already found to be no longer than the data.
        if (ReadU32(p + 40) != kDibRedMask || ReadU32(p + 44) != kDibGreenMask || ReadU32(p + 48) != kDibBlueMask)
            return kStatusUnsupported;
        const std::uint32_t alphaMask = ReadU32(p + 52);
        if (alphaMask != 0 && alphaMask != kDibAlphaMask)
            return kStatusUnsupported;
        alpha = alphaMask == kDibAlphaMask;
    } else if (compression != 0) {
        return kStatusUnsupported;
    }
    DibView v;
    if (Status s = Shape(width, height, bitCount, v); s < 0)
        return s;
    v.alpha = alpha;
    // For indexed depths a count of 0 means a full table, so 4 bits give 16 entries. Deeper
    // pictures may still carry a table, which has to be counted because the rows start after it.
    std::uint32_t entries = colorsUsed;
    if (bitCount <= 8) {
        const std::uint32_t full = 1u << bitCount;
        if (entries > full)
            return kStatusFileError;
        if (entries == 0)
            entries = full;
    } else if (entries > 256) {
        return kStatusFileError;
    }
    // Sums are 64-bit so that large header values cannot wrap past the size test. A 2 by 2 picture
    // of 24 bits with a 40-byte header and no table has 8-byte rows and ends at 56; extra bytes
    // after that are accepted.
    const std::uint64_t tableEnd = static_cast<std::uint64_t>(headerSize) + entries * 4ull;
    const std::uint64_t bitsEnd = tableEnd + static_cast<std::uint64_t>(v.rowBytes) * v.height;
    if (bitsEnd > size)
        return kStatusFileError;
    v.colorCount = bitCount <= 8 ? static_cast<int>(entries) : 0;
    v.colors = p + headerSize;
    v.bits = p + tableEnd;
    // The caller's view is assigned only here, so a failed parse leaves it unchanged.
    out = v;
    return kStatusOk;
}

Status DibMake(int width, int height, int bitCount, std::span<const std::byte> colors,
               std::span<const std::byte> bits, DibView& out)
{
    DibView v;
    if (Status s = Shape(width, height, bitCount, v); s < 0)
        return s;
    if (bits.size() < static_cast<std::uint64_t>(v.rowBytes) * v.height)
        return kStatusFileError;
    if (bitCount <= 8) {
        // A short table is accepted and a partial last entry dropped; surplus entries beyond what
        // the depth can index are ignored.
        v.colorCount = static_cast<int>(std::min<std::size_t>(colors.size() / 4, 1u << bitCount));
        v.colors = reinterpret_cast<const std::uint8_t*>(colors.data());
    }
    v.bits = reinterpret_cast<const std::uint8_t*>(bits.data());
    out = v;
    return kStatusOk;
}

void DibDecodeRow(const DibView& dib, int y, int x, int count, std::uint32_t* out)
{
    // Bottom-up storage keeps the top row last: with height 10, y 0 is stored row 9.
    const int stored = dib.topDown ? y : dib.height - 1 - y;
    // The offset is widened before multiplying, since the largest 32-bit picture spans more bytes
    // than an int can hold.
    const std::uint8_t* row = dib.bits + static_cast<std::ptrdiff_t>(stored) * dib.rowBytes;
    auto entry = [&dib](unsigned index) -> std::uint32_t {
        // Pixel data is not checked when the view is made, so an index such as 200 in a 16-entry
        // table has to be caught here before the table is read.
        if (index >= static_cast<unsigned>(dib.colorCount))
            return 0xFF000000u;
        const std::uint8_t* c = dib.colors + index * 4;
        return 0xFF000000u | (static_cast<std::uint32_t>(c[2]) << 16) | (static_cast<std::uint32_t>(c[1]) << 8) | c[0];
    };
    switch (dib.bitCount) {
    case 1: {
        // Two entries at most: look them up once, not per pixel.
        const std::uint32_t c0 = entry(0), c1 = entry(1);
        for (int i = 0; i < count; ++i) {
            const int px = x + i;
            // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 5.
            out[i] = ((row[px >> 3] >> (7 - (px & 7))) & 1) ? c1 : c0;
        }
        break;
    }
    case 4:
        for (int i = 0; i < count; ++i) {
            const int px = x + i;
            const std::uint8_t b = row[px >> 1];
            // Even columns sit in the high half of the byte, odd ones in the low half.
            out[i] = entry((px & 1) ? (b & 0x0F) : (b >> 4));
        }
        break;
    case 8:
        for (int i = 0; i < count; ++i)
            out[i] = entry(row[x + i]);
        break;
    case 24: {
        const std::uint8_t* s = row + x * 3;
        for (int i = 0; i < count; ++i, s += 3)
            out[i] = 0xFF000000u | (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[1]) << 8) | s[0];
        break;
    }
    case 32: {
        // Whole little-endian words, so that the loop becomes a vector copy.
        const std::uint8_t* s = row + x * 4;
        // The OR overwrites the fourth byte, whatever it holds, so the result is opaque even when
        // the view has alpha.
        for (int i = 0; i < count; ++i)
            out[i] = 0xFF000000u | ReadU32(s + 4 * i);
        break;
    }
    default:
        std::memset(out, 0, static_cast<std::size_t>(count) * 4);
        break;
    }
}

void DibAlphaRow(const DibView& dib, int y, int x, int count, std::uint8_t* out)
{
    // Views from DibMake also take this path, as it leaves alpha at false even for 32-bit rows.
    if (!dib.alpha || dib.bitCount != 32) {
        std::memset(out, 0xFF, static_cast<std::size_t>(count));
        return;
    }
    const int stored = dib.topDown ? y : dib.height - 1 - y;
    // Opacity is the last of each pixel's four bytes, so reading starts 3 bytes in and steps by 4.
    const std::uint8_t* s = dib.bits + static_cast<std::ptrdiff_t>(stored) * dib.rowBytes + x * 4 + 3;
    for (int i = 0; i < count; ++i)
        out[i] = s[4 * i];
}
