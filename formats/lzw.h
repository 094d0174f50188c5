#pragma once
// LZW coding of GIF image data and of TIFF compression 5. Each encoding and
// each decoding keeps its state in an LzwEncoder or LzwDecoder that the
// caller holds (in the state of its open file), over the caller's buffered
// stream; the forms without one use a shared default coder and the shared
// default stream.
//
// GIF mode packs codes least significant bit first into data sub-blocks of at
// most 255 bytes, each preceded by its length, and widens the codes when the
// next free code reaches a power of two. TIFF mode packs codes most
// significant bit first into a plain byte stream and widens them one code
// earlier, as every TIFF reader expects.
//
// Bytes go out through the caller's buffered writer and come in through its
// buffered reader (formats/codec_io.h).

#include <cstddef>
#include <cstdint>

#include "formats/codec_io.h"
#include "platform/memory_block.h"

// Widest code of either mode, and the size of the string tables.
constexpr int kLzwMaxWidth = 12;
constexpr int kLzwTableEntries = 4096;
// The encoder starts a fresh table once the entry it has just added has this
// code, so that no code ever needs more than 12 bits.
constexpr int kLzwEncoderLastEntry = 4093;
// The longest GIF data sub-block.
constexpr int kLzwGifBlockBytes = 255;

constexpr int kLzwNoCode = -1;

struct LzwEncoderTable;
struct LzwDecoderTable;

// One encoding in progress. Filled by LzwEncoderInit; the fields are the
// coder's own.
struct LzwEncoder {
    BufIoState* io = nullptr;
    BlockHandle block = 0;
    LzwEncoderTable* table = nullptr;
    int codeSize = 0;
    bool oneBit = false;  // symbols of one bit, eight to a byte
    bool gif = false;
    int clearCode = 0;
    int endCode = 0;
    int nextCode = 0;
    int width = 0;
    int prefix = kLzwNoCode;  // the current string's code; none when no string is open
    // Bits waiting to become bytes, lowest first (GIF) or highest first (TIFF).
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::uint8_t subBlock[kLzwGifBlockBytes] = {};
    int subBlockLength = 0;
    std::int32_t coded = 0;
    bool failed = false;
};

// One decoding in progress. Filled by LzwDecodeInit; the fields are the
// decoder's own.
struct LzwDecoder {
    BufIoState* io = nullptr;
    BlockHandle block = 0;
    LzwDecoderTable* table = nullptr;
    int codeSize = 0;
    bool oneBit = false;  // symbols of one bit, eight to a byte
    bool gif = false;
    int clearCode = 0;
    int endCode = 0;
    int nextCode = 0;
    int width = 0;
    int limit = 0;  // the next code at which the codes widen
    int oldCode = kLzwNoCode;
    std::uint8_t firstCharacter = 0;  // of the string last output
    // Bits not yet taken: GIF mode keeps fewer than 8 between codes, TIFF
    // mode whole input words (up to 44).
    std::uint64_t bits = 0;
    int bitCount = 0;
    int subBlockLeft = 0;
    // TIFF mode over bytes in memory (LzwDecodeInitMemory) instead of io:
    // the bytes not taken yet.
    const std::uint8_t* source = nullptr;
    std::size_t sourceLeft = 0;
    // The part of a string not delivered yet: its first `pending` bytes are
    // still to come, from `pendingAt` on.
    const std::uint8_t* pendingAt = nullptr;
    int pending = 0;
    // Code size 1: the output byte being built and the bit the next symbol takes.
    std::uint8_t outByte = 0;
    std::uint8_t outMask = 0x80;
    bool ended = false;
    // TIFF mode over bytes in memory: the last decoding gave fewer bytes than
    // it took, as noise does, so that single characters are the rule. Kept
    // from one strip's LzwDecodeInitMemory to the next.
    bool characters = false;
};

// Starts an encoding with symbols of codeSize bits (1..8; 1 is coded as 2)
// into io and writes the clear code: 1, or -1 when the table cannot be
// allocated.
std::int16_t LzwEncoderInit(LzwEncoder& e, BufIoState& io, int codeSize, bool gif);
// Codes `symbols` symbols: with code size 1 each byte of data holds eight of
// them, most significant bit first; otherwise each byte is one symbol. Answers
// the bytes coded so far (never 0 on success), or 0 when the buffered writer
// has failed.
std::int32_t LzwEncodeRow(LzwEncoder& e, const std::uint8_t* data, std::uint32_t symbols);
// Writes the last string and the end code, flushes what is pending (a GIF
// sub-block, a TIFF partial byte) and frees the table: the bytes coded, or 0
// after a writer failure.
std::int32_t LzwEncoderFinish(LzwEncoder& e);
// Frees the table without writing anything more.
void LzwEncoderFree(LzwEncoder& e);

// Whole TIFF strips straight into memory, for a writer that holds a strip at
// a time: no buffered writer between the coder and the caller's bytes.
// The most bytes LzwEncodeTiffStrip writes for `bytes` bytes of data.
std::uint64_t LzwTiffStripBound(std::uint32_t bytes);
// Codes `bytes` bytes of 8-bit symbols as one whole TIFF stream, the clear
// code first and the end code last, into out, which has room for
// LzwTiffStripBound(bytes) bytes; the same stream LzwEncoderInit(e, io, 8,
// false), LzwEncodeRow and LzwEncoderFinish give. e keeps its table from one
// strip to the next until LzwEncoderFree. Answers the bytes of the stream, or
// 0 when the table cannot be allocated.
std::uint32_t LzwEncodeTiffStrip(LzwEncoder& e, const std::uint8_t* data, std::uint32_t bytes, std::uint8_t* out);

// Starts a decoding from io: 0, or -1 when the buffers cannot be allocated.
std::int16_t LzwDecodeInit(LzwDecoder& d, BufIoState& io, int codeSize, bool gif);
// Starts a TIFF decoding of 8-bit symbols from `bytes` bytes at data, which
// stay where they are until LzwDecodeEnd: 0, or -1 when the table cannot be
// allocated. The end of the bytes before the end code is a failing source.
std::int16_t LzwDecodeInitMemory(LzwDecoder& d, const std::uint8_t* data, std::size_t bytes);
// Delivers up to `bytes` bytes and answers how many: fewer once the end code
// has arrived, -1 when the source fails or a code is impossible. With code
// size 1, eight symbols are packed into each byte, most significant bit
// first. A call may stop inside a string; the next call goes on with it.
// In TIFF mode of 8-bit symbols a call may also write up to 7 bytes past
// what it delivers, never past `bytes`.
std::int32_t LzwDecodeRows(LzwDecoder& d, std::uint8_t* destination, std::uint32_t bytes);
// Frees the decoder's buffers.
void LzwDecodeEnd(LzwDecoder& d);

// The same over the shared default coders and the shared default stream.
std::int16_t LzwEncoderInit(int codeSize, bool gif);
std::int32_t LzwEncodeRow(const std::uint8_t* data, std::uint32_t symbols);
std::int32_t LzwEncoderFinish();
std::int16_t LzwDecodeInit(int codeSize, bool gif);
std::int32_t LzwDecodeRows(std::uint8_t* destination, std::uint32_t bytes);
void LzwDecodeEnd();

// Tests: free the default coders' buffers and forget their state.
void LzwResetForTests();
