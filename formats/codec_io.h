#pragma once
// Buffered byte input and output of the format codecs: a 4096-byte buffer
// over one file, held in the state of the read or write in progress, so that
// several files can be read at once. Callers take and put bytes through the
// inline fast path (BufGetByte, BufPutByte) and the slow paths refill or
// flush the buffer in whole blocks.
//
// Reading: BufIoBegin, BufIoStartReading (with the file); bytes with
// BufGetByte, bulk data with BufRead; BufIoEnd. Writing: BufIoBegin,
// BufIoStartWriting (with the file); bytes with BufPutByte, bulk data with
// BufWrite; BufFlush at the end; BufIoEnd.
//
// Every function also has a form without a state, over one shared default
// state, for callers that read or write one file at a time.

#include <cstdint>

#include "platform/memory_block.h"

class CFileStream;

constexpr std::int16_t kBufIoBytes = 4096;
constexpr std::int16_t kBufIoFailed = -1;

struct BufIoState {
    BlockHandle block = 0;  // holds the buffer between Begin and End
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

// 0, or -1 when the buffer cannot be allocated; allocates only when none is held.
int BufIoBegin(BufIoState& b);
// Releases the buffer.
void BufIoEnd(BufIoState& b);

// Reading from file: empty buffer, total and error 0.
void BufIoStartReading(BufIoState& b, CFileStream* file);
// Writing to file: an empty buffer (count 4096), total and error 0.
void BufIoStartWriting(BufIoState& b, CFileStream* file);

// Writes what the buffer holds: 1, or 0 after a short write (error -1).
int BufFlush(BufIoState& b);
// Flushes, then stores the byte: 0, or -1 after a failed flush.
int BufFlushPut(BufIoState& b, std::uint8_t byte);
// Refills the buffer and answers its first byte (0..255), or -1 when the file
// gives no more bytes.
int BufFill(BufIoState& b);
// Copies count bytes to destination: 0, or -1 when the file ends first (the
// bytes that were there are copied, nothing beyond them).
int BufRead(BufIoState& b, std::uint8_t* destination, std::uint32_t count);
// Copies count bytes into the buffer, flushing it when full: 0, or -1.
int BufWrite(BufIoState& b, const std::uint8_t* source, std::uint32_t count);

// The byte with bits 0..7 in reverse order.
std::uint8_t BufReverseBits(std::uint8_t byte);

// The fast paths.
inline int BufGetByte(BufIoState& b)
{
    if (b.count > 0) {
        --b.count;
        return *b.cursor++;
    }
    return BufFill(b);
}

inline int BufPutByte(BufIoState& b, std::uint8_t byte)
{
    if (b.count > 0) {
        *b.cursor++ = byte;
        --b.count;
        return 0;
    }
    return BufFlushPut(b, byte);
}

// The shared default state, and the forms over it.
BufIoState& BufIo();
inline int BufIoBegin() { return BufIoBegin(BufIo()); }
inline void BufIoEnd() { BufIoEnd(BufIo()); }
inline void BufIoStartReading(CFileStream* file) { BufIoStartReading(BufIo(), file); }
inline void BufIoStartWriting(CFileStream* file) { BufIoStartWriting(BufIo(), file); }
inline int BufFlush() { return BufFlush(BufIo()); }
inline int BufFill() { return BufFill(BufIo()); }
inline int BufRead(std::uint8_t* destination, std::uint32_t count) { return BufRead(BufIo(), destination, count); }
inline int BufWrite(const std::uint8_t* source, std::uint32_t count) { return BufWrite(BufIo(), source, count); }
inline int BufGetByte() { return BufGetByte(BufIo()); }
inline int BufPutByte(std::uint8_t byte) { return BufPutByte(BufIo(), byte); }

// A codec's work row: a zeroed movable block of at least bytes (and at least
// 4), held locked while a read or write runs. Alloc frees a row already held
// and answers false, with nothing held, when the memory cannot be had.
bool CodecRowAlloc(BlockHandle& block, std::uint8_t*& row, std::uint32_t bytes);
void CodecRowFree(BlockHandle& block, std::uint8_t*& row);

// Tests: release the default state's buffer and forget it.
void BufIoResetForTests();
