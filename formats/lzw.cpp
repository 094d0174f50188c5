#include "formats/lzw.h"

#include <algorithm>

#include "formats/codec_io.h"
#include "platform/memory_block.h"

namespace {

constexpr int kNoCode = -1;
constexpr int kSmallestCodeSize = 2;  // a code size of 1 is coded as 2
constexpr int kLargestCodeSize = 8;

int BufferedGetByte() { return BufGetByte(); }

// ---- encoder ----

struct EncoderTable {
    std::uint8_t character[kLzwTableEntries];
    std::uint16_t sibling[kLzwTableEntries];  // 0: none (no child is ever code 0)
    std::uint16_t child[kLzwTableEntries];
};

struct Encoder {
    BlockHandle block = 0;
    EncoderTable* table = nullptr;
    int codeSize = 0;
    bool oneBit = false;  // symbols of one bit, eight to a byte
    bool gif = false;
    int clearCode = 0;
    int endCode = 0;
    int nextCode = 0;
    int width = 0;
    int prefix = kNoCode;  // the current string's code; kNoCode when none is open
    // Bits waiting to become bytes, lowest first (GIF) or highest first (TIFF).
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::uint8_t subBlock[kLzwGifBlockBytes];
    int subBlockLength = 0;
    std::int32_t coded = 0;
    bool failed = false;
};

// ---- decoder ----

struct DecoderTable {
    std::uint16_t prefix[kLzwTableEntries];
    std::uint8_t character[kLzwTableEntries];
    std::uint8_t stack[kLzwTableEntries];
};

struct Decoder {
    BlockHandle block = 0;
    DecoderTable* table = nullptr;
    int codeSize = 0;
    bool oneBit = false;  // symbols of one bit, eight to a byte
    bool gif = false;
    int clearCode = 0;
    int endCode = 0;
    int nextCode = 0;
    int width = 0;
    int oldCode = kNoCode;
    std::uint8_t firstCharacter = 0;  // of the string last output
    std::uint32_t bits = 0;
    int bitCount = 0;
    int subBlockLeft = 0;
    // The part of a string not delivered yet: stack[0..pending) read from the top.
    int pending = 0;
    // Code size 1: the output byte being built and the bit the next symbol takes.
    std::uint8_t outByte = 0;
    std::uint8_t outMask = 0x80;
    bool ended = false;
};

struct LzwState {
    Encoder encoder;
    Decoder decoder;
    LzwSource source{BufferedGetByte};
};

LzwState& L()
{
    static LzwState state;
    return state;
}

int EffectiveCodeSize(int codeSize)
{
    if (codeSize < kSmallestCodeSize)
        return kSmallestCodeSize;
    return codeSize > kLargestCodeSize ? kLargestCodeSize : codeSize;
}

// ---- encoder ----

void EncoderPutByte(Encoder& e, std::uint8_t byte)
{
    ++e.coded;
    if (!e.gif) {
        if (BufPutByte(byte) < 0)
            e.failed = true;
        return;
    }
    e.subBlock[e.subBlockLength++] = byte;
    if (e.subBlockLength == kLzwGifBlockBytes) {
        if (BufPutByte(kLzwGifBlockBytes) < 0 || BufWrite(e.subBlock, kLzwGifBlockBytes) < 0)
            e.failed = true;
        e.subBlockLength = 0;
    }
}

void EncoderPutCode(Encoder& e, int code)
{
    if (e.gif) {
        e.bits |= static_cast<std::uint32_t>(code) << e.bitCount;
        e.bitCount += e.width;
        while (e.bitCount >= 8) {
            EncoderPutByte(e, static_cast<std::uint8_t>(e.bits & 0xFF));
            e.bits >>= 8;
            e.bitCount -= 8;
        }
    } else {
        e.bits = (e.bits << e.width) | static_cast<std::uint32_t>(code);
        e.bitCount += e.width;
        while (e.bitCount >= 8) {
            EncoderPutByte(e, static_cast<std::uint8_t>((e.bits >> (e.bitCount - 8)) & 0xFF));
            e.bitCount -= 8;
        }
        e.bits &= (1u << e.bitCount) - 1;
    }
}

void EncoderResetTable(Encoder& e)
{
    for (int i = 0; i < e.clearCode; ++i)
        e.table->child[i] = 0;
    e.nextCode = e.endCode + 1;
    e.width = e.codeSize + 1;
}

// Counts one new entry and widens the codes as a decoder of the mode will;
// answers the entry's code.
int EncoderCountEntry(Encoder& e)
{
    const int code = e.nextCode;
    if (e.gif) {
        if (code >= (1 << e.width) && e.width < kLzwMaxWidth)
            ++e.width;
        ++e.nextCode;
    } else {
        ++e.nextCode;
        if (e.nextCode >= (1 << e.width) && e.width < kLzwMaxWidth)
            ++e.width;
    }
    return code;
}

void EncodeSymbol(Encoder& e, int k)
{
    EncoderTable& t = *e.table;
    if (e.prefix == kNoCode) {
        e.prefix = k;
        return;
    }
    int node = t.child[e.prefix];
    int last = 0;
    while (node != 0) {
        if (t.character[node] == k) {
            e.prefix = node;
            return;
        }
        last = node;
        node = t.sibling[node];
    }
    EncoderPutCode(e, e.prefix);
    const int entry = e.nextCode;
    t.character[entry] = static_cast<std::uint8_t>(k);
    t.child[entry] = 0;
    t.sibling[entry] = 0;
    if (last == 0)
        t.child[e.prefix] = static_cast<std::uint16_t>(entry);
    else
        t.sibling[last] = static_cast<std::uint16_t>(entry);
    EncoderCountEntry(e);
    if (entry >= kLzwEncoderLastEntry) {
        EncoderPutCode(e, e.clearCode);
        EncoderResetTable(e);
        // k goes out on its own and its entry is counted without being
        // linked: a decoder adds one when it reads the next code.
        EncoderPutCode(e, k);
        EncoderCountEntry(e);
        e.prefix = kNoCode;
        return;
    }
    e.prefix = k;
}

void EncoderFree(Encoder& e)
{
    if (e.block) {
        BlockUnlock(e.block);
        BlockFree(e.block);
    }
    e.block = 0;
    e.table = nullptr;
}

// ---- decoder ----

int DecoderGetByte(Decoder& d)
{
    int (*get)() = L().source.getByte;
    if (!d.gif)
        return get();
    while (d.subBlockLeft == 0) {
        const int length = get();
        // A zero-length block ends the data before the end code.
        if (length <= 0)
            return -1;
        d.subBlockLeft = length;
    }
    --d.subBlockLeft;
    return get();
}

// The next code, or -1 when the source fails.
int DecoderReadCode(Decoder& d)
{
    while (d.bitCount < d.width) {
        const int byte = DecoderGetByte(d);
        if (byte < 0)
            return -1;
        if (d.gif)
            d.bits |= static_cast<std::uint32_t>(byte) << d.bitCount;
        else
            d.bits = (d.bits << 8) | static_cast<std::uint32_t>(byte);
        d.bitCount += 8;
    }
    const std::uint32_t mask = (1u << d.width) - 1;
    int code;
    if (d.gif) {
        code = static_cast<int>(d.bits & mask);
        d.bits >>= d.width;
    } else {
        code = static_cast<int>((d.bits >> (d.bitCount - d.width)) & mask);
        d.bits &= (1u << (d.bitCount - d.width)) - 1;
    }
    d.bitCount -= d.width;
    return code;
}

void DecoderResetTable(Decoder& d)
{
    for (int i = 0; i < d.clearCode; ++i) {
        d.table->prefix[i] = 0;
        d.table->character[i] = static_cast<std::uint8_t>(i);
    }
    d.nextCode = d.endCode + 1;
    d.width = d.codeSize + 1;
    d.oldCode = kNoCode;
}

void DecoderAddEntry(Decoder& d, int prefix, std::uint8_t character)
{
    if (d.nextCode >= kLzwTableEntries)
        return;
    d.table->prefix[d.nextCode] = static_cast<std::uint16_t>(prefix);
    d.table->character[d.nextCode] = character;
    ++d.nextCode;
    const int limit = d.gif ? (1 << d.width) : (1 << d.width) - 1;
    if (d.nextCode >= limit && d.width < kLzwMaxWidth)
        ++d.width;
}

// Pushes the string of code onto the stack, last character first; answers
// its first character. Every entry's prefix is a smaller code, so the walk
// ends within the table's size.
std::uint8_t DecoderPushString(Decoder& d, int code)
{
    DecoderTable& t = *d.table;
    while (code > d.endCode && d.pending < kLzwTableEntries) {
        t.stack[d.pending++] = t.character[code];
        code = t.prefix[code];
    }
    const auto first = static_cast<std::uint8_t>(code);
    t.stack[d.pending++] = first;
    return first;
}

// Takes the next code and leaves its string on the stack: 1, 0 at the end
// code, -1 for a failed source or an impossible code.
int DecoderNextString(Decoder& d)
{
    for (;;) {
        const int code = DecoderReadCode(d);
        if (code < 0)
            return -1;
        if (code == d.endCode) {
            d.ended = true;
            d.bits = 0;
            d.bitCount = 0;
            return 0;
        }
        if (code == d.clearCode) {
            DecoderResetTable(d);
            continue;
        }
        if (d.oldCode == kNoCode) {
            // After a clear (or at the start) only a character can come.
            if (code >= d.clearCode)
                return -1;
            d.firstCharacter = DecoderPushString(d, code);
            d.oldCode = code;
            return 1;
        }
        if (code < d.nextCode && (code < d.clearCode || code > d.endCode)) {
            d.firstCharacter = DecoderPushString(d, code);
            DecoderAddEntry(d, d.oldCode, d.firstCharacter);
        } else if (code == d.nextCode && d.nextCode < kLzwTableEntries) {
            // The string being defined: the old string and its own first character.
            d.table->stack[d.pending++] = d.firstCharacter;
            const std::uint8_t first = DecoderPushString(d, d.oldCode);
            d.firstCharacter = first;
            DecoderAddEntry(d, d.oldCode, first);
        } else {
            return -1;
        }
        d.oldCode = code;
        return 1;
    }
}

void DecoderFree(Decoder& d)
{
    if (d.block) {
        BlockUnlock(d.block);
        BlockFree(d.block);
    }
    d.block = 0;
    d.table = nullptr;
}

}  // namespace

