#pragma once
// Format codes: every image file format is known by a 16-bit code kept in the
// image record. The code selects the reader, the writer and the probe.
// Codes that name no format at all (18, 28..202, above 203) have no reader.

#include <cstdint>

#include "platform/status.h"

constexpr std::int16_t kFormatTiff = 0;
constexpr std::int16_t kFormatImg = 1;  // listed, not supported
constexpr std::int16_t kFormatPcx = 2;  // PCX and DCX
constexpr std::int16_t kFormatEps = 3;
constexpr std::int16_t kFormatPict = 4;
constexpr std::int16_t kFormatPnt = 5;  // listed, not supported
constexpr std::int16_t kFormatGif = 6;
constexpr std::int16_t kFormatBmp = 7;
constexpr std::int16_t kFormatXwd = 8;  // listed, not supported
constexpr std::int16_t kFormatDcs = 9;  // written only
constexpr std::int16_t kFormatCt = 10;  // listed, not supported
constexpr std::int16_t kFormatJpeg = 11;
constexpr std::int16_t kFormatPict2 = 12;    // a second PICT writer form; no reader
constexpr std::int16_t kFormatPreview = 13;  // an image taken from a stored preview
constexpr std::int16_t kFormatPictAlias14 = 14;
constexpr std::int16_t kFormatPictAlias15 = 15;
constexpr std::int16_t kFormatPictAlias16 = 16;
constexpr std::int16_t kFormatPictAlias17 = 17;
constexpr std::int16_t kFormatPictAlias19 = 19;
constexpr std::int16_t kFormatPhotoCd = 20;  // read only
constexpr std::int16_t kFormatJournal = 21;  // project file; not read through the dispatcher
constexpr std::int16_t kFormatTpl = 22;
constexpr std::int16_t kFormatSsd = 23;
constexpr std::int16_t kFormatPsd = 24;        // listed, not supported
constexpr std::int16_t kFormatWallpaper = 25;  // BMP set as the desktop picture; written only
constexpr std::int16_t kFormatTarga = 26;
constexpr std::int16_t kFormatPdf = 27;  // listed; its writer is a stub
constexpr std::int16_t kFormatImport = 203;  // through a graphics import filter

// What a Rows callback (and the writer's band feed) answers to end the current
// component early without an error. Tested before the sign of a status.
constexpr Status kFormatAllRowsDone = static_cast<Status>(0x8888);

// Statuses of the format layer besides the shared ones.
constexpr Status kFormatDataEnds = -1;      // the data ends early (message 1)
constexpr Status kFormatPartMissing = -2;   // a part of the file is missing (message 2)
constexpr Status kFormatFileFailed = -7003; // a read, write or seek failed, or a band could not be stored

// Bits of the option flags that the reader layer itself looks at.
constexpr std::uint32_t kFormatFlagMemory = 0x80000000u;  // memory source or target
