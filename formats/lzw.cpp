#include "formats/lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int kSmallestCodeSize = 2;  // a code size of 1 is coded as 2
constexpr int kLargestCodeSize = 8;
// The encoder finds a string's extension by (prefix, character) in a hash
// table four times the size of the code table, probed linearly: at most a
// quarter full, so that nearly every probe ends at its first slot (each
// longer probe is a mispredicted branch), and still 64 KB, small enough for
// the processor's nearer caches.
constexpr int kHashBits = 14;
constexpr int kHashSlots = 1 << kHashBits;
constexpr std::uint32_t kHashMask = kHashSlots - 1;
// The characters an entry holds in its head word.
constexpr int kHeadBytes = 8;
static_assert(std::endian::native == std::endian::little, "an entry's head is stored lowest byte first");

}  // namespace

// A slot holds the entry's key, (prefix << 8) | character, above its 12-bit
// code, so one load answers a probe; 0 is an empty slot (no entry is ever
// code 0).
struct LzwEncoderTable {
    std::uint32_t slot[kHashSlots];
};

// One string of the decoder's table: its first eight characters (all of it
// when shorter) in one word, the first in the lowest byte, so that a short
// string goes out in one store; and in a second word its length (bits 0-11:
// no string of a 4096-entry table is longer than 3839), the code it extends
// (bits 12-23) and its last character (bits 24-31), to walk the rest of a
// longer one. Two stores make an entry.
struct LzwDecoderEntry {
    std::uint64_t head;
    std::uint32_t tail;
};

struct LzwDecoderTable {
    LzwDecoderEntry entry[kLzwTableEntries];
    // A string that does not fit the caller's destination waits here.
    std::uint8_t scratch[kLzwTableEntries];
};

