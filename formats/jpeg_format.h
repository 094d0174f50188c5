#pragma once
// JPEG/JFIF files (format code 11): the reader, the writer, the probe, the
// header check and the decoding of the thumbnail a JFIF extension segment
// carries. The codec work is libjpeg-turbo's, through formats/jpeg_codec.h;
// each read or write keeps its codec in the context (jpegCodec).
//
// Reading: baseline, extended, progressive and arithmetic-coded frames of
// one (grey, 8 bits) or three components (RGB, 24 bits); lossless and
// hierarchical frames are refused at Open, and so are CMYK files. The whole
// image is decoded into the store by the first Rows call.
//
// Writing: grey images (and bitmaps) as one-component files, every other
// image as YCbCr, baseline, at the quality of the option flags' bits 16..22,
// with a JFIF header giving the resolution in dots per inch.

#include <cstdint>

#include "formats/reader_dispatch.h"
#include "platform/memory_block.h"
#include "platform/status.h"

class CFileStream;

// Header statuses of Open.
constexpr Status kJpegNoSoi = -5001;        // the file does not begin with SOI
constexpr Status kJpegFrameRefused = -5002;  // the first frame is of a kind not read
constexpr Status kJpegDecodeFailed = -1;
constexpr Status kJpegCompressFailed = -224;

// JFIF density units.
constexpr std::uint8_t kJpegDensityNone = 0;
constexpr std::uint8_t kJpegDensityInch = 1;
constexpr std::uint8_t kJpegDensityCentimetre = 2;

// The largest thumbnail decoded from a JFIF extension segment: a thumbnail is
// a small picture, and its header must not size a huge block.
constexpr std::uint16_t kJpegThumbnailMaxSide = 1024;

// What the header check finds before the codec reads the file.
struct JpegHeaderScan {
    std::uint8_t frameMarker = 0;      // the SOFn marker's second byte
    std::uint32_t thumbnailOffset = 0;  // the JFXX JPEG thumbnail's stream, 0 when none
    std::uint32_t thumbnailBytes = 0;
};

// Walks the markers from the start of the file up to the first frame:
// 0, -5001 (no SOI), -5002 (the first frame is lossless or hierarchical, or
// a scan or the end comes before any frame) or -1 (the file ends first, or a
// segment length is impossible).
Status JpegScanHeader(CFileStream* file, JpegHeaderScan* out);

// Resolution in dots per inch from the JFIF density: unit 1 as it is, unit
// 2 (per centimetre) x 10000 / 3937; anything else, or 0, gives 72.
std::uint16_t JpegDensityToDpi(std::uint8_t unit, std::uint16_t density);

// The reader's callbacks.
Status JpegReadHeader(FormatContext* context);
Status JpegReadRows(FormatContext* context);
Status JpegReadClose(FormatContext* context);
FormatCallbacks JpegReaderCallbacks();

// The writer's callbacks.
Status JpegWriteStart(FormatContext* context);
Status JpegWriteRows(FormatContext* context);
Status JpegWriteFinish(FormatContext* context);
FormatCallbacks JpegWriterCallbacks();

// Registers the reader and the writer for format code 11.
void JpegRegister();

// 1 with out filled (first word 1; mode 3 at 24 bits, else 1) when the file
// is a JPEG this reader opens, else 0. Reads only the header.
int JpegProbe(CFileStream* file, ImageBuffer* out);

// Decodes the JPEG thumbnail of the file's JFIF extension segment into a new
// movable block of rows (top first, bytesPerRow each: 3 bytes a pixel RGB or
// 1 grey): true with the geometry in out and the block in *block, which the
// caller frees. False, with *block 0, when there is no such thumbnail, it is
// damaged or larger than kJpegThumbnailMaxSide, or memory runs out.
bool JpegDecodeToMemory(CFileStream* file, ImageBuffer* out, BlockHandle* block);
