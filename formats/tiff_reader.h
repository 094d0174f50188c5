#pragma once
// The TIFF reader (format code 0): the header and directory walk, tag reads in
// the file's byte order, the choice of a directory by subfile kind and page,
// the five reader callbacks, the probe, the page count and the loader of the
// reduced-resolution preview a file may carry.
//
// The file is hostile input: every offset and count is checked against the
// file's real length, a directory chain is walked at most kTiffMaxDirectories
// steps and never twice through one directory, and nothing is allocated from
// a count the file gives without a bound.

#include <cstdint>
#include <vector>

#include "formats/codec_io.h"
#include "formats/reader_dispatch.h"
#include "platform/memory_block.h"
#include "platform/status.h"

class CFileStream;

// Subfile kinds a directory is asked for by.
constexpr std::uint16_t kTiffKindMain = 0;
constexpr std::uint16_t kTiffKindPreview = 1;
constexpr std::uint16_t kTiffKindPage = 2;
constexpr std::uint16_t kTiffKindMask = 4;
constexpr std::uint16_t kTiffKindSecondChannel = 0x8001;

// Tags.
constexpr std::uint16_t kTiffTagNewSubfileType = 254;
constexpr std::uint16_t kTiffTagSubfileType = 255;
constexpr std::uint16_t kTiffTagImageWidth = 256;
constexpr std::uint16_t kTiffTagImageLength = 257;
constexpr std::uint16_t kTiffTagBitsPerSample = 258;
constexpr std::uint16_t kTiffTagCompression = 259;
constexpr std::uint16_t kTiffTagPhotometric = 262;
constexpr std::uint16_t kTiffTagFillOrder = 266;
constexpr std::uint16_t kTiffTagStripOffsets = 273;
constexpr std::uint16_t kTiffTagSamplesPerPixel = 277;
constexpr std::uint16_t kTiffTagRowsPerStrip = 278;
constexpr std::uint16_t kTiffTagStripByteCounts = 279;
constexpr std::uint16_t kTiffTagXResolution = 282;
constexpr std::uint16_t kTiffTagYResolution = 283;
constexpr std::uint16_t kTiffTagPlanarConfiguration = 284;
constexpr std::uint16_t kTiffTagT4Options = 292;
constexpr std::uint16_t kTiffTagPageNumber = 297;
constexpr std::uint16_t kTiffTagPredictor = 317;
constexpr std::uint16_t kTiffTagTileWidth = 322;
constexpr std::uint16_t kTiffTagTileLength = 323;
constexpr std::uint16_t kTiffTagTileOffsets = 324;
constexpr std::uint16_t kTiffTagColorMap = 320;
constexpr std::uint16_t kTiffTagSideBlock = 333;
constexpr std::uint16_t kTiffTagExtraSamples = 338;

// Field types.
constexpr std::uint16_t kTiffTypeByte = 1;
constexpr std::uint16_t kTiffTypeAscii = 2;
constexpr std::uint16_t kTiffTypeShort = 3;
constexpr std::uint16_t kTiffTypeLong = 4;
constexpr std::uint16_t kTiffTypeRational = 5;
constexpr std::uint16_t kTiffTypeUndefined = 7;

// Compressions.
constexpr std::uint32_t kTiffCompressionNone = 1;
constexpr std::uint32_t kTiffCompressionCcittRle = 2;
constexpr std::uint32_t kTiffCompressionCcittG3 = 3;
constexpr std::uint32_t kTiffCompressionCcittG4 = 4;
constexpr std::uint32_t kTiffCompressionLzw = 5;
constexpr std::uint32_t kTiffCompressionJpeg = 6;
// Compressions refused by name.
constexpr std::uint32_t kTiffCompressionNewJpeg = 7;
constexpr std::uint32_t kTiffCompressionDeflate = 8;
constexpr std::uint32_t kTiffCompressionDeflateOld = 32946;
constexpr std::uint32_t kTiffCompressionPackBits = 32773;

// Option flags the reader records for a later save.
constexpr std::uint32_t kTiffFlagPreview = 0x02;
constexpr std::uint32_t kTiffFlagNone = 0x04;
constexpr std::uint32_t kTiffFlagCcitt = 0x08;
constexpr std::uint32_t kTiffFlagPackBits = 0x20;
constexpr std::uint32_t kTiffFlagLzw = 0x40;
constexpr std::uint32_t kTiffFlagJpeg = 0x80;
constexpr std::uint32_t kTiffFlagLzwPlain = 0x100;
constexpr std::uint32_t kTiffFlagLzwPredictor = 0x200;

// Directories one walk visits at most.
constexpr int kTiffMaxDirectories = 1024;
// The largest preview the preview loader reads.
constexpr std::uint32_t kTiffPreviewLimit = 0xFFFF;
// Resolutions a file leaves out, for the image and for its preview.
constexpr std::uint16_t kTiffDefaultResolution = 300;
constexpr std::uint16_t kTiffPreviewDefaultResolution = 75;