namespace {

int EffectiveCodeSize(int codeSize)
{
    if (codeSize < kSmallestCodeSize)
        return kSmallestCodeSize;
    return codeSize > kLargestCodeSize ? kLargestCodeSize : codeSize;
}

// ---- encoder ----

void EncoderPutByte(LzwEncoder& e, std::uint8_t byte)
{
    ++e.coded;
    if (!e.gif) {
        if (BufPutByte(*e.io, byte) < 0)
            e.failed = true;
        return;
    }
    e.subBlock[e.subBlockLength++] = byte;
    if (e.subBlockLength == kLzwGifBlockBytes) {
        if (BufPutByte(*e.io, kLzwGifBlockBytes) < 0 || BufWrite(*e.io, e.subBlock, kLzwGifBlockBytes) < 0)
            e.failed = true;
        e.subBlockLength = 0;
    }
}

void EncoderPutCode(LzwEncoder& e, int code)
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

void EncoderResetTable(LzwEncoder& e)
{
    std::memset(e.table->slot, 0, sizeof e.table->slot);
    e.nextCode = e.endCode + 1;
    e.width = e.codeSize + 1;
}

// Counts one new entry and widens the codes as a decoder of the mode will;
// answers the entry's code.
int EncoderCountEntry(LzwEncoder& e)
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

// The prefix's 12 bits against the character's 8 moved to the top: a
// character's strings fill distinct slots, and the slot depends on the
// prefix through one exclusive or, the shortest step of the chain that runs
// from one string's code to the next string's probe.
inline std::uint32_t Hash(std::uint32_t prefix, std::uint32_t k) { return (k << (kHashBits - 8) ^ prefix) & kHashMask; }

constexpr int kSlotCodeBits = 12;
constexpr std::uint32_t kSlotCodeMask = (1u << kSlotCodeBits) - 1;

// The slot of (prefix, k): the one holding it, or the empty one where it goes.
inline std::uint32_t FindSlot(const LzwEncoderTable& t, std::uint32_t prefix, std::uint32_t k)
{
    const std::uint32_t key = prefix << 8 | k;
    std::uint32_t slot = Hash(prefix, k);
    while (t.slot[slot] != 0 && t.slot[slot] >> kSlotCodeBits != key)
        slot = (slot + 1) & kHashMask;
    return slot;
}

void EncodeSymbol(LzwEncoder& e, int k)
{
    LzwEncoderTable& t = *e.table;
    if (e.prefix == kLzwNoCode) {
        e.prefix = k;
        return;
    }
    const std::uint32_t key = (static_cast<std::uint32_t>(e.prefix) << 8) | static_cast<std::uint32_t>(k);
    const std::uint32_t slot = FindSlot(t, static_cast<std::uint32_t>(e.prefix), static_cast<std::uint32_t>(k));
    if (t.slot[slot] != 0) {
        e.prefix = static_cast<int>(t.slot[slot] & kSlotCodeMask);
        return;
    }
    EncoderPutCode(e, e.prefix);
    const int entry = e.nextCode;
    t.slot[slot] = key << kSlotCodeBits | static_cast<std::uint32_t>(entry);
    EncoderCountEntry(e);
    if (entry >= kLzwEncoderLastEntry) {
        EncoderPutCode(e, e.clearCode);
        EncoderResetTable(e);
        // k goes out on its own and its entry is counted without being
        // linked: a decoder adds one when it reads the next code.
        EncoderPutCode(e, k);
        EncoderCountEntry(e);
        e.prefix = kLzwNoCode;
        return;
    }
    e.prefix = k;
}

// The TIFF coding of whole bytes, the bulk of every LZW TIFF written, into
// memory the caller has made room in: at most TiffRunBound(n) bytes from out
// on (the last 8 of them may be written but not kept). Answers the end of
// what it kept. The coder's state lives in locals (a byte stored through the
// output could alias any field of the coder, which would reload them all for
// every symbol), and the codes leave through a 64-bit store at every code
// rather than a test and a branch per byte.
//
// A slot that holds (prefix, k) holds (prefix << 8 | k) << 12 | code, with a
// code of 258 to 4093; so the slot's value less the key above 12 bits is the
// code itself, between 1 and 4095, exactly when the slot holds the key, and
// one subtraction and one comparison answer a probe.
std::uint8_t* EncodeTiffRun(LzwEncoder& e, const std::uint8_t* data, std::uint32_t n, std::uint8_t* out)
{
    LzwEncoderTable& t = *e.table;
    const std::uint8_t* p = data;
    const std::uint8_t* const end = data + n;
    std::uint32_t prefix = static_cast<std::uint32_t>(e.prefix);
    std::uint32_t nextCode = static_cast<std::uint32_t>(e.nextCode);
    int width = e.width;
    // The code after which the codes widen, or the table restarts at 12 bits:
    // a decoder of TIFF widens one code before the encoder's next code needs it.
    const auto limitOf = [](int w) { return w < kLzwMaxWidth ? (1u << w) - 1 : std::uint32_t{kLzwEncoderLastEntry}; };
    std::uint32_t limit = limitOf(width);
    std::uint64_t bits = e.bits;
    int bitCount = e.bitCount;
    const auto put = [&](std::uint32_t code) {
        bits = bits << width | code;
        bitCount += width;
        // The pending bits at the top of a big-endian word: the whole bytes
        // among them stay, the partial one is written again with the next code.
        // One byte swap and one store: a byte-at-a-time copy through memory
        // stalled on each store's forwarding, half of a noisy picture's write.
        const std::uint64_t word = __builtin_bswap64(bits << (64 - bitCount));
        std::memcpy(out, &word, 8);
        out += bitCount >> 3;
        bitCount &= 7;
    };
    if (e.prefix == kLzwNoCode && p < end)
        prefix = *p++;
    while (p < end) {
        const std::uint32_t k = *p++;
        const std::uint32_t key = (prefix << 8 | k) << kSlotCodeBits;
        std::uint32_t slot = Hash(prefix, k);
        std::uint32_t held = t.slot[slot];
        if (held - key - 1 < kSlotCodeMask) {
            prefix = held - key;
            continue;
        }
        bool found = false;
        while (held != 0) {
            slot = (slot + 1) & kHashMask;
            held = t.slot[slot];
            if (held - key - 1 < kSlotCodeMask) {
                found = true;
                break;
            }
        }
        if (found) {
            prefix = held - key;
            continue;
        }
        put(prefix);
        t.slot[slot] = key | nextCode;
        prefix = k;
        if (++nextCode <= limit)
            continue;
        if (width < kLzwMaxWidth) {
            limit = limitOf(++width);
            continue;
        }
        // The entry just added was the last: a clear code, then k goes out on
        // its own and its entry is counted without being linked (a decoder
        // adds one when it reads the next code).
        put(static_cast<std::uint32_t>(e.clearCode));
        std::memset(t.slot, 0, sizeof t.slot);
        width = e.codeSize + 1;
        limit = limitOf(width);
        nextCode = static_cast<std::uint32_t>(e.endCode) + 1;
        put(k);
        ++nextCode;
        if (p == end) {
            prefix = static_cast<std::uint32_t>(kLzwNoCode);
            break;
        }
        prefix = *p++;
    }
    if (n > 0)
        e.prefix = static_cast<int>(prefix);
    e.nextCode = static_cast<int>(nextCode);
    e.width = width;
    e.bits = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << bitCount) - 1));
    e.bitCount = bitCount;
    return out;
}

// The most bytes EncodeTiffRun writes for n bytes: a code per byte, three
// for the byte that fills the table, up to 7 bits left from before, and the
// 8 bytes of the last store.
std::uint64_t TiffRunBound(std::uint64_t n)
{
    const std::uint64_t codes = n + 2 * (n / (kLzwEncoderLastEntry - 258) + 1);
    return (codes * kLzwMaxWidth + 7) / 8 + 8;
}

// The bytes of the buffered writer's free room that EncodeTiffRun may take
// in one run without overflowing it: 0 when the room is too small for any.
std::uint32_t TiffRunFits(std::uint32_t room)
{
    if (room <= 32)
        return 0;
    // Two thirds of the room less the bound's fixed part, then checked.
    std::uint32_t n = (room - 32) * 2 / 3;
    while (n > 0 && TiffRunBound(n) > room)
        --n;
    return n;
}

