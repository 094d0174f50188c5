#pragma once
// LZW coding of GIF image data and of TIFF compression 5. One encoder and one
// decoder, each with its own module state; one encoding and one decoding may
// be active at a time.
//
// GIF mode packs codes least significant bit first into data sub-blocks of at
// most 255 bytes, each preceded by its length, and widens the codes when the
// next free code reaches a power of two. TIFF mode packs codes most
// significant bit first into a plain byte stream and widens them one code
// earlier, as every TIFF reader expects.
//
// Bytes go out through the codecs' shared buffered writer and come in through
// the shared buffered reader (formats/codec_io.h), unless a codec that reads
// from memory installs a source of its own.

#include <cstdint>

// Widest code of either mode, and the size of the string tables.
constexpr int kLzwMaxWidth = 12;
constexpr int kLzwTableEntries = 4096;
// The encoder starts a fresh table once the entry it has just added has this
// code, so that no code ever needs more than 12 bits.
constexpr int kLzwEncoderLastEntry = 4093;
// The longest GIF data sub-block.
constexpr int kLzwGifBlockBytes = 255;

// Starts an encoding with symbols of codeSize bits (1..8; 1 is coded as 2)
// and writes the clear code: 1, or -1 when the table cannot be allocated.
std::int16_t LzwEncoderInit(int codeSize, bool gif);
// Codes `symbols` symbols: with code size 1 each byte of data holds eight of
// them, most significant bit first; otherwise each byte is one symbol. Answers
// the bytes coded so far (never 0 on success), or 0 when the buffered writer
// has failed.
std::int32_t LzwEncodeRow(const std::uint8_t* data, std::uint32_t symbols);
// Writes the last string and the end code, flushes what is pending (a GIF
// sub-block, a TIFF partial byte) and frees the table: the bytes coded, or 0
// after a writer failure.
std::int32_t LzwEncoderFinish();

// Starts a decoding: 0, or -1 when the buffers cannot be allocated.
std::int16_t LzwDecodeInit(int codeSize, bool gif);
// Delivers up to `bytes` bytes and answers how many: fewer once the end code
// has arrived, -1 when the source fails or a code is impossible. With code
// size 1, eight symbols are packed into each byte, most significant bit
// first. A call may stop inside a string; the next call goes on with it.
std::int32_t LzwDecodeRows(std::uint8_t* destination, std::uint32_t bytes);
// Frees the decoder's buffers.
void LzwDecodeEnd();

// Where the decoder takes its bytes: one byte (0..255) or -1 when the source
// is exhausted or fails.
struct LzwSource {
    int (*getByte)() = nullptr;
};
// Installs a source; an empty one puts back the buffered reader.
void LzwSetSource(const LzwSource& source);

// Tests: free both coders' buffers and forget their state and the source.
void LzwResetForTests();
