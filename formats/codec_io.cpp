#include "formats/codec_io.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/memory_block.h"
#include "store/file_stream.h"

namespace {

// The default state of the callers that read or write one file at a time.
BufIoState& DefaultState()
{
    static BufIoState state;
    return state;
}

constexpr std::array<std::uint8_t, 256> MakeReverseTable()
{
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1 << bit))
                r |= 1 << (7 - bit);
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(r);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kReverse = MakeReverseTable();

// Up to a whole buffer from the file; the bytes read (0 at the end or on failure).
std::uint32_t ReadBlock(BufIoState& b)
{
    if (!b.file)
        return 0;
    return std::min<std::uint32_t>(b.file->Read(b.buffer, kBufIoBytes), kBufIoBytes);
}

}  // namespace

BufIoState& BufIo() { return DefaultState(); }

std::uint8_t BufReverseBits(std::uint8_t byte) { return kReverse[byte]; }

int BufIoBegin(BufIoState& b)
{
    if (b.block)
        return 0;
    b.block = BlockAlloc(kBufIoBytes);
    if (!b.block)
        return kBufIoFailed;
    b.buffer = static_cast<std::uint8_t*>(BlockLock(b.block));
    if (!b.buffer) {
        BlockFree(b.block);
        b.block = 0;
        return kBufIoFailed;
    }
    b.cursor = b.buffer;
    b.count = 0;
    return 0;
}

void BufIoEnd(BufIoState& b)
{
    if (b.block) {
        BlockUnlock(b.block);
        BlockFree(b.block);
    }
    b.block = 0;
    b.buffer = nullptr;
    b.cursor = nullptr;
    b.count = 0;
    b.file = nullptr;
}

void BufIoStartReading(BufIoState& b, CFileStream* file)
{
    b.file = file;
    b.count = 0;
    b.cursor = b.buffer;
    b.total = 0;
    b.error = 0;
}

void BufIoStartWriting(BufIoState& b, CFileStream* file)
{
    b.file = file;
    b.count = kBufIoBytes;
    b.total = 0;
    b.error = 0;
    BufFlush(b);
}

int BufFlush(BufIoState& b)
{
    if (!b.buffer)
        return 0;
    if (b.count < kBufIoBytes) {
        const auto n = static_cast<std::uint32_t>(kBufIoBytes - std::max<std::int16_t>(b.count, 0));
        if (!b.file || b.file->Write(b.buffer, n) != n) {
            b.error = kBufIoFailed;
            return 0;
        }
        b.total += n;
    }
    b.count = kBufIoBytes;
    b.cursor = b.buffer;
    return 1;
}

int BufFlushPut(BufIoState& b, std::uint8_t byte)
{
    if (!BufFlush(b)) {
        b.error = kBufIoFailed;
        return kBufIoFailed;
    }
    *b.cursor++ = byte;
    --b.count;
    return 0;
}

int BufFill(BufIoState& b)
{
    if (!b.buffer) {
        b.error = kBufIoFailed;
        return kBufIoFailed;
    }
    const std::uint32_t n = ReadBlock(b);
    if (n == 0) {
        b.count = 0;
        b.cursor = b.buffer;
        b.error = kBufIoFailed;
        return kBufIoFailed;
    }
    if (b.reverseBits)
        for (std::uint32_t i = 0; i < n; ++i)
            b.buffer[i] = kReverse[b.buffer[i]];
    b.total += n;
    b.count = static_cast<std::int16_t>(n - 1);
    b.cursor = b.buffer + 1;
    return b.buffer[0];
}

int BufRead(BufIoState& b, std::uint8_t* destination, std::uint32_t count)
{
    if (!b.buffer && count > 0) {
        b.error = kBufIoFailed;
        return kBufIoFailed;
    }
    while (count > 0) {
        if (b.count <= 0) {
            // Refilled only while bytes are still wanted, so a request that
            // ends exactly at the end of the file succeeds.
            const std::uint32_t n = ReadBlock(b);
            b.cursor = b.buffer;
            b.count = static_cast<std::int16_t>(n);
            if (n == 0) {
                b.error = kBufIoFailed;
                return kBufIoFailed;
            }
            if (b.reverseBits)
                for (std::uint32_t i = 0; i < n; ++i)
                    b.buffer[i] = kReverse[b.buffer[i]];
            b.total += n;
        }
        const std::uint32_t take = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(b.count));
        std::memcpy(destination, b.cursor, take);
        destination += take;
        b.cursor += take;
        b.count = static_cast<std::int16_t>(b.count - static_cast<std::int16_t>(take));
        count -= take;
    }
    return 0;
}

int BufWrite(BufIoState& b, const std::uint8_t* source, std::uint32_t count)
{
    if (!b.buffer && count > 0) {
        b.error = kBufIoFailed;
        return kBufIoFailed;
    }
    while (count > 0) {
        if (b.count <= 0 && !BufFlush(b))
            return kBufIoFailed;
        const std::uint32_t put = std::min<std::uint32_t>(count, static_cast<std::uint32_t>(b.count));
        std::memcpy(b.cursor, source, put);
        source += put;
        b.cursor += put;
        b.count = static_cast<std::int16_t>(b.count - static_cast<std::int16_t>(put));
        count -= put;
        if (b.count == 0 && !BufFlush(b))
            return kBufIoFailed;
    }
    return 0;
}

void BufIoResetForTests()
{
    BufIoEnd(BufIo());
    BufIo() = BufIoState{};
}

bool CodecRowAlloc(BlockHandle& block, std::uint8_t*& row, std::uint32_t bytes)
{
    CodecRowFree(block, row);
    block = BlockAlloc(std::max<std::uint32_t>(bytes, 4), kBlockZeroInit);
    row = block ? static_cast<std::uint8_t*>(BlockLock(block)) : nullptr;
    if (!row) {
        CodecRowFree(block, row);
        return false;
    }
    return true;
}

void CodecRowFree(BlockHandle& block, std::uint8_t*& row)
{
    if (block)
        BlockFree(block);
    block = 0;
    row = nullptr;
}