// Codes data through the buffered writer: each run is coded straight into
// the writer's buffer, which is flushed when too full for another.
void EncodeTiffBytes(LzwEncoder& e, const std::uint8_t* data, std::uint32_t symbols)
{
    BufIoState& io = *e.io;
    while (symbols > 0) {
        std::uint32_t n = io.count > 0 ? TiffRunFits(static_cast<std::uint32_t>(io.count)) : 0;
        if (n == 0) {
            if (BufFlush(io) == 0 || !io.buffer) {
                e.failed = true;
                return;
            }
            n = TiffRunFits(static_cast<std::uint32_t>(io.count));
        }
        n = std::min(n, symbols);
        std::uint8_t* const start = io.cursor;
        std::uint8_t* const end = EncodeTiffRun(e, data, n, start);
        const auto written = static_cast<std::int16_t>(end - start);
        io.cursor = end;
        io.count = static_cast<std::int16_t>(io.count - written);
        e.coded += written;
        data += n;
        symbols -= n;
    }
}

// ---- decoder ----

// The next code, or -1 when the source fails.
inline int DecoderReadCode(LzwDecoder& d)
{
    BufIoState& io = *d.io;
    while (d.bitCount < d.width) {
        int byte;
        if (d.gif) {
            // A zero-length block ends the data before the end code.
            while (d.subBlockLeft == 0) {
                const int length = BufGetByte(io);
                if (length <= 0)
                    return -1;
                d.subBlockLeft = length;
            }
            --d.subBlockLeft;
            byte = BufGetByte(io);
            if (byte < 0)
                return -1;
            d.bits |= static_cast<std::uint32_t>(byte) << d.bitCount;
        } else {
            byte = BufGetByte(io);
            if (byte < 0)
                return -1;
            d.bits = (d.bits << 8) | static_cast<std::uint32_t>(byte);
        }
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

void DecoderSetWidth(LzwDecoder& d)
{
    // TIFF decoders widen one code early, as every TIFF writer expects.
    d.limit = d.gif ? (1 << d.width) : (1 << d.width) - 1;
}

void DecoderResetTable(LzwDecoder& d)
{
    d.nextCode = d.endCode + 1;
    d.width = d.codeSize + 1;
    DecoderSetWidth(d);
    d.oldCode = kLzwNoCode;
}

constexpr std::uint32_t kLengthMask = 0xFFF;

inline int LengthOf(const LzwDecoderEntry& e) { return static_cast<int>(e.tail & kLengthMask); }
inline int PrefixOf(const LzwDecoderEntry& e) { return static_cast<int>(e.tail >> 12 & 0xFFF); }
inline std::uint8_t SuffixOf(const LzwDecoderEntry& e) { return static_cast<std::uint8_t>(e.tail >> 24); }
inline std::uint8_t FirstOf(const LzwDecoderEntry& e) { return static_cast<std::uint8_t>(e.head); }

inline LzwDecoderEntry Root(int character)
{
    return LzwDecoderEntry{static_cast<std::uint64_t>(character),
                           1u | static_cast<std::uint32_t>(character) << 24};
}

// The entry for the string of prefix (whose entry is p) followed by character.
inline LzwDecoderEntry Extended(const LzwDecoderEntry& p, int prefix, std::uint8_t character)
{
    const std::uint32_t n = p.tail & kLengthMask;
    const std::uint64_t added = n < kHeadBytes ? std::uint64_t{character} << (8 * n & 63) : 0;
    return LzwDecoderEntry{p.head | added, (n + 1) | static_cast<std::uint32_t>(prefix) << 12 |
                                                static_cast<std::uint32_t>(character) << 24};
}

// What the next entry takes from the string of the code before it: that
// string's head, where a character goes in it (nowhere past the eighth), and
// the new entry's length and prefix. Kept from a string's code to the next
// code, it makes the new entry without a load from the table.
struct Extension {
    std::uint64_t head;
    std::uint64_t mask;
    std::uint32_t tail;
    int shift;
};

inline Extension ExtensionOf(const LzwDecoderEntry& e, int code)
{
    const std::uint32_t n = e.tail & kLengthMask;
    const int shift = n < kHeadBytes ? static_cast<int>(8 * n) : 0;
    return Extension{e.head, n < kHeadBytes ? std::uint64_t{0xFF} << shift : 0,
                     (n + 1) | static_cast<std::uint32_t>(code) << 12, shift};
}

// The entry for a character followed by another, from the two alone.
inline LzwDecoderEntry Pair(int first, int second)
{
    const auto a = static_cast<std::uint32_t>(first);
    const auto b = static_cast<std::uint32_t>(second);
    return LzwDecoderEntry{a | b << 8, 2u | a << 12 | b << 24};
}

inline LzwDecoderEntry Extend(const Extension& x, std::uint8_t character)
{
    return LzwDecoderEntry{x.head | (std::uint64_t{character} << x.shift & x.mask),
                           x.tail | static_cast<std::uint32_t>(character) << 24};
}

inline void DecoderAddEntry(LzwDecoder& d, int prefix, std::uint8_t character)
{
    if (d.nextCode >= kLzwTableEntries)
        return;
    LzwDecoderEntry* const entry = d.table->entry;
    entry[d.nextCode] = Extended(entry[prefix], prefix, character);
    ++d.nextCode;
    if (d.nextCode >= d.limit && d.width < kLzwMaxWidth) {
        ++d.width;
        DecoderSetWidth(d);
    }
}

// Writes the string of code, `length` characters, from out on: the
// characters past the first eight from the end backwards down the prefixes
// (each prefix is one character shorter), then the eight from the head.
inline void WriteString(const LzwDecoderEntry* entry, int code, std::uint8_t* out, int length)
{
    std::uint8_t* p = out + length;
    for (int n = length; n > kHeadBytes; --n) {
        *--p = SuffixOf(entry[code]);
        code = PrefixOf(entry[code]);
    }
    std::memcpy(out, &entry[code].head, static_cast<std::size_t>(std::min(length, kHeadBytes)));
}

// Packs the waiting symbols of code size 1 into bytes.
std::uint32_t DeliverBits(LzwDecoder& d, std::uint8_t* destination, std::uint32_t room)
{
    std::uint32_t delivered = 0;
    while (d.pending > 0 && delivered < room) {
        if (*d.pendingAt++ & 1)
            d.outByte = static_cast<std::uint8_t>(d.outByte | d.outMask);
        --d.pending;
        d.outMask >>= 1;
        if (d.outMask == 0) {
            destination[delivered++] = d.outByte;
            d.outByte = 0;
            d.outMask = 0x80;
        }
    }
    return delivered;
}

// The TIFF decoding of whole-byte symbols, the bulk of every LZW TIFF read:
// the steps of the general loop in LzwDecodeRows with the decoder's state and
// the input cursor in locals (a byte stored through the output could alias
// any field of the decoder or of the buffered reader, which would reload them
// for every byte), and the codes cut from a 64-bit word that takes four input
// bytes at a time.
//
// One step takes nearly every code: a character or a string of up to eight
// characters that follows another code, with room for eight bytes in the
// destination. Characters and strings take it alike, since on a photograph
// they alternate unpredictably; it adds the new entry from the entry of the
// code before, kept in registers, and sends the string out as one 8-byte
// store of its head, which may write up to seven bytes past the string
// inside the destination (the strings after it overwrite them). The clear
// and end codes have entries of length 0, so that the one test of the
// length sends them, with longer strings and the destination's last bytes,
// to the other steps.
template <int kClearCode>
std::int32_t DecodeTiffBytes(LzwDecoder& d, std::uint8_t* destination, std::uint32_t bytes)
{
    LzwDecoderTable& t = *d.table;
    LzwDecoderEntry* const entry = t.entry;
    std::uint8_t* out = destination;
    std::uint8_t* const end = destination + bytes;
    if (d.pending > 0) {
        const auto take = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(d.pending));
        std::memcpy(out, d.pendingAt, take);
        d.pendingAt += take;
        d.pending -= static_cast<int>(take);
        out += take;
    }
    if (d.ended || out == end)
        return static_cast<std::int32_t>(out - destination);

    BufIoState* const io = d.io;
    const std::uint8_t* in = io ? io->cursor : d.source;
    std::size_t avail = io ? static_cast<std::size_t>(std::max<int>(io->count, 0)) : d.sourceLeft;
    std::uint64_t bits = d.bits;
    int bitCount = d.bitCount;
    int width = d.width;
    int limit = d.limit;
    int nextCode = d.nextCode;
    int oldCode = d.oldCode;
    // Whole bytes are nearly always 8-bit codes: the clear and end codes are
    // then constants, which leaves the registers to the loop's state.
    const int clearCode = kClearCode ? kClearCode : d.clearCode;
    const int endCode = clearCode + 1;
    // The step with room for an 8-byte store ends here.
    const std::uint8_t* const roomy = bytes > kHeadBytes ? end - kHeadBytes : destination;
    LzwDecoderEntry prev = oldCode != kLzwNoCode ? entry[oldCode] : LzwDecoderEntry{};
    bool failed = false;
    while (out < end) {
        if (bitCount < width) {
            if (avail >= 4) {
                const std::uint32_t word = static_cast<std::uint32_t>(in[0]) << 24 |
                                           static_cast<std::uint32_t>(in[1]) << 16 |
                                           static_cast<std::uint32_t>(in[2]) << 8 | static_cast<std::uint32_t>(in[3]);
                bits = bits << 32 | word;
                bitCount += 32;
                in += 4;
                avail -= 4;
            } else {
                do {
                    int byte = -1;
                    if (avail > 0) {
                        byte = *in++;
                        --avail;
                    } else if (io) {
                        io->cursor = const_cast<std::uint8_t*>(in);
                        io->count = 0;
                        byte = BufFill(*io);
                        in = io->cursor;
                        avail = static_cast<std::size_t>(std::max<int>(io->count, 0));
                    }
                    if (byte < 0) {
                        failed = true;
                        break;
                    }
                    bits = bits << 8 | static_cast<std::uint32_t>(byte);
                    bitCount += 8;
                } while (bitCount < width);
                if (failed)
                    break;
            }
        }
        bitCount -= width;
        // The table's limit is the mask of the current width: TIFF codes widen
        // as the table reaches the width's last code.
        const int code = static_cast<int>(bits >> bitCount) & limit;
        // A new entry, with the codes widened one code early as every TIFF
        // writer expects; a full table takes none.
        const auto add = [&](const LzwDecoderEntry& added) {
            if (nextCode + 1 < limit) {
                entry[nextCode++] = added;
            } else if (nextCode < kLzwTableEntries) {
                entry[nextCode] = added;
                if (++nextCode >= limit && width < kLzwMaxWidth)
                    limit = (1 << ++width) - 1;
            }
        };
        if (code < nextCode && oldCode != kLzwNoCode) {
            const LzwDecoderEntry e = entry[code];
            const auto length = static_cast<std::uint32_t>(LengthOf(e));
            if (length - 1 < kHeadBytes && out < roomy) {
                add(Extended(prev, oldCode, FirstOf(e)));
                std::memcpy(out, &e.head, kHeadBytes);
                out += length;
                prev = e;
                oldCode = code;
                continue;
            }
            if (length > 0) {
                add(Extended(prev, oldCode, FirstOf(e)));
                prev = e;
                oldCode = code;
                const auto room = static_cast<std::uint32_t>(end - out);
                if (length <= room) {
                    WriteString(entry, code, out, static_cast<int>(length));
                    out += length;
                    continue;
                }
                // The rest of the string waits for the next call.
                WriteString(entry, code, t.scratch, static_cast<int>(length));
                std::memcpy(out, t.scratch, room);
                out = end;
                d.pendingAt = t.scratch + room;
                d.pending = static_cast<int>(length - room);
                continue;
            }
        }
        if (code == endCode) {
            d.ended = true;
            bits = 0;
            bitCount = 0;
            break;
        }
        if (code == clearCode) {
            nextCode = endCode + 1;
            width = d.codeSize + 1;
            limit = (1 << width) - 1;
            oldCode = kLzwNoCode;
            continue;
        }
        if (oldCode == kLzwNoCode) {
            // After a clear (or at the start) only a character can come.
            if (code >= clearCode) {
                failed = true;
                break;
            }
            *out++ = static_cast<std::uint8_t>(code);
            prev = entry[code];
            oldCode = code;
            continue;
        }
        // The string being defined: the old string and its own first character.
        if (code != nextCode || nextCode >= kLzwTableEntries) {
            failed = true;
            break;
        }
        add(Extended(prev, oldCode, FirstOf(prev)));
        prev = entry[code];
        oldCode = code;
        const int length = LengthOf(prev);
        if (length <= end - out) {
            WriteString(entry, code, out, length);
            out += length;
        } else {
            WriteString(entry, code, t.scratch, length);
            const auto take = static_cast<std::size_t>(end - out);
            std::memcpy(out, t.scratch, take);
            out = end;
            d.pendingAt = t.scratch + take;
            d.pending = length - static_cast<int>(take);
        }
    }
    if (io) {
        io->cursor = const_cast<std::uint8_t*>(in);
        io->count = static_cast<std::int16_t>(avail);
    } else {
        d.source = in;
        d.sourceLeft = avail;
    }
    d.bits = bitCount > 0 ? bits & ((std::uint64_t{1} << bitCount) - 1) : 0;
    d.bitCount = bitCount;
    d.width = width;
    d.limit = limit;
    d.nextCode = nextCode;
    d.oldCode = oldCode;
    return failed ? -1 : static_cast<std::int32_t>(out - destination);
}

// The same decoding for a stream of noise, where more than nine codes in
// ten are single characters: a character is taken without the table, since
// its byte is the code and the entry it adds is a pair when the code before
// was a character too, or extends the string of the code before, whose part
// in it is kept in registers (Extension); runs of characters go through an
// inner loop with nothing else to decide. On a photograph, where characters
// and strings alternate, its branches would be mispredicted, so the choice
// between the two decodings follows the stream (LzwDecodeRows).
std::int32_t DecodeTiffCharacters(LzwDecoder& d, std::uint8_t* destination, std::uint32_t bytes)
{
    LzwDecoderTable& t = *d.table;
    LzwDecoderEntry* const entry = t.entry;
    std::uint8_t* out = destination;
    std::uint8_t* const end = destination + bytes;
    if (d.pending > 0) {
        const auto take = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(d.pending));
        std::memcpy(out, d.pendingAt, take);
        d.pendingAt += take;
        d.pending -= static_cast<int>(take);
        out += take;
    }
    if (d.ended || out == end)
        return static_cast<std::int32_t>(out - destination);

    BufIoState* const io = d.io;
    const std::uint8_t* in = io ? io->cursor : d.source;
    std::size_t avail = io ? static_cast<std::size_t>(std::max<int>(io->count, 0)) : d.sourceLeft;
    std::uint64_t bits = d.bits;
    int bitCount = d.bitCount;
    int width = d.width;
    int limit = d.limit;
    int nextCode = d.nextCode;
    int oldCode = d.oldCode;
    constexpr int clearCode = 256;
    const int endCode = clearCode + 1;
    // The extension of the code before when that is a string of the table.
    Extension next = oldCode > endCode ? ExtensionOf(entry[oldCode], oldCode) : Extension{};
    const auto character = [](int code) {
        return static_cast<unsigned>(code) < static_cast<unsigned>(clearCode);
    };
    bool failed = false;
    while (out < end) {
        if (bitCount < width) {
            if (avail >= 4) {
                const std::uint32_t word = static_cast<std::uint32_t>(in[0]) << 24 |
                                           static_cast<std::uint32_t>(in[1]) << 16 |
                                           static_cast<std::uint32_t>(in[2]) << 8 | static_cast<std::uint32_t>(in[3]);
                bits = bits << 32 | word;
                bitCount += 32;
                in += 4;
                avail -= 4;
            } else {
                do {
                    int byte = -1;
                    if (avail > 0) {
                        byte = *in++;
                        --avail;
                    } else if (io) {
                        io->cursor = const_cast<std::uint8_t*>(in);
                        io->count = 0;
                        byte = BufFill(*io);
                        in = io->cursor;
                        avail = static_cast<std::size_t>(std::max<int>(io->count, 0));
                    }
                    if (byte < 0) {
                        failed = true;
                        break;
                    }
                    bits = bits << 8 | static_cast<std::uint32_t>(byte);
                    bitCount += 8;
                } while (bitCount < width);
                if (failed)
                    break;
            }
        }
        bitCount -= width;
        // The table's limit is the mask of the current width: TIFF codes widen
        // as the table reaches the width's last code.
        const int code = static_cast<int>(bits >> bitCount) & limit;
        // A new entry, with the codes widened one code early as every TIFF
        // writer expects; a full table takes none.
        const auto add = [&](const LzwDecoderEntry& added) {
            if (nextCode + 1 < limit) {
                entry[nextCode++] = added;
            } else if (nextCode < kLzwTableEntries) {
                entry[nextCode] = added;
                if (++nextCode >= limit && width < kLzwMaxWidth)
                    limit = (1 << ++width) - 1;
            }
        };
        if (code < clearCode) {
            // A single character needs nothing from the table: neither its
            // output nor the entry it adds.
            if (character(oldCode) && nextCode + 1 < limit) {
                // A run of single characters, the rule on noise: each is a
                // byte out and a pair into the table, with nothing else to
                // decide until the table reaches its width's limit. A code
                // that is not a character is put back for the loop above.
                int c = code;
                for (;;) {
                    entry[nextCode++] = Pair(oldCode, c);
                    *out++ = static_cast<std::uint8_t>(c);
                    oldCode = c;
                    if (nextCode + 1 >= limit || out == end)
                        break;
                    if (bitCount < width) {
                        if (avail < 4)
                            break;
                        bits = bits << 32 | (static_cast<std::uint32_t>(in[0]) << 24 |
                                             static_cast<std::uint32_t>(in[1]) << 16 |
                                             static_cast<std::uint32_t>(in[2]) << 8 | static_cast<std::uint32_t>(in[3]));
                        bitCount += 32;
                        in += 4;
                        avail -= 4;
                    }
                    c = static_cast<int>(bits >> (bitCount - width)) & limit;
                    if (c >= clearCode)
                        break;
                    bitCount -= width;
                }
                continue;
            }
            if (character(oldCode))
                add(Pair(oldCode, code));
            else if (oldCode != kLzwNoCode)
                add(Extend(next, static_cast<std::uint8_t>(code)));
            *out++ = static_cast<std::uint8_t>(code);
            oldCode = code;
            continue;
        }
        // A string of the table (after a clear the table has none).
        if (code > endCode && code < nextCode) {
            const LzwDecoderEntry e = entry[code];
            add(character(oldCode) ? Pair(oldCode, FirstOf(e)) : Extend(next, FirstOf(e)));
            next = ExtensionOf(e, code);
            oldCode = code;
            const auto room = static_cast<std::uint32_t>(end - out);
            const auto length = static_cast<std::uint32_t>(LengthOf(e));
            if (length <= kHeadBytes && room >= kHeadBytes) {
                std::memcpy(out, &e.head, kHeadBytes);
                out += length;
                continue;
            }
            if (length <= room) {
                WriteString(entry, code, out, static_cast<int>(length));
                out += length;
                continue;
            }
            // The rest of the string waits for the next call.
            WriteString(entry, code, t.scratch, static_cast<int>(length));
            std::memcpy(out, t.scratch, room);
            out = end;
            d.pendingAt = t.scratch + room;
            d.pending = static_cast<int>(length - room);
            continue;
        }
        if (code == endCode) {
            d.ended = true;
            bits = 0;
            bitCount = 0;
            break;
        }
        if (code == clearCode) {
            nextCode = endCode + 1;
            width = d.codeSize + 1;
            limit = (1 << width) - 1;
            oldCode = kLzwNoCode;
            continue;
        }
        // The string being defined: the old string and its own first character.
        if (oldCode == kLzwNoCode || code != nextCode || nextCode >= kLzwTableEntries) {
            failed = true;
            break;
        }
        add(character(oldCode) ? Pair(oldCode, oldCode) : Extend(next, static_cast<std::uint8_t>(next.head)));
        next = ExtensionOf(entry[code], code);
        oldCode = code;
        const int length = LengthOf(entry[code]);
        if (length <= end - out) {
            WriteString(entry, code, out, length);
            out += length;
        } else {
            WriteString(entry, code, t.scratch, length);
            const auto take = static_cast<std::size_t>(end - out);
            std::memcpy(out, t.scratch, take);
            out = end;
            d.pendingAt = t.scratch + take;
            d.pending = length - static_cast<int>(take);
        }
    }
    if (io) {
        io->cursor = const_cast<std::uint8_t*>(in);
        io->count = static_cast<std::int16_t>(avail);
    } else {
        d.source = in;
        d.sourceLeft = avail;
    }
    d.bits = bitCount > 0 ? bits & ((std::uint64_t{1} << bitCount) - 1) : 0;
    d.bitCount = bitCount;
    d.width = width;
    d.limit = limit;
    d.nextCode = nextCode;
    d.oldCode = oldCode;
    return failed ? -1 : static_cast<std::int32_t>(out - destination);
}

