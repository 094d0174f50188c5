#pragma once
// Buffered byte input and output of the format codecs: one shared 4096-byte
// buffer over the file of the read or write in progress. Callers take and put
// bytes through the inline fast path (BufGetByte, BufPutByte) and the slow
// paths refill or flush the buffer in whole blocks.
//
// Reading: BufIoBegin, BufIoSetFile, BufIoStartReading; bytes with BufGetByte,
// bulk data with BufRead; BufIoEnd. Writing: BufIoBegin, BufIoStartWriting
// (with the file); bytes with BufPutByte, bulk data with BufWrite; BufFlush at
// the end; BufIoEnd. Only one file goes through the buffer at a time.

#include <cstdint>

#include "platform/memory_block.h"

class CFileStream;

constexpr std::int16_t kBufIoBytes = 4096;
constexpr std::int16_t kBufIoFailed = -1;

struct BufIoState {
    std::uint8_t* buffer = nullptr;
    CFileStream* file = nullptr;
    // Reading: bytes not yet taken; writing: free bytes left.
    std::int16_t count = 0;
    std::uint8_t* cursor = nullptr;
    std::uint32_t total = 0;  // bytes moved to or from the file so far
    std::int16_t error = 0;   // -1 after a failed read or write
    // Non-zero: every byte BufFill reads is bit-reversed (TIFF fill order 2).
    std::uint32_t reverseBits = 0;
};

// The one buffer's state.
BufIoState& BufIo();

// 0, or -1 when the buffer cannot be allocated; allocates only when none is held.
int BufIoBegin();
// Releases the buffer.
void BufIoEnd();

// Reading from file: empty buffer, total and error 0.
void BufIoStartReading(CFileStream* file);
// Writing to file: an empty buffer (count 4096), total and error 0.
void BufIoStartWriting(CFileStream* file);

// Writes what the buffer holds: 1, or 0 after a short write (error -1).
int BufFlush();
// Flushes, then stores the byte: 0, or -1 after a failed flush.
int BufFlushPut(std::uint8_t byte);
// Refills the buffer and answers its first byte (0..255), or -1 when the file
// gives no more bytes.
int BufFill();
// Copies count bytes to destination: 0, or -1 when the file ends first (the
// bytes that were there are copied, nothing beyond them).
int BufRead(std::uint8_t* destination, std::uint32_t count);
// Copies count bytes into the buffer, flushing it when full: 0, or -1.
int BufWrite(const std::uint8_t* source, std::uint32_t count);

// The byte with bits 0..7 in reverse order.
std::uint8_t BufReverseBits(std::uint8_t byte);

// The fast paths.
inline int BufGetByte()
{
    BufIoState& b = BufIo();
    if (b.count > 0) {
        --b.count;
        return *b.cursor++;
    }
    return BufFill();
}

inline int BufPutByte(std::uint8_t byte)
{
    BufIoState& b = BufIo();
    if (b.count > 0) {
        *b.cursor++ = byte;
        --b.count;
        return 0;
    }
    return BufFlushPut(byte);
}

// A codec's work row: a zeroed movable block of at least bytes (and at least
// 4), held locked while a read or write runs. Alloc frees a row already held
// and answers false, with nothing held, when the memory cannot be had.
bool CodecRowAlloc(BlockHandle& block, std::uint8_t*& row, std::uint32_t bytes);
void CodecRowFree(BlockHandle& block, std::uint8_t*& row);

// Tests: release the buffer and forget the state.
void BufIoResetForTests();
