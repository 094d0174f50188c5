#pragma once
// Device-independent bitmaps: a header, an optional colour table and rows of
// 1-, 4-, 8-bit indices or 24/32-bit BGR pixels, each row padded to 4 bytes,
// stored bottom-up (or top-down when the height is negative). The resource
// library keeps its pictures in this form and the display code hands rows to
// the drawing layer in it.
//
// A DibView only points into bytes owned elsewhere; it never copies.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status.h"

constexpr int kDibInfoHeaderSize = 40;
// The longer headers carry the colour masks of bit-field rows inside them;
// the fifth version's is the form other programs give a picture with
// transparency in.
constexpr int kDibMaskedHeaderSize = 56;
constexpr int kDibV5HeaderSize = 124;
constexpr std::uint32_t kDibBitFields = 3;
// The one bit-field layout read: 32-bit pixels of blue, green, red and opacity.
constexpr std::uint32_t kDibRedMask = 0x00FF0000u;
constexpr std::uint32_t kDibGreenMask = 0x0000FF00u;
constexpr std::uint32_t kDibBlueMask = 0x000000FFu;
constexpr std::uint32_t kDibAlphaMask = 0xFF000000u;
// Larger pictures than this are refused as malformed: the store's images and
// the program's resources are far smaller, and the bound keeps a forged header
// from asking for gigabytes.
constexpr int kDibMaxSide = 32767;

struct DibView {
    int width = 0;
    int height = 0;        // number of rows, always positive
    bool topDown = false;  // rows stored first-row-first
    int bitCount = 0;      // 1, 4, 8, 24 or 32
    int rowBytes = 0;      // stored bytes per row, padded to 4
    int colorCount = 0;    // entries in the colour table
    const std::uint8_t* colors = nullptr;  // colorCount entries of blue, green, red, reserved
    const std::uint8_t* bits = nullptr;    // height rows of rowBytes
    bool alpha = false;    // 32-bit rows whose fourth byte is each pixel's opacity
};

// Bytes per stored row of a picture of this width and depth.
constexpr int DibRowBytes(int width, int bitCount)
{
    return static_cast<int>(((static_cast<std::int64_t>(width) * bitCount + 31) / 32) * 4);
}

// Reads a packed picture (the 40-byte header, colour table, rows). Fails with
// kStatusFileError when truncated or malformed and kStatusUnsupported for
// compressed rows or depths other than 1, 4, 8, 24 and 32. Bit-field rows are
// read in one layout only: 32 bits of blue, green, red and (when its mask
// says so) opacity, the masks inside a header of at least 56 bytes.
Status DibParse(std::span<const std::byte> packed, DibView& out);

// A view of separate parts: height < 0 means top-down; colors holds 4 bytes an
// entry. Fails as DibParse does when bits is too short for the rows.
Status DibMake(int width, int height, int bitCount, std::span<const std::byte> colors,
               std::span<const std::byte> bits, DibView& out);

// Converts count pixels from column x of row y (counted from the top, whatever
// the storage order) into 0xFFRRGGBB values (opacity is not read: see
// DibAlphaRow). Indices outside the colour table
// give black. The caller keeps x, count and y inside the picture.
void DibDecodeRow(const DibView& dib, int y, int x, int count, std::uint32_t* out);

// The opacity of count pixels from column x of row y (counted from the top) of
// a picture that carries it (alpha set); 255 for every pixel of one that does
// not.
void DibAlphaRow(const DibView& dib, int y, int x, int count, std::uint8_t* out);