struct DefaultCoders {
    LzwEncoder encoder;
    LzwDecoder decoder;
};

DefaultCoders& Defaults()
{
    static DefaultCoders coders;
    return coders;
}

}  // namespace

std::int16_t LzwEncoderInit(LzwEncoder& e, BufIoState& io, int codeSize, bool gif)
{
    LzwEncoderFree(e);
    e = LzwEncoder{};
    e.io = &io;
    e.block = BlockAlloc(sizeof(LzwEncoderTable));
    e.table = e.block ? static_cast<LzwEncoderTable*>(BlockLock(e.block)) : nullptr;
    if (!e.table) {
        LzwEncoderFree(e);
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

std::int32_t LzwEncodeRow(LzwEncoder& e, const std::uint8_t* data, std::uint32_t symbols)
{
    if (!e.table || e.failed)
        return 0;
    const int symbolMask = e.clearCode - 1;
    if (e.oneBit) {
        for (std::uint32_t i = 0; i < symbols; ++i)
            EncodeSymbol(e, (data[i >> 3] >> (7 - (i & 7))) & 1);
    } else if (!e.gif && symbolMask == 0xFF) {
        EncodeTiffBytes(e, data, symbols);
    } else {
        for (std::uint32_t i = 0; i < symbols; ++i)
            EncodeSymbol(e, data[i] & symbolMask);
    }
    return e.failed ? 0 : e.coded + 1;
}

std::int32_t LzwEncoderFinish(LzwEncoder& e)
{
    if (!e.table)
        return 0;
    if (e.prefix != kLzwNoCode) {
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
        if (BufPutByte(*e.io, static_cast<std::uint8_t>(e.subBlockLength)) < 0 ||
            BufWrite(*e.io, e.subBlock, static_cast<std::uint32_t>(e.subBlockLength)) < 0)
            e.failed = true;
        e.subBlockLength = 0;
    }
    if (BufFlush(*e.io) == 0)
        e.failed = true;
    const std::int32_t result = e.failed ? 0 : e.coded;
    LzwEncoderFree(e);
    return result;
}

std::uint64_t LzwTiffStripBound(std::uint32_t bytes)
{
    // The run's bound, the clear code before it, the last string's code and
    // the end code after it.
    return TiffRunBound(bytes) + 8;
}

std::uint32_t LzwEncodeTiffStrip(LzwEncoder& e, const std::uint8_t* data, std::uint32_t bytes, std::uint8_t* out)
{
    if (!e.table) {
        e.block = BlockAlloc(sizeof(LzwEncoderTable));
        e.table = e.block ? static_cast<LzwEncoderTable*>(BlockLock(e.block)) : nullptr;
        if (!e.table) {
            LzwEncoderFree(e);
            return 0;
        }
    }
    e.io = nullptr;
    e.codeSize = kLargestCodeSize;
    e.oneBit = false;
    e.gif = false;
    e.clearCode = 1 << e.codeSize;
    e.endCode = e.clearCode + 1;
    e.prefix = kLzwNoCode;
    e.bits = 0;
    e.bitCount = 0;
    e.failed = false;
    EncoderResetTable(e);
    std::uint8_t* o = out;
    const auto put = [&](int code) {
        const std::uint32_t bits = e.bits << e.width | static_cast<std::uint32_t>(code);
        int count = e.bitCount + e.width;
        while (count >= 8) {
            count -= 8;
            *o++ = static_cast<std::uint8_t>(bits >> count);
        }
        e.bits = bits & ((1u << count) - 1);
        e.bitCount = count;
    };
    put(e.clearCode);
    o = EncodeTiffRun(e, data, bytes, o);
    if (e.prefix != kLzwNoCode) {
        put(e.prefix);
        EncoderCountEntry(e);  // the decoder's entry for it sets the end code's width
    }
    put(e.endCode);
    if (e.bitCount > 0)
        *o++ = static_cast<std::uint8_t>(e.bits << (8 - e.bitCount));
    e.bits = 0;
    e.bitCount = 0;
    e.coded = static_cast<std::int32_t>(o - out);
    return static_cast<std::uint32_t>(o - out);
}

void LzwEncoderFree(LzwEncoder& e)
{
    if (e.block) {
        BlockUnlock(e.block);
        BlockFree(e.block);
    }
    e.block = 0;
    e.table = nullptr;
}

std::int16_t LzwDecodeInit(LzwDecoder& d, BufIoState& io, int codeSize, bool gif)
{
    LzwDecodeEnd(d);
    d = LzwDecoder{};
    d.io = &io;
    d.block = BlockAlloc(sizeof(LzwDecoderTable));
    d.table = d.block ? static_cast<LzwDecoderTable*>(BlockLock(d.block)) : nullptr;
    if (!d.table) {
        LzwDecodeEnd(d);
        return -1;
    }
    d.codeSize = EffectiveCodeSize(codeSize);
    d.oneBit = codeSize <= 1;
    d.gif = gif;
    d.clearCode = 1 << d.codeSize;
    d.endCode = d.clearCode + 1;
    LzwDecoderTable& t = *d.table;
    for (int i = 0; i < d.clearCode; ++i)
        t.entry[i] = Root(i);
    // Length 0 marks the clear and end codes for the TIFF decoding's one test.
    t.entry[d.clearCode] = LzwDecoderEntry{};
    t.entry[d.endCode] = LzwDecoderEntry{};
    DecoderResetTable(d);
    return 0;
}

std::int16_t LzwDecodeInitMemory(LzwDecoder& d, const std::uint8_t* data, std::size_t bytes)
{
    BufIoState none;
    const bool characters = d.characters;
    if (LzwDecodeInit(d, none, 8, false) != 0)
        return -1;
    d.characters = characters;
    d.io = nullptr;
    d.source = data;
    d.sourceLeft = data ? bytes : 0;
    return 0;
}

std::int32_t LzwDecodeRows(LzwDecoder& d, std::uint8_t* destination, std::uint32_t bytes)
{
    if (!d.table)
        return -1;
    if (!d.gif && !d.oneBit) {
        if (d.clearCode != 256)
            return DecodeTiffBytes<0>(d, destination, bytes);
        const std::size_t before = d.sourceLeft;
        const std::int32_t n =
            d.characters ? DecodeTiffCharacters(d, destination, bytes) : DecodeTiffBytes<256>(d, destination, bytes);
        // Output under 85 % of the input taken: noise, mostly characters.
        if (!d.io && n > 0)
            d.characters = std::uint64_t(n) * 20 < std::uint64_t(before - d.sourceLeft) * 17;
        return n;
    }
    LzwDecoderTable& t = *d.table;
    std::uint32_t delivered = 0;
    while (delivered < bytes) {
        if (d.pending > 0) {
            if (d.oneBit) {
                delivered += DeliverBits(d, destination + delivered, bytes - delivered);
                continue;
            }
            const auto take = std::min<std::uint32_t>(bytes - delivered, static_cast<std::uint32_t>(d.pending));
            std::memcpy(destination + delivered, d.pendingAt, take);
            d.pendingAt += take;
            d.pending -= static_cast<int>(take);
            delivered += take;
            continue;
        }
        if (d.ended)
            break;
        const int code = DecoderReadCode(d);
        if (code < 0)
            return -1;
        if (code == d.endCode) {
            d.ended = true;
            d.bits = 0;
            d.bitCount = 0;
            break;
        }
        if (code == d.clearCode) {
            DecoderResetTable(d);
            continue;
        }
        int length;
        int entryPrefix = kLzwNoCode;
        std::uint8_t entryCharacter = 0;
        if (d.oldCode == kLzwNoCode) {
            // After a clear (or at the start) only a character can come.
            if (code >= d.clearCode)
                return -1;
            length = 1;
        } else if (code < d.nextCode && (code < d.clearCode || code > d.endCode)) {
            length = LengthOf(t.entry[code]);
            entryPrefix = d.oldCode;
            entryCharacter = FirstOf(t.entry[code]);
        } else if (code == d.nextCode && d.nextCode < kLzwTableEntries) {
            // The string being defined: the old string and its own first character.
            length = LengthOf(t.entry[d.oldCode]) + 1;
            entryPrefix = d.oldCode;
            entryCharacter = FirstOf(t.entry[d.oldCode]);
        } else {
            return -1;
        }
        if (entryPrefix != kLzwNoCode)
            DecoderAddEntry(d, entryPrefix, entryCharacter);
        // Straight into the destination when the whole string fits there;
        // otherwise through the scratch, delivered over the next calls.
        const auto room = bytes - delivered;
        std::uint8_t* out = (!d.oneBit && static_cast<std::uint32_t>(length) <= room) ? destination + delivered
                                                                                       : t.scratch;
        WriteString(t.entry, code, out, length);
        d.oldCode = code;
        if (out == t.scratch) {
            d.pendingAt = t.scratch;
            d.pending = length;
        } else {
            delivered += static_cast<std::uint32_t>(length);
        }
    }
    // A byte that the end code left part-filled is delivered as it stands.
    if (d.oneBit && d.ended && d.pending == 0 && d.outMask != 0x80 && delivered < bytes) {
        destination[delivered++] = d.outByte;
        d.outByte = 0;
        d.outMask = 0x80;
    }
    return static_cast<std::int32_t>(delivered);
}

void LzwDecodeEnd(LzwDecoder& d)
{
    if (d.block) {
        BlockUnlock(d.block);
        BlockFree(d.block);
    }
    d.block = 0;
    d.table = nullptr;
    d.pending = 0;
    d.pendingAt = nullptr;
}

std::int16_t LzwEncoderInit(int codeSize, bool gif) { return LzwEncoderInit(Defaults().encoder, BufIo(), codeSize, gif); }
std::int32_t LzwEncodeRow(const std::uint8_t* data, std::uint32_t symbols)
{
    return LzwEncodeRow(Defaults().encoder, data, symbols);
}
std::int32_t LzwEncoderFinish() { return LzwEncoderFinish(Defaults().encoder); }
std::int16_t LzwDecodeInit(int codeSize, bool gif) { return LzwDecodeInit(Defaults().decoder, BufIo(), codeSize, gif); }
std::int32_t LzwDecodeRows(std::uint8_t* destination, std::uint32_t bytes)
{
    return LzwDecodeRows(Defaults().decoder, destination, bytes);
}
void LzwDecodeEnd() { LzwDecodeEnd(Defaults().decoder); }

void LzwResetForTests()
{
    LzwEncoderFree(Defaults().encoder);
    LzwDecodeEnd(Defaults().decoder);
    Defaults() = DefaultCoders{};
}
