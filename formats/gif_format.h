#pragma once
// GIF files: the reader and the writer of format 6, and the probe that reads
// only the geometry.
//
// The reader takes the first image of a "GIF87a" or "GIF89a" file, skipping
// the extension blocks before it, with its local colour table when it has one
// and the global one otherwise, and puts interlaced rows back in their order.
// A two-entry table of black and white (either way round) reads as a 1-bit
// image; any other table as 8 bits, grey when every entry is grey, else
// indexed.
//
// The writer writes a single-image "GIF87a" file: 1-bit images with a table
// of black then white and code size 2, other images with 256 entries (the
// output palette of an indexed or reduced image, else a grey ramp) and code
// size 8, never interlaced.

#include <cstdint>

#include "formats/reader_dispatch.h"

class CFileStream;

constexpr std::uint32_t kGifSignatureBytes = 6;
constexpr std::uint32_t kGifScreenBytes = 7;
constexpr std::uint32_t kGifDescriptorBytes = 9;
constexpr std::uint8_t kGifImageSeparator = 0x2C;  // ','
constexpr std::uint8_t kGifExtensionIntroducer = 0x21;
constexpr std::uint8_t kGifTrailer = 0x3B;  // ';'
constexpr std::uint8_t kGifTableFlag = 0x80;
constexpr std::uint8_t kGifInterlaceFlag = 0x40;
constexpr std::uint8_t kGifTableSizeMask = 0x07;
constexpr std::uint16_t kGifResolution = 75;
// The code sizes a GIF image may have; any other would not fit the table.
constexpr int kGifSmallestCodeSize = 2;
constexpr int kGifLargestCodeSize = 8;

// The reader's and the writer's callbacks.
FormatCallbacks GifReaderCallbacks();
FormatCallbacks GifWriterCallbacks();

// Registers the reader and the writer for format 6.
void GifRegister();

// 1 with out filled (its first word 1) when the file is a GIF this reader
// reads, else 0.
int GifProbe(CFileStream* file, ImageBuffer* out);