std::int16_t LzwEncoderInit(int codeSize, bool gif)
{
    Encoder& e = L().encoder;
    EncoderFree(e);
    e = Encoder{};
    e.block = BlockAlloc(sizeof(EncoderTable));
    e.table = e.block ? static_cast<EncoderTable*>(BlockLock(e.block)) : nullptr;
    if (!e.table) {
        EncoderFree(e);
        return -1;
    }
    e.codeSize = EffectiveCodeSize(codeSize);
    e.oneBit = codeSize <= 1;
    e.gif = gif;
    e.clearCode = 1 << e.codeSize;
    e.endCode = e.clearCode + 1;
    EncoderResetTable(e);
    EncoderPutCode(e, e.clearCode);
    return 1;
}

std::int32_t LzwEncodeRow(const std::uint8_t* data, std::uint32_t symbols)
{
    Encoder& e = L().encoder;
    if (!e.table || e.failed)
        return 0;
    const int symbolMask = e.clearCode - 1;
    if (e.oneBit) {
        for (std::uint32_t i = 0; i < symbols; ++i)
            EncodeSymbol(e, (data[i >> 3] >> (7 - (i & 7))) & 1);
    } else {
        for (std::uint32_t i = 0; i < symbols; ++i)
            EncodeSymbol(e, data[i] & symbolMask);
    }
    return e.failed ? 0 : e.coded + 1;
}

