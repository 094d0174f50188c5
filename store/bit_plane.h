#pragma once
// Packed 1-bit planes: each byte holds 8 pixels, the most significant bit first,
// a tile 192 rows of 256 bytes (2048 pixels). To the rest of the program a 1-bit
// plane looks like an 8-bit one whose pixels are 0x00 or 0xFF: unpacking turns
// bit 1 into 0xFF, packing turns a byte of 128 or more into bit 1. The plane
// access operations pass every 1-bit plane here with the same arguments;
// coordinates are in pixels, the plane being its column count × 8 wide.

#include "store/tile_store.h"

#include <cstdint>

// The least byte that packs into bit 1 (shown white).
constexpr std::uint8_t kBitPlaneSetLevel = 128;

Status BitPlaneReadRect(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                        std::uint16_t columns, int step);
Status BitPlaneWriteRect(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                         std::uint16_t columns, int step);
// The bits of the rectangle become the top bit of value.
Status BitPlaneFillRect(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                        std::uint16_t columns);
// channelSet = the plane's bits (one byte a pixel) or bits | 0x80 (two bytes,
// the mask byte first). Without a mask plane the mask bytes are left alone.
Status BitPlaneReadMasked(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                          std::uint16_t columns, std::uint8_t channelSet);
Status BitPlaneWriteMasked(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                           std::uint16_t columns, std::uint8_t channelSet);
Status BitPlaneFillPixel(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                         std::uint16_t columns, std::uint8_t channelSet);

// ---- Row operations ----
// Expands pixels bits of each of rows rows (source rows 256 bytes apart),
// starting at bit bitOffset (0 = most significant) of the first byte.
void UnpackBits8(std::uint8_t* destination, const std::uint8_t* source, int bitOffset, int pixels, int rows,
                 int destinationRowLength);
// Packs one row of bytes into bits starting at bitOffset, keeping the other
// bits of the first and the last byte.
void PackBits8(std::uint8_t* destination, const std::uint8_t* source, int bitOffset, int pixels);
// Sets (value >= 128) or clears a run of bits.
void BitFillRun(std::uint8_t* destination, std::uint8_t value, int bitOffset, int pixels);
// Expands an empty tile's fill byte into unpacked rows, as the bits of a row
// of fill bytes starting at bitOffset would.
void BitExpandFill(std::uint8_t* destination, std::uint8_t fill, int bitOffset, int pixels, int rows,
                   int destinationRowLength);
