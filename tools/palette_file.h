#pragma once
// Palette files (*.pal): the colour palette window's 256 colours on disk.
//
// The program's own format, little-endian, 1,036 bytes as written: the
// signature 0x50616C21 ("!laP"), the 16-bit value 256, the 16-bit colour
// count, the 32-bit value 1, then the colours as red, green, blue and a zero
// byte. A second, tagged format is read only: the signature 0x505A000B, a
// 16-bit record count and that many 8-byte directory records (16-bit colour
// count, 16-bit type, 32-bit offset); the colours are the red, green, blue
// triples of the type-2 record with the largest count (the first of equal
// ones).

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "tools/palette_colours.h"

constexpr std::uint32_t kPaletteFileSignature = 0x50616C21;
constexpr std::uint32_t kPaletteTaggedSignature = 0x505A000B;
constexpr std::uint16_t kPaletteFileEntries = 256;
constexpr std::uint32_t kPaletteFileVersion = 1;
constexpr std::size_t kPaletteFileHeaderBytes = 12;
constexpr std::size_t kPaletteFileBytes = kPaletteFileHeaderBytes + kPaletteFileEntries * kPalColourBytes;
constexpr std::uint16_t kPaletteTaggedColourType = 2;

// The messages of a palette file that cannot be read or written.
constexpr Status kStatusPaletteUnreadable = -7027;
constexpr Status kStatusPaletteUnwritable = -7028;

// Writes the 256 colours to path through a new file renamed over it; an
// existing longer file keeps its bytes after the colours. 0, or -7028 with
// the file on disk as it was.
Status PaletteFileWrite(const std::string& path, const std::uint8_t colours[kPalWindowColours][kPalColourBytes]);

// Reads the colours of either format: at most 256 (a longer list gives its
// first 256); *count receives how many, the rest of out is white. 0, or -7027
// for a file that cannot be opened, is neither format, is cut short or holds
// no colours; out is then untouched.
Status PaletteFileRead(const std::string& path, std::uint8_t out[kPalWindowColours][kPalColourBytes], int* count);
