#pragma once
// PICT files (QuickDraw pictures): the reader and the writer of format 4,
// and the probe that reads only the geometry.
//
// The reader takes the first bitmap or pixel map of a version 1 or version 2
// picture (opcodes 0x90, 0x98 and 0x9A); the opcodes before it are skipped
// by their data lengths, or refuse the file when their length is not known.
// 1-bit maps read as 1-bit images; 2-, 4- and 8-bit maps with a grey table as
// grey (a 16-level table of the writer's form as 16-level grey), with any
// other table as indexed; 16-bit (1-5-5-5) and 32-bit planar maps as 24-bit
// RGB. All values are big-endian.
//
// The writer writes a version 2 picture with an extended header and one
// PackBits-coded map: 1-bit, 16-level grey (4 bits), 8-bit with a 256-entry
// table (grey, indexed, or a colour image reduced to a palette) or direct
// 32-bit pixels in three planes.
//
// Option bit 0 (both ways): the picture has no 512-byte preamble.

#include <cstdint>

#include "formats/reader_dispatch.h"

class CFileStream;

constexpr std::uint32_t kPictPreambleBytes = 512;
constexpr std::uint32_t kPictFlagNoPreamble = 0x01;
constexpr std::uint16_t kPictOpBitsRect = 0x90;
constexpr std::uint16_t kPictOpPackBitsRect = 0x98;
constexpr std::uint16_t kPictOpDirectBitsRect = 0x9A;
constexpr std::uint16_t kPictOpClip = 0x01;
constexpr std::uint16_t kPictOpVersion = 0x11;
constexpr std::uint16_t kPictOpLongComment = 0xA1;
constexpr std::uint16_t kPictOpEnd = 0xFF;
constexpr std::uint16_t kPictOpHeader = 0x0C00;
constexpr std::uint16_t kPictExtendedHeader = 0xFFFE;
constexpr std::uint16_t kPictPixMapFlag = 0x8000;
// QuickDraw keeps the two top bits of row bytes as flags: a row holds fewer
// bytes than this.
constexpr std::uint32_t kPictRowBytesLimit = 0x4000;
// Row byte counts are one byte up to this many row bytes, two above.
constexpr std::uint32_t kPictShortCountRowBytes = 250;
constexpr std::uint16_t kPictPackPlanar = 4;
constexpr std::uint16_t kPictPackWords = 3;
constexpr std::uint16_t kPictDefaultDpi = 72;

// The reader's and the writer's callbacks.
FormatCallbacks PictReaderCallbacks();
FormatCallbacks PictWriterCallbacks();

// Registers the reader and the writer for format 4 (the writer dispatcher
// sends codes 14 to 17 and 19 there as well).
void PictRegister();

// 1 with out filled (its first word 1) when the file is a PICT this reader
// reads, else 0.
int PictProbe(CFileStream* file, ImageBuffer* out);
