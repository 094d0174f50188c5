#pragma once
// The TIFF writer (format code 0): little-endian files holding the main image,
// optionally the image's extra channels as transparency-mask directories and
// a reduced-resolution preview directory. Compression none, CCITT modified
// Huffman (1-bit components only), LZW with or without the horizontal
// predictor, or PackBits, chosen by the record's option flags.
//
// Directories are built one tag at a time: every tag written puts a complete
// new copy of its directory at the end of the file and relinks it, so the
// directory editor also serves layers that add tags of their own. Strips are
// appended as they fill; the strip tables are patched in place at the end of
// each directory.
//
// One write at a time: the strip writer's state is module state.

#include <cstdint>

#include "formats/reader_dispatch.h"
#include "platform/status.h"

class CFileStream;

// Uncompressed bytes one strip holds at most.
constexpr std::uint32_t kTiffStripBytes = 32768;
// The long side of the preview directory's image.
constexpr int kTiffPreviewSide = 96;
// Option flags the writer reads besides the compression ones of the reader.
constexpr std::uint32_t kTiffFlagExtraChannels = 0x01;
// The preview pass of an EPS or DCS file: the main image is written at 72 dpi.
constexpr std::uint32_t kTiffFlagPreviewPass = 0x80000000u;
constexpr std::uint16_t kTiffPreviewPassDpi = 72;

constexpr std::uint16_t kTiffTagResolutionUnit = 296;
constexpr std::uint16_t kTiffTagSoftware = 305;
constexpr std::uint16_t kTiffTagInkSet = 332;
constexpr std::uint16_t kTiffResolutionUnitInch = 2;
constexpr std::uint16_t kTiffPhotometricBlackIsZero = 1;
constexpr std::uint16_t kTiffPhotometricRgb = 2;
constexpr std::uint16_t kTiffPhotometricPalette = 3;
constexpr std::uint16_t kTiffPhotometricSeparated = 5;
constexpr std::uint16_t kTiffInkSetCmyk = 1;

// The field type a tag is written with (3, 4, 5, 2 or 7); 0 for a tag this
// writer cannot write.
std::uint16_t TiffTagFieldType(std::uint16_t tag);

// Writes one tag into the directory of (kind, page), creating the directory
// at the end of the chain when it is not there. data holds the values in the
// host's order, each as wide as the tag's type (RATIONAL: numerator and
// denominator as two 32-bit values); size is their byte count. The strip
// tables (273, 279) are only ever written by the strip patch. Answers non-zero
// on success, 0 on a write failure or a tag that has no type.
int TiffSetTag(CFileStream* file, std::uint16_t kind, std::uint16_t tag, const void* data, std::uint32_t size,
               int page);

// The preview's size: the longer side 96, the shorter in proportion (at
// least 1); a picture within 96 x 96 keeps its own size.
void TiffFitPreview(int width, int height, int* previewWidth, int* previewHeight);

// Codes rows of `width` pixels, bytesPerRow bytes each (bytes in all), with
// the one-dimensional modified Huffman codes to the codecs' buffered writer:
// a 0 bit is a white run, a 1 bit a black one, every row starts white on a
// byte boundary; with eol each row ends with an end-of-line code that ends on
// a byte boundary. 0, or -1 when the writer fails.
int CcittEncodeRows(const std::uint8_t* data, std::uint32_t width, std::uint32_t bytesPerRow, std::uint32_t bytes,
                    bool eol);

// The writer callbacks.
Status TiffWriteSetup(FormatContext* context);
Status TiffWriteDirectory(FormatContext* context);
Status TiffWriteRows(FormatContext* context);
Status TiffWriteEnd(FormatContext* context);
Status TiffWriteFinish(FormatContext* context);
FormatCallbacks TiffWriterCallbacks();

// Registers the writer for format code 0.
void TiffWriterRegister();

// Tests: release the strip buffer and forget the writer's state.
void TiffWriterResetForTests();