// One directory entry, its numbers in the host's order; `field` is the raw
// four-byte value field as it stands in the file.
struct TiffEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint8_t field[4]{};
    bool bigEndian = false;  // the byte order of the file it came from
};

// One directory read whole.
struct TiffIfd {
    std::uint32_t offset = 0;
    std::uint32_t nextPointerOffset = 0;  // where its next-directory offset is stored
    bool bigEndian = false;               // the file's byte order
    std::vector<TiffEntry> entries;
};

// 1, 2, 4 or 8 bytes for the types this reader knows, 0 for others.
std::uint32_t TiffTypeSize(std::uint16_t type);

// Seeks to 0 and reads the 8-byte header into header (when given): 1 for a
// TIFF header (magic 42), 0 on a read failure or another magic. The byte
// order is kept by each directory and entry read, not by this module.
int TiffCheckHeader(CFileStream* file, std::uint8_t* header);
// 8 for a TIFF file, 0 when the buffer is null or the header is not TIFF.
int TiffCheckFile(CFileStream* file, std::uint8_t* buffer);
// True when the file's header says big-endian (anything but "II").
bool TiffFileIsBigEndian(CFileStream* file);

// Finds the directory of (kind, page) and reads its entries: true when found.
// Kinds 2 and 0x8001 match a directory of that kind when the count of page
// directories (kind 2) so far, this one included, equals the page; kind 4 when the count of
// mask directories equals the page; kinds 0 and 1 the first directory of the
// kind. The strip reader uses the same choice, so tags and pixels always come
// from one directory.
bool TiffLoadIfd(CFileStream* file, std::uint16_t kind, int page, TiffIfd* out);
// The entry of a tag in a directory read by TiffLoadIfd, or null.
const TiffEntry* TiffIfdFind(const TiffIfd& ifd, std::uint16_t tag);
// Up to maxCount values of an entry of type BYTE, SHORT or LONG (the
// numerators and denominators of RATIONAL in turn), widened to 32 bits;
// false when they cannot be read or the type holds no numbers.
bool TiffEntryValues(CFileStream* file, const TiffEntry& entry, std::uint32_t maxCount,
                     std::vector<std::uint32_t>* values);
// The first value of a tag: true when present and readable.
bool TiffIfdValue(CFileStream* file, const TiffIfd& ifd, std::uint16_t tag, std::uint32_t* value);

// The directory walk as the writer and the JPEG layer use it: 1 with the
// file left at the directory's first entry, its entry count and the file
// position of its next-directory pointer; 0 when not found.
int TiffFindIfd(CFileStream* file, std::uint16_t kind, std::uint16_t* entryCount, std::uint32_t* nextPointer,
                int page);
// The entry of a tag in the directory of (kind, page): 1, or 0.
int TiffFindTag(CFileStream* file, std::uint16_t kind, std::uint16_t tag, TiffEntry* entry, int page);
// Stores at most bufferBytes bytes of a tag's values in the host's byte order
// (a value narrower than a 4-byte buffer is widened with zero bytes); answers
// the bytes stored, 0 when the tag or its directory is missing.
std::uint32_t TiffReadTagValue(CFileStream* file, std::uint16_t kind, std::uint16_t tag, void* buffer,
                               std::uint32_t bufferBytes, int page);

// Selects a page of a multi-page file for the next Open; the next End clears
// it. A request of the caller for the next Open, kept by this module.
void TiffSelectPage(bool selected, int page);
// 1 when the file has a main image, else the number of pages (0 when none).
int TiffCountPages(CFileStream* file);
// 1 with the buffer's geometry (first word 1, or for a two-channel image the
// number of its directories) when Open accepts the file; 0 otherwise.
int TiffProbe(CFileStream* file, ImageBuffer* out);
// Loads the reduced-resolution preview: 1 with the geometry and a new block
// of rows (top first, width x bytes per pixel each); 0 when there is none.
int TiffLoadPreview(CFileStream* file, ImageBuffer* out, BlockHandle* pixels);
// The same with the reader dispatcher's convention (0, or -6015).
Status TiffLoadPreviewForReader(CFileStream* file, ImageBuffer* out, BlockHandle* pixels);

// The reader callbacks.
Status TiffReadStart(FormatContext* context);
Status TiffReadBegin(FormatContext* context);
Status TiffReadRows(FormatContext* context);
Status TiffReadEnd(FormatContext* context);
Status TiffReadClose(FormatContext* context);


// Registers the reader callbacks for format code 0.
void TiffRegister();

// Tests: forget the page selection, the byte order and scratch memory,
// and close the strip reader.
void TiffReaderResetForTests();