std::int32_t LzwEncoderFinish()
{
    Encoder& e = L().encoder;
    if (!e.table)
        return 0;
    if (e.prefix != kNoCode) {
        EncoderPutCode(e, e.prefix);
        // The decoder adds an entry for this code; the end code must get the
        // width that follows from it (never more than 12 bits, so no clear
        // is needed here).
        EncoderCountEntry(e);
    }
    EncoderPutCode(e, e.endCode);
    if (e.bitCount > 0) {
        const std::uint32_t byte = e.gif ? e.bits : e.bits << (8 - e.bitCount);
        EncoderPutByte(e, static_cast<std::uint8_t>(byte & 0xFF));
        e.bits = 0;
        e.bitCount = 0;
    }
    if (e.gif && e.subBlockLength > 0) {
        if (BufPutByte(static_cast<std::uint8_t>(e.subBlockLength)) < 0 ||
            BufWrite(e.subBlock, static_cast<std::uint32_t>(e.subBlockLength)) < 0)
            e.failed = true;
        e.subBlockLength = 0;
    }
    if (BufFlush() == 0)
        e.failed = true;
    const std::int32_t result = e.failed ? 0 : e.coded;
    EncoderFree(e);
    return result;
}

std::int16_t LzwDecodeInit(int codeSize, bool gif)
{
    Decoder& d = L().decoder;
    DecoderFree(d);
    d = Decoder{};
    d.block = BlockAlloc(sizeof(DecoderTable));
    d.table = d.block ? static_cast<DecoderTable*>(BlockLock(d.block)) : nullptr;
    if (!d.table) {
        DecoderFree(d);
        return -1;
    }
    d.codeSize = EffectiveCodeSize(codeSize);
    d.oneBit = codeSize <= 1;
    d.gif = gif;
    d.clearCode = 1 << d.codeSize;
    d.endCode = d.clearCode + 1;
    DecoderResetTable(d);
    return 0;
}

