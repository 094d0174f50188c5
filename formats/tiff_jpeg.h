#pragma once
// JPEG-compressed TIFF images (compression 6) in this program's own layout.
//
// The image is one JPEG stream (tag 513 points just after its SOI, tag 514
// its length to just after EOI). Its tables are separate segments that the
// directory points at, each offset at the segment's length field, just past
// its marker: tag 519 the DQT segments of quantisation tables 0, 1 and 2,
// tags 520 and 521 the DC and AC DHT segments of each scan component. Tag 324
// points at the entropy-coded data after the SOS segment, tag 325 gives its
// length. The frame itself is known from the directory: components 1 (grey)
// or 3 (YCbCr), the first sampled 2 x 2 with tables 0, the others 1 x 1
// with tables 1. Other programs' JPEG TIFFs are not of this layout.
//
// Writing is driven by the TIFF writer in three steps: TiffJpegWriteTags at
// its Begin (the tag values to write, with placeholders for the offsets),
// TiffJpegWriteRows for every band (the stream is appended at the end of the
// file once the last row is in, and the context's jpeg offsets are filled
// for the writer to put in the placeholders), TiffJpegWriteEnd at its
// Finish.

#include <cstdint>

#include "formats/reader_dispatch.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "platform/status.h"

struct JpegCodec;

// Tags of the layout.
constexpr std::uint16_t kTiffTagTileByteCounts = 325;
constexpr std::uint16_t kTiffTagJpegProc = 512;
constexpr std::uint16_t kTiffTagJpegInterchangeFormat = 513;
constexpr std::uint16_t kTiffTagJpegInterchangeFormatLength = 514;
constexpr std::uint16_t kTiffTagJpegQTables = 519;
constexpr std::uint16_t kTiffTagJpegDcTables = 520;
constexpr std::uint16_t kTiffTagJpegAcTables = 521;

constexpr std::uint16_t kTiffPhotometricYCbCr = 6;
constexpr std::uint16_t kTiffJpegProcBaseline = 1;
// Tiles are whole 16 x 16 blocks of the largest sampling.
constexpr std::uint32_t kTiffJpegTileAlign = 16;
// DQT slots the stream carries, whatever tables the components use.
constexpr int kTiffJpegQuantSlots = 4;

// What a JPEG-in-TIFF read fails with.
constexpr Status kTiffJpegReadFailed = -228;

// The tag values of a JPEG-compressed directory; the writer writes them and
// placeholders for tags 324, 325, 513, 514 and 519..521 (tableCount values
// each for 519..521), and no strip tags.
struct TiffJpegTags {
    std::uint16_t photometric = 0;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    std::uint16_t jpegProc = kTiffJpegProcBaseline;
    std::uint16_t planarConfiguration = 1;
    std::uint32_t tableCount = 0;  // 1 grey, 3 colour
};

// Sets up the compressor for the context's first component (depth 8 grey or
// 24 RGB; quality from the option flags), clears context->jpeg and answers
// the tags. 0, or -1.
Status TiffJpegWriteTags(FormatContext* context, TiffJpegTags* tags);
// Compresses the band (rowCount rows from rowPointer). After the last row the
// stream goes to the end of the file and context->jpeg holds its absolute
// offsets and lengths: 0x8888 then, 0 before, or -224 / -12345.
Status TiffJpegWriteRows(FormatContext* context);
// Releases the compressor (after a failure too): 0, or -224 when the image
// was not complete.
Status TiffJpegWriteEnd(FormatContext* context);

// Puts the stream of the main directory together from the tags and starts
// the codec on it, ready for rows: 0, or -228.
Status TiffJpegStartDecoding(FormatContext* context, JpegCodec& codec);

// The TIFF reader's Rows for compression 6: decodes the whole image of the
// main directory into the store through the read loop's region. 0x8888,
// -12345, or -228 on any failure (a missing tag included).
Status TiffJpegReadImage(FormatContext* context);
