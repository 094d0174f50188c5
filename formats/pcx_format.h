#pragma once
// PCX files and the pages of DCX files: the reader and the writer of format 2,
// and the probe that reads only the geometry.
//
// The reader takes every depth the format has: 1 bit with 1 plane (a 1-bit
// image), 1 bit with 2 to 4 planes and 2 or 4 bits with 1 plane (indexed
// through the 16-colour table of the header), 8 bits with 1 plane (the
// 256-colour table at the end of the page), and 8 bits with 3 planes (24-bit
// RGB; a fourth, alpha plane is read and dropped). 8-bit images become grey
// when every table entry is grey, else indexed. A DCX file is read at the page
// named by the record's untitled number (the first page without a record).
//
// The writer writes 1-bit images as 1 bit in 1 plane, 8-bit images as 8 bits
// with the 256-colour table (the output palette of an indexed image, else a
// grey ramp), and colour images as 3 planes of 8 bits, also followed by a
// grey table as the format's writers always did. A file named .dcx is
// written as a DCX of one page: the page behind the page table, so that the
// file is what its name says.

#include <cstdint>
#include <string_view>

#include "formats/reader_dispatch.h"

class CFileStream;

constexpr std::uint8_t kPcxManufacturer = 10;
constexpr std::uint8_t kPcxEncodingRle = 1;
constexpr std::uint32_t kPcxHeaderBytes = 128;
constexpr std::uint8_t kPcxPaletteMarker = 12;
constexpr std::uint32_t kPcxPaletteBytes = 768;
constexpr std::uint32_t kPcxTrailerBytes = 1 + kPcxPaletteBytes;  // marker and 256 entries
constexpr std::uint32_t kDcxSignature = 0x3ADE68B1;
constexpr std::uint32_t kDcxMaxPages = 1023;
// The page table a DCX writer writes: the signature and 1024 offsets (the
// last pages' zero, which ends the table), the first page right behind it.
constexpr std::uint32_t kDcxTableEntries = kDcxMaxPages + 1;
constexpr std::uint32_t kDcxHeaderBytes = 4 + 4 * kDcxTableEntries;
constexpr std::uint8_t kPcxRunFlag = 0xC0;
constexpr std::uint8_t kPcxLongestRun = 63;

// Whether a path names a DCX file (its extension .dcx, in any case): the
// PCX writer writes such a file as a one-page DCX.
bool PcxPathIsDcx(std::string_view path);

// The reader's and the writer's callbacks.
FormatCallbacks PcxReaderCallbacks();
FormatCallbacks PcxWriterCallbacks();

// Registers the reader and the writer for format 2.
void PcxRegister();

// 1 with out filled (its first word 1) when the file is a PCX (or the first
// page of a DCX) this reader reads, else 0.
int PcxProbe(CFileStream* file, ImageBuffer* out);