std::int32_t LzwDecodeRows(std::uint8_t* destination, std::uint32_t bytes)
{
    Decoder& d = L().decoder;
    if (!d.table)
        return -1;
    std::uint32_t delivered = 0;
    while (delivered < bytes) {
        if (d.pending == 0) {
            if (d.ended)
                break;
            const int got = DecoderNextString(d);
            if (got < 0)
                return -1;
            if (got == 0)
                break;
        }
        if (d.oneBit) {
            while (d.pending > 0 && delivered < bytes) {
                if (d.table->stack[--d.pending] & 1)
                    d.outByte = static_cast<std::uint8_t>(d.outByte | d.outMask);
                d.outMask >>= 1;
                if (d.outMask == 0) {
                    destination[delivered++] = d.outByte;
                    d.outByte = 0;
                    d.outMask = 0x80;
                }
            }
            continue;
        }
        const std::uint32_t take = std::min<std::uint32_t>(bytes - delivered, static_cast<std::uint32_t>(d.pending));
        for (std::uint32_t i = 0; i < take; ++i)
            destination[delivered++] = d.table->stack[--d.pending];
    }
    // A byte that the end code left part-filled is delivered as it stands.
    if (d.oneBit && d.ended && d.pending == 0 && d.outMask != 0x80 && delivered < bytes) {
        destination[delivered++] = d.outByte;
        d.outByte = 0;
        d.outMask = 0x80;
    }
    return static_cast<std::int32_t>(delivered);
}

void LzwDecodeEnd() { DecoderFree(L().decoder); }

void LzwSetSource(const LzwSource& source)
{
    L().source = source.getByte ? source : LzwSource{BufferedGetByte};
}

void LzwResetForTests()
{
    LzwState& s = L();
    EncoderFree(s.encoder);
    DecoderFree(s.decoder);
    s = LzwState{};
}
