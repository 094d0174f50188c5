#pragma once
// The layer around the JPEG codec (libjpeg-turbo, classic interface). One
// JpegCodec holds everything of one file being read or written: the codec's
// compression or decompression record, and our own error, memory, source and
// destination methods. Two files can be coded at once, each with its own.
//
// The codec reports an error through an exit method that must not return.
// Ours jumps back to the guard around the codec call that was running (no
// C++ exception crosses the codec's C frames), and the guard answers a
// status: the caller's failure code, or -12345 when the user cancelled.
// After a failure the codec is only good for release.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include <jpeglib.h>

#include "platform/status.h"

class CFileStream;
struct FormatContext;

// What one codec may take in all: its tables, row buffers and, for
// multi-scan files, the coefficients of the whole image. A hostile header
// asking for more is refused with "Insufficient memory" instead of being
// served.
constexpr std::size_t kJpegMemoryLimit = std::size_t{384} << 20;
// Bytes the file source reads at once, and the file destination writes.
constexpr std::size_t kJpegSourceChunk = 16384;
constexpr std::size_t kJpegOutputChunk = 4096;
// Scans a multi-scan file may have. Progressive files need about ten; a
// damaged one can claim thousands of scans of nothing, each a full pass.
constexpr int kJpegMaxScans = 500;
// Quality when the option flags carry none, as the save options start.
constexpr int kJpegDefaultQuality = 90;
// The quality bits of the option flags.
constexpr std::uint32_t kJpegQualityShift = 16;
constexpr std::uint32_t kJpegQualityMask = 0x7F;

// Error cases of "Insufficient memory (case %d)".
constexpr int kJpegMemoryCaseSmall = 1;
constexpr int kJpegMemoryCaseLarge = 2;
constexpr int kJpegMemoryCaseSamples = 3;
constexpr int kJpegMemoryCaseBlocks = 4;

struct JpegCodec {
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf escape{};
    bool cancelled = false;
    char lastMessage[JMSG_LENGTH_MAX] = {};

    bool decompressing = false;  // the decompression record was created
    bool compressing = false;    // the compression record was created
    jpeg_decompress_struct decompress{};
    jpeg_compress_struct compress{};

    // Memory: the library's own methods, which ours count and then call.
    std::size_t memoryUsed = 0;
    void* (*librarySmall)(j_common_ptr, int, std::size_t) = nullptr;
    void* (*libraryLarge)(j_common_ptr, int, std::size_t) = nullptr;
    JSAMPARRAY (*librarySamples)(j_common_ptr, int, JDIMENSION, JDIMENSION) = nullptr;
    JBLOCKARRAY (*libraryBlocks)(j_common_ptr, int, JDIMENSION, JDIMENSION) = nullptr;

    // Source: a file read in chunks, or bytes in memory.
    jpeg_source_mgr source{};
    CFileStream* inputFile = nullptr;
    std::vector<std::uint8_t> inputBuffer;
    std::vector<std::uint8_t> inputBytes;  // a stream put together in memory

    // Destination: a file through a buffer, or a growing vector.
    jpeg_destination_mgr destination{};
    CFileStream* outputFile = nullptr;
    std::vector<std::uint8_t>* outputBytes = nullptr;
    std::vector<std::uint8_t> outputBuffer;
    std::vector<std::uint8_t> compressed;  // a stream made in memory

    // Row pointers handed to the codec, kept here so that nothing with a
    // destructor lives in a frame the error exit jumps over.
    std::vector<JSAMPROW> rowPointers;
};

// Runs body (which answers a status) inside the error guard; a codec error
// answers failure, a cancel -12345. Body must not own objects with
// destructors: the error exit jumps over its frame.
template <class Body>
Status JpegGuard(JpegCodec& codec, Status failure, Body&& body)
{
    if (setjmp(codec.escape))
        return codec.cancelled ? kStatusCancelled : failure;
    return body();
}

// A new codec with our error and progress methods, or null without memory.
JpegCodec* JpegCodecCreate();
// Releases the codec's records and the codec itself (null is fine).
void JpegCodecRelease(JpegCodec* codec);

// Creates the decompression record with our memory methods: 0, or failure.
Status JpegDecompressCreate(JpegCodec& codec, Status failure);
// Creates the compression record with our memory methods: 0, or failure.
Status JpegCompressCreate(JpegCodec& codec, Status failure);

// The decompressor reads the file from its current position, in chunks;
// a read that gives nothing ends the run with "Premature end of input file".
void JpegSourceFromFile(JpegCodec& codec, CFileStream* file);
// The decompressor reads codec.inputBytes (filled by the caller).
void JpegSourceFromMemory(JpegCodec& codec);
// The compressor writes the file at its current position through a
// 4096-byte buffer; a short write ends the run.
void JpegDestinationToFile(JpegCodec& codec, CFileStream* file);
// The compressor appends to bytes.
void JpegDestinationToMemory(JpegCodec& codec, std::vector<std::uint8_t>* bytes);

// After the header is read: asks for grey or RGB rows from the component
// count and starts decompression. 0, failure, or -6015 for a colour space
// that makes neither (CMYK, YCCK).
Status JpegDecompressStart(JpegCodec& codec, Status failure);

// Decodes the started image whole into the image being read (the read
// loop's FormatPutRows), in chunks of as many rows as the loop's region
// buffer holds, with progress and cancel. An image of several chunks is decoded on a thread of its own a
// chunk ahead of the store; the codec (its source included) is that
// thread's until this returns. 0, failure, -12345, or the store's failure.
Status JpegDecodeIntoStore(JpegCodec& codec, FormatContext* context, Status failure);
// Decodes the started image whole into rows of rowBytes bytes at out (which
// holds output_height rows). 0 or failure.
Status JpegDecodeIntoMemory(JpegCodec& codec, std::uint8_t* out, std::size_t rowBytes, Status failure);

// Sets up the compressor for width x height pixels of 1 (grey) or 3 (RGB)
// components at a quality, baseline tables, JFIF densities in dots per inch
// (no JFIF segment at all when jfif is false), the chroma of colour sampled
// every second pixel each way (at every pixel when subsampleChroma is
// false), and starts it (the header is written). 0 or failure.
Status JpegCompressStart(JpegCodec& codec, std::uint32_t width, std::uint32_t height, int components, int quality,
                         std::uint16_t dpiX, std::uint16_t dpiY, Status failure, bool jfif = true,
                         bool subsampleChroma = true);
// Compresses count rows of rowBytes bytes each. 0 or failure.
Status JpegCompressRows(JpegCodec& codec, const std::uint8_t* rows, int count, std::size_t rowBytes,
                        Status failure);
// Ends the image (every row must have been given) and writes the trailer.
// 0 or failure.
Status JpegCompressFinish(JpegCodec& codec, Status failure);

// The quality the option flags ask for (1..100), or the default when none.
int JpegQualityFromFlags(std::uint32_t flags);
