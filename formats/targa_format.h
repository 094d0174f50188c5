#pragma once
// Targa files: the reader and the writer of format 26, and the probe that
// reads only the geometry.
//
// The reader takes colour-mapped (8-bit indexes into a map of 15-, 16-, 24-
// or 32-bit entries), grey (8 bits) and true-colour files (15, 16, 24 or 32
// bits, alpha dropped), each uncompressed or run-length coded, top-down or
// bottom-up, left-to-right or right-to-left. True colour becomes 24-bit RGB;
// the others 8-bit indexed or grey. Resolution is always 72 dpi.
//
// The writer writes grey images as grey, indexed images as colour-mapped with
// a 256-entry map of 24-bit entries, and colour images (CMYK included) as
// 24-bit true colour, all uncompressed and top row first. 1-bit images are
// refused as unsupported.

#include <cstdint>

#include "formats/reader_dispatch.h"

class CFileStream;

constexpr std::uint32_t kTgaHeaderBytes = 18;
constexpr std::uint8_t kTgaTypeMapped = 1;
constexpr std::uint8_t kTgaTypeTrueColour = 2;
constexpr std::uint8_t kTgaTypeGrey = 3;
constexpr std::uint8_t kTgaTypeRleBit = 0x08;
constexpr std::uint8_t kTgaDescriptorTopFirst = 0x20;
constexpr std::uint8_t kTgaDescriptorRightToLeft = 0x10;
constexpr int kTgaMapEntries = 256;
constexpr std::uint8_t kTgaRunPacket = 0x80;
constexpr int kTgaPacketPixels = 128;

// The reader's and the writer's callbacks.
FormatCallbacks TgaReaderCallbacks();
FormatCallbacks TgaWriterCallbacks();

// Registers the reader and the writer for format 26.
void TgaRegister();

// 1 with out filled (its first word 1) when the file is a Targa file this
// reader reads, else 0.
int TgaProbe(CFileStream* file, ImageBuffer* out);

